#include "cli/info_command.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "cli/command.h"
#include "cli/port_option.h"
#include "cli/reader_session.h"
#include "wce_corvane.h"

namespace corvane::cli {

InfoOutcome RunInfo(const std::string& port) {
  InfoOutcome outcome;
  ReaderSession session(port, FieldUse::kNone);
  if (!session.open()) {
    outcome.error = "corvane: " + session.error();
    return outcome;
  }
  char product[CV_PRODUCT_TEXT_SIZE];
  int32_t result = CV_TOOL_GetProductStr(product);
  if (result < 0) {
    outcome.error = "corvane: reading the product identity of the reader on " + port + " failed: " + ResultText(result);
    return outcome;
  }
  char firmware[CV_FIRMWARE_TEXT_SIZE];
  result = CV_TOOL_GetFirmwareStr(firmware);
  if (result < 0) {
    outcome.out = TerminalLines(product);
    outcome.error =
        "corvane: reading the firmware identity of the reader on " + port + " failed: " + ResultText(result);
    return outcome;
  }
  outcome.out = TerminalLines(product) + TerminalLines(firmware);
  // The library's word for a reader whose last load did not complete.
  if (std::string(firmware).rfind("Firmware: invalid", 0) == 0) {
    outcome.error = "corvane: the firmware of the reader on " + port +
                    " is invalid (a load began and did not complete): the reader needs a new load (corvane fw load "
                    "FILE)";
    return outcome;
  }
  outcome.exit_status = 0;
  return outcome;
}

void AddInfoCommand(CLI::App& root, CommandList& commands) {
  auto port = std::make_shared<std::string>("SER1");
  CLI::App* info = root.add_subcommand("info", "Print the reader's product and firmware identity");
  AddPortOption(info, *port);
  info->footer(
      "Prints the product name, product ID, serial number and configuration bytes, then the firmware\n"
      "version, code size, code CRC-16 and build date, as the reader reports them; a reader whose last\n"
      "load did not complete has no valid firmware, and says so instead (\"Firmware: invalid\").\n"
      "Exit status: 0 printed, 2 a failure (named on standard error; also a reader without valid\n"
      "firmware), 64 a usage error, 130 (143) stopped by Ctrl-C (SIGTERM) with the port closed.\n\n"
      "Examples:\n"
      "  corvane info\n"
      "      the reader on SER1\n"
      "  corvane info --port COM3\n"
      "      the reader on COM3");
  AddRun(commands, info, port, &RunInfo);
}

}  // namespace corvane::cli
