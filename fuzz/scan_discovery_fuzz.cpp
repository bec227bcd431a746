// A scan as the demo runs it, with the reader's answers from the input: the
// discovery thread (discover, identification, the card decoders, the
// Calypso reading and its hex dumps) or the ISO 15693 thread, then the text
// the result message shows. Whatever the answers, the thread posts exactly
// one result message, and the report and the S/N text stay within their
// buffers and NUL-terminated.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/scripted_exchange.h"
#include "platform/wince/fake/fake_wince.h"
#include "scan/scan_session.h"
#include "scan/scan_settings.h"
#include "scan/scanned_card.h"
#include "wince/window.h"

namespace {

LRESULT Ignore(HWND, UINT, WPARAM, LPARAM) { return 0; }

struct Rig {
  corvane::wince::FakeWince fake;  // the clock and the sleeps of the scan threads
  corvane::fuzz::ScriptedExchange line{fake};
  HWND window = CreateMessageWindow(&Ignore, nullptr);
};

template <size_t N>
bool HasNul(const char16_t (&text)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (text[i] == u'\0') return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  if (size == 0) return 0;
  // The first byte: which thread and the settings of the scan.
  const uint8_t pick = data[0];
  corvane::scan::ScanSettings settings = corvane::scan::kInitialScanSettings;
  settings.assumeRev2 = (pick & 0x01) != 0;
  settings.samSelection = (pick >> 1) % 3;
  settings.displayRawData = (pick & 0x08) != 0;
  settings.maxScanTimeMs = 50u * ((pick >> 4) & 0x07);
  corvane::scan::StoreScanSettings(settings);
  const bool iso15693 = (pick & 0x80) != 0;

  auto card = std::make_unique<corvane::scan::ScannedCard>();
  rig.fake.ClearLog();
  rig.line.Reset(data + 1, size - 1);
  corvane::scan::ScanThreadContext context{rig.window, card.get()};
  if (iso15693) {
    corvane::scan::Iso15693Thread(&context);
  } else {
    corvane::scan::DiscoveryThread(&context);
  }

  MSG message;
  int posted = 0;
  while (PeekMessage(&message, rig.window, 0, 0, PM_REMOVE)) {
    if (!corvane::scan::IsScanResultMessage(message.message)) __builtin_trap();
    ++posted;
    corvane::scan::ScanResultText(*card, message.message, message.wParam, message.lParam, settings.displayRawData,
                                  "/nonexistent-card-data");
  }
  if (posted != 1) __builtin_trap();
  if (!HasNul(card->reportText) || !HasNul(card->serialText)) __builtin_trap();
  return 0;
}
