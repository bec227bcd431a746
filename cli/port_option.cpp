#include "cli/port_option.h"

#include <CLI/CLI.hpp>

#include "cli/port_name.h"
#include "wce_corvane.h"

namespace corvane::cli {

namespace {

// A port number that the check of a network address maps for a moment and
// frees again; the port a name opens on is mapped afresh by PreparePort.
constexpr int32_t kCheckPort = 100;

}  // namespace

std::string PortProblem(const std::string& name) {
  if (!ParsePortName(name)) return "unknown port \"" + name + "\" (" + kPortForms + ")";
  if (name.find("://") == std::string::npos) return {};
  if (CV_Set_PortDevice(kCheckPort, name.c_str()) == 0) {
    CV_Set_PortDevice(kCheckPort, nullptr);
    return {};
  }
  // The library's line starts with the address itself.
  char diagnostic[1024] = {};
  CV_Get_PortDiagnostic(diagnostic, sizeof diagnostic);
  std::string why = diagnostic;
  if (why.starts_with(name + ": ")) why.erase(0, name.size() + 2);
  return "not a network address \"" + name + "\": " + (why.empty() ? kPortForms : why);
}

CLI::Option* AddPortOption(CLI::App* app, std::string& port, const std::string& examples) {
  return app->add_option("--port", port, std::string("Reader port: ") + kPortForms + " (default SER1), " + examples)
      ->option_text("NAME")
      ->check(CLI::Validator(PortProblem, ""));
}

std::optional<int32_t> PreparePort(const std::string& name) {
  const auto port = ParsePortName(name);
  if (!port) return std::nullopt;
  // Always set, so that a name given before in this process no longer counts.
  if (port->number != 0 && CV_Set_PortDevice(port->number, port->device.c_str()) != 0) return std::nullopt;
  return port->number;
}

int32_t OpenReader(const std::string& name) {
  const auto port = PreparePort(name);
  return port ? CV_Init_Library(*port, 0) : CV_E_DEVICE_NAME;
}

std::string OpenFailure(const std::string& name, int32_t result) {
  std::string text =
      "cannot open the reader on " + name + ": " +
      (result < 0 ? std::string(CV_Get_ErrorText(result)) + " (" + std::to_string(result) + ")"
                  : "the reader's serial number answer had " + std::to_string(result) + " bytes instead of 4");
  char diagnostic[1024];
  if (CV_Get_PortDiagnostic(diagnostic, sizeof diagnostic) > 0) text += std::string("\ncorvane: ") + diagnostic;
  return text;
}

}  // namespace corvane::cli
