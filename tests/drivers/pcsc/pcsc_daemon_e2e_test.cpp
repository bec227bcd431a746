// The reader as a PC/SC reader for real clients: corvane-sim serves the
// port, the test's own pcscd (in a mount namespace of its own, never the
// system's) loads the driver, and pcsc_scan, a pyscard script, opensc-tool
// and corvane itself talk to it as a user's programs do.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "testing/pcscd_process.h"
#include "testing/program_run.h"
#include "testing/sim_process.h"

namespace corvane::test {
namespace {

constexpr const char* kDefaultAtr = "3B 88 80 01 00 00 00 00 00 81 71 00 F9";
constexpr const char* kMifareAtr = "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A";
// Record 1 of file 07 of the built-in scenario, and the card's PUPI.
constexpr const char* kRecord =
    "6C 4E 74 92 13 25 22 2E 31 A1 CD 13 BE 12 ED 42 69 66 CE 24 FC 23 00 00 00 00 00 00 00";
constexpr const char* kPupi = "1A 2B 3C 4D";

// A MIFARE Classic 1K card whose sector 1 has a key A of its own, which
// the client loads into the reader.
constexpr const char* kMifareKey = "C0 FF EE 5A 17 E9";
constexpr const char* kBlock4 = "43 6F 72 76 61 6E 65 20 4D 49 46 41 52 45 20 31";
constexpr const char* kMifareScenario = R"({"cards": [{"name": "classic", "technology": "iso14443a",
    "uid": "04 A2 3B 91", "mifare_classic": {
      "blocks": {"4": "43 6F 72 76 61 6E 65 20 4D 49 46 41 52 45 20 31"},
      "sectors": {"1": {"key_a": "C0 FF EE 5A 17 E9", "access": [0, 0, 0, 1]}}}}]})";

std::string FindProgram(const std::string& name) {
  for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin", "/usr/sbin"}) {
    const std::string path = std::string(folder) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

class PcscdTest : public ::testing::Test {
 protected:
  // The simulator with the scenario ("" its built-in one) and the daemon
  // on its SER1; skipped where no private namespace can be made.
  void Start(const std::string& scenario = "") {
    SimOptions sim;
    sim.scenario_json = scenario;
    sim.control = true;
    sim_ = std::make_unique<SimProcess>(sim);
    ASSERT_TRUE(sim_->ok()) << sim_->log();
    PcscdOptions options;
    options.device_name = (sim_->devices() / "SER1").string();
    options.driver = CORVANE_PCSC_DRIVER;
    options.sanitizer_preload = CORVANE_SANITIZER_PRELOAD;
    pcscd_ = std::make_unique<PcscdProcess>(options);
    if (pcscd_->unsupported()) GTEST_SKIP() << "pcscd skipped: " << pcscd_->failure();
    ASSERT_TRUE(pcscd_->ok()) << pcscd_->failure();
  }

  void TearDown() override {
    if (pcscd_) {
      pcscd_->Stop();
      EXPECT_EQ(pcscd_->sanitizer_report(), "");
    }
    pcscd_.reset();
    sim_.reset();
  }

  // A client program with the daemon's socket, bounded in time.
  ProgramRun Client(const std::string& program, const std::vector<std::string>& args) {
    ProgramOptions options;
    options.env = pcscd_->client_env();
    options.env.push_back({"HOME", ::testing::TempDir()});
    options.timeout_ms = 60000;
    return RunProgram(program, args, options);
  }
  std::string Tool(const std::string& name) {
    const std::string path = FindProgram(name);
    EXPECT_NE(path, "") << "no " << name << " (run scripts/install-deps.sh)";
    return path;
  }
  std::string Context(const ProgramRun& run) const {
    return "status " + std::to_string(run.status) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err +
           "\npcscd's log:\n" + pcscd_->log();
  }

  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<PcscdProcess> pcscd_;
};

TEST_F(PcscdTest, PcscScanListsTheReaderWithItsSlots) {
  Start();
  const ProgramRun run = Client(Tool("pcsc_scan"), {"-r"});
  ASSERT_EQ(run.status, 0) << Context(run);
  EXPECT_NE(run.out.find("0: Corvane test 00 00"), std::string::npos) << Context(run);
  EXPECT_NE(run.out.find("1: Corvane test 00 01"), std::string::npos) << "the security module of slot 0";
  EXPECT_NE(run.out.find("2: Corvane test 00 02"), std::string::npos) << "the security module of slot 1";
}

TEST_F(PcscdTest, PcscScanShowsTheAtrAndARemovalAndAPlacement) {
  Start();
  // -n: no analysis of the ATR (which would fetch a card list from the net).
  ChildProgram scan(Tool("pcsc_scan"), {"-n"}, pcscd_->client_env());
  ASSERT_TRUE(scan.started());
  std::string seen = ReadUntil(scan.out, std::string("ATR: ") + kDefaultAtr, 20000);
  ASSERT_NE(seen.find(std::string("ATR: ") + kDefaultAtr), std::string::npos) << seen << pcscd_->log();
  ASSERT_EQ(sim_->Control("remove transport"), "ok removed transport");
  seen = ReadUntil(scan.out, "Card removed", 20000);
  ASSERT_NE(seen.find("Card removed"), std::string::npos) << seen << pcscd_->log();
  ASSERT_EQ(sim_->Control("place transport"), "ok placed transport");
  seen = ReadUntil(scan.out, kDefaultAtr, 20000);
  EXPECT_NE(seen.find("Card inserted"), std::string::npos) << seen;
  EXPECT_NE(seen.find(kDefaultAtr), std::string::npos) << seen << pcscd_->log();
  ::kill(scan.pid, SIGTERM);
  scan.Wait();
}

// Each kind of ISO/IEC 14443-4 card, with its answer to reset; the type BI
// card's announces T=0, which pcscd then takes.
struct CardCase {
  const char* name;
  std::string scenario;  // "" the built-in one
  const char* atr;
  const char* uid;
};
void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

class PyscardTest : public PcscdTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(PyscardTest, SelectsReadsARecordAndTheUid) {
  Start(GetParam().scenario);
  ASSERT_NE(std::string(CORVANE_PYSCARD_PYTHON), "") << "no python3 with pyscard (run scripts/install-deps.sh)";
  const ProgramRun run = Client(CORVANE_PYSCARD_PYTHON, {CORVANE_PYSCARD_CLIENT, "calypso", "Corvane test 00 00",
                                                         GetParam().atr, kRecord, GetParam().uid});
  EXPECT_EQ(run.status, 0) << Context(run);
  EXPECT_NE(run.out.find("ok"), std::string::npos) << Context(run);
}

const CardCase kCards[] = {
    {"TypeB", "", kDefaultAtr, kPupi},
    {"TypeA",
     std::string(R"({"cards": [{"technology": "iso14443a", "uid": "04 52 1F 3A 6B 2C 80", "sak": "20",
                                 "calypso": {"files": [{"sfi": 7, "records": [")") +
         kRecord + R"("]}]}}]})",
     "3B 80 80 01 01", "04 52 1F 3A 6B 2C 80"},
    {"TypeBI",
     std::string(R"({"cards": [{"technology": "iso14443bi", "calypso": {"files": [{"sfi": 7, "records": [")") +
         kRecord + R"("]}]}}]})",
     "3B 6F 00 00 80 5A 08 06 08 20 02 00 00 00 00 00 00 90 00", "0B 1C 2D 3E"},
};

