// The corvane-sim program itself: options, exit codes, the device directory,
// the control channel, the trace, and a line that never hangs up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

#include "testing/program_run.h"
#include "util/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The simulator program with its standard streams on pipes.
using Child = corvane::test::ChildProgram;
using corvane::test::ReadUntil;

Child Spawn(const std::vector<std::string>& args) { return Child(CORVANE_SIM_PROGRAM, args); }

int Wait(Child& c) { return c.Wait(); }

// Waits for the child to end by itself, killing it after timeout_ms: a test
// must end even when the program no longer reacts.
int WaitOrKill(Child& c, int timeout_ms) {
  bool ended = false;
  for (int waited = 0; !ended && waited < timeout_ms; waited += 20) {
    // Looks without reaping: the wait below takes its status.
    siginfo_t info{};
    ended = ::waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == c.pid;
    if (!ended) ::usleep(20000);
  }
  if (!ended) ::kill(c.pid, SIGKILL);
  return c.Wait();
}

// Stops the child as a user would.
int Stop(Child& c) {
  ::kill(c.pid, SIGTERM);
  return WaitOrKill(c, 5000);
}

int ConnectUnix(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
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
    std::error_code error;
    dir_ = corvane::util::MakeTempDir("corvane-sim-prog", error).string();
    ASSERT_FALSE(dir_.empty()) << error.message();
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

// A dump that makes no card stops the start as a bad scenario does, naming
// the option and the file, with or without a scenario beside it.
TEST_F(ProgramTest, BadDumpCardIsRefusedWithStatus2) {
  const std::string dump = Write("short.eml", std::string(32, '0') + "\n");
  const std::string scenario = Write("good.json", R"({"cards": []})");
  for (const std::vector<std::string>& more : {std::vector<std::string>{}, {"--scenario", scenario}}) {
    std::vector<std::string> args = {"--card-from-dump", dump, "--devices", dir_ + "/dev"};
    args.insert(args.end(), more.begin(), more.end());
    Child c = Spawn(args);
    std::string err = ReadUntil(c.err, "\n");
    EXPECT_EQ(Wait(c), 2);
    EXPECT_EQ(err, "corvane-sim: --card-from-dump " + dump +
                       ": 1 line: blocks 1 to 63 missing; an emulator dump has "
                       "64 lines (1K card) or 256 lines (4K card) of 32 hex digits\n");
    EXPECT_FALSE(fs::exists(dir_ + "/dev/SER1"));
  }
}

// What the parsed document cannot show, a key given twice and bytes after a
// NUL, is a bad scenario file all the same.
TEST_F(ProgramTest, DuplicateKeysAndANulByteAreABadScenario) {
  struct Case {
    std::string text;
    std::string problem;
  };
  const Case cases[] = {{R"({"cards": [], "cards": [{"technology": "st_sri"}]})", "cards: given twice"},
                        {std::string("{}\0{\"cards\": []}", 16), "byte 2: a NUL byte, which no scenario holds"}};
  for (const Case& c : cases) {
    const std::string path = dir_ + "/odd.json";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    Child child = Spawn({"--scenario", path, "--devices", dir_ + "/dev"});
    const std::string err = ReadUntil(child.err, "\n");
    EXPECT_EQ(Wait(child), 2) << c.problem;
    EXPECT_EQ(err, "corvane-sim: " + path + ": " + c.problem + "\n");
  }
}

TEST_F(ProgramTest, NumberTooLargeForADoubleIsABadScenarioNotACrash) {
  // The JSON library refuses 1e400 with an error of its own kind; it still
  // ends as a bad scenario, naming the file and the field.
  std::string path = Write("huge.json", R"({"cards": [{"technology": "st_sri", "enter_ms": 1e400}]})");
  Child c = Spawn({"--scenario", path, "--devices", dir_ + "/dev"});
  std::string err = ReadUntil(c.err, "\n");
  EXPECT_EQ(Wait(c), 2);
  EXPECT_EQ(err, "corvane-sim: " + path + ": cards[0].enter_ms: number overflow parsing '1e400'\n");
}

struct BadCommandLine {
  std::vector<std::string> args;
  const char* message;  // the start of what standard error says after "corvane-sim: "
};
void PrintTo(const BadCommandLine& c, std::ostream* os) {
  for (const auto& a : c.args) *os << a << ' ';
}

class BadCommandLineTest : public ProgramTest, public ::testing::WithParamInterface<BadCommandLine> {};

TEST_P(BadCommandLineTest, IsAUsageErrorNamingTheOption) {
  Child c = Spawn(GetParam().args);
  std::string err = ReadUntil(c.err, "--help)\n");
  EXPECT_EQ(Wait(c), 64);
  EXPECT_EQ(err.rfind(std::string("corvane-sim: ") + GetParam().message, 0), 0u) << err;
  EXPECT_NE(err.find("(see corvane-sim --help)"), std::string::npos) << err;
}

const BadCommandLine kBadCommandLines[] = {
    {{"--usb", "0"}, "--usb: expected a number from 1 to 9, got \"0\""},
    {{"--usb", "10"}, "--usb: expected a number from 1 to 9, got \"10\""},
    {{"--usb", "abc"}, "--usb: expected a number from 1 to 9, got \"abc\""},
    {{"--usb", "-1"}, "--usb: expected a number from 1 to 9"},
    {{"--usb"}, "--usb: "},
    {{"--line-rate", "fast"}, "--line-rate: expected a number from 300 to 4000000, got \"fast\""},
    {{"--line-rate", "nan"}, "--line-rate: expected a number from 300 to 4000000, got \"nan\""},
    {{"--line-rate", "inf"}, "--line-rate: expected a number from 300 to 4000000, got \"inf\""},
    {{"--line-rate", "1e5"}, "--line-rate: expected a number from 300 to 4000000, got \"1e5\""},
    {{"--line-rate", "0x1C200"}, "--line-rate: expected a number from 300 to 4000000, got \"0x1C200\""},
    {{"--line-rate", "115200 "}, "--line-rate: expected a number from 300 to 4000000"},
    {{"--line-rate", "99999999999"}, "--line-rate: expected a number from 300 to 4000000"},
    {{"--device", "a/b"}, "--device: not a device name: \"a/b\""},
    {{"--device", "SER1", "--device", "SER1:"}, "--device: SER1 given twice"},
    {{"--usb", "2", "--device", "USB1"}, "--usb: USB1 is also given with --device"},
    {{"--bogus"}, "The following argument was not expected: --bogus"},
    {{"extra"}, "The following argument was not expected: extra"},
};
INSTANTIATE_TEST_SUITE_P(Cases, BadCommandLineTest, ::testing::ValuesIn(kBadCommandLines));

TEST_F(ProgramTest, HelpAndVersionGoToStandardOutput) {
  Child help = Spawn({"--help"});
  const std::string text = ReadUntil(help.out, "command line that cannot be used.");
  EXPECT_EQ(Wait(help), 0);
  for (const char* option : {"--devices DIR", "--device NAME", "--usb N", "--scenario FILE", "--control PATH",
                             "--trace FILE", "--line-rate BAUD", "--print-scenario", "--version"})
    EXPECT_NE(text.find(option), std::string::npos) << option;
  EXPECT_NE(text.find("64 for a"), std::string::npos);
  Child version = Spawn({"--version"});
  EXPECT_EQ(ReadUntil(version.out, "\n"), "corvane-sim " CORVANE_VERSION "\n");
  EXPECT_EQ(Wait(version), 0);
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

// A trace that cannot be written (a full disk; /dev/full behind its name)
// stops at its first failed write, which is told once on standard error;
// the line goes on serving, and the stop reports the failure with status 1.
class UnwrittenTraceTest : public ProgramTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnwrittenTraceTest, IsToldOnceAndTheRunEndsWithStatus1) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full to write to";
  const std::string trace = dir_ + "/" + GetParam();
  ASSERT_EQ(::symlink("/dev/full", trace.c_str()), 0) << std::strerror(errno);
  Child c = Spawn({"--devices", dir_ + "/dev", "--trace", trace});
  std::string told = ReadUntil(c.err, "serving");
  for (int k = 0; k < 3; ++k) EXPECT_EQ(AskSerial(dir_ + "/dev/SER1"), kSerialAnswer) << k;
  ::kill(c.pid, SIGTERM);
  told += ReadUntil(c.err, "is incomplete\n", 5000);
  EXPECT_EQ(Wait(c), 1);
  const std::string line = "corvane-sim: --trace: " + trace + ": No space left on device; no more frames are traced\n";
  size_t count = 0;
  for (size_t at = told.find(line); at != std::string::npos; at = told.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << told;
  EXPECT_NE(told.find("corvane-sim: the trace " + trace + " is incomplete"), std::string::npos) << told;
}

INSTANTIATE_TEST_SUITE_P(Formats, UnwrittenTraceTest, ::testing::Values("full.txt", "full.pcapng"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).find("pcapng") != std::string::npos ? "Capture" : "Text";
                         });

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

