// The network link: a reader served over TCP, by ser2net or any server of
// RFC 2217 (rfc2217://HOST:PORT, Telnet with the COM port option, so that
// the far end's line takes 115200 8N1 and later rates) or of raw bytes
// (tcp://HOST:PORT, no line control). A serial port number leads here when
// its device entry names such an address: an entry of the program's own
// (CV_Set_PortDevice) or a device folder entry that is a file holding it.
//
// The exchange's deadlines are the serial line's, the first read after
// each write's counted from the request's line time (port_layer.h); the
// network's round trip, measured at open, is added once to that read.
// The library only ever connects; it never listens.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "reader/link/network_address.h"
#include "reader/link/port_diagnostic.h"
#include "reader/link/port_layer.h"
#include "reader/link/port_ops.h"
#include "reader/link/telnet_codec.h"
#include "wce_corvane.h"
#include "wince/device_map.h"

namespace corvane::link {

namespace {

using Clock = std::chrono::steady_clock;

// Name resolution and the connection together, so that an open that cannot
// reach its server fails within 5 s with the negotiation's second.
constexpr int kConnectBudgetMs = 3000;
// The longest round trip counted; also how long the open waits for the
// server's answers to the line settings.
constexpr int64_t kMaxRoundTripUs = 1000000;
// How long a baud change waits for the server's answer beyond the round
// trip, as a serial read has a margin for the line's own delays.
constexpr int kAnswerMarginMs = 300;
// A write's time-out, as the serial line's: 100 ms and 1 ms per byte.
constexpr int kWriteConstantMs = 100;
// WaitSent gives up after this long on a socket whose queue does not drain.
constexpr int kMaxSendWaitMs = 100;

// Data bytes received and not yet read: several whole answers.
constexpr size_t kAheadCapacity = 4096;
// Bytes taken from the socket in one call.
constexpr size_t kChunk = 2048;
// The largest write: a whole frame with every byte an IAC.
constexpr size_t kOutCapacity = 2 * protocol::frame::kMaxFrame + telnet::kMaxCommand;

struct NetworkLink {
  int fd = -1;
  NetworkAddress address;
  std::string text;   // the address as given; the trace's port name
  std::string where;  // where the port's name led, for messages
  telnet::ComPortClient telnet;
  uint8_t ahead[kAheadCapacity];
  size_t begin = 0;
  size_t end = 0;
  int64_t round_trip_us = 0;
  bool round_trip_due = false;
  bool dead = false;
  uint8_t raw[kChunk];
  uint8_t decoded[kChunk];
  uint8_t reply[kChunk + telnet::ComPortClient::kReplySlack];
  uint8_t out[kOutCapacity];
};

NetworkLink g_link;

bool Rfc2217() { return g_link.address.scheme == NetworkScheme::kRfc2217; }

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Milliseconds left until deadline_us, 0 when it passed.
int LeftMs(int64_t deadline_us) {
  const int64_t left = deadline_us - NowUs();
  return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

std::string HostPort() {
  const NetworkAddress& a = g_link.address;
  return (a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host) + " port " + std::to_string(a.port);
}

std::string Milliseconds(int64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, us < 10000 ? "%.2f ms" : "%.0f ms", static_cast<double>(us) / 1000.0);
  return text;
}

// The diagnostic's notes run inside the exports, which never throw.
template <typename Text>
void Note(Text text) {
  try {
    NoteNetwork(text());
  } catch (...) {
    NoteNetwork({});
  }
}

// The line failed: every later call fails at once, until the next open.
void Die(const char* why, int error) {
  if (g_link.dead) return;
  g_link.dead = true;
  Note([&] {
    return g_link.where + ": the line to " + HostPort() + " failed: " + why +
           (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string());
  });
}

size_t Waiting() { return g_link.end - g_link.begin; }

void Keep(const uint8_t* bytes, size_t count) {
  if (g_link.begin == g_link.end) g_link.begin = g_link.end = 0;
  if (g_link.end + count > kAheadCapacity) {
    std::memmove(g_link.ahead, g_link.ahead + g_link.begin, Waiting());
    g_link.end -= g_link.begin;
    g_link.begin = 0;
  }
  std::memcpy(g_link.ahead + g_link.end, bytes, count);
  g_link.end += count;
}

size_t Take(uint8_t* out, size_t count) {
  const size_t n = std::min(count, Waiting());
  std::memcpy(out, g_link.ahead + g_link.begin, n);
  g_link.begin += n;
  return n;
}

// Sends every byte, waiting for room until deadline_us; the number sent
// (fewer when the deadline passed), or -1 when the line failed.
ssize_t SendAll(const uint8_t* bytes, size_t count, int64_t deadline_us) {
  size_t sent = 0;
  while (sent < count) {
    const ssize_t n = ::send(g_link.fd, bytes + sent, count - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      Die("sending", errno);
      return -1;
    }
    const int left = LeftMs(deadline_us);
    if (left == 0) break;
    pollfd p{g_link.fd, POLLOUT, 0};
    if (::poll(&p, 1, left) < 0 && errno != EINTR) {
      Die("waiting to send", errno);
      return -1;
    }
  }
  return static_cast<ssize_t>(sent);
}

// What the negotiation answers goes out at once; a reply that cannot be
// sent whole is the line failing, which the next call notices.
void SendReply(size_t count) {
  if (count > 0) SendAll(g_link.reply, count, NowUs() + 1000 * kWriteConstantMs);
}

enum class Pumped { kFailed, kNothing, kTook };

// Takes what the socket holds, waiting up to wait_ms (0: only what is
// there) for the first of it. The data goes to the receive buffer, the
// Telnet commands to the negotiation.
Pumped Pump(int wait_ms) {
  if (g_link.dead) return Pumped::kFailed;
  const size_t room = kAheadCapacity - Waiting();
  // A full buffer is read before more is taken.
  if (room == 0) return Pumped::kNothing;
  if (wait_ms > 0) {
    pollfd p{g_link.fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, wait_ms);
    if (ready < 0 && errno != EINTR) {
      Die("waiting to receive", errno);
      return Pumped::kFailed;
    }
    if (ready <= 0) return Pumped::kNothing;
  }
  const ssize_t n = ::recv(g_link.fd, g_link.raw, std::min(room, kChunk), MSG_DONTWAIT);
  if (n == 0) {
    Die("the server closed the connection", 0);
    return Pumped::kFailed;
  }
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Pumped::kNothing;
    Die("receiving", errno);
    return Pumped::kFailed;
  }
  // Acknowledged at once, not after the delayed ACK's 40 ms: a server that
  // holds small segments for the ACK of the last (Nagle's algorithm, on
  // unless it was turned off) would otherwise send a purge's answer and the
  // reader's answer behind it 40 ms apart.
  const int on = 1;
  ::setsockopt(g_link.fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  const size_t count = static_cast<size_t>(n);
  if (!Rfc2217()) {
    Keep(g_link.raw, count);
    return Pumped::kTook;
  }
  const telnet::ComPortClient::Fed fed = g_link.telnet.Feed(g_link.raw, count, g_link.decoded, g_link.reply);
  Keep(g_link.decoded, fed.data);
  SendReply(fed.reply);
  return g_link.dead ? Pumped::kFailed : Pumped::kTook;
}

void CloseSocket() {
  if (g_link.fd >= 0) ::close(g_link.fd);
  g_link.fd = -1;
}

// The addresses of the host, numbers tried first so that a literal never
// waits for a resolver; a name is resolved once, within the time left.
// Null, with the reason in problem, when there are none.
addrinfo* Resolve(int64_t deadline_us, std::string* problem) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
  const std::string service = std::to_string(g_link.address.port);
  addrinfo* found = nullptr;
  int r = ::getaddrinfo(g_link.address.host.c_str(), service.c_str(), &hints, &found);
  if (r == 0) return found;
  hints.ai_flags = AI_NUMERICSERV;
  // The request outlives a resolver that does not answer in time: it is
  // then left to finish on its own.
  auto* request = new (std::nothrow) gaicb{};
  auto* host = new (std::nothrow) std::string(g_link.address.host);
  auto* port = new (std::nothrow) std::string(service);
  auto* request_hints = new (std::nothrow) addrinfo(hints);
  if (request == nullptr || host == nullptr || port == nullptr || request_hints == nullptr) {
    delete request;
    delete host;
    delete port;
    delete request_hints;
    *problem = "no memory to resolve the host";
    return nullptr;
  }
  request->ar_name = host->c_str();
  request->ar_service = port->c_str();
  request->ar_request = request_hints;
  gaicb* list[1] = {request};
  r = ::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
  if (r == 0) {
    for (;;) {
      r = ::gai_error(request);
      const int left = LeftMs(deadline_us);
      if (r != EAI_INPROGRESS || left == 0) break;
      const timespec wait{left / 1000, (left % 1000) * 1000000L};
      ::gai_suspend(list, 1, &wait);
    }
  }
  if (r == EAI_INPROGRESS && ::gai_cancel(request) != EAI_CANCELED) {
    // Done since the last look, or still in the resolver's hands.
    r = ::gai_error(request);
    if (r == EAI_INPROGRESS) {
      *problem = "host not found: the resolver did not answer within " + std::to_string(kConnectBudgetMs / 1000) + " s";
      return nullptr;  // still in use by the resolver
    }
  }
  if (r == EAI_INPROGRESS) r = EAI_AGAIN;
  found = r == 0 ? request->ar_result : nullptr;
  delete request;
  delete host;
  delete port;
  delete request_hints;
  if (found == nullptr) {
    *problem = std::string("host not found (") + ::gai_strerror(r == 0 ? EAI_NONAME : r) + ")";
    if (r == EAI_SYSTEM) *problem += ": " + std::string(std::strerror(errno));
  }
  return found;
}

// Connects to the first address that takes the connection before the
// deadline. The socket, or -1 with the reason in problem.
int Connect(const addrinfo* addresses, int64_t deadline_us, std::string* problem) {
  int error = 0;
  for (const addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      for (;;) {
        const int ready = ::poll(&p, 1, LeftMs(deadline_us));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
          errno = ETIMEDOUT;
          break;
        }
        socklen_t size = sizeof error;
        int status = 0;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &size);
        errno = status;
        r = status == 0 ? 0 : -1;
        break;
      }
    }
    if (r == 0) return fd;
    error = errno;
    ::close(fd);
    if (LeftMs(deadline_us) == 0) break;
  }
  if (error == ETIMEDOUT) {
    *problem = "no connection within " + std::to_string(kConnectBudgetMs / 1000) + " s (" + std::strerror(error) + ")";
  } else {
    *problem = std::string("cannot connect (") + std::strerror(error != 0 ? error : ECONNREFUSED) + ")";
  }
  return -1;
}

