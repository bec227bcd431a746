// A reader on the network as users reach one: corvane-sim's pseudo-terminal
// served by ser2net (Debian's, the test's own child on a free port of
// 127.0.0.1), with the telnet(rfc2217) accepter and the raw one, and
// corvane and the library connecting to it. Each test has its own simulator
// device: ser2net keeps a tty from a second port for a moment after a
// client leaves.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "testing/firmware_text.h"
#include "testing/ser2net_process.h"
#include "testing/sim_process.h"
#include "tests/cli/corvane_run.h"
#include "util/temp_dir.h"
#include "wce_corvane.h"

namespace corvane::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string Diagnostic() {
  char text[1024] = {};
  CV_Get_PortDiagnostic(text, sizeof text);
  return text;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits at most timeout for done() to hold.
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto until = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Accepter {
  const char* name;
  bool telnet;
};
void PrintTo(const Accepter& a, std::ostream* os) { *os << a.name; }

const Accepter kAccepters[] = {{"Rfc2217", true}, {"RawTcp", false}};

class Ser2netLink : public ::testing::Test {
 protected:
  ~Ser2netLink() override {
    CV_Exit_Library();
    CV_Set_PortDevice(1, nullptr);
  }

  // The simulator with the scenario (built-in when empty), then ser2net
  // serving its pseudo-terminal.
  void Serve(bool telnet, const std::string& scenario = "", bool trace = false) {
    if (Ser2netProcess::Program().empty()) GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh)";
    SimOptions options;
    options.scenario_json = scenario;
    options.trace = trace;
    sim = std::make_unique<SimProcess>(options);
    ASSERT_TRUE(sim->ok()) << sim->log();
    tty = std::filesystem::read_symlink(sim->devices() / "SER1").string();
    Ser2netOptions served;
    served.device = tty;
    served.telnet = telnet;
    ser2net = std::make_unique<Ser2netProcess>(served);
    ASSERT_TRUE(ser2net->ok()) << ser2net->failure();
  }

  ProgramRun Corvane(const std::string& args, ProgramOptions options = {}) {
    return RunCorvane(args, folder.path() / "no-devices", std::move(options));
  }

  util::TempDir folder{"corvane-ser2net-e2e"};
  std::unique_ptr<SimProcess> sim;
  std::string tty;
  std::unique_ptr<Ser2netProcess> ser2net;
};

class EveryAccepter : public Ser2netLink, public ::testing::WithParamInterface<Accepter> {};

TEST_P(EveryAccepter, ScanReportsTheDefaultCard) {
  Serve(GetParam().telnet);
  const ProgramRun run = Corvane("scan --raw --port " + ser2net->url());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, 42), " ISO/IEC 14443 Type B\n S/N: ISOB-1A2B3C4D\n") << run.out;
  EXPECT_EQ(run.err, "");
}

// Killed in the middle of an exchange (the reader silent on it, so that the
// request waits for its answer), ser2net takes the connection with it: the
// exchange fails with CV_E_PORT long before its deadline, later calls the
// same way; after a restart on the same port a new session works.
TEST_P(EveryAccepter, KillingTheServerMidExchangeThenARestart) {
  Serve(GetParam().telnet, R"({"faults": [{"kind": "silence", "request": 2}]})", true);
  ASSERT_EQ(CV_Set_PortDevice(1, ser2net->url().c_str()), 0);
  ASSERT_EQ(CV_Init_Library(1, 0), 0) << Diagnostic();
  uint8_t serial[128];
  uint16_t status = 0;
  const auto start = Clock::now();
  int32_t result = 0;
  // Reply time 300: a header deadline of 3.3 s.
  std::thread exchange([&] { result = CVTL_Transceive(0, 1, 4, 0, nullptr, 300, sizeof serial, serial, &status); });
  const bool asked = WaitFor([&] {
    const std::string trace = ReadFile(sim->trace_file());
    return trace.find("host>") != trace.rfind("host>");
  });
  ser2net->Kill();
  exchange.join();
  ASSERT_TRUE(asked) << ReadFile(sim->trace_file());
  EXPECT_EQ(result, CV_E_PORT) << Diagnostic();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 3.3);
  EXPECT_EQ(CV_Get_SysInfo(4, serial, &status), CV_E_PORT);
  EXPECT_NE(Diagnostic().find("127.0.0.1 port "), std::string::npos) << Diagnostic();
  CV_Exit_Library();

  ASSERT_TRUE(ser2net->Restart()) << ser2net->failure();
  ASSERT_EQ(CV_Init_Library(1, 0), 0) << Diagnostic();
  EXPECT_EQ(CV_Get_SysInfo(4, serial, &status), 4);
}

