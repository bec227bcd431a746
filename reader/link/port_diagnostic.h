// What the last port open left for messages: the device it tried, where the
// device name led and the system's error, as one line of text; and the name
// a trace gives the serial port it opened. The port layer's open path
// writes it.
#pragma once

#include <cstdint>
#include <string>

#include "wince/wince.h"

namespace corvane::link {

void NoteNoSuchPort(uint32_t port_number);
void NoteSerialOpenFailed(const wchar_t* name, DWORD error);
// A line that opened but refused one of its settings (call: "SetCommState").
void NoteSerialSetupFailed(const wchar_t* name, const char* call, DWORD error);
void NoteSerialOpened(const wchar_t* name);
void NoteUsbOpen(bool opened);
// A network link's line about its opening, or about the line failing later
// (network_port.cpp writes it whole).
void NoteNetwork(std::string text);
// The port opened but CV_Init_Library's serial-number question did not
// succeed (result: what it gave): the note of the open says so instead of
// "opened".
void NoteNoReader(int32_t result);

// The serial port the last opening opened, as a trace names it: "SER1",
// "COM10", a path the program gave ("/dev/pts/3"); empty after an opening
// that failed.
const char* SerialLabel();

}  // namespace corvane::link
