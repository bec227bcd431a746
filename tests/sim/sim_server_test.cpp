// The simulator's transport in this process: the poll loop with its
// pseudo-terminals and control clients, under conditions a program test
// cannot set up (no descriptors left).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "sim/line/server.h"
#include "sim/scenario/scenario.h"
#include "testing/host_side.h"
#include "util/temp_dir.h"

namespace corvane::sim {
namespace {

// A server on its own thread with a control socket, stopped by a pipe.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { Serve(0); }
  void Serve(uint32_t line_rate) {
    TearDown();
    std::error_code error;
    dir_ = util::MakeTempDir("corvane-sim-server", error).string();
    ASSERT_FALSE(dir_.empty()) << error.message();
    ServerOptions options;
    options.devices_dir = dir_;
    options.devices = {"SER1"};
    options.line_rate = line_rate;
    // In loopback, a transceive comes back as it went: a request and an
    // answer of any length.
    Scenario scenario = DefaultScenario();
    scenario.reader.loopback = true;
    server_ = std::make_unique<Server>(scenario, options);
    server_->Start();
    socket_path_ = dir_ + "/ctl.sock";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener_, 0);
    ASSERT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&Address()), sizeof(sockaddr_un)), 0);
    ASSERT_EQ(::listen(listener_, 8), 0);
    server_->AddControlListener(listener_);
    ASSERT_EQ(::pipe2(stop_, O_CLOEXEC), 0);
  }
  void TearDown() override {
    StopServer();
    server_.reset();
    for (int* fd : {&listener_, &stop_[0], &stop_[1]}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }

  void RunServer() {
    thread_ = std::thread([this] { server_->Run(stop_[0]); });
  }
  void StopServer() {
    if (!thread_.joinable()) return;
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
  }

  const sockaddr_un& Address() {
    address_.sun_family = AF_UNIX;
    std::snprintf(address_.sun_path, sizeof address_.sun_path, "%s", socket_path_.c_str());
    return address_;
  }

  // Reads until the reply's last line ("ok ..." or "error ...") or 5 s pass.
  static std::string Reply(int fd) {
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
      const size_t last = text.rfind('\n', text.size() - 2);
      const std::string tail = text.substr(last == std::string::npos ? 0 : last + 1);
      if (text.back() == '\n' && (tail.rfind("ok", 0) == 0 || tail.rfind("error", 0) == 0)) break;
    }
    return text;
  }

  std::string dir_, socket_path_;
  std::unique_ptr<Server> server_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  sockaddr_un address_{};
};

TEST_F(ServerTest, NoDescriptorLeftPausesAcceptingInsteadOfSpinning) {
  const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  RunServer();

  // Every descriptor number below the lowest free one is taken: with the
  // limit there, the next accept fails for want of a descriptor.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest_free = ::dup(listener_);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);

  // The connection waits in the listener's queue, which stays readable.
  const int connected = ::connect(client, reinterpret_cast<const sockaddr*>(&Address()), sizeof(sockaddr_un));
  const uint64_t turns_before = server_->LoopTurns();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const uint64_t turns = server_->LoopTurns() - turns_before;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(connected, 0);
  // A loop that polls the listener again at once turns tens of thousands of
  // times in 300 ms; one that waits a little between tries only a few times.
  EXPECT_LT(turns, 30u);

  // Once a descriptor is free again, the waiting client gets in and is served.
  ASSERT_EQ(::write(client, "list\n", 5), 5);
  EXPECT_EQ(Reply(client), "transport iso14443b present\ntag iso15693 present\nok 2 cards\n");
  ::close(client);
}

TEST_F(ServerTest, PacedLineHandlesARequestOnlyOnceItsLastByteHasArrived) {
  // 9600 baud: a byte takes 1.04 ms, so the times are well above the
  // scheduler's noise; only lower bounds are checked, which no slow machine
  // can break.
  Serve(9600);
  RunServer();
  const double byte_us = 10.0e6 / 9600;
  const int line = ::open((dir_ + "/SER1").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(line, 0);
  termios t{};
  ::tcgetattr(line, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(line, TCSANOW, &t);
  const uint8_t serial[4] = {0x12, 0x34, 0x56, 0x78};
  test::HostSide host(serial);
  Bytes data(100);
  for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(k * 7);
  // A type A transceive: the reader sends the data back, 110 bytes each way.
  const Bytes request = host.Request(0x40, 0, 18, 0, data);
  ASSERT_EQ(request.size(), 110u);

  const auto written = std::chrono::steady_clock::now();
  ASSERT_EQ(::write(line, request.data(), request.size()), 110);
  Bytes answer;
  std::chrono::steady_clock::time_point first{}, last{};
  const auto until = written + std::chrono::seconds(5);
  while (answer.size() < 110 && std::chrono::steady_clock::now() < until) {
    pollfd p{line, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    uint8_t buf[256];
    const ssize_t n = ::read(line, buf, sizeof buf);
    if (n <= 0) break;
    if (answer.empty()) first = std::chrono::steady_clock::now();
    answer.insert(answer.end(), buf, buf + n);
    last = std::chrono::steady_clock::now();
  }
  ::close(line);
  ASSERT_EQ(answer.size(), 110u);
  const auto decoded = host.Answer(answer);
  ASSERT_TRUE(decoded && decoded->sound);
  EXPECT_EQ(decoded->data, data);
  auto since_write_us = [&](std::chrono::steady_clock::time_point at) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(at - written).count());
  };
  // The request's 110 bytes are in before the answer's first byte is out;
  // the answer's 110 bytes follow at the same rate. 1 ms for rounding.
  EXPECT_GE(since_write_us(first), 111 * byte_us - 1000);
  EXPECT_GE(since_write_us(last), 220 * byte_us - 1000);
}

// A control line cut for its length is dropped up to its end, however the
// bytes arrive: what follows the cut on the same line is no command. Here
// the server has taken the cut line's first 65537 bytes (the client's queue
// is empty) before the rest of it comes.
TEST_F(ServerTest, TheRestOfACutControlLineIsNoCommand) {
  RunServer();
  const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&Address()), sizeof(sockaddr_un)), 0);
  const std::string overlong(65537, 'x');
  for (size_t sent = 0; sent < overlong.size();) {
    const ssize_t w = ::write(client, overlong.data() + sent, overlong.size() - sent);
    ASSERT_GT(w, 0) << std::strerror(errno);
    sent += static_cast<size_t>(w);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int queued = 1; queued > 0 && std::chrono::steady_clock::now() < until;) {
    ASSERT_EQ(::ioctl(client, SIOCOUTQ, &queued), 0) << std::strerror(errno);
    if (queued > 0) std::this_thread::yield();
  }
  const std::string rest = "remove transport\n";
  ASSERT_EQ(::write(client, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  const std::string cut = Reply(client);
  EXPECT_EQ(cut.find("removed"), std::string::npos) << cut;
  EXPECT_EQ(cut, "error: a control line longer than 65536 bytes; dropped up to its end\n");
  ASSERT_EQ(::write(client, "list\n", 5), 5);
  EXPECT_NE(Reply(client).find("transport iso14443b present"), std::string::npos);
  ::close(client);
}

}  // namespace
}  // namespace corvane::sim
