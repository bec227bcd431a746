// The library's network link against a scripted reader behind a server of
// the tests' own on the loopback interface (RFC 2217 or raw TCP): what a
// server may do that ser2net never does (refuse a rate, answer another,
// notify in the middle of an answer, hang up, never answer), and the ways
// an open can fail.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testing/network_reader.h"
#include "util/temp_dir.h"
#include "wce_corvane.h"

namespace corvane::test {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string Diagnostic() {
  char text[1024] = {};
  CV_Get_PortDiagnostic(text, sizeof text);
  return text;
}

// The port on which a network address opens, as corvane --port uses it.
constexpr int32_t kPort = 1;

class NetworkLinkTest : public ::testing::Test {
 protected:
  ~NetworkLinkTest() override {
    CV_Exit_Library();
    CV_Set_PortDevice(kPort, nullptr);
  }

  int32_t Open(const std::string& url) {
    const int32_t mapped = CV_Set_PortDevice(kPort, url.c_str());
    if (mapped != 0) return mapped;
    return CV_Init_Library(kPort, 0);
  }

  // An exchange of data bytes echoed by the reader.
  static int32_t Echo(const std::vector<uint8_t>& data, uint16_t time = 1) {
    std::vector<uint8_t> sent = data;
    sent.push_back(0);
    std::vector<uint8_t> reply(CV_MAX_DATA);
    uint16_t status = 0;
    const int32_t r = CVTL_Transceive(0, 0x22, 0, static_cast<uint32_t>(data.size()), sent.data(), time,
                                      static_cast<uint16_t>(reply.size()), reply.data(), &status);
    if (r >= 0 && (std::vector<uint8_t>(reply.begin(), reply.begin() + r) != data || status != 0x9000)) return -9999;
    return r;
  }
};

// Both kinds of server, each on IPv4 and IPv6.
struct LinkKind {
  const char* name;
  bool telnet;
  bool ipv6;
};
void PrintTo(const LinkKind& k, std::ostream* os) { *os << k.name; }

const LinkKind kLinkKinds[] = {
    {"Rfc2217", true, false},
    {"Tcp", false, false},
    {"Rfc2217OverIpv6", true, true},
    {"TcpOverIpv6", false, true},
};

class EveryNetworkLink : public NetworkLinkTest, public ::testing::WithParamInterface<LinkKind> {
 protected:
  EveryNetworkLink() : server(NetworkServerOptions{.telnet = GetParam().telnet, .ipv6 = GetParam().ipv6}) {}
  void SetUp() override {
    if (!server.ok()) GTEST_SKIP() << "no loopback address of this family";
  }
  NetworkReader server;
};

// Every byte value crosses both ways, 0xFF (Telnet's IAC) included.
TEST_P(EveryNetworkLink, ExchangesFramesWithEveryByteValue) {
  ASSERT_EQ(Open(server.url()), 0) << Diagnostic();
  std::vector<uint8_t> data(256);
  for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(255 - k);
  EXPECT_EQ(Echo(data), 256);
  EXPECT_EQ(Echo({0xFF, 0xFF, 0xFF}), 3);
  EXPECT_EQ(Echo({}), 0);
  EXPECT_EQ(server.requests(), 4);
  const int32_t round_trip = CV_Get_LinkRoundTrip();
  EXPECT_GT(round_trip, 0);
  EXPECT_LT(round_trip, 1000000);
  EXPECT_NE(Diagnostic().find("opened, round trip"), std::string::npos) << Diagnostic();
}

// A server that hangs up in the middle of an answer fails that exchange at
// once, not at its deadline, and every later call the same way, without a
// byte sent, until the session is opened again; the process lives.
TEST_P(EveryNetworkLink, AHangUpMidAnswerFailsAtOnceUntilTheNextOpen) {
  ASSERT_EQ(Open(server.url()), 0) << Diagnostic();
  server.SetScript([](const Request& r, FarEnd& reader, int index) {
    NetworkAction action;
    action.bytes = reader.Answer(0x9000, r.code == 1 ? reader.serial() : r.data);
    if (index == 1) action.hang_up_at = 4;
    return action;
  });
  const auto start = Clock::now();
  // Reply time 300: a deadline of 3.3 s that the hang-up must not wait for.
  EXPECT_EQ(Echo({1, 2, 3}, 300), CV_E_PORT);
  EXPECT_LT(SecondsSince(start), 1.5);
  EXPECT_NE(Diagnostic().find("closed the connection"), std::string::npos) << Diagnostic();
  const int requests = server.requests();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Echo({4}), CV_E_PORT);
  EXPECT_EQ(CV_Change_HostBaud(57600), CV_E_BAUD);
  EXPECT_EQ(server.requests(), requests);
  CV_Exit_Library();
  ASSERT_EQ(CV_Init_Library(kPort, 0), 0) << Diagnostic();
  EXPECT_EQ(Echo({5, 6}), 2);
  EXPECT_EQ(server.connections(), 2);
}

INSTANTIATE_TEST_SUITE_P(Servers, EveryNetworkLink, ::testing::ValuesIn(kLinkKinds),
                         [](const ::testing::TestParamInfo<LinkKind>& info) { return std::string(info.param.name); });