// Opens the COM port option's session: the options, 8N1 at 115200 and a
// purge, then the server's answers for at most kMaxRoundTripUs. The purge's
// answer times the round trip. "" when the line may be used, else why not.
std::string NegotiateLine() {
  uint8_t opening[telnet::ComPortClient::kOpeningCapacity];
  const size_t size = g_link.telnet.Opening(kLineBaud, opening);
  const int64_t start = NowUs();
  if (SendAll(opening, size, start + 1000 * kWriteConstantMs) != static_cast<ssize_t>(size)) {
    return "the server took no line settings";
  }
  const telnet::ComPortClient& t = g_link.telnet;
  const int64_t deadline = start + kMaxRoundTripUs;
  g_link.round_trip_us = kMaxRoundTripUs;
  for (;;) {
    if (t.purge_answers() > 0 && g_link.round_trip_us == kMaxRoundTripUs) g_link.round_trip_us = NowUs() - start;
    const bool answered =
        t.purge_answers() > 0 && t.baud_answers() > 0 && t.data_size() >= 0 && t.parity() >= 0 && t.stop_size() >= 0;
    if (answered || t.refusal() != nullptr) break;
    const int left = LeftMs(deadline);
    if (left == 0 || Pump(left) == Pumped::kFailed) break;
  }
  if (g_link.dead) return "the server closed the connection during the Telnet negotiation";
  if (t.refusal() != nullptr) {
    return std::string("the server refused ") + t.refusal() + " (is it a telnet(rfc2217) accepter?)";
  }
  if (t.baud_answers() > 0 && t.last_baud() != kLineBaud) {
    return "the server set its line to " + std::to_string(t.last_baud()) + " baud instead of " +
           std::to_string(kLineBaud);
  }
  if ((t.data_size() >= 0 && t.data_size() != 8) || (t.parity() >= 0 && t.parity() != telnet::kParityNone) ||
      (t.stop_size() >= 0 && t.stop_size() != telnet::kStopOne)) {
    return "the server refused 8N1 (data size " + std::to_string(t.data_size()) + ", parity " +
           std::to_string(t.parity()) + ", stop size " + std::to_string(t.stop_size()) + ")";
  }
  return {};
}

