#include "sim/command_line.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <string>

#ifndef CORVANE_VERSION
#error "CORVANE_VERSION must be set by the build (the CMake project version)"
#endif

namespace corvane::sim {
namespace {

// A decimal number from min to max and nothing else: no sign, no "0x", no
// "nan" or "1e3", which a looser reading would turn into some other number.
std::string NumberProblem(const std::string& text, uint32_t min, uint32_t max) {
  // Ten digits are enough for any uint32_t, and 9999999999 still fits the 64-bit value, so nothing
  // wraps before the range check. Leading zeros count towards the ten.
  bool good = !text.empty() && text.size() <= 10;
  uint64_t value = 0;
  for (char c : text) {
    if (!good) break;
    good = c >= '0' && c <= '9';
    // For a character that is not a digit this value is meaningless, but good is already false and
    // keeps it from being used.
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (good && value >= min && value <= max) return {};
  return "expected a number from " + std::to_string(min) + " to " + std::to_string(max) + ", got \"" + text + "\"";
}

// CLI11 takes an empty string as success and any other as the error text. The limits are captured
// by value because the validator is run after this function has returned.
CLI::Validator Number(uint32_t min, uint32_t max) {
  return CLI::Validator([min, max](std::string& text) { return NumberProblem(text, min, max); }, "");
}

// A device entry: letters and digits (SER1, COM10, USB0); the colon the host
// writes after it ("SER1:") is dropped.
std::string DeviceProblem(std::string& name) {
  // Edits the caller's string, so the shortened name is the one stored. Only one colon goes:
  // "SER1::" is refused, and so is ":" alone, which becomes empty.
  if (!name.empty() && name.back() == ':') name.pop_back();
  bool good = !name.empty() && name.size() <= 32;
  // The cast matters: isalnum is undefined for a negative char other than EOF.
  for (char c : name) good = good && std::isalnum(static_cast<unsigned char>(c));
  return good ? std::string{} : "not a device name: \"" + name + "\" (letters and digits, e.g. SER1 or COM9)";
}

// The help's last words, with the exit statuses the program returns.
std::string Footer() {
  return "\nRuns until SIGINT, SIGTERM or SIGHUP, \"quit\" on the control channel, or the end of a \"-\" control\n"
         "input, and removes its links.\n"
         "\n"
         "Exit status: " +
         std::to_string(kExitOk) + " after a normal stop; " + std::to_string(kExitSetupFailed) +
         " when the devices, the trace or the control socket cannot be\n"
         "set up (also when another simulator serves a device already), or the trace could not be written\n"
         "whole; " +
         std::to_string(kExitBadScenario) + " for a bad scenario file or dump file; " + std::to_string(kExitUsage) +
         " for a command line that cannot be used.";
}

}  // namespace

std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv, int& exit_status) {
  CommandLine line;
  uint32_t usb = 0;
  CLI::App app{"Plays a contactless reader module on pseudo-terminals, with virtual cards in its field.",
               "corvane-sim"};
  app.set_version_flag("--version", "corvane-sim " CORVANE_VERSION);
  app.footer(Footer());
  // One value per option; given twice, the last counts, as it always did.
  const auto last = CLI::MultiOptionPolicy::TakeLast;
  app.add_option("--devices", line.devices_dir,
                 "device directory to link the devices into (made if missing); default: a fresh directory, "
                 "printed as an export line")
      ->multi_option_policy(last)
      ->type_name("DIR");
  app.add_option("--device", line.devices,
                 "serve a serial device of that name (SER1, COM9, ...); repeatable; default SER1 when neither "
                 "--device nor --usb is given")
      ->allow_extra_args(false)
      ->transform(CLI::Validator(DeviceProblem, ""))
      ->type_name("NAME");
  app.add_option("--usb", usb, "serve the USB devices USB0 .. USB(N-1), N from 1 to 9")
      ->multi_option_policy(last)
      ->check(Number(1, 9))
      ->type_name("N");
  app.add_option("--scenario", line.scenario_path, "cards, reader identity and faults (JSON); default: built in")
      ->multi_option_policy(last)
      ->type_name("FILE");
  app.add_option("--card-from-dump", line.dump_cards,
                 "place a MIFARE Classic card made from a dump file (.mfd/.bin, .eml, .json; else by its "
                 "contents): its blocks, keys and access bits, UID, SAK and ATQA; repeatable; without --scenario "
                 "these are the only cards in the field, with it they join the scenario's cards")
      ->allow_extra_args(false)
      ->type_name("FILE");
  app.add_option("--control", line.control,
                 "control channel: a Unix socket at PATH, or - for standard input (its end then stops the "
                 "simulator)")
      ->multi_option_policy(last)
      ->type_name("PATH");
  app.add_option("--trace", line.trace_path,
                 "write every frame, unscrambled, to FILE (- for standard output); a name ending in "
                 ".pcapng gives a capture for Wireshark, any other a text trace")
      ->multi_option_policy(last)
      ->type_name("FILE");
  app.add_option("--line-rate", line.line_rate,
                 "pace both directions at the byte time of BAUD, 8N1 (e.g. 115200); default off")
      ->multi_option_policy(last)
      ->check(Number(300, 4000000))
      ->type_name("BAUD");
  app.add_flag("--print-scenario", line.print_scenario, "print the built-in scenario and exit");

  try {
    app.parse(argc, argv);
    for (size_t a = 0; a < line.devices.size(); ++a)
      for (size_t b = a + 1; b < line.devices.size(); ++b)
        if (line.devices[a] == line.devices[b])
          throw CLI::ValidationError("--device", line.devices[a] + " given twice");
    for (uint32_t k = 0; k < usb; ++k) {
      const std::string name = "USB" + std::to_string(k);
      for (const auto& d : line.devices)
        if (d == name) throw CLI::ValidationError("--usb", name + " is also given with --device");
      line.devices.push_back(name);
    }
  } catch (const CLI::CallForHelp& e) {
    app.exit(e);  // prints the help
    exit_status = kExitOk;
    return std::nullopt;
  } catch (const CLI::CallForAllHelp& e) {
    app.exit(e);
    exit_status = kExitOk;
    return std::nullopt;
  } catch (const CLI::CallForVersion& e) {
    app.exit(e);  // prints the version
    exit_status = kExitOk;
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "corvane-sim: %s\n(see corvane-sim --help)\n", e.what());
    exit_status = kExitUsage;
    return std::nullopt;
  }
  if (line.devices.empty()) line.devices.push_back("SER1");
  return line;
}

}  // namespace corvane::sim
