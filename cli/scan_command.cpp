/*
 * Runs one scan from the command line and turns its result into output, an error line and an exit
 * status. AddScanCommand declares the options with their checks; RunScan receives them after
 * parsing, stores them as scan settings and starts a ScanSession. The result arrives as a window
 * message, which RunScan's loop hands to the session; a TerminalView keeps the report text and a
 * ScanRecord the bytes read, for the text and JSON forms. ExitStatusFor and ErrorFor then judge
 * the message. The session has to end before the window is destroyed.
 */
#include "cli/scan_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "cli/command.h"
#include "cli/hex_text.h"
#include "cli/json_output.h"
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

// A library result as words: its error text for a negative code, else the
// result and the status word by its name.
std::string ResultWords(LPARAM result, uint16_t status) {
  // With result -4 and status word 0 this gives the library's text, "(-4)" and the word in hex;
  // with result 3 it gives "result 3" and the word by name.
  if (result < 0) return ResultText(static_cast<int32_t>(result)) + ", status " + Hex4(status);
  return "result " + std::to_string(result) + ", status " + StatusWords(status);
}

// A type A card's answer to a request (its ATQA), asked once the scan thread
// has ended: the discovery answer does not carry it. Empty when none came.
Bytes AskAtqa(corvane::scan::ScanSession& session) {
  constexpr DWORD kThreadEndMs = 60000;
  // The scan thread uses the reader too, so nothing is sent until it has ended; after 60 s without
  // that the ATQA is left out.
  if (!session.WaitForThread(kThreadEndMs)) return {};
  uint8_t atqa[2] = {};
  uint16_t status = 0;
  // WUPA: a card the scan left halted answers too.
  const int32_t got = CV_ISO14443A_Request(0x52, atqa, &status);
  // The field goes off before the answer is judged, so an early return cannot skip this step. A
  // status of its own keeps the two commands' words apart.
  uint16_t off = 0;
  CV_Set_RFDriver(CV_RF_OFF, &off);
  // An ATQA is two bytes; with any other result the empty return becomes "atqa": null in the JSON.
  if (got != 2) return {};
  return Bytes(atqa, atqa + 2);
}

bool IsTypeA(const ScanRecord& record) {
  return !record.discovery().empty() && record.discovery()[0] == corvane::scan::kTypeA;
}

// What the command line's "report box" does: keeps the latest text.
class TerminalView final : public corvane::scan::ScanView {
 public:
  explicit TerminalView(bool iso15693) : iso15693_(iso15693) {}
  void ShowReport(std::u16string_view text) override { report_.assign(text); }
  void ShowBusy(bool) override {}
  bool Iso15693Requested() override { return iso15693_; }
  const std::u16string& report() const { return report_; }

 private:
  bool iso15693_;
  std::u16string report_;
};

// The window needs a procedure, but the results are taken from the message loop in RunScan, so
// whatever is dispatched here is answered with 0.
LRESULT IgnoreMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

std::string AidCheck(const std::string& aid) {
  if (aid.empty() || aid.size() > 15) return "the application name must have 1 to 15 characters";
  for (char ch : aid) {
    // As unsigned, a UTF-8 byte such as 0xC3 is 195 and fails the upper bound, whether or not char
    // is signed.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E) return "the application name must be printable ASCII";
  }
  return {};
}

}  // namespace

corvane::scan::ScanSettings SettingsFor(const ScanOptions& options) {
  // An optional without a value leaves the initial setting as it is; displayRawData alone is set
  // either way.
  corvane::scan::ScanSettings settings = corvane::scan::kInitialScanSettings;
  // 1.5 s becomes 1500 ms, rounded to the nearest; the largest value, 86400 s, is 86400000 ms and
  // fits 32 bits.
  if (options.time_seconds)
    settings.maxScanTimeMs = static_cast<uint32_t>(std::llround(*options.time_seconds * 1000.0));
  if (options.aid) {
    std::snprintf(settings.calypsoAid, sizeof settings.calypsoAid, "%s", options.aid->c_str());
  }
  // The setting is one above the module's number: "0" gives 1, "1" gives 2, and "none" gives 0.
  if (options.sam) settings.samSelection = *options.sam == "0" ? 1 : *options.sam == "1" ? 2 : 0;
  if (options.assume_rev2) settings.assumeRev2 = *options.assume_rev2 == "on";
  settings.displayRawData = options.raw;
  return settings;
}