TEST_F(ProgramTest, ControlClientThatNeverReadsIsDroppedAndTheLineGoesOn) {
  const std::string sock = dir_ + "/ctl.sock";
  Child c = Spawn({"--devices", dir_ + "/dev", "--control", sock});
  ReadUntil(c.err, "serving");
  // Asks for far more replies than any buffer holds, and reads none.
  const int lazy = ConnectUnix(sock);
  ASSERT_GE(lazy, 0);
  ::fcntl(lazy, F_SETFL, O_NONBLOCK);
  std::string requests;
  for (int k = 0; k < 4000; ++k) requests += "help\n";
  for (size_t sent = 0; sent < requests.size();) {
    const ssize_t w = ::write(lazy, requests.data() + sent, requests.size() - sent);
    if (w <= 0) break;  // the simulator stopped reading it: enough
    sent += static_cast<size_t>(w);
  }
  // The reader line still answers.
  EXPECT_EQ(AskSerial(dir_ + "/dev/SER1"), kSerialAnswer);
  // The lazy client is let go once its unread answers pile up. Reading
  // before that would drain them and keep it served, so the drop comes first.
  EXPECT_NE(ReadUntil(c.err, "unread").find("control client dropped"), std::string::npos);
  // What it was sent ends, then its end of file.
  ::fcntl(lazy, F_SETFL, 0);
  bool ended = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended && std::chrono::steady_clock::now() < until) {
    pollfd p{lazy, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[65536];
    ended = ::read(lazy, buf, sizeof buf) <= 0;
  }
  EXPECT_TRUE(ended);
  ::close(lazy);
  // Others are served as before.
  const int next = ConnectUnix(sock);
  ASSERT_GE(next, 0);
  ASSERT_EQ(::write(next, "list\n", 5), 5);
  EXPECT_EQ(ReadUntil(next, "cards\n"), "transport iso14443b present\ntag iso15693 present\nok 2 cards\n");
  ::close(next);
  EXPECT_EQ(Stop(c), 0);
}

