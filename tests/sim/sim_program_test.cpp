// The corvane-sim program itself: options, exit codes, the device directory,
// the control channel, the trace, and a line that never hangs up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

Child Spawn(const std::vector<std::string>& args) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) std::abort();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::vector<std::string> all = {CORVANE_SIM_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child c;
  if (posix_spawn(&c.pid, CORVANE_SIM_PROGRAM, &fa, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  c.in = in[1];
  c.out = out[0];
  c.err = err[0];
  return c;
}

// Reads until the text holds `want` or the stream ends or 10 s pass.
std::string ReadUntil(int fd, const std::string& want) {
  std::string text;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (text.find(want) == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

int Wait(Child& c) {
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  for (int fd : {c.in, c.out, c.err})
    if (fd >= 0) ::close(fd);
  c.in = c.out = c.err = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The serial-number question, clear, straight on the tty.
Bytes AskSerial(const std::string& device) {
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  const uint8_t request[] = {0x02, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x03};
  Bytes answer;
  if (::write(fd, request, sizeof request) == static_cast<ssize_t>(sizeof request)) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (answer.size() < 14 && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      uint8_t buf[64];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      answer.insert(answer.end(), buf, buf + n);
    }
  }
  ::close(fd);
  return answer;
}

const Bytes kSerialAnswer = {0x02, 0x00, 0x00, 0x90, 0x00, 0x00, 0x04, 0x12, 0x34, 0x56, 0x78, 0x00, 0x9C, 0x03};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/corvane-sim-prog.XXXXXX";
    dir_ = ::mkdtemp(templ);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  std::string dir_;
};

TEST_F(ProgramTest, BadScenarioIsRefusedWithStatus2) {
  std::string path = Write("bad.json", R"({"cards": [{"technology": "iso14443a", "uid": "01 02"}]})");
  Child c = Spawn({"--scenario", path, "--devices", dir_ + "/dev"});
  std::string err = ReadUntil(c.err, "\n");
  EXPECT_EQ(Wait(c), 2);
  EXPECT_EQ(err, "corvane-sim: " + path + ": cards[0].uid: a type A UID has 4, 7 or 10 bytes\n");
  EXPECT_FALSE(fs::exists(dir_ + "/dev/SER1"));
}

TEST_F(ProgramTest, BadCommandLinesAreRefusedWithStatus2) {
  const std::vector<std::vector<std::string>> cases = {
      {"--usb", "0"}, {"--usb", "10"}, {"--line-rate", "fast"}, {"--device", "a/b"},
      {"--bogus"},    {"extra"},       {"--device", "SER1", "--device", "SER1:"}, {"--usb"},
  };
  for (const auto& args : cases) {
    Child c = Spawn(args);
    std::string err = ReadUntil(c.err, "--help");
    EXPECT_EQ(Wait(c), 2) << args[0];
    EXPECT_NE(err.find("corvane-sim: "), std::string::npos) << args[0];
  }
  Child help = Spawn({"--help"});
  EXPECT_NE(ReadUntil(help.out, "--line-rate").find("--scenario FILE"), std::string::npos);
  EXPECT_EQ(Wait(help), 0);
}

TEST_F(ProgramTest, FreshDirectoryIsPrintedServedAndRemovedOnSignal) {
  // SIGHUP too: the terminal it ran in was closed.
  for (int signal : {SIGTERM, SIGHUP}) {
    Child c = Spawn({});
    std::string out = ReadUntil(c.out, "\n");
    ASSERT_EQ(out.rfind("export CORVANE_DEVICES=", 0), 0u) << out;
    const std::string dir = out.substr(23, out.size() - 24);
    const std::string link = dir + "/SER1";
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link).string().rfind("/dev/pts/", 0), 0u);
    EXPECT_EQ(AskSerial(link), kSerialAnswer);
    ::kill(c.pid, signal);
    EXPECT_EQ(Wait(c), 0) << signal;
    EXPECT_FALSE(fs::exists(dir)) << signal;
  }
}

TEST_F(ProgramTest, LineStaysUpWhenTheHostClosesAndReopens) {
  const std::string trace = dir_ + "/trace.txt";
  Child c = Spawn({"--devices", dir_ + "/dev", "--device", "COM9:", "--trace", trace});
  ReadUntil(c.err, "serving");
  const std::string link = dir_ + "/dev/COM9";
  for (int k = 0; k < 3; ++k) EXPECT_EQ(AskSerial(link), kSerialAnswer) << k;
  ::kill(c.pid, SIGINT);
  EXPECT_EQ(Wait(c), 0);
  EXPECT_FALSE(fs::exists(link));
  std::ifstream in(trace);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_NE(lines[0].find(" COM9 host> CV_Get_SysInfo ctl=00 param=0004 len=0 clear | 02 00 01 00 04 00 00 00 05 03"),
            std::string::npos);
  EXPECT_NE(lines[1].find(" COM9 <rdr CV_Get_SysInfo status=9000 len=4 | 02 00 00 90 00 00 04 12 34 56 78 00 9c 03"),
            std::string::npos);
}

TEST_F(ProgramTest, ExclusiveClaimEndsWithTheLastHostClose) {
  // A host that exits holding TIOCEXCL must not lock out the next one, as
  // the last close of a real serial device would end the claim.
  Child c = Spawn({"--devices", dir_ + "/dev", "--control", "-"});
  ReadUntil(c.err, "serving");
  const std::string link = dir_ + "/dev/SER1";
  int first = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(first, 0);
  ASSERT_EQ(::ioctl(first, TIOCEXCL), 0);
  int state = 0;
  ASSERT_EQ(::ioctl(first, TIOCGEXCL, &state), 0);
  ASSERT_EQ(state, 1);
  ::close(first);
  // A round trip on the control channel: the close has been seen by then.
  ASSERT_EQ(::write(c.in, "list\n", 5), 5);
  ReadUntil(c.out, "cards\n");
  // Opening fails here for a user who is not root unless the claim has gone.
  int next = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(next, 0) << std::strerror(errno);
  ASSERT_EQ(::ioctl(next, TIOCGEXCL, &state), 0);
  EXPECT_EQ(state, 0);
  ::close(next);
  ::close(c.in);
  c.in = -1;
  EXPECT_EQ(Wait(c), 0);
}

TEST_F(ProgramTest, ControlSocketServesSeveralClientsAndQuits) {
  const std::string sock = dir_ + "/ctl.sock";
  Child c = Spawn({"--devices", dir_ + "/dev", "--usb", "2", "--control", sock});
  std::string err = ReadUntil(c.err, "USB1");
  ASSERT_NE(err.find("USB0"), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(dir_ + "/dev/USB0"));
  EXPECT_TRUE(fs::is_symlink(dir_ + "/dev/USB1"));
  auto connect = [&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  };
  int a = connect(), b = connect();
  ASSERT_EQ(::write(a, "list\n", 5), 5);
  EXPECT_EQ(ReadUntil(a, "ok"), "transport iso14443b present\ntag iso15693 present\nok 2 cards\n");
  ASSERT_EQ(::write(b, "remove tag\nlist\n", 16), 16);
  EXPECT_EQ(ReadUntil(b, "cards\n"), "ok removed tag\ntransport iso14443b present\ntag iso15693 absent\nok 2 cards\n");
  ::close(b);
  EXPECT_EQ(AskSerial(dir_ + "/dev/USB1"), kSerialAnswer);
  ASSERT_EQ(::write(a, "quit\n", 5), 5);
  EXPECT_EQ(ReadUntil(a, "\n"), "ok bye\n");
  ::close(a);
  EXPECT_EQ(Wait(c), 0);
  EXPECT_FALSE(fs::exists(sock));
  EXPECT_FALSE(fs::exists(dir_ + "/dev/USB0"));
}

TEST_F(ProgramTest, StandardInputControlEndsTheRunAtItsEnd) {
  std::string path = Write("one.json", R"({"cards": [{"name": "pass", "technology": "st_sri", "present": false}]})");
  Child c = Spawn({"--devices", dir_ + "/dev", "--scenario", path, "--control", "-", "--line-rate", "115200"});
  ReadUntil(c.err, "serving");
  ASSERT_EQ(::write(c.in, "place pass\n", 11), 11);
  EXPECT_EQ(ReadUntil(c.out, "\n"), "ok placed pass\n");
  // Paced answers still arrive whole.
  EXPECT_EQ(AskSerial(dir_ + "/dev/SER1"), kSerialAnswer);
  ::close(c.in);
  c.in = -1;
  EXPECT_EQ(Wait(c), 0);
  EXPECT_FALSE(fs::exists(dir_ + "/dev/SER1"));
}

}  // namespace