// Line state and modem state notifications may come at any time, here
// between the bytes of header, data and trailer in segments of their own.
TEST_F(NetworkLinkTest, NotificationsInsideAnAnswerAreLeftOut) {
  NetworkReader server;
  ASSERT_TRUE(server.ok());
  ASSERT_EQ(Open(server.url()), 0) << Diagnostic();
  server.SetScript([](const Request& r, FarEnd& reader, int) {
    return NetworkAction{.bytes = reader.Answer(0x9000, r.data), .notify_inside = true};
  });
  for (size_t n : {0, 1, 5, 40, 300}) {
    std::vector<uint8_t> data(n);
    for (size_t k = 0; k < n; ++k) data[k] = static_cast<uint8_t>(k * 31 + 0xFF);
    EXPECT_EQ(Echo(data), static_cast<int32_t>(n)) << n << " data bytes";
  }
}

// What the server answers to a rate: only the rate asked for takes.
struct BaudCase {
  const char* name;
  NetworkServerOptions server;
  uint32_t baud;
  int32_t result;
  bool sent;  // whether the rate went to the server
};
void PrintTo(const BaudCase& c, std::ostream* os) { *os << c.name; }

const BaudCase kBaudCases[] = {
    {"Granted", {}, 57600, 0, true},
    {"GrantedWithAnIacInTheRate", {}, 0x0001C2FF, 0, true},
    {"KeptTheOldRate", {.refused_baud = 57600}, 57600, CV_E_BAUD, true},
    {"NeverAnswered", {.unanswered_baud = 57600}, 57600, CV_E_BAUD, true},
    {"RateZeroIsAQueryNotARate", {}, 0, CV_E_BAUD, false},
    {"RawTcpHasNoLineControl", {.telnet = false}, 57600, CV_E_BAUD, false},
};

class HostBaud : public NetworkLinkTest, public ::testing::WithParamInterface<BaudCase> {};

TEST_P(HostBaud, TakesOnlyWhatTheServerConfirms) {
  const BaudCase& c = GetParam();
  NetworkReader server(c.server);
  ASSERT_TRUE(server.ok());
  ASSERT_EQ(Open(server.url()), 0) << Diagnostic();
  EXPECT_EQ(CV_Change_HostBaud(c.baud), c.result);
  std::vector<uint32_t> expected;
  if (c.server.telnet) expected.push_back(115200);
  if (c.sent) expected.push_back(c.baud);
  EXPECT_EQ(server.bauds(), expected);
  // The session goes on either way.
  EXPECT_EQ(Echo({0xFF, 7}), 2);
}

INSTANTIATE_TEST_SUITE_P(Answers, HostBaud, ::testing::ValuesIn(kBaudCases),
                         [](const ::testing::TestParamInfo<BaudCase>& info) { return std::string(info.param.name); });

// A server that refuses what the line needs at the open is no reader line.
struct RefusalCase {
  const char* name;
  NetworkServerOptions server;
  const char* diagnostic;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase kRefusalCases[] = {
    {"TheComPortOption", {.refuse_com_port = true}, "refused the COM port option"},
    {"TheLineRate", {.answered_baud = 9600}, "set its line to 9600 baud instead of 115200"},
    {"EightDataBits", {.answered_data_size = 7}, "refused 8N1 (data size 7"},
};

class OpenRefused : public NetworkLinkTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(OpenRefused, FailsTheOpenSayingWhat) {
  NetworkReader server(GetParam().server);
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(Open(server.url()), CV_E_PORT_OPEN);
  const std::string diagnostic = Diagnostic();
  EXPECT_NE(diagnostic.find(GetParam().diagnostic), std::string::npos) << diagnostic;
  EXPECT_NE(diagnostic.find("127.0.0.1 port " + std::to_string(server.port())), std::string::npos) << diagnostic;
  EXPECT_EQ(CV_Get_LinkRoundTrip(), CV_E_NOT_OPEN);
}

INSTANTIATE_TEST_SUITE_P(Refusals, OpenRefused, ::testing::ValuesIn(kRefusalCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return std::string(info.param.name);
                         });

// A server that accepts and never answers: the exchange tells, at the
// deadline of its header with the round trip added, which over RFC 2217 is
// the open's whole second of waiting for answers.
TEST_F(NetworkLinkTest, AServerThatNeverAnswersGivesNoAnswerAtTheDeadline) {
  for (bool telnet : {false, true}) {
    NetworkReader server(NetworkServerOptions{.telnet = telnet, .silent = true});
    ASSERT_TRUE(server.ok());
    const auto start = Clock::now();
    EXPECT_EQ(Open(server.url()), CV_E_NO_ANSWER) << server.url();
    const double seconds = SecondsSince(start);
    // The serial number request's header deadline is 330 ms.
    EXPECT_GE(seconds, telnet ? 1.0 + 0.33 + 1.0 : 0.33) << server.url();
    EXPECT_LT(seconds, telnet ? 4.5 : 2.0) << server.url();
  }
}

// A port of 127.0.0.1 that nothing listens on: taken and let go again.
uint16_t ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A listener whose queue is full and never taken from: a connection to it
// gets no answer, as one to a host that is down.
class FullListener {
 public:
  FullListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(fd_, 0) != 0) return;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
    // The queue of a backlog of 0 takes one; the rest fill what is left.
    for (int k = 0; k < 4; ++k) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), size);
      fillers_.push_back(c);
    }
  }
  ~FullListener() {
    for (int c : fillers_) ::close(c);
    ::close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> fillers_;
};

