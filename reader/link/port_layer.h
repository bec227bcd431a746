// The port layer: moves bytes between the library and the reader module over
// one link at a time, a serial port or the USB devices of the driver
// library. One process-wide record, no object per port. PortOpen takes the
// table of operations of the kind the port number names (port_ops.h); every
// other function forwards to that table, and while no link is open refuses
// without any platform call.
#pragma once

#include <cstdint>

#include "protocol/frame_layout.h"
#include "wince/wince.h"

namespace corvane::link {

constexpr uint32_t kLineBaud = 115200;
// The receive queue holds one whole frame.
constexpr uint32_t kFrameQueueSize = protocol::frame::kMaxFrame;
constexpr int kMaxUsbDevices = 9;

struct PortRecord {
  uint8_t port_number = 0;
  uint16_t byte_time_factor = 0;
  uint8_t rts_delay = 0;
  HANDLE serial = nullptr;
  HANDLE usb[kMaxUsbDevices] = {};
  int32_t device_count = 0;
  int32_t selected_device = -1;
  uint32_t receive_queue_count = 0;
  // The host's line rate: kLineBaud from the open, then what PortSetBaud set.
  uint32_t line_baud = 0;
  // The last request: when its write began (the platform's tick count),
  // the microseconds its bytes take on the line at line_baud, and whether
  // its answer's first read is still to come.
  DWORD sent_at = 0;
  uint32_t sending_us = 0;
  bool reply_pending = false;
};

PortRecord& Port();

// Device name of a serial port number ("COM9:", "\\.\COM10:", "SER1:"), or
// an empty name for numbers no device has.
bool SerialDeviceName(uint32_t port_number, wchar_t* name, unsigned capacity);

bool PortOpen(uint32_t port_number, uint32_t queue_size);
int32_t PortClose();
int32_t PortWrite(const uint8_t* bytes, uint16_t count);
int32_t PortRead(uint8_t* buffer, uint16_t count, uint16_t reply_time);
void PortWaitQuiet();
void PortPurge();
void PortWaitSent();
bool PortSetBaud(uint32_t baud);
bool PortSelectDevice(uint32_t index);
// True while a link is open: a serial handle, or USB devices.
bool PortIsOpen();
// The open port as a trace names it: "SER1", "COM10", a path the program
// gave ("/dev/pts/3"), "USB0" for the selected USB device.
const char* PortLabel();

// Microseconds that count bytes take on a line at baud (8N1: ten bit times
// a byte), rounded up; kLineBaud when baud is 0.
uint32_t LineTimeUs(uint32_t count, uint32_t baud);

// Read deadlines in milliseconds for count bytes at reply time t.
uint32_t SerialReadDeadline(uint16_t count, uint16_t reply_time, uint16_t byte_time_factor);
uint32_t UsbReadDeadline(uint16_t count, uint16_t reply_time);

}  // namespace corvane::link
