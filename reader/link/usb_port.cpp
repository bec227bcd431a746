// The USB link: every device of the USB driver library opened at once, the
// transfers going to the selected one, over the SI_* calls.
#include <cstdio>

#include "reader/link/port_diagnostic.h"
#include "reader/link/port_layer.h"
#include "reader/link/port_ops.h"
#include "usbxpress/si_usbxpress.h"
#include "wce_corvane.h"
#include "wince/wince.h"

namespace corvane::link {

namespace {

// Long enough for "USB" and any selected device index.
char g_label[16];

int UsbSlots() {
  const int32_t count = Port().device_count;
  return count < 0 ? 0 : (count > kMaxUsbDevices ? kMaxUsbDevices : count);
}

HANDLE SelectedUsb() {
  const PortRecord& port = Port();
  int d = port.selected_device;
  return d >= 0 && d < kMaxUsbDevices ? port.usb[d] : nullptr;
}

// Closes every USB device still recorded and clears the record. The first
// failure is what it reports, so that a later device closing well cannot
// hide it.
SI_STATUS CloseUsb() {
  PortRecord& port = Port();
  SI_STATUS result = SI_SUCCESS;
  for (HANDLE& h : port.usb) {
    if (h != nullptr) {
      SI_STATUS closed = SI_Close(h);
      if (result == SI_SUCCESS) result = closed;
      h = nullptr;
    }
  }
  port.selected_device = -1;
  port.device_count = 0;
  return result;
}

bool OpenUsb() {
  PortRecord& port = Port();
  DWORD count = 0;
  if (SI_GetNumDevices(&count) != SI_SUCCESS) return false;
  port.device_count = static_cast<int32_t>(count);
  if (count < 1 || count > kMaxUsbDevices) return false;
  for (DWORD index = 0; index < count; ++index) {
    HANDLE& h = port.usb[index];
    if (SI_Open(index, &h) != SI_SUCCESS) return false;
    if (SI_SetBaudRate(h, kLineBaud) != SI_SUCCESS) return false;
    if (SI_SetLineControl(h, SI_LINE_8N1) != SI_SUCCESS) return false;
    if (SI_SetFlowControl(h, SI_STATUS_INPUT, SI_FIRMWARE_CONTROLLED, SI_STATUS_INPUT, SI_STATUS_INPUT, SI_STATUS_INPUT,
                          FALSE) != SI_SUCCESS)
      return false;
  }
  if (SI_SetTimeouts(100, 100) != SI_SUCCESS) return false;
  port.selected_device = 0;
  return true;
}

// The devices have no receive queue of the host's to size.
bool Open(uint32_t /*port_number*/, uint32_t /*queue_size*/) {
  const bool ok = OpenUsb();
  // Devices left open by an opening that failed partway would stay locked,
  // and the next opening would write over their live handles.
  if (!ok) CloseUsb();
  NoteUsbOpen(ok);
  return ok;
}

// A device that failed to close is a port error, not a driver code that
// reads like success.
int32_t Close() { return CloseUsb() != SI_SUCCESS ? CV_E_PORT : 0; }

int32_t Write(const uint8_t* bytes, uint16_t count) {
  DWORD written = 0;
  SI_STATUS s = SI_Write(SelectedUsb(), bytes, count, &written, nullptr);
  return s == SI_WRITE_ERROR ? -1 : static_cast<int32_t>(written);
}

int32_t Read(uint8_t* buffer, uint16_t count, uint16_t reply_time, uint32_t still_sending_ms) {
  DWORD read = 0;
  SI_SetTimeouts(still_sending_ms + UsbReadDeadline(count, reply_time), 100);
  SI_STATUS s = SI_Read(SelectedUsb(), buffer, count, &read, nullptr);
  return s == SI_READ_ERROR ? -1 : static_cast<int32_t>(read);
}

uint32_t Queued() {
  DWORD queued = 0;
  DWORD queue_status = 0;
  SI_CheckRXQueue(SelectedUsb(), &queued, &queue_status);
  return queued;
}

void Purge() { SI_FlushBuffers(SelectedUsb(), 1, 1); }

void WaitSent() {
  BYTE modem = 0;
  SI_GetModemStatus(SelectedUsb(), &modem);
  Sleep(5);
  SI_GetModemStatus(SelectedUsb(), &modem);
}

// Only a serial link has a host-side rate to change.
bool SetBaud(uint32_t /*baud*/) { return false; }

bool SelectDevice(uint32_t index) {
  if (index >= static_cast<uint32_t>(UsbSlots())) return false;
  Port().selected_device = static_cast<int32_t>(index);
  return true;
}

const char* Label() {
  std::snprintf(g_label, sizeof g_label, "USB%d", static_cast<int>(Port().selected_device));
  return g_label;
}

}  // namespace

const PortOps kUsbPort = {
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

uint32_t UsbReadDeadline(uint16_t count, uint16_t reply_time) { return count / 10u + 10u * reply_time; }

}  // namespace corvane::link
