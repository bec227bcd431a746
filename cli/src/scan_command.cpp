/*
 * Runs one scan for the command line and turns its end into a report, an error line and an exit
 * status. AddScanCommand binds the options to a shared ScanOptions and registers a runner that
 * calls RunScan once parsing is done. RunScan stores the settings, opens a session on a message
 * window and pumps messages until the session handles one as the result. The report text arrives
 * through TerminalView, while ExitStatusFor and ErrorFor both read that final message. The session
 * must end before its window is destroyed.
 */
#include "scan_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "command.h"
#include "port_name.h"
#include "report_output.h"
#include "tapora/card_reading.h"
#include "tapora/scan_session.h"
#include "tapora/text.h"
#include "wce_corvane.h"

namespace corvane_cli {
namespace {

// Upper limit of --time. As milliseconds it is 86,400,000, which fits the uint32_t that
// SettingsFor casts to.
constexpr double kMaxSeconds = 86400.0;

// The mask keeps the low 16 bits, so four digits and the terminator fit the buffer: 0x19000 gives
// "9000", 0x82 gives "0082".
std::string Hex4(uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
  return text;
}

// A library result as words: its error text for a negative code.
std::string ResultWords(LPARAM result, uint16_t status) {
  std::string words;
  // Only a negative value is looked up as an error code. Zero and above is worded as a number: 12
  // with status 0x9000 gives "result 12, status 9000".
  if (result < 0) {
    words = CV_Get_ErrorText(static_cast<int32_t>(result));
    words += " (" + std::to_string(result) + ")";
  } else {
    words = "result " + std::to_string(result);
  }
  return words + ", status " + Hex4(status);
}

// What the command line's "report box" does: keeps the latest text.
class TerminalView final : public tapora::ScanView {
 public:
  explicit TerminalView(bool iso15693) : iso15693_(iso15693) {}
  // Copies the text, since the view need not outlive the call. Each call replaces the text before
  // it, so report() has to be read after the step whose text is wanted.
  void ShowReport(std::u16string_view text) override { report_.assign(text); }
  void ShowBusy(bool) override {}
  bool Iso15693Requested() override { return iso15693_; }
  const std::u16string& report() const { return report_; }

