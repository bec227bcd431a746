// load_firmware: loads a firmware file (Intel HEX or S-records) into the
// reader with a progress display, through the library's progress window.
//
//   load_firmware FILE [PORT]     PORT: the library's port number (101 = SER1:),
//                                 or a device with a '/': a tty path or a
//                                 reader on the network (rfc2217://HOST:PORT)
//
// On a terminal the progress is one bar redrawn in place, otherwise a line
// per block. Exit status: 0 loaded, 2 a failure.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

std::string Lines(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; ++c)
    if (*c != '\r') out += *c;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: load_firmware FILE [PORT]\n");
    return 2;
  }
  const char* file = argv[1];
  int32_t port = argc > 2 ? static_cast<int32_t>(std::strtol(argv[2], nullptr, 10)) : 101;
  // A tty path or a network address opens on port 1 through an entry of the
  // program's own.
  if (argc > 2 && std::string(argv[2]).find('/') != std::string::npos) {
    port = 1;
    if (CV_Set_PortDevice(port, argv[2]) != 0) {
      std::fprintf(stderr, "load_firmware: %s: %s\n", argv[2], CV_Get_ErrorText(CV_E_DEVICE_NAME));
      return 2;
    }
  }

  Session session(port);
  if (session.result() != 0) {
    std::fprintf(stderr, "load_firmware: cannot open port %d: %s\n", static_cast<int>(port),
                 session.result() < 0 ? CV_Get_ErrorText(session.result()) : "the serial number answer is not 4 bytes");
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