// A refused select arrives as kMsgScanFailed and would count as a failure here; RunScan picks out
// the case with a recorded select before it calls this.
int ExitStatusFor(UINT message, LPARAM lParam) {
  switch (message) {
    case corvane::scan::kMsgCardRead: return kExitSuccess;
    case corvane::scan::kMsgNoCard: return kExitNoCard;
    case corvane::scan::kMsgIso15693NotFound:
      // The reader answered that no tag is there; a library failure of the
      // inventory itself is not "no card".
      return lParam < 0 ? kExitFailure : kExitNoCard;
    default: return kExitFailure;
  }
}

std::string ErrorFor(UINT message, WPARAM wParam, LPARAM lParam) {
  // The low 16 bits of wParam carry the status word, lParam the library result or a code of the
  // scan's own such as kSelectRefused.
  const auto status = static_cast<uint16_t>(wParam & 0xFFFF);
  switch (message) {
    case corvane::scan::kMsgScanFailed:
      if (lParam == corvane::scan::kSelectRefused) {
        return "corvane: the card did not accept the Calypso application select (no data or a status other "
               "than 9000)";
      }
      return "corvane: scan failed: " + ResultWords(lParam, status);
    case corvane::scan::kMsgIso15693Off:
      return "corvane: switching the reader to ISO 15693 failed: " + ResultWords(lParam, status);
    case corvane::scan::kMsgIso15693NotFound:
      if (lParam < 0) return "corvane: the ISO 15693 inventory failed: " + ResultWords(lParam, status);
      return {};
    case corvane::scan::kMsgIso15693SelectFailed:
      return "corvane: selecting the ISO 15693 tag failed: " + ResultWords(lParam, status);
    default: return {};
  }
}