INSTANTIATE_TEST_SUITE_P(Ser2net, EveryAccepter, ::testing::ValuesIn(kAccepters),
                         [](const ::testing::TestParamInfo<Accepter>& info) { return std::string(info.param.name); });

speed_t TtySpeed(int fd) {
  termios t{};
  return ::tcgetattr(fd, &t) == 0 ? ::cfgetospeed(&t) : B0;
}

// Over RFC 2217 a baud change reaches the tty that ser2net serves; over raw
// TCP it is refused and the tty keeps its rate.
TEST_P(EveryAccepter, HostBaudReachesTheServedTtyOverRfc2217) {
  Serve(GetParam().telnet);
  const int pty = ::open(tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(pty, 0) << tty;
  ASSERT_EQ(CV_Set_PortDevice(1, ser2net->url().c_str()), 0);
  ASSERT_EQ(CV_Init_Library(1, 0), 0) << Diagnostic();
  EXPECT_TRUE(WaitFor([&] { return TtySpeed(pty) == B115200; }));
  if (GetParam().telnet) {
    EXPECT_EQ(CV_Change_HostBaud(57600), 0);
    EXPECT_TRUE(WaitFor([&] { return TtySpeed(pty) == B57600; })) << TtySpeed(pty);
    EXPECT_EQ(CV_Change_HostBaud(115200), 0);
    EXPECT_TRUE(WaitFor([&] { return TtySpeed(pty) == B115200; })) << TtySpeed(pty);
  } else {
    EXPECT_EQ(CV_Change_HostBaud(57600), CV_E_BAUD);
    EXPECT_EQ(TtySpeed(pty), B115200);
  }
  uint8_t serial[128];
  uint16_t status = 0;
  EXPECT_EQ(CV_Get_SysInfo(4, serial, &status), 4);
  ::close(pty);
}

TEST_F(Ser2netLink, FirmwareLoadCompletesOverRfc2217) {
  Serve(true, R"({"reader": {"model": "pd-82x"}})");
  std::string header = "V 03.01.09  24/12/2024 corvane test firmware";
  header.resize(120, ' ');
  const std::string firmware = (folder.path() / "fw.a04").string();
  WriteText(firmware, header + IntelHexOf(Pattern(64 * 1024)));
  const ProgramRun run = Corvane("fw load '" + firmware + "' --yes --port " + ser2net->url());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("firmware loaded: 118 blocks, 60416 bytes"), std::string::npos) << run.out << run.err;
}

// A device folder entry that is a file holding the address: corvane list
// shows where it leads, --probe reaches the reader with the round trip.
TEST_F(Ser2netLink, ListShowsAFolderEntryHoldingAnAddress) {
  Serve(true);
  const std::filesystem::path devices = folder.path() / "devices";
  std::filesystem::create_directories(devices);
  WriteText((devices / "SER3").string(), ser2net->url() + "\n");
  const ProgramRun run = RunCorvane("list --probe", devices);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("  SER3 → " + ser2net->url() + "  reader 12345678, network round trip "), std::string::npos)
      << run.out;
  const ProgramRun scan = RunCorvane("scan --raw --port SER3", devices);
  EXPECT_EQ(scan.status, 0) << scan.err;
}

// An address with something wrong in it is a usage error, told before any
// connection is tried.
TEST(NetworkPortNames, AMalformedAddressIsAUsageError) {
  const ProgramRun run = RunCorvane("scan --port rfc2217://gate3", "/nonexistent");
  EXPECT_EQ(run.status, 64);
  EXPECT_NE(run.err.find("not a network address \"rfc2217://gate3\": no port number"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace corvane::test
