#include "scan/scan_session.h"

#include "scan/scan_settings.h"
#include "scan/text.h"
#include "wce_corvane.h"

namespace corvane::scan {
namespace {

HTHREAD StartThread(LPTHREAD_START_ROUTINE entry, void* parameter) {
  return CreateThread(nullptr, 0, entry, parameter, 0, nullptr);
}

}  // namespace

ScanSession::ScanSession(HWND window, ScannedCard& card, int32_t port)
    : context_{window, &card}, port_(port), starter_(&StartThread) {}

ScanSession::~ScanSession() { Close(); }

StartResult ScanSession::Start(ScanView& view) {
  if (busy_) return StartResult::kIgnored;
  view.ShowReport(u"");
  AssignText(context_.card->reportText, u"\r\n No card detected");

  if (!library_ready_) {
    // The second argument is not used by the library; the window goes there
    // as on the hand-held.
    init_result_ = CV_Init_Library(port_, static_cast<int32_t>(reinterpret_cast<uintptr_t>(context_.window)));
    if (init_result_ == 0 && opened_) {
      init_result_ = opened_();
      if (init_result_ != 0) CV_Exit_Library();
    }
    if (init_result_ != 0) {
      view.ShowReport(u"\r\n CV_Init_Library() failed!");
      return StartResult::kInitFailed;
    }
    library_ready_ = true;
  }

  view.ShowBusy(true);
  busy_ = true;
  const bool iso15693 = view.Iso15693Requested();

  // The previous scan has posted its result, so its thread is at most
  // returning: waiting for it costs nothing and keeps two scan threads from
  // ever being alive together.
  WaitForThread(INFINITE);
  thread_ = starter_(iso15693 ? &Iso15693Thread : &DiscoveryThread, &context_);
  if (thread_ == nullptr) {
    view.ShowBusy(false);
    busy_ = false;
    view.ShowReport(u"\r\n Create discover thread failed!");
    return StartResult::kThreadFailed;
  }
  // The handle is kept (not closed at once) so that Close can wait for the
  // thread before the library goes away.
  view.ShowReport(u"\r\n Place card near reader...");
  return StartResult::kStarted;
}

bool ScanSession::HandleResult(UINT message, WPARAM wParam, LPARAM lParam, ScanView& view,
                               const std::filesystem::path& cardDataDirectory) {
  if (!IsScanResultMessage(message)) return false;
  view.ShowBusy(false);
  busy_ = false;
  const bool raw = CurrentScanSettings().displayRawData;
  view.ShowReport(ScanResultText(*context_.card, message, wParam, lParam, raw, cardDataDirectory));
  return true;
}

bool ScanSession::WaitForThread(DWORD timeoutMs) {
  if (thread_ == nullptr) return true;
  if (WaitForSingleObject(thread_, timeoutMs) != WAIT_OBJECT_0) return false;
  CloseHandle(thread_);
  thread_ = nullptr;
  return true;
}

void ScanSession::Close() {
  WaitForThread(INFINITE);
  if (library_ready_) {
    library_ready_ = false;
    (void)CV_Exit_Library();
  }
}

}  // namespace corvane::scan
