#include "reader/link/port_layer.h"

#include <cwchar>

#include "reader/link/port_diagnostic.h"
#include "usbxpress/si_usbxpress.h"
#include "wce_corvane.h"

namespace corvane::link {

namespace {
PortRecord g_port;
// True from a successful PortOpen to PortClose.
bool g_open = false;

// A reader that never stops sending must not hold the exchange forever.
constexpr int kMaxQuietPolls = 100;

int UsbSlots() { return g_port.device_count < 0 ? 0 : (g_port.device_count > kMaxUsbDevices ? kMaxUsbDevices : g_port.device_count); }

HANDLE SelectedUsb() {
  int d = g_port.selected_device;
  return d >= 0 && d < kMaxUsbDevices ? g_port.usb[d] : nullptr;
}

// Closes every USB device still recorded and clears the record. The first
// failure is what it reports, so that a later device closing well cannot
// hide it.
SI_STATUS CloseUsb() {
  SI_STATUS result = SI_SUCCESS;
  for (HANDLE& h : g_port.usb) {
    if (h != nullptr) {
      SI_STATUS closed = SI_Close(h);
      if (result == SI_SUCCESS) result = closed;
      h = nullptr;
    }
  }
  g_port.selected_device = -1;
  g_port.device_count = 0;
  return result;
}

bool OpenUsb() {
  DWORD count = 0;
  if (SI_GetNumDevices(&count) != SI_SUCCESS) return false;
  g_port.device_count = static_cast<int32_t>(count);
  if (count < 1 || count > kMaxUsbDevices) return false;
  for (DWORD index = 0; index < count; ++index) {
    HANDLE& h = g_port.usb[index];
    if (SI_Open(index, &h) != SI_SUCCESS) return false;
    if (SI_SetBaudRate(h, kLineBaud) != SI_SUCCESS) return false;
    if (SI_SetLineControl(h, SI_LINE_8N1) != SI_SUCCESS) return false;
    if (SI_SetFlowControl(h, SI_STATUS_INPUT, SI_FIRMWARE_CONTROLLED, SI_STATUS_INPUT, SI_STATUS_INPUT,
                          SI_STATUS_INPUT, FALSE) != SI_SUCCESS)
      return false;
  }
  if (SI_SetTimeouts(100, 100) != SI_SUCCESS) return false;
  g_port.selected_device = 0;
  return true;
}

bool OpenSerial(uint32_t port_number, uint32_t queue_size) {
  wchar_t name[24];
  if (!SerialDeviceName(port_number, name, 24)) {
    NoteNoSuchPort(port_number);
    return false;
  }
  SetLastError(0);
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    NoteSerialOpenFailed(name, GetLastError());
    g_port.serial = nullptr;
    return false;
  }
  g_port.serial = h;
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
    g_port.serial = nullptr;
    return false;
  }
  NoteSerialOpened(name);
  g_port.byte_time_factor = 10;
  // The SER devices need a moment before the first frame.
  if (port_number > 100) Sleep(100);
  return true;
}
}  // namespace

PortRecord& Port() { return g_port; }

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

bool PortOpen(uint32_t port_number, uint32_t queue_size) {
  // A second open would otherwise leave the first handle open, and the
  // device locked against every later open.
  if (g_open) PortClose();
  g_port.port_number = static_cast<uint8_t>(port_number);
  bool ok = port_number == 0 ? OpenUsb() : OpenSerial(port_number, queue_size);
  // Devices left open by a USB opening that failed partway would stay
  // locked, and the next opening would write over their live handles.
  if (!ok && port_number == 0) CloseUsb();
  if (port_number == 0) NoteUsbOpen(ok);
  g_open = ok;
  return ok;
}

int32_t PortClose() {
  g_open = false;
  if (g_port.port_number != 0) {
    if (g_port.serial == nullptr) return 0;
    BOOL r = CloseHandle(g_port.serial);
    g_port.serial = nullptr;
    return r;
  }
  return CloseUsb();
}

bool PortIsOpen() { return g_open; }

