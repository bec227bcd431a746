// The serial communications calls and the clock on POSIX: ttys through
// termios, waits with poll() against the monotonic clock.
#include <sched.h>
#include <sys/ioctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <new>

#include "wince/serial_io.h"
#include "wince/wince_backend.h"

namespace corvane::wince {
namespace {

using serial::Deadline;
using serial::Io;

struct Port {
  explicit Port(int fd) : tty(fd) {}
  serial::Tty tty;
  // The driver's receive queue beyond the kernel's: what a read took off
  // the line past its count, for the reads that follow.
  serial::ReadAhead ahead;
  serial::ShortLock mutex;  // guards the settings below, not the I/O
  DCB dcb;
  COMMTIMEOUTS timeouts;
  DWORD mask = 0;
  DWORD in_queue = 0;
  DWORD out_queue = 0;
};

// Never destroyed: a library object torn down at exit may still close its
// port after other statics are gone.
serial::HandleTable<Port>& Ports() {
  static auto* table = new serial::HandleTable<Port>;
  return *table;
}

std::shared_ptr<Port> Find(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  return Ports().Find(handle);
}

// Total time-out of a transfer: constant + count * multiplier, both zero
// meaning none (wait for the whole count).
Deadline TotalDeadline(DWORD constant, DWORD multiplier, DWORD count) {
  if (constant == 0 && multiplier == 0) return Deadline::None();
  // Up to 2^64 - 2^32 ms: exact in 64 unsigned bits, then capped by In().
  uint64_t total = uint64_t{constant} + uint64_t{count} * multiplier;
  return Deadline::In(static_cast<int64_t>(std::min<uint64_t>(total, serial::kLongestWaitMs)));
}

void FillLine(const serial::LineSettings& line, DCB* dcb) {
  dcb->BaudRate = line.baud;
  dcb->ByteSize = static_cast<BYTE>(line.data_bits);
  dcb->Parity = static_cast<BYTE>(line.parity);
  dcb->StopBits = static_cast<BYTE>(line.stop_bits);
  dcb->fOutxCtsFlow = line.cts_flow ? TRUE : FALSE;
}

HANDLE Failed(int error) {
  SetLastError(static_cast<DWORD>(error));
  return INVALID_HANDLE_VALUE;
}

class Posix final : public Backend {
 public:
  HANDLE CreateFile(const wchar_t* name, DWORD, DWORD, DWORD disposition) override {
    // Devices exist or not; they are never created. Sharing is never
    // granted, whatever is asked: a reader has one master.
    // The error number tells the caller why (GetLastError).
    if (name == nullptr || disposition != OPEN_EXISTING) return Failed(EINVAL);
    int fd = serial::OpenExclusive(ResolveDevicePath(name));
    if (fd < 0) return Failed(errno);
    std::shared_ptr<Port> port;
    try {
      port = std::make_shared<Port>(fd);
    } catch (const std::bad_alloc&) {
      serial::CloseExclusive(fd);
      return Failed(ENOMEM);
    }
    serial::LineSettings line;
    if (serial::ReadLine(fd, &line)) FillLine(line, &port->dcb);
    return Ports().Add(std::move(port));
  }

  BOOL Close(HANDLE handle) override {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return FALSE;
    // The descriptor closes when the last call still using it returns.
    return Ports().Remove(handle) != nullptr ? TRUE : FALSE;
  }

  BOOL Read(HANDLE handle, void* buffer, DWORD count, DWORD* read) override {
    DWORD ignored = 0;
    if (read == nullptr) read = &ignored;
    *read = 0;
    auto port = Find(handle);
    if (port == nullptr || (buffer == nullptr && count != 0)) return FALSE;
    if (port->ahead.TakeAll(buffer, count)) {
      *read = count;
      return TRUE;
    }
    COMMTIMEOUTS t;
    {
      std::lock_guard lock(port->mutex);
      t = port->timeouts;
    }
    Deadline deadline = TotalDeadline(t.ReadTotalTimeoutConstant, t.ReadTotalTimeoutMultiplier, count);
    int64_t interval = t.ReadIntervalTimeout;
    if (t.ReadIntervalTimeout == MAXDWORD) {
      // MAXDWORD interval with no total: take what is waiting, at once.
      if (t.ReadTotalTimeoutConstant == 0 && t.ReadTotalTimeoutMultiplier == 0) deadline = Deadline::In(0);
      interval = 0;
    }
    size_t got = 0;
    Io result = serial::ReadFor(port->tty.fd(), buffer, count, &got, deadline, interval, &port->ahead);
    *read = static_cast<DWORD>(got);
    return result == Io::kError ? FALSE : TRUE;
  }

