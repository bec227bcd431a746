#include "cli/info_command.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <iostream>
#include <memory>

#include <sstream>

#include "cli/command.h"
#include "cli/json_output.h"
#include "cli/port_option.h"
#include "cli/reader_session.h"
#include "wce_corvane.h"

namespace corvane::cli {
namespace {

Json Lines(const std::string& text) {
  Json j = Json::object();
  std::istringstream lines(text);
  int n = 0;
  for (std::string line; std::getline(lines, line);) {
    ++n;
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) {
      j["line_" + std::to_string(n)] = line;
      continue;
    }
    std::string name = line.substr(0, colon);
    for (char& c : name) c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    j[name] = line.substr(colon + 2);
  }
  return j;
}

}  // namespace

std::string IdentityJson(const std::string& port, const std::string& product, const std::string& firmware) {
  Json j;
  j["port"] = port;
  j["product"] = Lines(product);
  j["firmware"] = firmware.empty() ? Json(nullptr) : Lines(firmware);
  return Document(j);
}

InfoOutcome RunInfo(const InfoOptions& options) {
  const std::string& port = options.port;
  InfoOutcome outcome;
  ReaderSession session(port, FieldUse::kNone);
  if (!session.open()) {
    outcome.error = "corvane: " + session.error();
    outcome.result = session.result();
    return outcome;
  }
  char product[CV_PRODUCT_TEXT_SIZE];
  int32_t result = CV_TOOL_GetProductStr(product);
  if (result < 0) {
    outcome.error = "corvane: reading the product identity of the reader on " + port + " failed: " + ResultText(result);
    outcome.result = result;
    return outcome;
  }
  char firmware[CV_FIRMWARE_TEXT_SIZE];
  result = CV_TOOL_GetFirmwareStr(firmware);
  if (result < 0) {
    outcome.out = options.json ? IdentityJson(port, TerminalLines(product), "") : TerminalLines(product);
    outcome.error =
        "corvane: reading the firmware identity of the reader on " + port + " failed: " + ResultText(result);
    outcome.result = result;
    return outcome;
  }
  outcome.out = options.json ? IdentityJson(port, TerminalLines(product), TerminalLines(firmware))
                             : TerminalLines(product) + TerminalLines(firmware);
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
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = root.add_subcommand("info", "Print the reader's product and firmware identity");
  info->footer(
      "Prints the product name, product ID, serial number and configuration bytes, then the firmware version, "
      "code size, code CRC-16 and build date, as the reader reports them; a reader whose last load did not "
      "complete has no valid firmware, and says so instead (\"Firmware: invalid\"). --json prints them as one "
      "object (docs/json/info.schema.json) with a member for each line.\n"
      "Exit status: 0 printed, 2 a failure (named on standard error; also a reader without valid firmware), 64 a "
      "usage error, 130 (143) stopped by Ctrl-C (SIGTERM) with the port closed.\n\n"
      "Examples:\n"
      "  corvane info\n"
      "      the reader on SER1\n"
      "  corvane info --port COM3\n"
      "      the reader on COM3");
  AddRun(commands, info, options, &RunInfo);
}

}  // namespace corvane::cli
