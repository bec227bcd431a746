#include "testing/network_reader.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace corvane::test {
namespace {

// clang-format off
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kGoAhead = 3, kComPort = 44;
constexpr uint8_t kBaudRate = 1, kDataSize = 2, kParity = 3, kStopSize = 4, kPurge = 12;
constexpr uint8_t kLineState = 6, kModemState = 7, kAnswer = 100;
// clang-format on

// The client's data bytes as they go on the wire: IAC doubled.
Bytes Escaped(const Bytes& bytes) {
  Bytes out;
  for (uint8_t b : bytes) {
    if (b == kIac) out.push_back(kIac);
    out.push_back(b);
  }
  return out;
}

// IAC SB COM-PORT-OPTION code value IAC SE.
Bytes ComPort(uint8_t code, const Bytes& value) {
  Bytes out = {kIac, kSb, kComPort, code};
  const Bytes escaped = Escaped(value);
  out.insert(out.end(), escaped.begin(), escaped.end());
  out.push_back(kIac);
  out.push_back(kSe);
  return out;
}

}  // namespace

NetworkReader::NetworkReader(NetworkServerOptions options) : options_(options) {
  const int family = options_.ipv6 ? AF_INET6 : AF_INET;
  listener_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return;
  sockaddr_storage address{};
  socklen_t size = 0;
  if (options_.ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    size = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof *a;
  }
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 4) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
    ::close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(options_.ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                              : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  thread_ = std::thread([this] { Serve(); });
}