  BOOL Write(HANDLE handle, const void* buffer, DWORD count, DWORD* written) override {
    DWORD ignored = 0;
    if (written == nullptr) written = &ignored;
    *written = 0;
    auto port = Find(handle);
    if (port == nullptr || (buffer == nullptr && count != 0)) return FALSE;
    COMMTIMEOUTS t;
    {
      std::lock_guard lock(port->mutex);
      t = port->timeouts;
    }
    Deadline deadline = TotalDeadline(t.WriteTotalTimeoutConstant, t.WriteTotalTimeoutMultiplier, count);
    size_t put = 0;
    Io result = serial::WriteFor(port->tty.fd(), buffer, count, &put, deadline);
    // A write time-out is a short count, not a failure; the caller compares.
    *written = static_cast<DWORD>(put);
    return result == Io::kError ? FALSE : TRUE;
  }

  BOOL SetupComm(HANDLE handle, DWORD in_queue, DWORD out_queue) override {
    // The kernel sizes its own queues; the sizes are kept for the record.
    auto port = Find(handle);
    if (port == nullptr) return FALSE;
    std::lock_guard lock(port->mutex);
    port->in_queue = in_queue;
    port->out_queue = out_queue;
    return TRUE;
  }

  BOOL GetCommState(HANDLE handle, DCB* dcb) override {
    auto port = Find(handle);
    if (port == nullptr || dcb == nullptr) return FALSE;
    serial::LineSettings line;
    if (!serial::ReadLine(port->tty.fd(), &line)) return FALSE;
    std::lock_guard lock(port->mutex);
    *dcb = port->dcb;
    // The tty is the truth for what termios holds; the rest is as last set.
    FillLine(line, dcb);
    if (port->dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) dcb->fOutxCtsFlow = port->dcb.fOutxCtsFlow;
    return TRUE;
  }

  BOOL SetCommState(HANDLE handle, const DCB* dcb) override {
    BOOL done = ApplyState(handle, dcb);
    if (!done) SetLastError(errno != 0 ? static_cast<DWORD>(errno) : EINVAL);
    return done;
  }

  BOOL ApplyState(HANDLE handle, const DCB* dcb) {
    errno = 0;
    auto port = Find(handle);
    if (port == nullptr || dcb == nullptr) return FALSE;
    if (dcb->fRtsControl > RTS_CONTROL_HANDSHAKE || dcb->fDtrControl > DTR_CONTROL_ENABLE) {
      errno = EINVAL;
      return FALSE;
    }
    serial::LineSettings line;
    line.baud = dcb->BaudRate;
    line.data_bits = dcb->ByteSize;
    line.parity = dcb->Parity;
    line.stop_bits = dcb->StopBits;
    line.cts_flow = dcb->fOutxCtsFlow || dcb->fRtsControl == RTS_CONTROL_HANDSHAKE;
    int fd = port->tty.fd();
    if (!serial::ApplyLine(fd, line)) return FALSE;
    // With the handshake the driver owns RTS; otherwise it is held as asked.
    if (dcb->fRtsControl != RTS_CONTROL_HANDSHAKE &&
        !serial::SetModemLine(fd, TIOCM_RTS, dcb->fRtsControl == RTS_CONTROL_ENABLE))
      return FALSE;
    if (!serial::SetModemLine(fd, TIOCM_DTR, dcb->fDtrControl == DTR_CONTROL_ENABLE)) return FALSE;
    std::lock_guard lock(port->mutex);
    port->dcb = *dcb;
    return TRUE;
  }

