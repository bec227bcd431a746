/*
 * Splits the program's own options from those meant for the toolkit and points the demo port at
 * the chosen device. ParseCommandLine only collects values and errors; MapPort later checks the
 * port name and calls the library, returning an empty string on success.
 */
#include "app/tapora/command_line.h"

#include <algorithm>
#include <cctype>

#include "wce_corvane.h"

namespace corvane::tapora {
namespace {

// The window's scan always opens SER1:; --port only says what that is.
constexpr int32_t kDemoPort = 101;
constexpr char kPortForms[] = "SER1-SER9, COM1-COM100, USB0-USB8 or a tty path such as /dev/ttyUSB0";

// Accepts plain decimal numbers without leading zeros: "0" passes, "07" does not. The three-digit
// limit is checked before std::stoi, which therefore cannot overflow.
bool IsNumberIn(const std::string& digits, int low, int high) {
  if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) return false;
  if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) return false;
  const int n = std::stoi(digits);
  return n >= low && n <= high;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  if (argc > 0) line.rest.push_back(argv[0]);
  for (int k = 1; k < argc; ++k) {
    const std::string argument = argv[k];
    if (argument == "--help" || argument == "-h") {
      line.help = true;
    } else if (argument == "--port") {
      if (k + 1 >= argc) {
        line.error = "--port needs a value: " + std::string(kPortForms);
        continue;
      }
      // The next argument is taken as the value even if it starts with a dash, and a later --port
      // replaces an earlier one.
      line.port = argv[++k];
    } else if (argument.rfind("--port=", 0) == 0) {
      line.port = argument.substr(7);
      if (line.port.empty()) line.error = "--port needs a value: " + std::string(kPortForms);
    } else {
      line.rest.push_back(argv[k]);
    }
  }
  // Ends the list with a null pointer as argv does; callers must leave it out of their count.
  line.rest.push_back(nullptr);
  return line;
}

std::string UsageText() {
  return "Usage: Tapora [--port NAME|PATH] [toolkit options]\n"
         "The \"RFID Demo\" window: a tap on the reader icon or a press of the scan\n"
         "trigger reads the card on the reader.\n"
         "\n"
         "  --port NAME|PATH  the reader to open in place of the device folder's SER1:\n"
         "                    SER1-SER9, COM1-COM100, USB0-USB8, or a tty path, e.g.\n"
         "                    --port /dev/ttyUSB0 (no device folder needed)\n"
         "  -h, --help        print this help and exit\n"
         "\n"
         "The window opens the port SER1: at its first scan; --port maps that port onto\n"
         "the device named (CV_Set_PortDevice). Names are found through the device\n"
         "folder $CORVANE_DEVICES (default /etc/corvane/devices). When the reader does\n"
         "not open, the window says \"CV_Init_Library() failed!\" and standard error\n"
         "says why. The toolkit takes its own options, e.g. -platform offscreen.\n"
         "Exit status: 0 after the window was closed, 64 a usage error.\n";
}

std::string PortLabel(const CommandLine& line) { return line.port.empty() ? "SER1" : line.port; }

std::string MapPort(const std::string& port) {
  const std::string refused = "--port " + port + ": not a port (" + kPortForms + ")";
  if (port.empty()) return {};
  // A slash marks a path, which is passed on before the upper-casing below, because tty paths are
  // case-sensitive.
  if (port.find('/') != std::string::npos) {
    return CV_Set_PortDevice(kDemoPort, port.c_str()) == 0 ? std::string{} : refused;
  }
  std::string name = port;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
  if (!name.empty() && name.back() == ':') name.pop_back();
  if (name == "USB") {
    return "--port USB: the window opens one serial port; name one USB device, USB0-USB8";
  }
  // "SER12" splits into "SER" and "12" and is refused, as SER stops at 9. A name of three
  // characters or fewer gets an empty number, which IsNumberIn rejects.
  const std::string kind = name.substr(0, std::min<size_t>(3, name.size()));
  const std::string number = name.size() > 3 ? name.substr(3) : "";
  const bool known = (kind == "SER" && IsNumberIn(number, 1, 9)) || (kind == "COM" && IsNumberIn(number, 1, 100)) ||
                     (kind == "USB" && IsNumberIn(number, 0, 8));
  if (!known) return refused;
  // SER1 is what the window opens anyway: the folder's own entry.
  const char* device = name == "SER1" ? nullptr : name.c_str();
  return CV_Set_PortDevice(kDemoPort, device) == 0 ? std::string{} : refused;
}

}  // namespace corvane::tapora