NetworkReader::~NetworkReader() {
  if (thread_.joinable()) {
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
  }
  for (int fd : {listener_, stop_[0], stop_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

std::string NetworkReader::url() const {
  const std::string host = options_.ipv6 ? "[::1]" : "127.0.0.1";
  return std::string(options_.telnet ? "rfc2217://" : "tcp://") + host + ":" + std::to_string(port_);
}

void NetworkReader::SetScript(NetworkScript script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::vector<uint32_t> NetworkReader::bauds() const {
  std::lock_guard lock(mutex_);
  return bauds_;
}

// One connection at a time, each served to its end; then the next.
void NetworkReader::Serve() {
  for (;;) {
    pollfd fds[2] = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents != 0) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Talk(fd);
    ::close(fd);
  }
}

void NetworkReader::Talk(int fd) {
  state_ = State::kData;
  pending_.clear();
  sub_.clear();
  std::memset(agreed_, 0, sizeof agreed_);
  baud_ = 115200;
  for (;;) {
    pollfd fds[2] = {{stop_[0], POLLIN, 0}, {fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents != 0) return;
    uint8_t chunk[2048];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return;
    if (options_.silent) continue;
    if (!Take(fd, chunk, static_cast<size_t>(n))) return;
  }
}

void NetworkReader::Send(int fd, const Bytes& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

void NetworkReader::Negotiate(int fd, uint8_t verb, uint8_t option) {
  const bool offered = verb == kWill;  // the client will do it
  const bool asked = verb == kDo;      // the client asks us to
  if (!offered && !asked) return;      // WONT and DONT: nothing to agree
  if (agreed_[option]) return;
  agreed_[option] = true;
  bool yes = option == kBinary || option == kGoAhead;
  if (option == kComPort) yes = offered && !options_.refuse_com_port;
  const uint8_t answer = offered ? (yes ? kDo : kDont) : (yes ? kWill : kWont);
  Send(fd, {kIac, answer, option});
}

void NetworkReader::SubNegotiation(int fd) {
  if (sub_.size() < 2 || sub_[0] != kComPort) return;
  const uint8_t code = sub_[1];
  const Bytes value(sub_.begin() + 2, sub_.end());
  switch (code) {
    case kBaudRate: {
      if (value.size() != 4) return;
      const uint32_t asked = uint32_t{value[0]} << 24 | uint32_t{value[1]} << 16 | uint32_t{value[2]} << 8 | value[3];
      {
        std::lock_guard lock(mutex_);
        bauds_.push_back(asked);
      }
      if (asked == options_.unanswered_baud && asked != 0) return;
      if (asked != 0 && asked != options_.refused_baud) baud_ = asked;
      const uint32_t told = options_.answered_baud != 0 ? options_.answered_baud : baud_;
      Send(fd, ComPort(kAnswer + kBaudRate, {static_cast<uint8_t>(told >> 24), static_cast<uint8_t>(told >> 16),
                                             static_cast<uint8_t>(told >> 8), static_cast<uint8_t>(told)}));
      return;
    }
    case kDataSize:
      if (value.size() == 1) {
        Send(fd,
             ComPort(kAnswer + kDataSize, {options_.answered_data_size != 0 ? options_.answered_data_size : value[0]}));
      }
      return;
    case kParity:
    case kStopSize:
      if (value.size() == 1) Send(fd, ComPort(static_cast<uint8_t>(kAnswer + code), value));
      return;
    case kPurge:
      ++purges_;
      if (value.size() == 1) Send(fd, ComPort(kAnswer + kPurge, value));
      return;
    default: return;
  }
}

bool NetworkReader::Take(int fd, const uint8_t* bytes, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    const uint8_t b = bytes[k];
    if (!options_.telnet) {
      pending_.push_back(b);
      continue;
    }
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          pending_.push_back(b);
        }
        break;
      case State::kIac:
        if (b == kIac) {
          pending_.push_back(b);
          state_ = State::kData;
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          sub_.clear();
          state_ = State::kSub;
        } else {
          state_ = State::kData;
        }
        break;
      case State::kOption:
        Negotiate(fd, verb_, b);
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) {
          state_ = State::kSubIac;
        } else {
          sub_.push_back(b);
        }
        break;
      case State::kSubIac:
        if (b == kSe) {
          SubNegotiation(fd);
          state_ = State::kData;
        } else {
          sub_.push_back(b);
          state_ = State::kSub;
        }
        break;
    }
  }
  while (pending_.size() >= protocol::frame::kHeaderSize) {
    const int length = reader_.PeekLength(pending_);
    if (length < 0 || pending_.size() < static_cast<size_t>(length) + protocol::frame::kOverhead) break;
    const auto end = pending_.begin() + length + static_cast<long>(protocol::frame::kOverhead);
    const Bytes frame(pending_.begin(), end);
    pending_.erase(pending_.begin(), end);
    const Request request = reader_.Decode(frame);
    NetworkScript script;
    {
      std::lock_guard lock(mutex_);
      script = script_;
    }
    NetworkAction action;
    if (script) {
      action = script(request, reader_, requests_);
    } else if (request.code == 1 && request.parameter == 4) {
      action.bytes = reader_.Answer(0x9000, reader_.serial());
    } else {
      action.bytes = reader_.Answer(0x9000, request.data);
    }
    ++requests_;
    if (!Answer(fd, action)) return false;
  }
  return true;
}

bool NetworkReader::Answer(int fd, const NetworkAction& action) {
  const size_t whole = std::min(action.hang_up_at, action.bytes.size());
  const Bytes sent(action.bytes.begin(), action.bytes.begin() + static_cast<long>(whole));
  auto wire = [this](const Bytes& b) { return options_.telnet ? Escaped(b) : b; };
  if (action.notify_inside && options_.telnet && sent.size() >= 2) {
    // The notifications arrive between the answer's bytes, each in a
    // segment of its own, so that a read meets them on their own too.
    const size_t third = sent.size() / 3;
    Send(fd, wire(Bytes(sent.begin(), sent.begin() + static_cast<long>(third))));
    ::usleep(2000);
    Send(fd, ComPort(kAnswer + kLineState, {0x60}));
    ::usleep(2000);
    Send(fd, wire(Bytes(sent.begin() + static_cast<long>(third), sent.end() - 1)));
    ::usleep(2000);
    Send(fd, ComPort(kAnswer + kModemState, {0xB0}));
    ::usleep(2000);
    Send(fd, wire(Bytes(sent.end() - 1, sent.end())));
  } else {
    Send(fd, wire(sent));
  }
  if (whole < action.bytes.size()) {
    ::shutdown(fd, SHUT_RDWR);
    return false;
  }
  return true;
}

}  // namespace corvane::test
