#include "reader/link/port_layer.h"

#include "reader/link/port_ops.h"
#include "wce_corvane.h"

namespace corvane::link {

namespace {
PortRecord g_port;

// A reader that never stops sending must not hold the exchange forever.
constexpr int kMaxQuietPolls = 100;

// What the layer does while no link is open: refuses every call at once,
// without any platform call.
bool NoOpen(uint32_t, uint32_t) { return false; }
int32_t NoClose() { return 0; }
int32_t NoWrite(const uint8_t*, uint16_t) { return -1; }
int32_t NoRead(uint8_t*, uint16_t, uint16_t, uint32_t) { return -1; }
uint32_t NoQueued() { return 0; }
void NoPurge() {}
void NoWaitSent() {}
bool NoSetBaud(uint32_t) { return false; }
bool NoSelectDevice(uint32_t) { return false; }
const char* NoLabel() { return ""; }

constexpr PortOps kNoLink = {
    .open = NoOpen,
    .close = NoClose,
    .write = NoWrite,
    .read = NoRead,
    .queued = NoQueued,
    .purge = NoPurge,
    .wait_sent = NoWaitSent,
    .set_baud = NoSetBaud,
    .select_device = NoSelectDevice,
    .label = NoLabel,
};

// The table of the open link: kNoLink until an open succeeds, and again
// from the close on.
const PortOps* g_ops = &kNoLink;

// The link kind a port number names: 0 the USB devices, a serial number
// whose entry names a network address the network link, any other number a
// serial port (whose opening refuses the numbers no device has). A new kind
// gets its branch here.
const PortOps& PortOpsFor(uint32_t port_number) {
  if (port_number == 0) return kUsbPort;
  return NamesNetworkPort(port_number) ? kNetworkPort : kSerialPort;
}

// Milliseconds, rounded up, until the last request's bytes can all have
// left the line, for the first read after it; 0 for every other read and
// once they can have. Whatever the platform said about its transmit queue:
// a pseudo-terminal, and many USB bridges, call it empty while their own
// buffer still shifts the bytes out.
uint32_t StillSendingMs() {
  if (!g_port.reply_pending) return 0;
  g_port.reply_pending = false;
  // Unsigned: the tick count wraps after 49 days.
  const uint64_t elapsed_us = uint64_t{static_cast<DWORD>(GetTickCount() - g_port.sent_at)} * 1000;
  if (elapsed_us >= g_port.sending_us) return 0;
  return static_cast<uint32_t>((g_port.sending_us - elapsed_us + 999) / 1000);
}
}  // namespace

PortRecord& Port() { return g_port; }

bool PortOpen(uint32_t port_number, uint32_t queue_size) {
  // A second open would otherwise leave the first handle open, and the
  // device locked against every later open.
  if (PortIsOpen()) PortClose();
  g_port.port_number = static_cast<uint8_t>(port_number);
  const PortOps& ops = PortOpsFor(port_number);
  if (!ops.open(port_number, queue_size)) return false;
  g_ops = &ops;
  g_port.line_baud = kLineBaud;
  g_port.reply_pending = false;
  return true;
}

int32_t PortClose() {
  const PortOps* ops = g_ops;
  g_ops = &kNoLink;
  return ops->close();
}

bool PortIsOpen() { return g_ops != &kNoLink; }

int32_t PortWrite(const uint8_t* bytes, uint16_t count) {
  g_port.sent_at = GetTickCount();
  g_port.sending_us = LineTimeUs(count, g_port.line_baud);
  g_port.reply_pending = true;
  return g_ops->write(bytes, count);
}

int32_t PortRead(uint8_t* buffer, uint16_t count, uint16_t reply_time) {
  return g_ops->read(buffer, count, reply_time, StillSendingMs());
}

void PortWaitQuiet() {
  // Without a link there is no queue to watch.
  if (!PortIsOpen()) return;
  uint32_t previous = 0;
  for (int poll = 0; poll < kMaxQuietPolls; ++poll) {
    Sleep(10);
    const uint32_t count = g_ops->queued();
    g_port.receive_queue_count = count;
    if (count == previous) return;
    previous = count;
  }
}

void PortPurge() { g_ops->purge(); }

void PortWaitSent() { g_ops->wait_sent(); }

bool PortSetBaud(uint32_t baud) {
  if (!g_ops->set_baud(baud)) return false;
  g_port.line_baud = baud;
  return true;
}

uint32_t LineTimeUs(uint32_t count, uint32_t baud) {
  const uint64_t rate = baud != 0 ? baud : kLineBaud;
  return static_cast<uint32_t>((uint64_t{count} * 10 * 1000000 + rate - 1) / rate);
}

bool PortSelectDevice(uint32_t index) { return g_ops->select_device(index); }

const char* PortLabel() { return g_ops->label(); }

}  // namespace corvane::link

using corvane::link::Port;

extern "C" uint32_t CVDL_SetRTSDelay(uint32_t value) {
  Port().rts_delay = static_cast<uint8_t>(value);
  return value;
}

extern "C" int32_t CVDL_GetDeviceNUM(void) { return Port().device_count; }

// Gives -1 while no USB device is selected.
extern "C" int32_t CVDL_GetDeviceID(void) { return Port().selected_device; }