// Standard input as the control channel: its replies on standard output
// that nobody reads are dropped, never the channel, whose end still ends
// the run.
TEST_F(ProgramTest, StandardOutputNobodyReadsDropsOnlyItsReplies) {
  Child c = Spawn({"--devices", dir_ + "/dev", "--control", "-"});
  ReadUntil(c.err, "serving");
  std::string requests;
  for (int k = 0; k < 4000; ++k) requests += "help\n";
  ::fcntl(c.in, F_SETFL, O_NONBLOCK);
  for (size_t sent = 0; sent < requests.size();) {
    const ssize_t w = ::write(c.in, requests.data() + sent, requests.size() - sent);
    if (w > 0) {
      sent += static_cast<size_t>(w);
    } else {
      pollfd p{c.in, POLLOUT, 0};
      ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the simulator stopped reading its standard input";
    }
  }
  ::fcntl(c.in, F_SETFL, 0);
  EXPECT_NE(ReadUntil(c.err, "dropped").find("bytes of replies on standard output were not read; dropped"),
            std::string::npos);
  EXPECT_EQ(AskSerial(dir_ + "/dev/SER1"), kSerialAnswer);
  // Read at last, standard output carries the next reply.
  ASSERT_EQ(::write(c.in, "list\n", 5), 5);
  EXPECT_NE(ReadUntil(c.out, "ok 2 cards\n", 20000).find("ok 2 cards\n"), std::string::npos);
  c.CloseInput();
  EXPECT_EQ(WaitOrKill(c, 5000), 0);
}

