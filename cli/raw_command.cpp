#include "cli/raw_command.h"

#include <CLI/CLI.hpp>
#include <memory>
#include "cli/command.h"
#include "cli/hex_text.h"
#include "cli/json_output.h"
#include "cli/mifare_format.h"
#include "cli/number_option.h"
#include "cli/port_option.h"
#include "cli/reader_session.h"
#include "cli/scan_json.h"
#include "wce_corvane.h"

namespace corvane::cli {
namespace {

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += word;
  return text;
}

std::string DataCheck(const std::string& text) {
  const auto bytes = ParseHexBytes(text);
  if (!bytes && !text.empty()) return "the data must be hex bytes, e.g. 50 50 00 01 01 00 or 5050000101";
  return {};
}

std::string Spaced(const Bytes& bytes) {
  std::string text;
  const std::string digits = HexText(bytes);
  for (size_t i = 0; i < digits.size(); i += 2) text += (i == 0 ? "" : " ") + digits.substr(i, 2);
  return text;
}

}  // namespace

RawOutcome RunRaw(const RawOptions& options) {
  RawOutcome outcome;
  const std::string text = Joined(options.data);
  const auto data = text.empty() ? std::optional<Bytes>(Bytes{}) : ParseHexBytes(text);
  if (!data || data->size() > CV_MAX_DATA) {
    outcome.exit_status = kExitUsage;
    outcome.error = "corvane: " + (data ? "the data has " + std::to_string(data->size()) + " bytes, more than the " +
                                              std::to_string(CV_MAX_DATA) + " a request carries"
                                        : DataCheck(text));
    return outcome;
  }
  // The exchange is the user's own: the field is left as it leaves it.
  ReaderSession session(options.port, FieldUse::kNone);
  if (!session.open()) {
    outcome.error = "corvane: " + session.error();
    outcome.result = session.result();
    return outcome;
  }
  // One byte more than the data: the exchange reads the byte after the data
  // of a firmware block (code 0) as the frame's sequence byte.
  Bytes request(*data);
  request.push_back(0);
  Bytes reply(options.limit, 0);
  uint16_t status = 0;
  const int32_t result =
      CVTL_Transceive(static_cast<uint8_t>(options.control), static_cast<uint8_t>(options.code),
                      static_cast<uint16_t>(options.parameter), static_cast<uint32_t>(data->size()), request.data(),
                      static_cast<uint16_t>(options.time), static_cast<uint16_t>(options.limit),
                      reply.empty() ? nullptr : reply.data(), &status);
  if (result < 0) {
    outcome.error = "corvane: the exchange of code " + std::to_string(options.code) + " on " + options.port +
                    " failed: " + ResultText(result) + ", status " + Hex4(status);
    outcome.result = result;
    return outcome;
  }
  reply.resize(std::min<size_t>(static_cast<size_t>(result), reply.size()));
  if (options.json) {
    Json j;
    j["code"] = options.code;
    j["status"] = StatusJson(status);
    j["length"] = reply.size();
    j["reply"] = HexText(reply);
    outcome.out = Document(j);
  } else {
    outcome.out = "status: " + StatusWords(status) + "\nreply:  " +
                  (reply.empty() ? std::string("none")
                                 : Spaced(reply) + " (" + std::to_string(reply.size()) +
                                       (reply.size() == 1 ? " byte)" : " bytes)")) +
                  "\n";
  }
  outcome.exit_status = kExitSuccess;
  return outcome;
}

void AddRawCommand(CLI::App& root, CommandList& commands) {
  auto options = std::make_shared<RawOptions>();
  CLI::App* raw = root.add_subcommand("raw", "Make one frame exchange with the reader and print what came back");
  raw->add_option("CODE", options->code, "Command code, 0 to 255, e.g. 0x4B (discovery) or 15 (RF driver)")
      ->required()
      ->transform(WholeNumber(0, 255));
  raw->add_option("HEX", options->data, "Request data, hex bytes (spaces allowed), at most 512, e.g. 50 50 00 01 01 00")
      ->check(CLI::Validator(DataCheck, ""));
  raw->add_option("--param", options->parameter, "Command parameter, 0 to 65535 (default 0), e.g. --param 31")
      ->option_text("P")
      ->transform(WholeNumber(0, 0xFFFF));
  raw->add_option("--control", options->control,
                  "Control byte, 0 to 255 (default 0); 0x20: the reader may stay silent, e.g. --control 0x20")
      ->option_text("C")
      ->transform(WholeNumber(0, 0xFF));
  raw->add_option("--time", options->time,
                  "Reply time in units of 10 ms as the frame carries it, 0 to 65535 (default 100, 1 s), "
                  "e.g. --time 660")
      ->option_text("T")
      ->transform(WholeNumber(0, 0xFFFF));
  raw->add_option("--limit", options->limit,
                  "Most answer data bytes taken, 0 to 65535 (default 512); a longer answer fails, "
                  "e.g. --limit 64")
      ->option_text("N")
      ->transform(WholeNumber(0, 0xFFFF));
  raw->footer(
      "The exchange is framed, checked and scrambled by the library as every command is; code 1 travels in the "
      "clear. Prints the status word with its name and the answer's data bytes; --json prints code, status, "
      "length and reply as one object (docs/json/raw.schema.json). A refusal by the card or the reader is an "
      "answer like any other (exit status 0, its status word printed); only an exchange that failed exits with "
      "2, its library error named.\n"
      "Exit status: 0 the reader answered, 2 the exchange failed (named on standard error), 64 a usage error, "
      "130 (143) stopped by Ctrl-C (SIGTERM) after the exchange, with the port closed.\n\n"
      "Examples:\n"
      "  corvane raw 1 --param 4\n"
      "      the reader's four serial number bytes\n"
      "  corvane raw 0x0F --param 31\n"
      "      switch the RF field off\n"
      "  corvane raw 0x4B --time 10 --limit 64 50 50 00 01 01 02 02 00\n"
      "      one discovery for type A and B cards");
  AddRun(commands, raw, options, &RunRaw);
}

}  // namespace corvane::cli
