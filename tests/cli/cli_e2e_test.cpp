// The corvane program itself against corvane-sim: output, standard error and
// exit status as a user sees them.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sim_process.h"

namespace {

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CliEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("corvane-cli-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Runs corvane with the arguments against the simulator (or no device
  // directory at all when sim is null).
  ProgramRun Corvane(const std::string& args, const e2e::SimProcess* sim) {
    const std::string devices = sim != nullptr ? sim->devices().string() : (dir / "none").string();
    const std::string command = "CORVANE_DEVICES='" + devices + "' '" CORVANE_CLI_PATH "' " + args + " >'" +
                                (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
    ProgramRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFile(dir / "out");
    run.err = ReadFile(dir / "err");
    return run;
  }

  std::filesystem::path dir;
};

TEST_F(CliEndToEnd, DefaultCardIsPrintedWithLineBreaks) {
  e2e::SimProcess sim("");
  ASSERT_TRUE(sim.ok()) << sim.log();
  const ProgramRun run = Corvane("scan --raw", &sim);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, 42), " ISO/IEC 14443 Type B\n S/N: ISOB-1A2B3C4D\n");
  EXPECT_NE(run.out.find("\n CD21-8K - Lvl:3  Rcd:13\n Application FCI\n    6F22"), std::string::npos);
  EXPECT_NE(run.out.find("\n Counter 4 Rcds: 1\n"), std::string::npos);
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  EXPECT_EQ(run.err, "");
}

TEST_F(CliEndToEnd, CardTextFileReplacesTheReportUnlessRaw) {
  e2e::SimProcess sim("");
  ASSERT_TRUE(sim.ok()) << sim.log();
  std::filesystem::create_directories(dir / "cards");
  std::ofstream(dir / "cards" / "ISOB-1A2B3C4D.txt") << "Monthly pass, zone 1-3\r\nvalid to 2027-01-31";
  ProgramRun run = Corvane("scan --card-data '" + (dir / "cards").string() + "'", &sim);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Monthly pass, zone 1-3\nvalid to 2027-01-31\n");
  run = Corvane("scan --raw --card-data '" + (dir / "cards").string() + "'", &sim);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.substr(0, 22), " ISO/IEC 14443 Type B\n");
}

TEST_F(CliEndToEnd, NoCardExitsWithOne) {
  e2e::SimProcess sim(e2e::Scenario("empty.json"));
  ASSERT_TRUE(sim.ok()) << sim.log();
  ProgramRun run = Corvane("scan --time 0.3", &sim);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "\n No card detected\n");
  run = Corvane("scan --iso15693", &sim);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "\n No ISO 15693 detected.\n Result = 0, Status = 6400/FF\n");
}

TEST_F(CliEndToEnd, FailureIsNamedOnStandardError) {
  e2e::SimProcess sim(e2e::Scenario("discover_silent.json"));
  ASSERT_TRUE(sim.ok()) << sim.log();
  const ProgramRun run = Corvane("scan", &sim);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "\n Discover returned -101, status=0000\n");
  EXPECT_NE(run.err.find("corvane: scan failed: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(-101)"), std::string::npos) << run.err;
}

TEST_F(CliEndToEnd, MissingDeviceFailsToOpen) {
  const ProgramRun run = Corvane("scan --port SER2", nullptr);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "\n CV_Init_Library() failed!\n");
  EXPECT_NE(run.err.find("corvane: cannot open the reader on SER2: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(-100)"), std::string::npos) << run.err;
}

TEST_F(CliEndToEnd, HelpExplainsEveryOption) {
  const ProgramRun run = Corvane("scan --help", nullptr);
  EXPECT_EQ(run.status, 0);
  // Each option with its value's name and an example of its use.
  for (const char* option : {"--port NAME", "--iso15693", "--time SECONDS", "--aid NAME", "--sam none|0|1",
                             "--assume-rev2 on|off", "--raw", "--card-data DIR"}) {
    const size_t at = run.out.find(std::string("  ") + option);
    ASSERT_NE(at, std::string::npos) << option << "\n" << run.out;
    const std::string name = std::string(option).substr(0, std::string(option).find(' '));
    const size_t example = run.out.find("e.g. " + name, at);
    const size_t nextOption = run.out.find("\n  --", at + 1);
    EXPECT_TRUE(example != std::string::npos && example < nextOption) << option << "\n" << run.out;
  }
  for (const char* word : {"Exit status: 0", "Examples:", "corvane scan --time 10", "--card-data ~/cards"}) {
    EXPECT_NE(run.out.find(word), std::string::npos) << word;
  }
}

TEST_F(CliEndToEnd, BadArgumentsAreRefused) {
  for (const char* args : {"scan --sam 2", "scan --assume-rev2 maybe", "scan --port LPT1", "scan --time -1",
                           "scan --aid 0123456789ABCDEF", "scan --card-data /nonexistent/dir", "scan --bogus",
                           ""}) {
    const ProgramRun run = Corvane(args, nullptr);
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_FALSE(run.err.empty()) << args;
    EXPECT_EQ(run.out.find("CV_Init_Library"), std::string::npos) << args;
  }
}

}  // namespace