ScanOutcome RunScan(const ScanOptions& options) {
  ScanOutcome outcome;
  const auto port = PreparePort(options.port);
  if (!port) {
    outcome.exit_status = kExitUsage;
    outcome.error = "corvane: " + PortProblem(options.port);
    return outcome;
  }
  corvane::scan::StoreScanSettings(SettingsFor(options));
  const std::filesystem::path card_data =
      options.card_data ? *options.card_data : corvane::scan::DefaultCardDataDirectory();

  corvane::scan::ScannedCard& card = corvane::scan::TheScannedCard();
  ScanRecord record;
  // Made before the session, which is given the window for its result messages; the thread that
  // made it also has to read its queue.
  HWND window = CreateMessageWindow(&IgnoreMessage, nullptr);
  TerminalView view(options.iso15693);
  // In place before the session opens the library. A stop spends what is
  // left of the time budget: the scan thread ends after the exchange under
  // way and switches the field off, as at the end of any scan.
  StopSignals signals;
  signals.OnStop([] {
    corvane::scan::ScanSettings settings = corvane::scan::CurrentScanSettings();
    settings.maxScanTimeMs = 0;
    corvane::scan::StoreScanSettings(settings);
  });
  {
    // Declared in a block of its own, so that its destructor has ended the scan thread before
    // DestroyWindow takes the window away, and while signals, record and view still exist.
    corvane::scan::ScanSession session(window, card, *port);
    session.SetObserver(&record);
    // A host baud of 0 leaves the speed as it is and gives 0 without a command to the reader.
    session.SetOpenedHook([] { return HostBaud() != 0 ? CV_Change_HostBaud(HostBaud()) : 0; });
    const corvane::scan::StartResult started = session.Start(view);
    // A failed open has a library code to explain, and a negative one is also kept as the
    // outcome's result. The other start failures get a plain line.
    if (started == corvane::scan::StartResult::kInitFailed) {
      const int32_t code = session.initResult();
      outcome.error = "corvane: " + OpenFailure(options.port, code);
      if (code < 0) outcome.result = code;
    } else if (started != corvane::scan::StartResult::kStarted) {
      outcome.error = "corvane: the scan could not be started";
    } else {
      // "Place card near reader...", for a person watching.
      if (isatty(STDERR_FILENO)) std::cerr << ReportForTerminal(view.report()).substr(1) << std::flush;
      MSG msg;
      bool handled = false;
      // GetMessage gives 0 for WM_QUIT and -1 for an error; either ends the loop with handled
      // false. On the break msg still holds the result message, which the code below reads.
      while (GetMessage(&msg, window, 0, 0) > 0) {
        handled = session.HandleResult(msg.message, msg.wParam, msg.lParam, view, card_data);
        if (handled) break;
        DispatchMessage(&msg);
      }
      // Said now, told by Finish after the session below has closed.
      NoteSessionClosed(options.port, true);
      if (!handled) {
        outcome.error = "corvane: the scan ended without a result";
      } else if (msg.message == corvane::scan::kMsgScanFailed && msg.lParam == corvane::scan::kSelectRefused &&
                 record.selected()) {
        // The card answered; only its Calypso application is missing.
        outcome.exit_status = kExitSuccess;
        // AskAtqa sends a further command to the card, so it is called for type A and JSON alone,
        // and while the session still holds the library open.
        outcome.out = options.json ? DiscoveredCardJson(record, card, IsTypeA(record) ? AskAtqa(session) : Bytes{})
                                   : NoCalypsoText(record);
      } else {
        outcome.exit_status = ExitStatusFor(msg.message, msg.lParam);
        outcome.error = ErrorFor(msg.message, msg.wParam, msg.lParam);
        if (!outcome.error.empty()) {
          // A failure's status word is what the reader last said, when it said anything.
          const auto word = static_cast<uint16_t>(msg.wParam & 0xFFFF);
          if (msg.lParam < 0) outcome.result = static_cast<int32_t>(msg.lParam);
          // Result -4 with word 0 yields a result alone, -4 with another word both, and 0 or more
          // a status alone, even when the word is 0.
          if (msg.lParam >= 0 || word != 0) outcome.status = word;
        }
        if (outcome.exit_status == kExitSuccess) {
          // The view holds the latest text by now. TagJson stands apart because a tag's reply
          // begins with its DSFID, not with a type code.
          outcome.out = !options.json ? ReportForTerminal(view.report())
                        : options.iso15693
                            ? TagJson(record, card)
                            : DiscoveredCardJson(record, card, IsTypeA(record) ? AskAtqa(session) : Bytes{});
        } else if (outcome.exit_status == kExitNoCard) {
          // The demo's "No card detected" is the text's result; JSON has
          // no card to show.
          if (!options.json) {
            outcome.out = ReportForTerminal(view.report());
          } else {
            outcome.error = "corvane: no " + std::string(options.iso15693 ? "ISO 15693 tag" : "card") +
                            " answered on " + options.port;
          }
        }
      }
    }
  }  // the session waits for its thread and closes the library
  DestroyWindow(window);
  return outcome;
}

