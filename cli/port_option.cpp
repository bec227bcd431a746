#include "cli/port_option.h"

#include "util/port_name.h"
#include "wce_corvane.h"

namespace corvane::cli {

namespace {

// A port number that the check of a network address maps for a moment and
// frees again; the port a name opens on is mapped afresh by PreparePort.
constexpr int32_t kCheckPort = 100;

}  // namespace

std::string PortProblem(const std::string& name) {
  if (!util::ParsePortName(name)) return "unknown port \"" + name + "\" (" + kPortForms + ")";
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

std::optional<int32_t> PreparePort(const std::string& name) {
  const auto port = util::ParsePortName(name);
  if (!port) return std::nullopt;
  // Always set, so that a name given before in this process no longer counts.
  if (port->number != 0 && CV_Set_PortDevice(port->number, port->device.c_str()) != 0) return std::nullopt;
  return port->number;
}

namespace {
uint32_t g_host_baud = 0;
}  // namespace

void SetHostBaud(uint32_t baud) { g_host_baud = baud; }

uint32_t HostBaud() { return g_host_baud; }

int32_t ApplyHostBaud() {
  if (g_host_baud == 0) return 0;
  const int32_t result = CV_Change_HostBaud(g_host_baud);
  if (result != 0) CV_Exit_Library();
  return result;
}

int32_t OpenReader(const std::string& name) {
  const auto port = PreparePort(name);
  if (!port) return CV_E_DEVICE_NAME;
  const int32_t opened = CV_Init_Library(*port, 0);
  return opened != 0 ? opened : ApplyHostBaud();
}

std::string OpenFailure(const std::string& name, int32_t result) {
  if (result == CV_E_BAUD) {
    const auto port = util::ParsePortName(name);
    return "cannot set the host's line to the reader on " + name + " to " + std::to_string(g_host_baud) +
           " baud: " + CV_Get_ErrorText(result) + " (" + std::to_string(result) + ")" +
           (port && port->number == 0 ? "; a USB link has no host-side rate"
                                      : "; the serial line does not take that rate");
  }
  std::string text =
      "cannot open the reader on " + name + ": " +
      (result < 0 ? std::string(CV_Get_ErrorText(result)) + " (" + std::to_string(result) + ")"
                  : "the reader's serial number answer had " + std::to_string(result) + " bytes instead of 4");
  char diagnostic[1024];
  if (CV_Get_PortDiagnostic(diagnostic, sizeof diagnostic) > 0) text += std::string("\ncorvane: ") + diagnostic;
  return text;
}

}  // namespace corvane::cli
