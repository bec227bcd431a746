// load_firmware: loads a firmware file (Intel HEX or S-records) into the
// reader with a progress display, through the library's progress window.
//
//   load_firmware FILE [PORT]     PORT: as corvane --port takes it (default
//                                 SER1): SER1-SER9, COM1-COM100, USB,
//                                 USB0-USB8, a device with a '/' (a tty path
//                                 such as /dev/ttyUSB0, a reader on the
//                                 network such as rfc2217://HOST:PORT), or
//                                 the library's port number
//
// On a terminal the progress is one bar redrawn in place, otherwise a line
// per block. Exit status: 0 loaded, 2 a failure.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <wce_corvane.h>

namespace {

// What the progress messages tell (the header's PROGRESS MESSAGE).
struct Progress {
  bool terminal = false;
  uint32_t blocks_sent = 0;
  uint32_t total_blocks = 0;
  uint32_t reader_answer = 0;
  bool finished = false;

  static void OnMessage(void* context, uint32_t message, uintptr_t w_param, intptr_t l_param) {
    if (message == CV_MSG_PROGRESS) static_cast<Progress*>(context)->Update(w_param, l_param);
  }

  void Update(uintptr_t w_param, intptr_t l_param) {
    if (w_param == 0 && blocks_sent == 0) {
      std::printf("image CRC %04X\n", static_cast<unsigned>(l_param & 0xFFFF));
      return;
    }
    if (w_param == 255 && blocks_sent == total_blocks && total_blocks != 0) {
      // After the last block: the reader's two answer bytes.
      reader_answer = static_cast<uint32_t>(l_param & 0xFFFF);
      finished = true;
      return;
    }
    // lParam: the bytes still to send including this block, times 256.
    const uint64_t left_before = static_cast<uint64_t>(l_param) >> 8;
    if (blocks_sent == 0) total_blocks = static_cast<uint32_t>((left_before + 511) / 512);
    ++blocks_sent;
    const uint64_t left = left_before > 512 ? left_before - 512 : 0;
    if (terminal) {
      const int width = 30;
      const int filled = static_cast<int>(uint64_t{blocks_sent} * width / total_blocks);
      std::printf("\r[%s%s] %u/%u blocks", std::string(static_cast<size_t>(filled), '#').c_str(),
                  std::string(static_cast<size_t>(width - filled), '-').c_str(), blocks_sent, total_blocks);
      if (blocks_sent == total_blocks) std::printf("\n");
    } else {
      std::printf("block %u of %u sent, %llu bytes left\n", blocks_sent, total_blocks,
                  static_cast<unsigned long long>(left));
    }
    std::fflush(stdout);
  }
};

// The library's session, closed on every way out.
class Session {
 public:
  explicit Session(int32_t port) : result_(CV_Init_Library(port, 0)) {}
  ~Session() {
    if (result_ == 0) CV_Exit_Library();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  int32_t result() const { return result_; }

 private:
  int32_t result_;
};

// A progress window that is dispatched and destroyed with its owner.
class ProgressWindow {
 public:
  explicit ProgressWindow(Progress& progress)
      : handle_(CV_TOOL_CreateProgressWindow(&Progress::OnMessage, &progress)) {}
  ~ProgressWindow() { CV_TOOL_DestroyProgressWindow(handle_); }
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;
  CV_WINDOW* address() { return &handle_; }
  void DispatchWaiting() { CV_TOOL_DispatchProgress(handle_); }
  bool made() const { return handle_ != nullptr; }

