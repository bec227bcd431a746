#include "reader/link/session.h"

#include <new>

#include "reader/link/exchange_claim.h"
#include "reader/link/frame_trace.h"
#include "reader/link/host_clock.h"
#include "reader/link/port_diagnostic.h"
#include "reader/link/port_layer.h"
#include "wce_corvane.h"
#include "wince/win_app.h"

namespace corvane::link {
namespace {

constexpr uint16_t kSerialSelector = 4;
constexpr uint16_t kSysInfoLimit = 128;

// The library's one application object: built when the library loads,
// destroyed when it unloads; it owns the link context and so the keystreams.
class CorvaneLibrary final : public corvane::wince::CWinApp {
 public:
  CorvaneLibrary() : context_(new (std::nothrow) protocol::LinkContext) {}
  ~CorvaneLibrary() override {
    delete context_;
    context_ = nullptr;
  }
  BOOL InitInstance() override { return TRUE; }
  protocol::LinkContext* context() const { return context_; }

 private:
  protocol::LinkContext* context_;
};

CorvaneLibrary g_library;

bool RenewHost() {
  protocol::LinkContext* c = Context();
  return c != nullptr && c->RenewKeystream(protocol::KeystreamKind::kHost, nullptr,
                                           protocol::KeystreamTable::HostSeconds{HostClockSeconds()}) != nullptr;
}

// Asks for the four serial bytes in a clear frame and keys the reader
// keystream with them. 0, or what the request returned.
int32_t KeyReader() {
  uint8_t serial[kSysInfoLimit];
  uint16_t status = 0;
  int32_t r = CVTL_Transceive(0, 1, kSerialSelector, 0, nullptr, 3, kSysInfoLimit, serial, &status);
  // An answer without data would count 0, which callers read as success
  // although no keystream could be made.
  if (r == 0) return CV_E_DATA;
  if (r != 4) return r;
  protocol::LinkContext* c = Context();
  if (c == nullptr || c->RenewKeystream(protocol::KeystreamKind::kReader, serial) == nullptr) return CV_E_KEYSTREAM;
  return 0;
}

}  // namespace

protocol::LinkContext* Context() { return g_library.context(); }

}  // namespace corvane::link

using namespace corvane::link;

extern "C" int32_t CV_Init_Library(int32_t port, int32_t /*unused*/) {
  const ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  // Before the open, so that the session's own first request is traced.
  TraceFromEnvironment();
  if (!PortOpen(static_cast<uint32_t>(port), kFrameQueueSize)) return CV_E_PORT_OPEN;
  bool host_ok = RenewHost();
  int32_t r = KeyReader();
  if (r == 0 && !host_ok) r = CV_E_KEYSTREAM;
  if (r != 0) {
    NoteNoReader(r);
    PortClose();
  }
  return r;
}

extern "C" int32_t CV_Set_DeviceID(uint32_t index, int32_t /*unused*/) {
  const ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  if (!PortSelectDevice(index)) return CV_E_DEVICE_INDEX;
  bool host_ok = RenewHost();
  int32_t r = KeyReader();
  if (r == 0 && !host_ok) r = CV_E_KEYSTREAM;
  return r;
}

extern "C" int32_t CV_Change_HostBaud(uint32_t baud) {
  const ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  return PortSetBaud(baud) ? 0 : CV_E_BAUD;
}

// The close results keep their values per link kind (serial: 1 closed, 0
// nothing open; USB: 0 closed, CV_E_PORT when a device failed to close); the
// link's table gives them.
extern "C" int32_t CV_Exit_Library(void) {
  const ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  return PortClose();
}
