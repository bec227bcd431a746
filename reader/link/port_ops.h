// One table of operations per link kind. The port layer's public functions
// (port_layer.h) take the table of the kind a port number names when the
// link opens and forward every later call to it, so that no port function
// asks which kind of link it talks to. Each kind has a file of its own:
// serial_port.cpp over the wince serial calls, usb_port.cpp over the USB
// driver library's SI_* calls, network_port.cpp over TCP sockets (RFC 2217
// or raw). The tables keep what they hold in the one process-wide
// PortRecord (Port()), the network link its socket in a record of its own.
//
// A new link kind is one more table in a file of its own, declared below
// with the others, and one more branch in PortOpsFor (port_layer.cpp), the
// one place that maps a port number to a kind. Every slot must be filled.
//
// The layer calls the slots other than open only between an open that
// succeeded and the close; while no link is open it refuses every call
// itself, without any platform call.
#pragma once

#include <cstdint>

namespace corvane::link {

struct PortOps {
  // Opens the link of port_number (as CV_Init_Library got it) and sets it up
  // for 115200 8N1 frames, with a receive queue of queue_size bytes where the
  // kind has one to size. Leaves the port diagnostic (port_diagnostic.h)
  // saying what it opened or why it could not. An opening that fails partway
  // releases what it had opened before it returns. True when the link is open.
  bool (*open)(uint32_t port_number, uint32_t queue_size);
  // Closes the link and forgets its handles, whether or not the platform
  // closed them well. Returns what CV_Exit_Library reports, values of the
  // kind's own: serial the platform close result (1 closed, 0 refused); USB 0
  // closed, CV_E_PORT when a device refused (every device closed all the same).
  int32_t (*close)();
  // Writes count bytes. The number written, fewer when the write time-out
  // passed first; -1 on a port error.
  int32_t (*write)(const uint8_t* bytes, uint16_t count);
  // Reads count bytes into buffer, waiting no longer than the kind's read
  // deadline for count bytes when the reader takes reply_time (tens of
  // milliseconds) to answer, counted from still_sending_ms from now: the
  // time the request just written may still take on the line at the host's
  // rate (0 for the later reads of an answer). The number read, fewer (0
  // for none) when the deadline passed first; -1 on a port error.
  int32_t (*read)(uint8_t* buffer, uint16_t count, uint16_t reply_time, uint32_t still_sending_ms);
  // Bytes waiting in the receive queue; the layer's wait for a quiet line
  // polls it.
  uint32_t (*queued)();
  // Discards what waits to be sent and what waits to be read.
  void (*purge)();
  // Returns once what was written has left the host, or after a bounded wait.
  void (*wait_sent)();
  // Changes the host-side line rate and, when it took, the byte time factor
  // of the serial read deadline. False when the kind has no host-side rate
  // or the line refuses the rate.
  bool (*set_baud)(uint32_t baud);
  // Makes device index of the link the one later transfers go to. False, and
  // the selection unchanged, when the link has no device of that index.
  bool (*select_device)(uint32_t index);
  // The open port as a trace names it: "SER1", "COM10", a path the program
  // gave ("/dev/pts/3"), "USB0" for the selected USB device.
  const char* (*label)();
};

// The link kinds.
extern const PortOps kSerialPort;  // port numbers 1 to 109 (serial_port.cpp)
extern const PortOps kUsbPort;     // port number 0 (usb_port.cpp)
// Serial port numbers whose device entry names a network address
// (network_port.cpp).
extern const PortOps kNetworkPort;

// True when the device entry of a serial port number (the program's own or
// the device folder's) names a network address ("rfc2217://host:4000").
bool NamesNetworkPort(uint32_t port_number);

}  // namespace corvane::link