  BOOL GetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) override {
    auto port = Find(handle);
    if (port == nullptr || timeouts == nullptr) return FALSE;
    std::lock_guard lock(port->mutex);
    *timeouts = port->timeouts;
    return TRUE;
  }

  BOOL SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS* timeouts) override {
    auto port = Find(handle);
    if (port == nullptr || timeouts == nullptr) return FALSE;
    std::lock_guard lock(port->mutex);
    port->timeouts = *timeouts;
    return TRUE;
  }

  BOOL SetCommMask(HANDLE handle, DWORD mask) override {
    auto port = Find(handle);
    if (port == nullptr) return FALSE;
    std::lock_guard lock(port->mutex);
    port->mask = mask;
    return TRUE;
  }

  BOOL WaitCommEvent(HANDLE handle, DWORD* mask) override {
    auto port = Find(handle);
    if (port == nullptr || mask == nullptr) return FALSE;
    DWORD wanted = 0;
    DWORD baud = 0;
    {
      std::lock_guard lock(port->mutex);
      wanted = port->mask;
      baud = port->dcb.BaudRate;
    }
    // Transmit-queue-empty is the one event offered; waiting for any other
    // would never end.
    if ((wanted & EV_TXEMPTY) == 0) return FALSE;
    if (!serial::WaitSent(port->tty.fd(), baud)) return FALSE;
    *mask = EV_TXEMPTY;
    return TRUE;
  }

  BOOL PurgeComm(HANDLE handle, DWORD flags) override {
    auto port = Find(handle);
    if (port == nullptr) return FALSE;
    bool input = (flags & (PURGE_RXABORT | PURGE_RXCLEAR)) != 0;
    bool output = (flags & (PURGE_TXABORT | PURGE_TXCLEAR)) != 0;
    if (input) port->ahead.Clear();
    return serial::Flush(port->tty.fd(), input, output) ? TRUE : FALSE;
  }

  BOOL ClearCommError(HANDLE handle, DWORD* errors, COMSTAT* stat) override {
    auto port = Find(handle);
    if (port == nullptr) return FALSE;
    // termios reports no framing or overrun counts per call: none to clear.
    if (errors != nullptr) *errors = 0;
    if (stat != nullptr) {
      int64_t in = serial::InputQueued(port->tty.fd());
      if (in < 0) return FALSE;
      stat->cbInQue = static_cast<DWORD>(in + static_cast<int64_t>(port->ahead.Waiting()));
      stat->cbOutQue = static_cast<DWORD>(std::max<int64_t>(serial::OutputQueued(port->tty.fd()), 0));
    }
    return TRUE;
  }

  void GetSystemTime(SYSTEMTIME* time) override {
    if (time == nullptr) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    time_t seconds = now.tv_sec;
    gmtime_r(&seconds, &utc);
    time->wYear = static_cast<WORD>(utc.tm_year + 1900);
    time->wMonth = static_cast<WORD>(utc.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(utc.tm_wday);
    time->wDay = static_cast<WORD>(utc.tm_mday);
    time->wHour = static_cast<WORD>(utc.tm_hour);
    time->wMinute = static_cast<WORD>(utc.tm_min);
    // A leap second shows as 59, as the platform's clock never says 60.
    time->wSecond = static_cast<WORD>(std::min(utc.tm_sec, 59));
    time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
  }

  // Milliseconds of the monotonic clock, wrapping at 2^32 like the original.
  DWORD GetTickCount() override { return static_cast<DWORD>(static_cast<uint64_t>(serial::MonotonicMs())); }

  void Sleep(DWORD milliseconds) override {
    if (milliseconds == 0) {
      sched_yield();  // give up the rest of the time slice
      return;
    }
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal cuts nanosleep short; sleep the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

Backend& PosixBackend() {
  static auto* backend = new Posix;  // outlives every static that may call it at exit
  return *backend;
}

}  // namespace corvane::wince
