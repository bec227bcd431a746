// Network port names as users write them: "rfc2217://HOST:PORT" (Telnet
// with the COM port option, so that the far end's line speed can be set)
// and "tcp://HOST:PORT" (raw bytes, no line control). HOST is a name, an
// IPv4 address or an IPv6 address in brackets ("[::1]"). Pure: nothing is
// looked up or opened here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::link {

enum class NetworkScheme {
  kRfc2217,  // Telnet, BINARY both ways, the COM port option
  kTcp,      // raw bytes
};

struct NetworkAddress {
  NetworkScheme scheme = NetworkScheme::kRfc2217;
  std::string host;  // without brackets
  uint16_t port = 0;
};

// The forms, for messages.
inline constexpr const char* kNetworkForms = "rfc2217://HOST:PORT or tcp://HOST:PORT";

// The address text names, or nullopt with *problem saying why not
// ("no port number", "unknown scheme \"telnet\"", ...). Text of the form
// SCHEME://... is meant as a network address
// (corvane::wince::IsNetworkAddressText), never a tty path.
std::optional<NetworkAddress> ParseNetworkAddress(std::string_view text, std::string* problem);

}  // namespace corvane::link
