#include "reader/link/network_address.h"

#include <cctype>

#include "wince/device_map.h"

namespace corvane::link {
namespace {

constexpr std::string_view kSeparator = "://";
// A host name has at most 253 characters; a bracketed IPv6 address with a
// zone fits in far less.
constexpr size_t kMaxHost = 253;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Letters, digits, '-', '_' and '.': names and IPv4 addresses. The resolver
// judges the labels.
bool NameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
}

// Hex digits, ':' and '.' (an IPv4 tail), then an optional "%zone".
bool Ipv6Text(std::string_view text) {
  const size_t zone = text.find('%');
  const std::string_view address = text.substr(0, zone);
  if (address.find(':') == std::string_view::npos) return false;
  for (char c : address) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0 && c != ':' && c != '.') return false;
  }
  if (zone == std::string_view::npos) return true;
  const std::string_view name = text.substr(zone + 1);
  if (name.empty()) return false;
  for (char c : name) {
    if (!NameCharacter(c)) return false;
  }
  return true;
}

std::optional<NetworkAddress> Refuse(std::string* problem, std::string text) {
  if (problem != nullptr) *problem = std::move(text);
  return std::nullopt;
}

}  // namespace

std::optional<NetworkAddress> ParseNetworkAddress(std::string_view text, std::string* problem) {
  if (!corvane::wince::IsNetworkAddressText(text))
    return Refuse(problem, std::string("not a network address (") + kNetworkForms + ")");
  const size_t at = text.find(kSeparator);
  const std::string scheme = Lower(text.substr(0, at));
  NetworkAddress address;
  if (scheme == "rfc2217") {
    address.scheme = NetworkScheme::kRfc2217;
  } else if (scheme == "tcp") {
    address.scheme = NetworkScheme::kTcp;
  } else {
    return Refuse(problem, "unknown scheme \"" + scheme + "\" (" + kNetworkForms + ")");
  }
  std::string_view rest = text.substr(at + kSeparator.size());
  // A trailing '/' is what a URL may end with; nothing else may follow.
  if (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.find_first_of("/?#@") != std::string_view::npos) {
    return Refuse(problem, "only HOST:PORT may follow \"" + scheme + "://\" (no path, user or query)");
  }
  std::string_view port_text;
  if (rest.starts_with('[')) {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) return Refuse(problem, "an IPv6 address without its closing ']'");
    address.host = std::string(rest.substr(1, close - 1));
    if (!Ipv6Text(address.host)) return Refuse(problem, "\"" + address.host + "\" is not an IPv6 address");
    const std::string_view after = rest.substr(close + 1);
    if (!after.starts_with(':')) return Refuse(problem, "no port number (" + std::string(kNetworkForms) + ")");
    port_text = after.substr(1);
  } else {
    const size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return Refuse(problem, "no port number (" + std::string(kNetworkForms) + ")");
    address.host = std::string(rest.substr(0, colon));
    port_text = rest.substr(colon + 1);
    if (address.host.find(':') != std::string::npos) {
      return Refuse(problem, "an IPv6 address goes in brackets, e.g. " + scheme + "://[::1]:4000");
    }
    for (char c : address.host) {
      if (!NameCharacter(c)) return Refuse(problem, "\"" + address.host + "\" is not a host name or address");
    }
  }
  if (address.host.empty()) return Refuse(problem, "no host (" + std::string(kNetworkForms) + ")");
  if (address.host.size() > kMaxHost) return Refuse(problem, "a host name longer than 253 characters");
  if (port_text.empty()) return Refuse(problem, "no port number (" + std::string(kNetworkForms) + ")");
  uint32_t port = 0;
  for (char c : port_text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0 || port_text.size() > 5) {
      return Refuse(problem, "port \"" + std::string(port_text) + "\" is not a number from 1 to 65535");
    }
    port = port * 10 + static_cast<uint32_t>(c - '0');
  }
  if (port < 1 || port > 65535) {
    return Refuse(problem, "port \"" + std::string(port_text) + "\" is not a number from 1 to 65535");
  }
  address.port = static_cast<uint16_t>(port);
  return address;
}

}  // namespace corvane::link
