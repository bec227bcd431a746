// The serial link: one port (COMn, SERn or a device entry the program set)
// over the wince serial calls.
#include <cwchar>

#include "reader/link/port_diagnostic.h"
#include "reader/link/port_layer.h"
#include "reader/link/port_ops.h"
#include "wince/wince.h"

namespace corvane::link {

namespace {

bool Open(uint32_t port_number, uint32_t queue_size) {
  PortRecord& port = Port();
  wchar_t name[24];
  if (!SerialDeviceName(port_number, name, 24)) {
    NoteNoSuchPort(port_number);
    return false;
  }
  SetLastError(0);
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    NoteSerialOpenFailed(name, GetLastError());
    port.serial = nullptr;
    return false;
  }
  port.serial = h;
  // A line that refuses any of these settings is no link at 115200 8N1, so
  // it does not count as open.
  // The first call that refuses is named in the diagnostic.
  const char* refused = nullptr;
  SetLastError(0);
  if (SetupComm(h, queue_size, queue_size) == FALSE) refused = "SetupComm";
  DCB dcb;
  if (refused == nullptr && GetCommState(h, &dcb) == FALSE) refused = "GetCommState";
  if (refused == nullptr) {
    dcb.BaudRate = kLineBaud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fNull = FALSE;
    if (SetCommState(h, &dcb) == FALSE) refused = "SetCommState";
  }
  COMMTIMEOUTS timeouts;
  timeouts.ReadIntervalTimeout = 0;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = 1;
  timeouts.WriteTotalTimeoutConstant = 100;
  if (refused == nullptr && SetCommTimeouts(h, &timeouts) == FALSE) refused = "SetCommTimeouts";
  if (refused == nullptr && SetCommMask(h, EV_TXEMPTY) == FALSE) refused = "SetCommMask";
  if (refused != nullptr) {
    NoteSerialSetupFailed(name, refused, GetLastError());
    CloseHandle(h);
    port.serial = nullptr;
    return false;
  }
  NoteSerialOpened(name);
  port.byte_time_factor = 10;
  // The SER devices need a moment before the first frame.
  if (port_number > 100) Sleep(100);
  return true;
}

int32_t Close() {
  PortRecord& port = Port();
  if (port.serial == nullptr) return 0;
  BOOL r = CloseHandle(port.serial);
  port.serial = nullptr;
  return r;
}

int32_t Write(const uint8_t* bytes, uint16_t count) {
  DWORD written = 0;
  if (!WriteFile(Port().serial, bytes, count, &written, nullptr)) return -1;
  return static_cast<int32_t>(written);
}

int32_t Read(uint8_t* buffer, uint16_t count, uint16_t reply_time, uint32_t still_sending_ms) {
  PortRecord& port = Port();
  DWORD read = 0;
  COMMTIMEOUTS timeouts;
  GetCommTimeouts(port.serial, &timeouts);
  timeouts.ReadTotalTimeoutConstant = still_sending_ms + SerialReadDeadline(count, reply_time, port.byte_time_factor);
  SetCommTimeouts(port.serial, &timeouts);
  if (!ReadFile(port.serial, buffer, count, &read, nullptr)) return -1;
  return static_cast<int32_t>(read);
}

uint32_t Queued() {
  DWORD errors = 0;
  COMSTAT stat;
  ClearCommError(Port().serial, &errors, &stat);
  return stat.cbInQue;
}

void Purge() { PurgeComm(Port().serial, PURGE_TXCLEAR | PURGE_RXCLEAR); }

void WaitSent() {
  DWORD mask = 0;
  WaitCommEvent(Port().serial, &mask, nullptr);
}

bool SetBaud(uint32_t baud) {
  PortRecord& port = Port();
  if (port.serial == nullptr) return false;
  DCB dcb;
  if (!GetCommState(port.serial, &dcb)) return false;
  dcb.BaudRate = baud;
  BOOL r = SetCommState(port.serial, &dcb);
  if (r == 1) port.byte_time_factor = static_cast<uint16_t>(baud / 12800 + 1);
  return r != 0;
}

// A serial link is one device; there is none to choose.
bool SelectDevice(uint32_t /*index*/) { return false; }

const char* Label() { return SerialLabel(); }

}  // namespace

const PortOps kSerialPort = {
    .open = Open,
    .close = Close,
    .write = Write,
    .read = Read,
    .queued = Queued,
    .purge = Purge,
    .wait_sent = WaitSent,
    .set_baud = SetBaud,
    .select_device = SelectDevice,
    .label = Label,
};

bool SerialDeviceName(uint32_t port_number, wchar_t* name, unsigned capacity) {
  int n = -1;
  if (port_number >= 1 && port_number <= 9) {
    n = std::swprintf(name, capacity, L"COM%u:", port_number);
  } else if (port_number >= 10 && port_number <= 100) {
    n = std::swprintf(name, capacity, L"\\\\.\\COM%u:", port_number);
  } else if (port_number >= 101 && port_number <= 109) {
    n = std::swprintf(name, capacity, L"SER%u:", port_number - 100);
  }
  if (n < 0) {
    if (capacity > 0) name[0] = 0;
    return false;
  }
  return true;
}

uint32_t SerialReadDeadline(uint16_t count, uint16_t reply_time, uint16_t byte_time_factor) {
  uint32_t byte_time = byte_time_factor == 0 ? count : uint32_t{count} / byte_time_factor;
  return byte_time + 10u * reply_time + 300u;
}

}  // namespace corvane::link
