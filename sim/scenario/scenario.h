// What a simulated reader is and has in its field: the reader's identity, the
// cards with their contents and timeline, and the faults to inject. Read from
// JSON (schema in README.md); one realistic scenario is built in.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/cards/card.h"
#include "sim/cards/iso7816_card.h"
#include "sim/cards/mifare_card.h"
#include "sim/hex.h"

namespace corvane::sim {

enum class FaultKind {
  kBadCheck,
  kTruncateHeader,
  kTruncateData,
  kTruncateTrailer,
  kSilence,
  kGarbage,
  kLate,
  kRefuseRepeat,
  kSerialLength,
  kOversize,
};
const char* FaultKindName(FaultKind kind);
std::optional<FaultKind> FaultKindFromName(const std::string& name);

struct FaultRule {
  FaultKind kind = FaultKind::kBadCheck;
  std::optional<uint32_t> request;  // the Nth request of the device, from 1
  std::optional<uint8_t> code;      // or every request with this code
  uint32_t count = 1;               // times it fires; 0 = every time
  bool repeats = false;             // also damage the repeats of that request
  uint32_t delay_ms = 2000;         // late
  std::optional<uint32_t> bytes;    // bytes kept (truncations) or sent (garbage); unset = the kind's default
  uint32_t length = 0;              // serial_length / oversize; 0 = the kind's default
  std::string device;               // empty = every device
};

// A load refused on purpose: the block (counted from 0) that the loader
// answers with the status instead of taking it.
struct LoaderFault {
  std::optional<uint32_t> refuse_block;
  uint16_t refuse_status = 0x00F1;
};

struct ReaderIdentity {
  std::array<uint8_t, 4> serial = {0x12, 0x34, 0x56, 0x78};
  Bytes selector0;  // 10 bytes on current readers; any other length = older reader
  Bytes selector8;
  Bytes selector128;  // 16 bytes, or the older text form
  std::vector<uint8_t> sam_slots = {0, 1};
  SecurityModule sam;               // what each of those slots holds
  bool silent_when_allowed = true;  // stop and reset requests with bit 0x20 get no answer
  // A line test: the ISO/IEC 14443 transceives hand their data back as they
  // went, with 0x9000, whatever the field holds.
  bool loopback = false;
  // Time the reader spends polling one technology in which nothing answers;
  // a "no card" answer comes after the technologies polled (see kMaxPollUs).
  uint32_t poll_entry_ms = 5;
  MifareKeyStore mifare_keys;  // the MIFARE Classic keys the reader holds from the start
  LoaderFault loader;
  // False from a load's first block until a load completes: the reader then
  // answers selector 128 with an erased identity and flags selector 8.
  bool firmware_valid = true;
};

struct Scenario {
  ReaderIdentity reader;
  std::map<std::string, ReaderIdentity> devices;  // per-device identity
  std::vector<Card> cards;
  std::vector<FaultRule> faults;

  const ReaderIdentity& IdentityOf(const std::string& device) const;
};

// A scenario that cannot be used: names the file, the field and the problem.
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// source: the file name used in messages.
Scenario ParseScenario(const std::string& json_text, const std::string& source);
Scenario LoadScenarioFile(const std::string& path);
Scenario DefaultScenario();
// A MIFARE Classic card of that name from a dump file in any of its forms
// (.mfd/.bin, .eml, .json, else by its contents), placed from the start.
// Throws ScenarioError naming the file and the problem.
Card CardFromDumpFile(const std::string& path, const std::string& name);
// The built-in scenario's JSON text.
const char* DefaultScenarioText();

// One fault from the control channel's words, e.g. {"bad_check", "code=75"}.
// Throws ScenarioError on bad words.
FaultRule ParseFaultWords(const std::vector<std::string>& words);

// The FCI a Calypso application answers its selection with (tags 6F, 84, A5,
// BF0C, C7, 53).
Bytes BuildCalypsoFci(const CalypsoApplication& app);

}  // namespace corvane::sim
