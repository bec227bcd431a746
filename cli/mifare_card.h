// What the corvane mifare subcommands share on the reader's side: the
// session with the reader's MIFARE unit, the card found in the field, how a
// sector is opened (through a reader key slot, or with the sector's own keys
// from a key file, loaded into a slot first), the trailer as the helpers
// read it, and how a failure is told.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "carddata/mifare_dump.h"
#include "carddata/mifare_keys.h"
#include "cli/command.h"
#include "cli/json_output.h"
#include "cli/mifare_command.h"
#include "cli/mifare_format.h"
#include "cli/reader_session.h"
#include "wce_corvane.h"

namespace corvane::cli {

// What went wrong, for standard error, with the exit status it means.
struct Failure {
  Failure() = default;
  Failure(int exit_status, std::string text, std::optional<uint16_t> word = std::nullopt)
      : status(exit_status), message(std::move(text)), refused(word) {}
  int status = kExitFailure;
  std::string message;
  std::optional<uint16_t> refused;  // the status word when the card or reader said no
  std::optional<int32_t> result;    // the library's result when a call failed
};

// A library call that failed: its words and its code.
Failure CallFailed(const std::string& what, int32_t result);
// The card or reader said no: the status word by its name, then its hint.
Failure Refused(const std::string& what, uint16_t status, int exit_status = kExitFailure);

MifareOutcome Fail(int status, const std::string& message, std::string out = {});
MifareOutcome Fail(const Failure& f, std::string out = {});
// A result, with an error line when err is not empty (then exit status 2).
MifareOutcome Done(std::string out, std::string err);
// The text, or with --json the document.
std::string Shown(const MifareOptions& o, const std::string& text, const Json& document);

// Wipes a text or a key that held key material.
void Wipe(std::string& text);
void Wipe(carddata::Key& key);

// The library session with the reader's MIFARE unit started; the unit is
// stopped, the field switched off and the reader closed when it ends.
class MifareSession {
 public:
  MifareSession() = default;
  MifareSession(const MifareSession&) = delete;
  MifareSession& operator=(const MifareSession&) = delete;
  ~MifareSession();
  std::optional<Failure> Open(const std::string& port_name);

 private:
  std::optional<ReaderSession> reader_;
};

struct Card {
  std::array<uint8_t, 5> serial{};  // the UID's four bytes and their check byte
  std::array<uint8_t, 2> atqa{};
  uint8_t sak = 0;
  int sectors = 0;
  std::vector<uint8_t> uid() const { return {serial.begin(), serial.begin() + 4}; }
  int blocks() const { return sectors == 40 ? 256 : 64; }
};

// Request, anticollision and selection of the one MIFARE Classic card.
std::optional<Failure> FindCard(Card& card);

// The trailer record as CV_MIFARE_GetTrailer gives it.
struct Trailer {
  std::array<uint8_t, CV_MIFARE_TRAILER_RECORD_SIZE> record{};
  bool read = false;
  uint16_t status = 0;
  AccessValues values() const { return {record[7], record[8], record[9], record[10]}; }
};
std::optional<Failure> ReadTrailer(Trailer& trailer);
// The trailer block as the card holds it, rebuilt from the record.
std::array<uint8_t, 16> TrailerBytes(const Trailer& t);

// One way of opening a sector: key A or B, of a slot as it stands or of a
// key from a key file (loaded into the slot before).
struct KeyChoice {
  bool key_b = false;
  int slot = 0;
  std::optional<carddata::Key> key;
};

// How the command opens sectors: with --keys each sector with its own keys
// (key A first, then key B), else the one slot and key that --key-slot and
// --key name.
class SectorOpener {
 public:
  explicit SectorOpener(const MifareOptions& o) : options_(o) {}
  SectorOpener(const SectorOpener&) = delete;
  SectorOpener& operator=(const SectorOpener&) = delete;
  ~SectorOpener();

  // Reads the key file --keys names, if any; a file that cannot be used is
  // a failure naming it (before the reader is touched).
  std::optional<Failure> ReadKeys();
  // Checks that the key file was made for this card (unless --ignore-uid).
  std::optional<Failure> CheckCard(const Card& card) const;

  bool with_keys() const { return keys_.has_value(); }
  const std::string& keys_path() const { return *options_.keys; }
  // The ways to open the sector, in order; empty when the key file knows
  // no key of it.
  std::vector<KeyChoice> ChoicesFor(int sector) const;
  // "key A of slot 0", "key B from keys.json".
  std::string NameOf(const KeyChoice& choice) const;
  // "key A of slot 0", "the keys of keys.json (loaded into slot 31)": for
  // the first line of a dump.
  std::string Description() const;
  // The "key" member of the documents.
  Json KeyJson() const;
  // Selects the card again and authenticates the sector with the choice (the
  // key loaded first when it is one of the file's). A refusal sets refused to
  // the status word and returns none; a failed call is a failure.
  std::optional<Failure> Open(const Card& card, int sector, const KeyChoice& choice, std::optional<uint16_t>& refused);
  // Opens the sector with the first of its choices that works, into used.
  // None of them working is a failure naming the keys tried and the last
  // refusal's status word, as is a sector the card does not have.
  std::optional<Failure> OpenAny(const Card& card, int sector, KeyChoice& used);

 private:
  const MifareOptions& options_;
  std::optional<carddata::KeyFile> keys_;
  std::optional<carddata::Key> loaded_;  // what the load slot holds now, when this run loaded it
};

// Asks before trailers are rewritten: --yes goes ahead; without it a
// terminal is asked ("Rewrite the keys and access conditions of sector
// 3?"), and a script is refused (a usage error). sectors: "sector 3",
// "sectors 1, 4 to 6"; declined: the failure's words when the answer is no.
std::optional<Failure> ConfirmTrailerWrite(const std::string& sectors, bool plural, bool yes,
                                           const std::string& declined);

// Progress for a person watching on a terminal, wiped again before anything
// else is written there; a script's standard error stays clean.
class ProgressLine {
 public:
  ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();
  void Show(const std::string& text);

 private:
  bool on_;
};

// The card as every --json names it, with the key the command used.
Json CardJson(const Card& card, Json key);
Json CardJson(const Card& card, const SectorOpener& opener);

// "   12  ": an absolute block number as the block lists start.
std::string BlockLabel(int absolute);
// Access value of data block k of a sector (groups of five in 16-block sectors).
uint8_t ValueOfBlock(const AccessValues& values, int sector, int k);
// An access value in words for --json: {"value": 3, "text": "access 3: ..."}.
Json AccessJson(uint8_t value, bool trailer);

}  // namespace corvane::cli