// Each way an open fails gives CV_E_PORT_OPEN within 5 s, the diagnostic
// naming the host, the port and the system's reason.
TEST_F(NetworkLinkTest, OpenFailuresNameHostPortAndReasonWithinFiveSeconds) {
  const std::string long_label(64, 'n');
  FullListener full;
  ASSERT_NE(full.port(), 0);
  const uint16_t closed = ClosedPort();
  struct Failure {
    std::string url;
    std::string where;
    std::string reason;
  };
  const Failure failures[] = {
      {"rfc2217://127.0.0.1:" + std::to_string(closed), "127.0.0.1 port " + std::to_string(closed),
       "Connection refused"},
      {"tcp://127.0.0.1:" + std::to_string(closed), "127.0.0.1 port " + std::to_string(closed), "Connection refused"},
      {"rfc2217://" + long_label + ":4000", long_label + " port 4000", "host not found"},
      {"tcp://127.0.0.1:" + std::to_string(full.port()), "127.0.0.1 port " + std::to_string(full.port()),
       "no connection within 3 s"},
  };
  for (const Failure& f : failures) {
    const auto start = Clock::now();
    EXPECT_EQ(Open(f.url), CV_E_PORT_OPEN) << f.url;
    EXPECT_LT(SecondsSince(start), 5.0) << f.url;
    const std::string diagnostic = Diagnostic();
    EXPECT_NE(diagnostic.find(f.url + ": " + f.where + ": "), std::string::npos) << diagnostic;
    EXPECT_NE(diagnostic.find(f.reason), std::string::npos) << diagnostic;
  }
}

// A text SCHEME://... is a network address or nothing: CV_Set_PortDevice
// refuses it at once and says why, and the entry stays as it was.
TEST_F(NetworkLinkTest, MalformedAddressesAreRefusedWhenSet) {
  for (const char* text : {"rfc2217://gate3", "telnet://gate3:23", "tcp://::1:4000", "tcp://gate3:99999"}) {
    EXPECT_EQ(CV_Set_PortDevice(kPort, text), CV_E_DEVICE_NAME) << text;
    const std::string diagnostic = Diagnostic();
    EXPECT_EQ(diagnostic.rfind(std::string(text) + ": ", 0), 0u) << diagnostic;
  }
}

// A device folder entry that is a file holding an address opens it; the
// folder's listing shows where it leads.
TEST_F(NetworkLinkTest, AFolderEntryHoldingAnAddressOpensIt) {
  NetworkReader server;
  ASSERT_TRUE(server.ok());
  util::TempDir folder("corvane-network");
  ASSERT_TRUE(folder.ok());
  std::ofstream(folder.path() / "SER3") << "  " << server.url() << "\n";
  std::ofstream(folder.path() / "SER4") << "rfc2217://gate3\n";
  const char* saved = std::getenv("CORVANE_DEVICES");
  const std::string saved_value = saved != nullptr ? saved : "";
  ::setenv("CORVANE_DEVICES", folder.path().c_str(), 1);
  const std::string ser3 = (folder.path() / "SER3").string();
  char text[512];
  EXPECT_EQ(CV_Get_DeviceLink(ser3.c_str(), text, sizeof text), static_cast<int32_t>(server.url().size()));
  EXPECT_EQ(text, server.url());
  EXPECT_EQ(CV_Get_DeviceProblem(ser3.c_str(), text, sizeof text), 0) << text;
  EXPECT_GT(CV_Get_DeviceProblem("SER4", text, sizeof text), 0);
  EXPECT_NE(std::string(text).find("no port number"), std::string::npos) << text;

  EXPECT_EQ(CV_Init_Library(103, 0), 0) << Diagnostic();
  EXPECT_EQ(Diagnostic().rfind("SER3: " + ser3 + " → " + server.url() + ": 127.0.0.1 port ", 0), 0u) << Diagnostic();
  EXPECT_EQ(Echo({0xFF, 0x00}), 2);
  CV_Exit_Library();
  EXPECT_EQ(CV_Init_Library(104, 0), CV_E_PORT_OPEN);
  EXPECT_NE(Diagnostic().find("SER4: "), std::string::npos) << Diagnostic();
  EXPECT_NE(Diagnostic().find("no port number"), std::string::npos) << Diagnostic();
  if (saved != nullptr) {
    ::setenv("CORVANE_DEVICES", saved_value.c_str(), 1);
  } else {
    ::unsetenv("CORVANE_DEVICES");
  }
}

TEST_F(NetworkLinkTest, NoRoundTripWithoutASession) { EXPECT_EQ(CV_Get_LinkRoundTrip(), CV_E_NOT_OPEN); }

}  // namespace
}  // namespace corvane::test
