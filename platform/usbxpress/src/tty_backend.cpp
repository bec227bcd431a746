// The USB driver's calls over ttys: a USB-to-UART bridge shows up on Linux
// as a tty, and the device directory names them USB0 ... USB8.
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "usbxpress/usbxpress_backend.h"
#include "wince/serial_io.h"
#include "wince/wince_backend.h"

namespace corvane::usbxpress {
namespace {

using corvane::wince::serial::Deadline;
using corvane::wince::serial::Io;

constexpr DWORD kMaxDevices = 9;
// A time-out of this value never ends.
constexpr DWORD kNoTimeout = 0xFFFFFFFFu;
// Until SetTimeouts is called: long enough for any reader answer, short
// enough that a forgotten SetTimeouts cannot hang the caller.
constexpr DWORD kDefaultTimeoutMs = 1000;

// Modem status bits reported by GetModemStatus.
constexpr BYTE kStatusDtr = 0x01;
constexpr BYTE kStatusRts = 0x02;
constexpr BYTE kStatusCts = 0x10;
constexpr BYTE kStatusDsr = 0x20;
constexpr BYTE kStatusRing = 0x40;
constexpr BYTE kStatusDcd = 0x80;

struct Device {
  explicit Device(int fd) : tty(fd) {}
  corvane::wince::serial::Tty tty;
  // The bridge's receive queue beyond the kernel's: what a read took off
  // the line past its count, for the reads that follow.
  corvane::wince::serial::ReadAhead ahead;
};

// Never destroyed, so that a close at process exit still finds its table.
corvane::wince::serial::HandleTable<Device>& Devices() {
  static auto* table = new corvane::wince::serial::HandleTable<Device>;
  return *table;
}

std::shared_ptr<Device> Find(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  return Devices().Find(handle);
}

// Time-outs hold for every device, as the driver's do.
std::atomic<DWORD> g_read_timeout{kDefaultTimeoutMs};
std::atomic<DWORD> g_write_timeout{kDefaultTimeoutMs};

Deadline TimeoutDeadline(DWORD ms) { return ms == kNoTimeout ? Deadline::None() : Deadline::In(ms); }

std::string EntryPath(DWORD index) {
  std::string dir = corvane::wince::DeviceDirectory();
  if (!dir.ends_with('/')) dir.push_back('/');
  return dir + "USB" + std::to_string(index);
}

bool EntryExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Applies a change to the current line settings of a device.
template <typename Change>
SI_STATUS ChangeLine(HANDLE handle, Change change) {
  auto device = Find(handle);
  if (device == nullptr) return SI_INVALID_HANDLE;
  corvane::wince::serial::LineSettings line;
  if (!corvane::wince::serial::ReadLine(device->tty.fd(), &line)) return SI_DEVICE_IO_FAILED;
  change(line);
  if (corvane::wince::serial::ApplyLine(device->tty.fd(), line)) return SI_SUCCESS;
  return errno == EINVAL ? SI_INVALID_PARAMETER : SI_DEVICE_IO_FAILED;
}

// Output lines: 0 holds the line inactive, SI_HELD_ACTIVE active; a line left
// to the handshake or the bridge's firmware is not touched.
bool DriveOutputLine(int fd, int line, BYTE mode) {
  if (mode == SI_STATUS_INPUT) return corvane::wince::serial::SetModemLine(fd, line, false);
  if (mode == SI_HELD_ACTIVE) return corvane::wince::serial::SetModemLine(fd, line, true);
  return true;
}

class Tty final : public Backend {
 public:
  SI_STATUS GetNumDevices(DWORD* count) override {
    if (count == nullptr) return SI_INVALID_PARAMETER;
    DWORD found = 0;
    while (found < kMaxDevices && EntryExists(EntryPath(found))) ++found;
    *count = found;
    return SI_SUCCESS;
  }

  SI_STATUS Open(DWORD index, HANDLE* handle) override {
    if (handle == nullptr) return SI_INVALID_PARAMETER;
    *handle = nullptr;
    if (index >= kMaxDevices) return SI_DEVICE_NOT_FOUND;
    std::string path = EntryPath(index);
    if (!EntryExists(path)) return SI_DEVICE_NOT_FOUND;
    int fd = corvane::wince::serial::OpenExclusive(path);
    if (fd < 0) return errno == ENOENT ? SI_DEVICE_NOT_FOUND : SI_DEVICE_IO_FAILED;
    try {
      *handle = Devices().Add(std::make_shared<Device>(fd));
    } catch (const std::bad_alloc&) {
      corvane::wince::serial::CloseExclusive(fd);
      return SI_DEVICE_IO_FAILED;
    }
    return SI_SUCCESS;
  }

  SI_STATUS Close(HANDLE handle) override {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return SI_INVALID_HANDLE;
    return Devices().Remove(handle) != nullptr ? SI_SUCCESS : SI_INVALID_HANDLE;
  }

  SI_STATUS SetBaudRate(HANDLE handle, DWORD baud) override {
    if (Find(handle) != nullptr && !corvane::wince::serial::BaudSupported(baud)) return SI_INVALID_PARAMETER;
    return ChangeLine(handle, [&](corvane::wince::serial::LineSettings& line) { line.baud = baud; });
  }

  // Line control word: bits 0-3 stop bits (0 one, 1 one and a half, 2 two),
  // bits 4-7 parity (0 none, 1 odd, 2 even, 3 mark, 4 space), bits 8-15 data
  // bits (5 to 8).
  SI_STATUS SetLineControl(HANDLE handle, WORD line_control) override {
    int stop = line_control & 0x0F;
    int parity = (line_control >> 4) & 0x0F;
    int bits = (line_control >> 8) & 0xFF;
    if (Find(handle) != nullptr && (stop > 2 || parity > 4 || bits < 5 || bits > 8)) return SI_INVALID_PARAMETER;
    return ChangeLine(handle, [&](corvane::wince::serial::LineSettings& line) {
      line.stop_bits = stop;
      line.parity = parity;
      line.data_bits = bits;
    });
  }

