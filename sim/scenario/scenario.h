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

#include "sim/cards/sim_felica_card.h"
#include "sim/hex.h"
#include "sim/cards/mifare_card.h"

namespace corvane::sim {

enum class Technology { kIso14443A, kIso14443B, kIso14443BI, kAskCts, kFelica, kStSri, kIso15693 };
const char* TechnologyName(Technology technology);

struct CalypsoFile {
  uint8_t sfi = 0;
  std::vector<Bytes> records;  // record 1 first
  // When set, a plain read of the file answers exactly these bytes, whatever
  // records were asked for: a card whose answer does not fit the records.
  std::optional<Bytes> answer;
};

struct CalypsoApplication {
  Bytes name;                      // the application name selected by name
  uint16_t select_status = 0x9000; // answer to the selection by name
  uint16_t master_status = 0x9000; // answer to the selection of 3F00
  Bytes serial;                    // 8 bytes, tag C7 of the FCI
  uint8_t buffer_size_indicator = 6;
  Bytes startup;                   // 6 bytes after the indicator in tag 53
  Bytes fci;                       // the whole FCI; built from the fields above unless given
  std::optional<Bytes> master_reply;  // what the master file's selection answers; unset: the FCI
  std::vector<CalypsoFile> files;
};

struct Card {
  std::string name;
  Technology technology = Technology::kIso14443A;
  bool present = true;  // false: only enters when placed through the control channel
  uint64_t enter_ms = 0;
  std::optional<uint64_t> leave_ms;

  // Type A
  Bytes uid;   // also ST SRI (8) and ISO 15693 (8, in the order the reader returns it)
  Bytes atqa;  // 2 bytes
  uint8_t sak = 0;
  Bytes ats;   // from TL on; sent only when SAK has bit 0x20
  // Type B: PUPI, application data (AFI, CRC_B, number of applications),
  // protocol information (bit rates, frame size and protocol type, FWI/ADC/FO)
  Bytes pupi, app_data, protocol_info;
  uint8_t mbli_cid = 0;
  // Type BI and ASK CTS
  Bytes serial;  // 4 bytes
  uint8_t verlog = 0, config = 0;
  Bytes atr;     // type BI: the 19 answer-to-reset bytes the discovery reports
  // FeliCa
  Bytes idm, pmm, system_code;
  bool rate212 = true, rate424 = true;
  FelicaContents felica;
  // ISO 15693
  uint8_t dsfid = 0, afi = 0;
  size_t block_size = 4;
  std::vector<Bytes> blocks;

  std::optional<CalypsoApplication> calypso;
  // A type A card that is a MIFARE Classic 1K or 4K card: its memory.
  std::optional<MifareClassicMemory> mifare;
};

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
  Bytes selector0;    // 10 bytes on current readers; any other length = older reader
  Bytes selector8;
  Bytes selector128;  // 16 bytes, or the older text form
  std::vector<uint8_t> sam_slots = {0, 1};
  bool silent_when_allowed = true;  // stop and reset requests with bit 0x20 get no answer
  // Time the reader spends polling one technology in which nothing answers;
  // a "no card" answer comes after the technologies polled (see kMaxPollUs).
  uint32_t poll_entry_ms = 5;
  MifareKeyStore mifare_keys;       // the MIFARE Classic keys the reader holds from the start
  LoaderFault loader;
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
// The built-in scenario's JSON text.
const char* DefaultScenarioText();

// One fault from the control channel's words, e.g. {"bad_check", "code=75"}.
// Throws ScenarioError on bad words.
FaultRule ParseFaultWords(const std::vector<std::string>& words);

// The FCI a Calypso application answers its selection with (tags 6F, 84, A5,
// BF0C, C7, 53).
Bytes BuildCalypsoFci(const CalypsoApplication& app);

}  // namespace corvane::sim