 private:
  CV_WINDOW handle_;
};

// The number that digits writes (1 to 3 digits, no leading zero).
std::optional<int> NumberOf(const std::string& digits) {
  if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
    return std::nullopt;
  return std::stoi(digits);
}

// The port number to open for a name as corvane --port takes it: SER1-SER9
// (101-109), COM1-COM100 (1-100), USB (0: every USB device), in any case,
// with a trailing ':' or a leading "\\.\"; a device with a '/' (a tty path,
// a network address) or one USB device USB0-USB8 opens on port 1, mapped to it with
// CV_Set_PortDevice; a bare number is the library's port number.
std::optional<int32_t> PortOf(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (CV_Set_PortDevice(1, name.c_str()) != 0) return std::nullopt;
    return 1;
  }
  std::string text = name;
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  if (text.rfind("\\\\.\\", 0) == 0) text.erase(0, 4);
  if (!text.empty() && text.back() == ':') text.pop_back();
  if (text == "USB") return 0;
  const std::string kind = text.substr(0, 3);
  const std::optional<int> n = NumberOf(kind == "USB" || kind == "SER" || kind == "COM" ? text.substr(3) : text);
  if (!n) return std::nullopt;
  if (kind == "USB") {
    if (*n > 8 || CV_Set_PortDevice(1, text.c_str()) != 0) return std::nullopt;
    return 1;
  }
  if (kind == "SER") return *n >= 1 && *n <= 9 ? std::optional<int32_t>(100 + *n) : std::nullopt;
  if (kind == "COM") return *n >= 1 && *n <= 100 ? std::optional<int32_t>(*n) : std::nullopt;
  return *n <= 109 ? std::optional<int32_t>(*n) : std::nullopt;
}

std::string Lines(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; ++c)
    if (*c != '\r') out += *c;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = argc > 2 ? argv[2] : "SER1";
  const std::optional<int32_t> port = argc >= 2 && argc <= 3 ? PortOf(name) : std::nullopt;
  if (!port) {
    std::fprintf(stderr,
                 "usage: load_firmware FILE [PORT]\n"
                 "  FILE: a firmware file, Intel HEX or S-records\n"
                 "  PORT: SER1-SER9, COM1-COM100, USB, USB0-USB8, a tty path such as /dev/ttyUSB0,\n"
                 "        a reader on the network (rfc2217://HOST:PORT), or the library's port number\n"
                 "        (default SER1)\n");
    return 2;
  }
  const char* file = argv[1];

  Session session(*port);
  if (session.result() != 0) {
    std::fprintf(stderr, "load_firmware: cannot open the reader on %s: %s\n", name.c_str(),
                 session.result() < 0 ? CV_Get_ErrorText(session.result()) : "the serial number answer is not 4 bytes");
    // Where the name led and what stood in the way.
    char diagnostic[512];
    if (CV_Get_PortDiagnostic(diagnostic, sizeof diagnostic) > 0)
      std::fprintf(stderr, "load_firmware: %s\n", diagnostic);
    return 2;
  }
  char text[CV_PRODUCT_TEXT_SIZE > CV_FIRMWARE_TEXT_SIZE ? CV_PRODUCT_TEXT_SIZE : CV_FIRMWARE_TEXT_SIZE];
  if (CV_TOOL_GetProductStr(text) > 0) std::printf("%s", Lines(text).c_str());

  Progress progress;
  progress.terminal = isatty(STDOUT_FILENO) != 0;
  ProgressWindow window(progress);
  if (!window.made()) {
    std::fprintf(stderr, "load_firmware: no progress window could be made\n");
    return 2;
  }
  const int32_t result = CV_TOOL_LoadFirmware(file, window.address());
  // The final message waits for this dispatch: the load has returned.
  window.DispatchWaiting();
  if (result != 2) {
    std::fprintf(stderr, "load_firmware: loading %s failed after %u blocks: %s (%d)\n", file, progress.blocks_sent,
                 result < 0 ? CV_Get_ErrorText(result) : "the reader's final answer is not 2 bytes",
                 static_cast<int>(result));
    return 2;
  }
  std::printf("firmware loaded: %u blocks; the reader answered %04X\n", progress.blocks_sent,
              static_cast<unsigned>(progress.reader_answer));
  if (CV_TOOL_GetFirmwareStr(text) > 0) std::printf("%s", Lines(text).c_str());
  return progress.finished ? 0 : 2;
}