  SI_STATUS SetFlowControl(HANDLE handle, BYTE cts, BYTE rts, BYTE dtr, BYTE dsr, BYTE dcd, BOOL xon_xoff) override {
    auto device = Find(handle);
    if (device == nullptr) return SI_INVALID_HANDLE;
    if (cts > SI_HANDSHAKE_LINE || rts > SI_FIRMWARE_CONTROLLED || dtr > SI_FIRMWARE_CONTROLLED ||
        dsr > SI_HANDSHAKE_LINE || dcd > SI_HANDSHAKE_LINE)
      return SI_INVALID_PARAMETER;
    // DSR and DCD handshakes have no termios equivalent; as inputs they are
    // only ever read, so either mode is accepted.
    SI_STATUS status = ChangeLine(handle, [&](corvane::wince::serial::LineSettings& line) {
      line.cts_flow = cts == SI_HANDSHAKE_LINE;
      line.xon_xoff = xon_xoff != FALSE;
    });
    if (status != SI_SUCCESS) return status;
    int fd = device->tty.fd();
    if (!DriveOutputLine(fd, TIOCM_RTS, rts) || !DriveOutputLine(fd, TIOCM_DTR, dtr)) return SI_DEVICE_IO_FAILED;
    return SI_SUCCESS;
  }

  SI_STATUS SetTimeouts(DWORD read_timeout, DWORD write_timeout) override {
    g_read_timeout = read_timeout;
    g_write_timeout = write_timeout;
    return SI_SUCCESS;
  }

  SI_STATUS Write(HANDLE handle, const void* buffer, DWORD count, DWORD* written) override {
    auto device = Find(handle);
    if (device == nullptr) return SI_INVALID_HANDLE;
    if (written == nullptr || (buffer == nullptr && count != 0)) return SI_INVALID_PARAMETER;
    size_t put = 0;
    Io result =
        corvane::wince::serial::WriteFor(device->tty.fd(), buffer, count, &put, TimeoutDeadline(g_write_timeout));
    *written = static_cast<DWORD>(put);
    switch (result) {
      case Io::kDone: return SI_SUCCESS;
      case Io::kTimedOut: return SI_WRITE_TIMED_OUT;
      case Io::kError: break;
    }
    return SI_WRITE_ERROR;
  }

  SI_STATUS Read(HANDLE handle, void* buffer, DWORD count, DWORD* read) override {
    auto device = Find(handle);
    if (device == nullptr) return SI_INVALID_HANDLE;
    if (read == nullptr || (buffer == nullptr && count != 0)) return SI_INVALID_PARAMETER;
    if (device->ahead.TakeAll(buffer, count)) {
      *read = count;
      return SI_SUCCESS;
    }
    size_t got = 0;
    Io result = corvane::wince::serial::ReadFor(device->tty.fd(), buffer, count, &got, TimeoutDeadline(g_read_timeout),
                                                0, &device->ahead);
    *read = static_cast<DWORD>(got);
    switch (result) {
      case Io::kDone: return SI_SUCCESS;
      case Io::kTimedOut: return SI_READ_TIMED_OUT;
      case Io::kError: break;
    }
    return SI_READ_ERROR;
  }

  SI_STATUS CheckRXQueue(HANDLE handle, DWORD* queued, DWORD* queue_status) override {
    auto device = Find(handle);
    if (device == nullptr) return SI_INVALID_HANDLE;
    if (queued == nullptr || queue_status == nullptr) return SI_INVALID_PARAMETER;
    int64_t waiting = corvane::wince::serial::InputQueued(device->tty.fd());
    if (waiting < 0) return SI_DEVICE_IO_FAILED;
    waiting += static_cast<int64_t>(device->ahead.Waiting());
    *queued = static_cast<DWORD>(waiting);
    *queue_status = waiting > 0 ? SI_RX_READY : SI_RX_EMPTY;
    return SI_SUCCESS;
  }

  SI_STATUS FlushBuffers(HANDLE handle, BYTE transmit, BYTE receive) override {
    auto device = Find(handle);
    if (device == nullptr) return SI_INVALID_HANDLE;
    if (receive != 0) device->ahead.Clear();
    return corvane::wince::serial::Flush(device->tty.fd(), receive != 0, transmit != 0) ? SI_SUCCESS
                                                                                        : SI_DEVICE_IO_FAILED;
  }

  SI_STATUS GetModemStatus(HANDLE handle, BYTE* modem_status) override {
    auto device = Find(handle);
    if (device == nullptr) return SI_INVALID_HANDLE;
    if (modem_status == nullptr) return SI_INVALID_PARAMETER;
    int lines = 0;
    // A pseudo-terminal has no modem lines: status 0.
    if (!corvane::wince::serial::GetModemLines(device->tty.fd(), &lines)) return SI_DEVICE_IO_FAILED;
    BYTE status = 0;
    if (lines & TIOCM_DTR) status |= kStatusDtr;
    if (lines & TIOCM_RTS) status |= kStatusRts;
    if (lines & TIOCM_CTS) status |= kStatusCts;
    if (lines & TIOCM_DSR) status |= kStatusDsr;
    if (lines & TIOCM_RI) status |= kStatusRing;
    if (lines & TIOCM_CD) status |= kStatusDcd;
    *modem_status = status;
    return SI_SUCCESS;
  }
};

}  // namespace

Backend& TtyBackend() {
  static auto* backend = new Tty;  // outlives every static that may call it at exit
  return *backend;
}

}  // namespace corvane::usbxpress
