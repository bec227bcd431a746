// A scan: how it starts on the user-interface thread (library opened once,
// the busy flag, the choice of thread), the two scan threads, and what the
// receiver of the result message shows for it. The main dialog and the
// command line both drive a scan through ScanSession and receive exactly one
// result message per scan on their window.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "scan/scan_observer.h"
#include "scan/scanned_card.h"
#include "wince/window.h"

namespace corvane::scan {

// Scan result messages, one per scan, posted after the scan's last reader
// command.
inline constexpr UINT kMsgCardRead = 1040;              // wParam, lParam: see the threads
inline constexpr UINT kMsgNoCard = 1041;                // last discover status, 0 or the discover's count
inline constexpr UINT kMsgScanFailed = 1042;            // last discover status, negative failure value
inline constexpr UINT kMsgIso15693Off = 1043;           // switch status, switch result
inline constexpr UINT kMsgIso15693NotFound = 1044;      // status | flags << 16, inventory result
inline constexpr UINT kMsgIso15693SelectFailed = 1045;  // select status, select result

bool IsScanResultMessage(UINT message);

// The reader port the demo opens: the first "SER%d:" device.
inline constexpr int32_t kDemoPort = 101;

// The discover poll list: a header and the seven card type codes, each twice.
inline constexpr std::array<uint8_t, 18> kPollList{0x50, 0x50, 0x00, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03,
                                                   0x06, 0x06, 0x05, 0x05, 0x04, 0x04, 0x07, 0x07, 0x00};
// The buffer the discovery thread writes the poll list into before it polls.
inline constexpr size_t kPollListBufferSize = 64;
static_assert(kPollList.size() <= kPollListBufferSize);
// The reply time of each discover, in units of 10 ms.
inline constexpr uint16_t kDiscoverTime = 10;
// The ISO 15693 inventory's parameter (inventory flags, the reader's own).
inline constexpr uint16_t kInventoryParameter = 32;

// The scan threads' fixed waits, in milliseconds: before a thread's first
// reader command, before the discovery thread ends the RF session when it
// read no card, and after the ISO 15693 thread has switched the reader over.
inline constexpr DWORD kWaitBeforeFirstCommandMs = 100;
inline constexpr DWORD kWaitBeforeRfEndWithoutCardMs = 50;
inline constexpr DWORD kWaitAfterIso15693SwitchMs = 500;

// What a scan thread gets: where to post and which record to fill.
struct ScanThreadContext {
  HWND window = nullptr;
  ScannedCard* card = nullptr;
  ScanObserver* observer = nullptr;  // told each step when set
};

// Thread entries (parameter: a ScanThreadContext). Each posts exactly one
// result message to the context's window and returns 0.
DWORD DiscoveryThread(void* context);
DWORD Iso15693Thread(void* context);

// The parts of the host's window that a scan uses: the report box, the
// reader and busy icons, and the "Scan for ISO 15693 cards" check box.
class ScanView {
 public:
  virtual ~ScanView() = default;
  virtual void ShowReport(std::u16string_view text) = 0;
  // true: busy icon shown in place of the reader icon; false: the reverse.
  virtual void ShowBusy(bool busy) = 0;
  virtual bool Iso15693Requested() = 0;
};

enum class StartResult {
  kIgnored,       // a scan is already running
  kInitFailed,    // CV_Init_Library failed (initResult() tells how)
  kThreadFailed,  // the scan thread could not be created
  kStarted,
};

class ScanSession {
 public:
  using ThreadStarter = HTHREAD (*)(LPTHREAD_START_ROUTINE entry, void* parameter);

  // window receives the result messages; port is what CV_Init_Library opens.
  explicit ScanSession(HWND window, ScannedCard& card = TheScannedCard(), int32_t port = kDemoPort);
  // Waits for a running scan thread, then closes the library if it was opened.
  ~ScanSession();
  ScanSession(const ScanSession&) = delete;
  ScanSession& operator=(const ScanSession&) = delete;

  // Starts a scan as a tap on the reader icon does. User-interface thread.
  StartResult Start(ScanView& view);

  // The result handler's common part, for a message of IsScanResultMessage:
  // clears the busy flag, shows the reader icon, puts the message's text into
  // the report (a card text file from cardDataDirectory may replace it for
  // 1040 unless raw display is on) and shows it. Returns false, doing
  // nothing, for any other message. Playing the sound is the caller's.
  bool HandleResult(UINT message, WPARAM wParam, LPARAM lParam, ScanView& view,
                    const std::filesystem::path& cardDataDirectory);

  // Waits up to timeoutMs for the last scan thread to end; true when none runs.
  bool WaitForThread(DWORD timeoutMs);

  // Waits for the scan thread and closes the library if it was opened; the
  // next Start opens it again.
  void Close();

  bool busy() const { return busy_; }
  bool libraryReady() const { return library_ready_; }
  int32_t initResult() const { return init_result_; }

  // Called right after the library opens, before the scan begins: a
  // nonzero result fails the start (kInitFailed, initResult() that result)
  // and the library is closed again. The command line sets the host's line
  // rate there.
  void SetOpenedHook(std::function<int32_t()> hook) { opened_ = std::move(hook); }

  // Tests replace the thread creation to see its failure handled.
  void SetThreadStarter(ThreadStarter starter) { starter_ = starter; }

  // Told each step of the scans started from now on (null: none). Only
  // while no scan runs.
  void SetObserver(ScanObserver* observer) { context_.observer = observer; }

 private:
  ScanThreadContext context_;
  int32_t port_;
  bool busy_ = false;
  bool library_ready_ = false;
  int32_t init_result_ = 0;
  HTHREAD thread_ = nullptr;
  ThreadStarter starter_;
  std::function<int32_t()> opened_;
};

// The text the report box shows for a result message, formatting the
// report record where the message asks for it (1042 to 1045), and running
// the card text file step for 1040 when raw display is off.
std::u16string_view ScanResultText(ScannedCard& card, UINT message, WPARAM wParam, LPARAM lParam, bool displayRawData,
                                   const std::filesystem::path& cardDataDirectory);

// For 1040 with raw display off: when "<serialText>.txt" in the directory
// holds more than 2 bytes, its first 8191 bytes replace the report. Returns
// whether it did. Looks for nothing when serialText is not the scanned
// card's own (serialTextCurrent).
bool ApplyCardTextFile(ScannedCard& card, const std::filesystem::path& cardDataDirectory);

// The "CardData" folder beside the program file.
std::filesystem::path DefaultCardDataDirectory();

}  // namespace corvane::scan