void AddScanCommand(CLI::App& root, CommandList& commands) {
  // CLI11 keeps references to these members and fills them when the command line is parsed, after
  // this function has returned, so the options are shared and not local.
  auto options = std::make_shared<ScanOptions>();
  CLI::App* scan = root.add_subcommand("scan", "Scan the reader's field once and print the card's report");
  scan->add_flag("--iso15693", options->iso15693,
                 "Read an ISO 15693 tag (one attempt) instead of polling the other card technologies, "
                 "e.g. --iso15693");
  scan->add_option("--time", options->time_seconds,
                   "Time budget of the scan in seconds, 0 to 86400 (default 5); 0 polls the field once, "
                   "e.g. --time 1.5")
      ->option_text("SECONDS")
      ->check(SecondsUpTo(kMaxScanSeconds));
  scan->add_option("--aid", options->aid,
                   "Name of the Calypso application to select, 1 to 15 characters (default 1TIC.ICA), "
                   "e.g. --aid 3MTR.ICA")
      ->option_text("NAME")
      ->check(CLI::Validator(AidCheck, ""));
  // Kept as text; SettingsFor turns it into the number and relies on this check, since it would
  // take an unknown word for none.
  scan->add_option("--sam", options->sam,
                   "Security access module through which the Environment file is read: none, 0 (SAM0) or "
                   "1 (SAM1) (default none), e.g. --sam 1")
      ->option_text("none|0|1")
      ->check(CLI::IsMember({"none", "0", "1"}).description(""));
  scan->add_option("--assume-rev2", options->assume_rev2,
                   "on: select the application by name for every card; off: by name only for revision 2 "
                   "cards, the master file 3F00 for the others (default on), e.g. --assume-rev2 off")
      ->option_text("on|off")
      ->check(CLI::IsMember({"on", "off"}).description(""));
  scan->add_flag("--raw", options->raw, "Always print the generated report, never a card text file, e.g. --raw");
  // A folder that does not exist is refused while parsing, before the port is opened.
  scan->add_option("--card-data", options->card_data,
                   "Folder of card text files <S/N>.txt, each printed instead of the generated report of "
                   "its card unless --raw is given (default: CardData beside the program), "
                   "e.g. --card-data ~/cards")
      ->option_text("DIR")
      ->check(CLI::ExistingDirectory.description(""));
  scan->footer(
      std::string("The report is the text that the demo's report box would show, with its line breaks. An ISO/IEC "
                  "14443 card without a Calypso application is shown with a line saying so.\n"
                  "--json prints one object (docs/json/scan.schema.json): \"technology\" (iso14443a, iso14443b, "
                  "iso14443bi, ask_cts, felica, st_sri, iso15693), \"card\" (what a type A card's SAK says: MIFARE "
                  "Classic 1K or 4K, ISO/IEC 14443-4 card, ...), \"identifier\" in hex, most significant byte "
                  "first, \"fields\" as the report names them (a type A card's with its \"atqa\", asked after the "
                  "scan), and \"calypso\" (\"application\", \"product\", \"files\" with their \"records\") or "
                  "\"blocks\"; status words as objects with their number and name. Card text files are not used for "
                  "it. No card: nothing on standard output.\n") +
      kExitStatusHelp +
      "\nDevices are found through $CORVANE_DEVICES (default /etc/corvane/devices).\n\n"
      "Examples:\n"
      "  corvane scan\n"
      "      one scan on SER1 with the demo's settings\n"
      "  corvane scan --time 10 --sam 1 --raw\n"
      "      up to 10 s, Environment read through SAM1, always the generated report\n"
      "  corvane scan --iso15693 --port COM3\n"
      "      read an ISO 15693 tag on COM3\n"
      "  corvane scan --json | jq -r .identifier\n"
      "      the card's identifier for a script\n"
      "  corvane scan --assume-rev2 off --aid 3MTR.ICA\n"
      "      select 3MTR.ICA by name on revision 2 cards, the master file 3F00 on the others\n"
      "  corvane scan --card-data ~/cards\n"
      "      print ~/cards/ISOB-1A2B3C4D.txt instead of the report when that card is read\n"
      "  CORVANE_DEVICES=~/corvane-devices corvane scan --port SER2\n"
      "      the reader linked as ~/corvane-devices/SER2\n"
      "  corvane scan --port /dev/ttyUSB0\n"
      "      the reader on that tty, without a device folder\n"
      "  corvane scan --port rfc2217://127.0.0.1:4000\n"
      "      the reader that ser2net serves on port 4000 (through an SSH tunnel, say)\n"
      "  corvane --trace frames.txt scan\n"
      "      the same scan, every frame written unscrambled to frames.txt");
  AddRun(commands, scan, options, &RunScan);
}

}  // namespace corvane::cli