// The resident memory of a running process, in KiB (VmRSS), or -1.
long ResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST_F(ProgramTest, ControlLineWithoutEndCannotGrowTheSimulator) {
  const std::string sock = dir_ + "/ctl.sock";
  Child c = Spawn({"--devices", dir_ + "/dev", "--control", sock});
  ReadUntil(c.err, "serving");
  const int client = ConnectUnix(sock);
  ASSERT_GE(client, 0);
  ASSERT_EQ(::write(client, "list\n", 5), 5);
  ASSERT_NE(ReadUntil(client, "cards\n").find("ok 2 cards"), std::string::npos);
  const long before = ResidentKib(c.pid);
  ASSERT_GT(before, 0);
  // 64 MiB without a line end: kept whole, it would take at least as much.
  const std::string chunk(1 << 20, 'x');
  for (int k = 0; k < 64; ++k) {
    for (size_t sent = 0; sent < chunk.size();) {
      const ssize_t w = ::write(client, chunk.data() + sent, chunk.size() - sent);
      ASSERT_GT(w, 0) << std::strerror(errno);
      sent += static_cast<size_t>(w);
    }
  }
  // The line that follows is served: the simulator read all of it.
  ASSERT_EQ(::write(client, "\nlist\n", 6), 6);
  EXPECT_NE(ReadUntil(client, "cards\n").find("ok 2 cards"), std::string::npos);
  const long after = ResidentKib(c.pid);
  EXPECT_LT(after - before, 16 * 1024) << "resident " << before << " KiB before, " << after << " KiB after";
  ::close(client);
  EXPECT_EQ(Stop(c), 0);
}

TEST_F(ProgramTest, SecondSimulatorOnAServedFolderLeavesTheLiveLinkAlone) {
  const std::string devices = dir_ + "/dev";
  const std::string sock = dir_ + "/ctl.sock";
  Child first = Spawn({"--devices", devices, "--device", "SER1", "--control", sock});
  ReadUntil(first.err, "serving");
  const std::string link = devices + "/SER1";
  const fs::path target = fs::read_symlink(link);

  struct Case {
    std::vector<std::string> args;
    std::string message;  // all that standard error says
  };
  // The same folder spelt another way meets the same claim.
  const Case cases[] = {
      {{"--devices", devices, "--device", "SER1"},
       "corvane-sim: " + link + ": served by another simulator (PID " + std::to_string(first.pid) +
           "); not taking over its link\n"},
      {{"--devices", dir_ + "/./dev/", "--device", "SER2", "--device", "SER1"},
       "corvane-sim: " + dir_ + "/./dev//SER1: served by another simulator (PID " + std::to_string(first.pid) +
           "); not taking over its link\n"},
      {{"--devices", dir_ + "/other", "--control", sock},
       "corvane-sim: --control: " + sock + ": in use by another program (another simulator?); not taking it over\n"},
  };
  for (const Case& c : cases) {
    Child second = Spawn(c.args);
    const std::string err = ReadUntil(second.err, "taking");
    EXPECT_EQ(WaitOrKill(second, 5000), 1) << c.args[1];
    EXPECT_EQ(err, c.message);
    EXPECT_FALSE(fs::exists(devices + "/SER2"));
  }
  EXPECT_EQ(fs::read_symlink(link), target);
  EXPECT_EQ(AskSerial(link), kSerialAnswer);

  // Another device in the same folder is no takeover.
  Child neighbour = Spawn({"--devices", devices, "--device", "SER2"});
  ReadUntil(neighbour.err, "serving");
  EXPECT_EQ(AskSerial(devices + "/SER2"), kSerialAnswer);
  EXPECT_EQ(Stop(neighbour), 0);
  EXPECT_EQ(AskSerial(link), kSerialAnswer);
  EXPECT_EQ(Stop(first), 0);
}

TEST_F(ProgramTest, LinkLeftByAKilledSimulatorIsTakenOver) {
  const std::string devices = dir_ + "/dev";
  const std::string sock = dir_ + "/ctl.sock";
  Child killed = Spawn({"--devices", devices, "--control", sock});
  ReadUntil(killed.err, "serving");
  ::kill(killed.pid, SIGKILL);
  EXPECT_EQ(Wait(killed), 128 + SIGKILL);
  ASSERT_TRUE(fs::is_symlink(devices + "/SER1"));  // left behind, pointing nowhere
  ASSERT_TRUE(fs::exists(sock));

  Child next = Spawn({"--devices", devices, "--control", sock});
  EXPECT_NE(ReadUntil(next.err, "serving").find("serving " + devices + "/SER1"), std::string::npos);
  EXPECT_EQ(AskSerial(devices + "/SER1"), kSerialAnswer);
  const int control = ConnectUnix(sock);
  ASSERT_GE(control, 0);
  ASSERT_EQ(::write(control, "quit\n", 5), 5);
  EXPECT_EQ(ReadUntil(control, "\n"), "ok bye\n");
  ::close(control);
  EXPECT_EQ(Wait(next), 0);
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