bool Open(uint32_t port_number, uint32_t /*queue_size*/) {
  CloseSocket();
  g_link.telnet = telnet::ComPortClient{};
  g_link.begin = g_link.end = 0;
  g_link.dead = false;
  g_link.round_trip_due = false;
  g_link.round_trip_us = 0;
  std::string problem;
  try {
    wchar_t name[24];
    SerialDeviceName(port_number, name, 24);
    const corvane::wince::DeviceLookup lookup = corvane::wince::LookUpDevice(name);
    g_link.text = lookup.address;
    g_link.where = corvane::wince::DescribeAddress(lookup);
    const std::optional<NetworkAddress> address = ParseNetworkAddress(g_link.text, &problem);
    if (!address) {
      NoteNetwork(g_link.where + ": " + problem);
      return false;
    }
    g_link.address = *address;
  } catch (...) {
    NoteNetwork({});  // no memory for the names
    return false;
  }
  const int64_t start = NowUs();
  const int64_t deadline = start + 1000 * kConnectBudgetMs;
  addrinfo* addresses = Resolve(deadline, &problem);
  if (addresses != nullptr) {
    g_link.fd = Connect(addresses, deadline, &problem);
    ::freeaddrinfo(addresses);
  }
  if (g_link.fd < 0) {
    Note([&] { return g_link.where + ": " + HostPort() + ": " + problem; });
    return false;
  }
  // A frame goes out as soon as it is written, never held for a bigger one.
  const int on = 1;
  ::setsockopt(g_link.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // The raw link's round trip is the connection's: one SYN and its answer.
  g_link.round_trip_us = std::min(NowUs() - start, kMaxRoundTripUs);
  if (Rfc2217()) problem = NegotiateLine();
  if (!problem.empty()) {
    Note([&] { return g_link.where + ": " + HostPort() + ": " + problem; });
    CloseSocket();
    return false;
  }
  // What came before the purge belongs to no exchange.
  g_link.begin = g_link.end = 0;
  Port().byte_time_factor = 10;
  Note([&] {
    std::string text = g_link.where + ": " + HostPort() + ": opened, round trip " + Milliseconds(g_link.round_trip_us);
    if (Rfc2217() && !g_link.telnet.heard()) {
      text += " (the server did not answer the Telnet negotiation within " + std::to_string(kMaxRoundTripUs / 1000000) +
              " s)";
    }
    return text;
  });
  return true;
}

int32_t Close() {
  if (g_link.fd < 0) return 0;
  CloseSocket();
  return 1;
}

int32_t Write(const uint8_t* bytes, uint16_t count) {
  if (g_link.dead || g_link.fd < 0) return -1;
  const int64_t deadline = NowUs() + 1000 * (kWriteConstantMs + int64_t{count});
  g_link.round_trip_due = true;
  if (!Rfc2217()) {
    const ssize_t sent = SendAll(bytes, count, deadline);
    return sent < 0 ? -1 : static_cast<int32_t>(sent);
  }
  const size_t size = telnet::Escape(bytes, count, g_link.out);
  const ssize_t sent = SendAll(g_link.out, size, deadline);
  if (sent < 0) return -1;
  if (static_cast<size_t>(sent) == size) return count;
  // Cut short: the data bytes whose escaped form went out whole.
  size_t at = 0;
  int32_t whole = 0;
  for (uint16_t k = 0; k < count; ++k) {
    at += bytes[k] == telnet::kIac ? 2 : 1;
    if (at > static_cast<size_t>(sent)) break;
    ++whole;
  }
  return whole;
}

int32_t Read(uint8_t* buffer, uint16_t count, uint16_t reply_time, uint32_t still_sending_ms) {
  if (g_link.dead || g_link.fd < 0) return -1;
  // The far end's serial line takes the request's line time after the
  // network has carried it.
  int64_t deadline_ms = still_sending_ms + SerialReadDeadline(count, reply_time, Port().byte_time_factor);
  if (g_link.round_trip_due) deadline_ms += (g_link.round_trip_us + 999) / 1000;
  g_link.round_trip_due = false;
  const int64_t deadline = NowUs() + 1000 * deadline_ms;
  size_t got = Take(buffer, count);
  while (got < count) {
    const int left = LeftMs(deadline);
    // A passed deadline still takes what is waiting.
    if (Pump(left) == Pumped::kFailed) return -1;
    got += Take(buffer + got, count - got);
    if (left == 0) break;
  }
  return static_cast<int32_t>(got);
}

uint32_t Queued() {
  Pump(0);
  return static_cast<uint32_t>(Waiting());
}

void Purge() {
  g_link.begin = g_link.end = 0;
  // What waits in the socket is stale too (a bounded amount of it: a
  // server that never stops sending must not hold the exchange); a server
  // that hung up shows here.
  for (int k = 0; k < 64 && Pump(0) == Pumped::kTook; ++k) g_link.begin = g_link.end = 0;
  g_link.begin = g_link.end = 0;
  if (g_link.dead || !Rfc2217()) return;
  uint8_t command[telnet::kMaxCommand];
  const size_t size = telnet::ComPortCommand(telnet::kPurgeData, telnet::kPurgeBoth, 1, command);
  SendAll(command, size, NowUs() + 1000 * kWriteConstantMs);
}

// Written bytes have left the host when the socket holds none unsent.
void WaitSent() {
  const int64_t deadline = NowUs() + 1000 * kMaxSendWaitMs;
  int unsent = 0;
  while (!g_link.dead && ::ioctl(g_link.fd, SIOCOUTQNSD, &unsent) == 0 && unsent > 0 && NowUs() < deadline) {
    ::poll(nullptr, 0, 1);
  }
}

// The far end's rate: the server's answer must name the rate asked for.
// Rate 0 asks the server for its rate instead of setting one.
bool SetBaud(uint32_t baud) {
  if (!Rfc2217() || g_link.dead || g_link.fd < 0 || baud == 0) return false;
  const uint32_t answers = g_link.telnet.baud_answers();
  uint8_t command[telnet::kMaxCommand];
  const size_t size = telnet::ComPortCommand(telnet::kSetBaudRate, baud, 4, command);
  if (SendAll(command, size, NowUs() + 1000 * kWriteConstantMs) != static_cast<ssize_t>(size)) return false;
  const int64_t deadline = NowUs() + 1000 * kAnswerMarginMs + g_link.round_trip_us;
  while (g_link.telnet.baud_answers() == answers) {
    const int left = LeftMs(deadline);
    if (left == 0 || Pump(left) == Pumped::kFailed) return false;
  }
  if (g_link.telnet.last_baud() != baud) return false;
  Port().byte_time_factor = static_cast<uint16_t>(baud / 12800 + 1);
  return true;
}

// A network link is one device; there is none to choose.
bool SelectDevice(uint32_t /*index*/) { return false; }

const char* Label() { return g_link.text.c_str(); }

}  // namespace

const PortOps kNetworkPort = {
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

bool NamesNetworkPort(uint32_t port_number) {
  wchar_t name[24];
  if (port_number == 0 || !SerialDeviceName(port_number, name, 24)) return false;
  try {
    return !corvane::wince::LookUpDevice(name).address.empty();
  } catch (...) {
    return false;
  }
}

}  // namespace corvane::link

extern "C" int32_t CV_Get_LinkRoundTrip(void) {
  using corvane::link::g_link;
  if (!corvane::link::PortIsOpen()) return CV_E_NOT_OPEN;
  return g_link.fd >= 0 ? static_cast<int32_t>(g_link.round_trip_us) : 0;
}