 private:
  bool iso15693_;
  std::u16string report_;
};

// Window procedure of the message window. RunScan's loop offers a message to the session before
// dispatching it, so a dispatched one was not the result and needs no answer.
LRESULT IgnoreMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

// A CLI11 validator: an empty string accepts the name, any other text is the reason for refusing
// it.
std::string AidCheck(const std::string& aid) {
  if (aid.empty() || aid.size() > 15) return "the application name must have 1 to 15 characters";
  for (unsigned char c : aid) {
    if (c < 0x20 || c > 0x7E) return "the application name must be printable ASCII";
  }
  return {};
}

// Serves as the validator of --port and as the source of RunScan's own port error, so both give
// the same wording.
std::string PortCheck(const std::string& name) {
  return ParsePortName(name) ? std::string{} : "unknown port \"" + name + "\" (SER1-SER9, COM1-COM100 or USB)";
}

}  // namespace

tapora::ScanSettings SettingsFor(const ScanOptions& options) {
  // Fields whose option was not given keep the demo's initial value; displayRawData is the
  // exception and is always set from the flag.
  tapora::ScanSettings settings = tapora::kInitialScanSettings;
  // Rounds instead of truncating, so a product just below a whole millisecond does not lose one:
  // 1.5 s gives 1500.
  if (options.timeSeconds) settings.maxScanTimeMs = static_cast<uint32_t>(std::llround(*options.timeSeconds * 1000.0));
  if (options.aid) {
    std::snprintf(settings.calypsoAid, sizeof settings.calypsoAid, "%s", options.aid->c_str());
  }
  // The setting is the SAM number plus one, with 0 for none: "0" gives 1, "1" gives 2, "none"
  // gives 0.
  if (options.sam) settings.samSelection = *options.sam == "0" ? 1 : *options.sam == "1" ? 2 : 0;
  if (options.assumeRev2) settings.assumeRev2 = *options.assumeRev2 == "on" ? 1 : 0;
  settings.displayRawData = options.raw ? 1 : 0;
  return settings;
}

// Must stay in step with ErrorFor, which words the same messages.
int ExitStatusFor(UINT message, LPARAM lParam) {
  switch (message) {
    case tapora::kMsgCardRead:
      return kExitCardRead;
    case tapora::kMsgNoCard:
      return kExitNoCard;
    case tapora::kMsgIso15693NotFound:
      // The reader answered that no tag is there; a library failure of the
      // inventory itself is not "no card".
      return lParam < 0 ? kExitFailure : kExitNoCard;
    default:
      return kExitFailure;
  }
}

std::string ErrorFor(UINT message, WPARAM wParam, LPARAM lParam) {
  // The status word travels in the low 16 bits of wParam.
  const auto status = static_cast<uint16_t>(wParam & 0xFFFF);
  switch (message) {
    case tapora::kMsgScanFailed:
      // This lParam value marks a refused select, so it is tested before the general wording,
      // which would print it as a library result.
      if (lParam == tapora::kSelectRefused) {
        return "corvane: the card did not accept the Calypso application select (no data or a status other "
               "than 9000)";
      }
      return "corvane: scan failed: " + ResultWords(lParam, status);
    case tapora::kMsgIso15693Off:
      return "corvane: switching the reader to ISO 15693 failed: " + ResultWords(lParam, status);
    case tapora::kMsgIso15693NotFound:
      // Tests the sign of lParam as ExitStatusFor does: below zero is a failure with a text,
      // otherwise it is "no card" and the error stays empty.
      if (lParam < 0) return "corvane: the ISO 15693 inventory failed: " + ResultWords(lParam, status);
      return {};
    case tapora::kMsgIso15693SelectFailed:
      return "corvane: selecting the ISO 15693 tag failed: " + ResultWords(lParam, status);
    default:
      return {};
  }
}

ScanOutcome RunScan(const ScanOptions& options) {
  ScanOutcome outcome;
  const auto port = ParsePortName(options.port);
  // Checked again here because a caller that fills ScanOptions itself has not passed the --port
  // validator. The outcome keeps its default failure status.
  if (!port) {
    outcome.error = "corvane: " + PortCheck(options.port);
    return outcome;
  }
  // The settings are stored before the session exists, so that the scan starts with them in place.
  tapora::StoreScanSettings(SettingsFor(options));
  const std::filesystem::path cardData =
      options.cardData ? *options.cardData : tapora::DefaultCardDataDirectory();

  HWND window = CreateMessageWindow(&IgnoreMessage, nullptr);
  TerminalView view(options.iso15693);
  {
    // The inner block sets the lifetime: the session is destroyed at its closing brace, while the
    // window and the view still exist.
    tapora::ScanSession session(window, tapora::TheScannedCard(), *port);
    const tapora::StartResult started = session.Start(view);
    if (started == tapora::StartResult::kInitFailed) {
      // A negative code is a library error. Otherwise it counts the bytes of the serial number
      // answer, so 3 is reported as "had 3 bytes instead of 4".
      const int32_t code = session.initResult();
      outcome.report = ReportForTerminal(view.report());
      outcome.error = "corvane: cannot open the reader on " + options.port + ": " +
                      (code < 0 ? std::string(CV_Get_ErrorText(code)) + " (" + std::to_string(code) + ")"
                                : "the reader's serial number answer had " + std::to_string(code) +
                                      " bytes instead of 4");
    } else if (started != tapora::StartResult::kStarted) {
      outcome.report = ReportForTerminal(view.report());
      outcome.error = "corvane: the scan could not be started";
    } else {
      // "Place card near reader...", for a person watching.
      if (isatty(STDERR_FILENO)) std::cerr << ReportForTerminal(view.report()).substr(1) << std::flush;
      MSG msg;
      bool handled = false;
      // The test is "> 0" because GetMessage returns 0 for WM_QUIT and -1 for an error; both end
      // the loop with handled still false. On a break, msg keeps the result message for the code
      // below.
      while (GetMessage(&msg, window, 0, 0) > 0) {
        handled = session.HandleResult(msg.message, msg.wParam, msg.lParam, view, cardData);
        if (handled) break;
        DispatchMessage(&msg);
      }
      if (!handled) {
        outcome.error = "corvane: the scan ended without a result";
      } else {
        // Read after HandleResult, which was given the view, so this is the latest text and no
        // longer the prompt.
        outcome.report = ReportForTerminal(view.report());
        outcome.exitStatus = ExitStatusFor(msg.message, msg.lParam);
        outcome.error = ErrorFor(msg.message, msg.wParam, msg.lParam);
      }
    }
  }  // the session waits for its thread and closes the library
  // Comes after the block above, because the scan thread needs the window as the target of its
  // messages until the session has waited for it.
  DestroyWindow(window);
  return outcome;
}

void AddScanCommand(CLI::App& root, CommandList& commands) {
  // CLI11 keeps references to these fields and writes them during parsing, after this function has
  // returned. The runner's copy of the shared pointer keeps them alive until then.
  auto options = std::make_shared<ScanOptions>();
  CLI::App* scan = root.add_subcommand("scan", "Scan the reader's field once and print the card's report");
  scan->add_option("--port", options->port,
                   "Reader port: SER1-SER9, COM1-COM100 or USB (default SER1), e.g. --port COM3")
      ->option_text("NAME")
      ->check(CLI::Validator(PortCheck, ""));
  scan->add_flag("--iso15693", options->iso15693,
                 "Read an ISO 15693 tag (one attempt) instead of polling the other card technologies, "
                 "e.g. --iso15693");
  // The range also protects the cast in SettingsFor from negative and oversized values.
  scan->add_option("--time", options->timeSeconds,
                   "Time budget of the scan in seconds, 0 to 86400 (default 5), e.g. --time 1.5")
      ->option_text("SECONDS")
      ->check(CLI::Range(0.0, kMaxSeconds).description(""));
  scan->add_option("--aid", options->aid,
                   "Name of the Calypso application to select, 1 to 15 characters (default 1TIC.ICA), "
                   "e.g. --aid 3MTR.ICA")
      ->option_text("NAME")
      ->check(CLI::Validator(AidCheck, ""));
  scan->add_option("--sam", options->sam,
                   "Security access module through which the Environment file is read: none, 0 (SAM0) or "
                   "1 (SAM1) (default none), e.g. --sam 1")
      ->option_text("none|0|1")
      ->check(CLI::IsMember({"none", "0", "1"}).description(""));
  scan->add_option("--assume-rev2", options->assumeRev2,
                   "on: select the application by name for every card; off: by name only for revision 2 "
                   "cards, the master file 3F00 for the others (default on), e.g. --assume-rev2 off")
      ->option_text("on|off")
      ->check(CLI::IsMember({"on", "off"}).description(""));
  scan->add_flag("--raw", options->raw,
                 "Always print the generated report, never a card text file, e.g. --raw");
  scan->add_option("--card-data", options->cardData,
                   "Folder of card text files <S/N>.txt, each printed instead of the generated report of "
                   "its card unless --raw is given (default: CardData beside the program), "
                   "e.g. --card-data ~/cards")
      ->option_text("DIR")
      ->check(CLI::ExistingDirectory.description(""));
  scan->footer(
      "The report is the text that the demo's report box would show, with its line breaks.\n"
      "Exit status: 0 a card was read, 1 no card, 2 a failure (named on standard error).\n"
      "Devices are found through $CORVANE_DEVICES (default /etc/corvane/devices).\n\n"
      "Examples:\n"
      "  corvane scan\n"
      "      one scan on SER1 with the demo's settings\n"
      "  corvane scan --time 10 --sam 1 --raw\n"
      "      up to 10 s, Environment read through SAM1, always the generated report\n"
      "  corvane scan --iso15693 --port COM3\n"
      "      read an ISO 15693 tag on COM3\n"
      "  corvane scan --assume-rev2 off --aid 3MTR.ICA\n"
      "      select 3MTR.ICA by name on revision 2 cards, the master file 3F00 on the others\n"
      "  corvane scan --card-data ~/cards\n"
      "      print ~/cards/ISOB-1A2B3C4D.txt instead of the report when that card is read\n"
      "  CORVANE_DEVICES=/tmp/devices corvane scan --port SER2\n"
      "      the reader linked as /tmp/devices/SER2");
  commands.push_back(Command{scan, [options] {
                               const ScanOutcome outcome = RunScan(*options);
                               // The report is printed on failures too, and flushed first so that
                               // it precedes the error line when both streams reach one terminal.
                               std::cout << outcome.report << std::flush;
                               if (!outcome.error.empty()) std::cerr << outcome.error << std::endl;
                               return outcome.exitStatus;
                             }});
}

}  // namespace corvane_cli
