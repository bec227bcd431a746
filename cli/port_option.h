// Opening the reader on the port the user named, for every subcommand, and
// the message when it did not open: what failed, then the library's own
// line about the device (where its name led and why).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::cli {

// The forms --port takes, for help texts and errors.
inline constexpr const char* kPortForms =
    "SER1-SER9, COM1-COM100, USB, USB0-USB8, a tty path such as /dev/ttyUSB0, or a reader on the network: "
    "rfc2217://HOST:PORT or tcp://HOST:PORT";

// "" for a name that is a port, else why not (for CLI11 checks). A network
// address is judged by the library's own parser of them.
std::string PortProblem(const std::string& name);

// Makes the library open what name says and returns the port number to give
// CV_Init_Library; nullopt when name is no port.
std::optional<int32_t> PreparePort(const std::string& name);

// The host's line rate that corvane --baud asks for once a reader's port is
// open (0: none, the library's 115200 stays), for every subcommand.
void SetHostBaud(uint32_t baud);
uint32_t HostBaud();

// After the library opened: CV_Change_HostBaud with the rate --baud asked
// for. 0 when none was asked for or it took; else its result (CV_E_BAUD),
// with the library closed again.
int32_t ApplyHostBaud();

// PreparePort, CV_Init_Library and ApplyHostBaud: 0 when open, else the
// first failure (CV_E_DEVICE_NAME when name is no port).
int32_t OpenReader(const std::string& name);

// What to say after OpenReader on name returned result (not 0): the
// failure, then "\ncorvane: " and the library's line about the device when
// it has one. The caller puts "corvane: " in front, as of every error.
std::string OpenFailure(const std::string& name, int32_t result);

}  // namespace corvane::cli
