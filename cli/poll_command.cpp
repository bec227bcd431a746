#include "cli/poll_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstring>
#include <memory>
#include <optional>

#include "cli/command.h"
#include "cli/hex_text.h"
#include "cli/number_option.h"
#include "cli/port_option.h"
#include "cli/reader_session.h"
#include "cli/report_output.h"
#include "cli/scan_json.h"
#include "scan/card_decoders.h"
#include "scan/card_reading.h"
#include "scan/scan_session.h"
#include "scan/text.h"
#include "wce_corvane.h"

namespace corvane::cli {
namespace {

constexpr size_t kTagUidSize = 8;

// A card in the field as the poll tells it: what makes it the same card
// the next time, and its words.
struct SeenCard {
  Bytes key;                // type code and identifier, or the whole answer of an unknown format
  Bytes discovery;          // the answer as the reader gave it (an ISO 15693 tag: DSFID and UID)
  std::string name;         // "ISO/IEC 14443 Type B", as the report titles it
  std::string serial_text;  // "ISOB-1A2B3C4D"; "" when the answer has no such name
  bool tag = false;
};

std::string Line(const std::string& event, const SeenCard& card, bool json) {
  if (json)
    return PollEventJson(event, card.tag ? "iso15693" : TechnologyOf(card.discovery[0]), card.discovery, card.tag,
                         card.serial_text);
  std::string line = event + " ";
  line += card.serial_text.empty() ? HexText(card.discovery) : card.serial_text;
  return line + " (" + card.name + ")\n";
}

SeenCard FromDiscovery(const uint8_t* reply, int32_t received) {
  SeenCard seen;
  seen.discovery.assign(reply, reply + received);
  // The demo's own decoder names the card, on a record of the poll's own.
  auto card = std::make_unique<corvane::scan::ScannedCard>();
  std::memcpy(card->discoverReply, reply, static_cast<size_t>(received));
  if (corvane::scan::DecodeCard(*card, received)) {
    const std::string report = ReportForTerminal(corvane::scan::TextOf(card->reportText));
    seen.name = report.substr(1, report.find('\n') - 1);
    if (!corvane::scan::HasKnownFormat(reply, received)) seen.name += ", unknown card data format";
  } else {
    seen.name = "card type " + std::to_string(reply[0]);
  }
  if (card->serialTextCurrent) seen.serial_text = corvane::scan::ToUtf8(corvane::scan::TextOf(card->serialText));
  const Bytes identifier = IdentifierOf(seen.discovery);
  seen.key = identifier.empty() ? seen.discovery : Bytes{reply[0]};
  seen.key.insert(seen.key.end(), identifier.begin(), identifier.end());
  return seen;
}

SeenCard FromInventory(const uint8_t* reply) {
  SeenCard seen;
  seen.tag = true;
  seen.discovery.assign(reply + 1, reply + 2 + kTagUidSize);  // DSFID, UID
  seen.key.assign(reply + 2, reply + 2 + kTagUidSize);
  seen.name = "ISO 15693";
  seen.serial_text = "ISO15693-" + HexText(seen.key);
  return seen;
}

PollOutcome Failed(const std::string& what, int32_t result, uint16_t status) {
  PollOutcome outcome{
      kExitFailure, {}, "corvane: " + what + " failed: " + ResultText(result) + ", status " + Hex4(status)};
  outcome.result = result;
  return outcome;
}

}  // namespace

PollOutcome RunPoll(const PollOptions& options, const PollEmit& emit, const PollWait& wait) {
  PollOutcome outcome;
  ReaderSession session(options.port, FieldUse::kOn);
  if (!session.open()) {
    outcome.error = "corvane: " + session.error();
    outcome.result = session.result();
    return outcome;
  }
  uint16_t status = 0;
  if (options.iso15693) {
    const int32_t switched = CV_Set_RFDriver(CV_RF_ISO15693, &status);
    if (switched != 0) return Failed("switching the reader on " + options.port + " to ISO 15693", switched, status);
    if (!wait(corvane::scan::kWaitAfterIso15693SwitchMs)) {
      outcome.exit_status = kExitSuccess;
      return outcome;
    }
  }

  std::optional<SeenCard> present;
  outcome.exit_status = kExitSuccess;
  for (;;) {
    std::optional<SeenCard> now;
    uint8_t reply[corvane::scan::kDiscoverReplySize] = {};
    status = 0;
    if (options.iso15693) {
      uint8_t mask[1] = {0};  // mask length 0: every tag
      uint8_t tag[512] = {};
      tag[0] = 0xFF;
      const int32_t found = CV_ISO15693_Inventory(corvane::scan::kInventoryParameter, mask, tag, &status);
      if (found < 0) {
        outcome = Failed("the ISO 15693 inventory on " + options.port, found, status);
        break;
      }
      if (found >= static_cast<int32_t>(2 + kTagUidSize) && tag[0] == 0x00) now = FromInventory(tag);
    } else {
      const int32_t found = CV_SCARD_Discover(0, 0, corvane::scan::kPollList.size(), corvane::scan::kPollList.data(),
                                              corvane::scan::kDiscoverTime, sizeof reply, reply, &status);
      if (found < 0) {
        outcome = Failed("the discovery on " + options.port, found, status);
        break;
      }
      if (found > 0 && !corvane::scan::IsNoCardStatus(status)) {
        now = FromDiscovery(reply, std::min<int32_t>(found, sizeof reply));
        // A card once found stays activated; a fresh field lets it answer
        // the next discovery as a card newly placed would.
        uint16_t off_status = 0;
        CV_Set_RFDriver(CV_RF_OFF, &off_status);
      }
    }
    bool written = true;
    if (present && (!now || now->key != present->key)) written = emit(Line("removed", *present, options.json));
    if (written && now && (!present || now->key != present->key)) written = emit(Line("placed", *now, options.json));
    if (!written) {
      outcome.exit_status = kExitFailure;
      break;
    }
    present = now;
    if (!wait(options.interval_ms)) break;
  }
  return outcome;  // the session switches the field off and closes the reader
}

void AddPollCommand(CLI::App& root, CommandList& commands) {
  auto options = std::make_shared<PollOptions>();
  CLI::App* poll = root.add_subcommand("poll", "Tell each card placed on the reader and taken away, until Ctrl-C");
  poll->add_option("--interval", options->interval_ms,
                   "Milliseconds between two polls, 0 to 60000 (default 250), e.g. --interval 100")
      ->option_text("MS")
      ->transform(WholeNumber(0, kMaxPollIntervalMs));
  poll->add_flag("--iso15693", options->iso15693,
                 "Look for ISO 15693 tags instead of the other card technologies, e.g. --iso15693");
  poll->footer(
      "Each event is one line: \"placed\" or \"removed\", the card's S/N (as corvane scan names it) and its "
      "technology; with --json one object a line (docs/json/poll.schema.json) with \"event\", \"technology\", "
      "\"card\" (what a type A card's SAK says), \"identifier\" (most significant byte first), \"serial_text\" "
      "and \"discovery\" (the reader's answer in hex).\n"
      "Ctrl-C ends the poll, and so does the end of the reader of its output (corvane poll | head -1 ends with "
      "head, at once); the field is switched off and the port closed.\n"
      "Exit status: 0 ended by Ctrl-C or by the reader of its output, 2 the reader or standard output failed "
      "(named on standard error), 64 a usage error.\n\n"
      "Examples:\n"
      "  corvane poll\n"
      "      cards on SER1, four polls a second\n"
      "  corvane poll --json | jq -r 'select(.event == \"placed\").identifier'\n"
      "      the identifier of each card placed\n"
      "  corvane poll --iso15693 --port COM3\n"
      "      ISO 15693 tags on COM3");
  commands.push_back(Command{poll, [options] {
                               ApplyGlobalOptions(*options);
                               // A reader of the output that has gone ends the poll as Ctrl-C does,
                               // noticed while the poll waits, not at the next event.
                               bool gone = false;
                               const PollOutcome outcome = RunPoll(
                                   *options,
                                   [&gone](const std::string& line) { return WriteOutputUnlessGone(line, gone); },
                                   [&gone](uint32_t interval_ms) {
                                     const WaitEnd end = WaitWatching(STDOUT_FILENO, interval_ms);
                                     if (end == WaitEnd::kHungUp) {
                                       gone = true;
                                       DropStandardOutput();
                                     }
                                     return end == WaitEnd::kWaited;
                                   });
                               // Ctrl-C is how a poll ends: no interruption.
                               ForgetStopSignal();
                               if (gone) return Finish(Outcome{kExitSuccess, {}, {}});
                               return Finish(outcome);
                             }});
}

}  // namespace corvane::cli