int32_t PortWrite(const uint8_t* bytes, uint16_t count) {
  DWORD written = 0;
  if (g_port.port_number == 0) {
    SI_STATUS s = SI_Write(SelectedUsb(), bytes, count, &written, nullptr);
    return s == SI_WRITE_ERROR ? -1 : static_cast<int32_t>(written);
  }
  if (!WriteFile(g_port.serial, bytes, count, &written, nullptr)) return -1;
  return static_cast<int32_t>(written);
}

uint32_t SerialReadDeadline(uint16_t count, uint16_t reply_time, uint16_t byte_time_factor) {
  uint32_t byte_time = byte_time_factor == 0 ? count : count / byte_time_factor;
  return byte_time + 10u * reply_time + 300u;
}

uint32_t UsbReadDeadline(uint16_t count, uint16_t reply_time) { return count / 10u + 10u * reply_time; }

int32_t PortRead(uint8_t* buffer, uint16_t count, uint16_t reply_time) {
  DWORD read = 0;
  if (g_port.port_number == 0) {
    SI_SetTimeouts(UsbReadDeadline(count, reply_time), 100);
    SI_STATUS s = SI_Read(SelectedUsb(), buffer, count, &read, nullptr);
    return s == SI_READ_ERROR ? -1 : static_cast<int32_t>(read);
  }
  COMMTIMEOUTS timeouts;
  GetCommTimeouts(g_port.serial, &timeouts);
  timeouts.ReadTotalTimeoutConstant = SerialReadDeadline(count, reply_time, g_port.byte_time_factor);
  SetCommTimeouts(g_port.serial, &timeouts);
  if (!ReadFile(g_port.serial, buffer, count, &read, nullptr)) return -1;
  return static_cast<int32_t>(read);
}

void PortWaitQuiet() {
  uint32_t previous = 0;
  for (int poll = 0; poll < kMaxQuietPolls; ++poll) {
    Sleep(10);
    uint32_t count = 0;
    if (g_port.port_number == 0) {
      DWORD queued = 0;
      DWORD queue_status = 0;
      SI_CheckRXQueue(SelectedUsb(), &queued, &queue_status);
      count = queued;
    } else {
      DWORD errors = 0;
      COMSTAT stat;
      ClearCommError(g_port.serial, &errors, &stat);
      count = stat.cbInQue;
    }
    g_port.receive_queue_count = count;
    if (count == previous) return;
    previous = count;
  }
}

void PortPurge() {
  if (g_port.port_number == 0) {
    SI_FlushBuffers(SelectedUsb(), 1, 1);
  } else {
    PurgeComm(g_port.serial, PURGE_TXCLEAR | PURGE_RXCLEAR);
  }
}

void PortWaitSent() {
  if (g_port.port_number == 0) {
    BYTE modem = 0;
    SI_GetModemStatus(SelectedUsb(), &modem);
    Sleep(5);
    SI_GetModemStatus(SelectedUsb(), &modem);
  } else {
    DWORD mask = 0;
    WaitCommEvent(g_port.serial, &mask, nullptr);
  }
}

bool PortSetBaud(uint32_t baud) {
  // Only a serial link has a host-side rate to change.
  if (g_port.serial == nullptr) return false;
  DCB dcb;
  if (!GetCommState(g_port.serial, &dcb)) return false;
  dcb.BaudRate = baud;
  BOOL r = SetCommState(g_port.serial, &dcb);
  if (r == 1) g_port.byte_time_factor = static_cast<uint16_t>(baud / 12800 + 1);
  return r != 0;
}

bool PortSelectDevice(uint32_t index) {
  if (index >= static_cast<uint32_t>(UsbSlots())) return false;
  g_port.selected_device = static_cast<int32_t>(index);
  return true;
}

}  // namespace corvane::link

using corvane::link::Port;

extern "C" uint32_t CVDL_SetRTSDelay(uint32_t value) {
  Port().rts_delay = static_cast<uint8_t>(value);
  return value;
}

extern "C" int32_t CVDL_GetDeviceNUM(void) { return Port().device_count; }

extern "C" int32_t CVDL_GetDeviceID(void) { return Port().selected_device; }