INSTANTIATE_TEST_SUITE_P(Cards, PyscardTest, ::testing::ValuesIn(kCards),
                         [](const ::testing::TestParamInfo<CardCase>& info) { return std::string(info.param.name); });

TEST_F(PcscdTest, PyscardReadsAndWritesAMifareBlockWithAKeyItLoads) {
  Start(kMifareScenario);
  ASSERT_NE(std::string(CORVANE_PYSCARD_PYTHON), "") << "no python3 with pyscard (run scripts/install-deps.sh)";
  const ProgramRun run = Client(CORVANE_PYSCARD_PYTHON, {CORVANE_PYSCARD_CLIENT, "mifare", "Corvane test 00 00",
                                                         kMifareAtr, kMifareKey, kBlock4});
  ASSERT_EQ(run.status, 0) << Context(run);
  // The daemon's log (no -a) has the driver's lines, never the key.
  const std::string log = pcscd_->log();
  EXPECT_NE(log.find("ifd-corvane: key loaded into slot 3"), std::string::npos) << log;
  for (const char* key : {"C0 FF EE", "c0 ff ee", "C0FFEE", "c0ffee", "5A 17 E9", "5a 17 e9"})
    EXPECT_EQ(log.find(key), std::string::npos) << key << " in pcscd's log:\n" << log;
}

TEST_F(PcscdTest, OpenscToolListsTheReaderAndPrintsTheAtr) {
  Start();
  const std::string tool = Tool("opensc-tool");
  const ProgramRun list = Client(tool, {"-l"});
  ASSERT_EQ(list.status, 0) << Context(list);
  EXPECT_NE(list.out.find("Corvane test 00 00"), std::string::npos) << Context(list);
  const ProgramRun atr = Client(tool, {"-r", "0", "-a"});
  ASSERT_EQ(atr.status, 0) << Context(atr);
  EXPECT_NE(atr.out.find("3b:88:80:01:00:00:00:00:00:81:71:00:f9"), std::string::npos) << Context(atr);
}

// corvane names the daemon that holds the reader, and gets it back once
// the daemon lets go of it.
TEST_F(PcscdTest, CorvaneSaysPcscdHoldsTheReaderUntilItStops) {
  Start();
  const std::string port = (sim_->devices() / "SER1").string();
  ProgramRun held = RunProgram(CORVANE_CLI_PATH, {"info", "--port", port});
  EXPECT_NE(held.status, 0);
  EXPECT_NE(held.err.find("busy: held by PID " + std::to_string(pcscd_->pid()) + " (pcscd)"), std::string::npos)
      << held.err;
  pcscd_->Stop();
  const ProgramRun free = RunProgram(CORVANE_CLI_PATH, {"info", "--port", port});
  EXPECT_EQ(free.status, 0) << free.err;
}

}  // namespace
}  // namespace corvane::test
