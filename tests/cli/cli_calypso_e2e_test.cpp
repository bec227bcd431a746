// corvane calypso against corvane-sim: what a user sees on standard output
// and standard error, and the exit status, for the shipped card scenarios.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "testing/sim_process.h"
#include "tests/cli/corvane_run.h"
#include "tests/scan/e2e/scenarios.h"
#include "util/temp_dir.h"

namespace {

using corvane::test::ProgramRun;

std::string SimScenario(const std::string& name) { return std::string(CORVANE_SIM_SCENARIOS) + "/" + name; }

class CalypsoCommand : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp makes the framework skip the test body, so no test runs without its
  // folder.
  void SetUp() override { ASSERT_TRUE(folder_.ok()) << folder_.error().message(); }

  // Runs corvane with the arguments against the simulator, or with an empty
  // device directory when sim is null.
  ProgramRun Corvane(const std::string& args, const corvane::test::SimProcess* sim) {
    return corvane::test::RunCorvane(args, sim != nullptr ? sim->devices() : folder_.path() / "none");
  }

  corvane::util::TempDir folder_{"corvane-calypso"};
};

TEST_F(CalypsoCommand, TypeBCardWithItsClassification) {
  corvane::test::SimProcess sim("");
  ASSERT_TRUE(sim.ok()) << sim.log();
  ProgramRun run = Corvane("calypso --time 2", &sim);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "Card kind:           ISO/IEC 14443 type B\n"
            "Identity:            00 1A 2B 3C 4D 00 00 00 00 00 81 71 (12 bytes)\n"
            "Discovery status:    9000 (CV_SW_OK: Calypso and ISO 7816 success)\n"
            "Selection status:    9000 (CV_SW_OK: Calypso and ISO 7816 success)\n"
            "Selection reply:     6F 22 84 08 31 54 49 43 2E 49 43 41 A5 16 BF 0C 13 C7 08 00 00 00 00 1A 2B 3C 4D "
            "53 07 06 29 13 08 10 11 01 (36 bytes)\n"
            "Serial number:       00 00 00 00 1A 2B 3C 4D\n"
            "Buffer size:         215 bytes\n"
            "Card class:          2, row 9\n"
            "Platform:            29\n"
            "Application type:    13\n"
            "Application subtype: 08\n"
            "Software issuer:     10\n"
            "Software version:    11\n"
            "Software revision:   01\n");

  run = Corvane("calypso --json --types b", &sim);
  EXPECT_EQ(run.status, 0) << run.err;
  const nlohmann::json j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["technology"], "iso14443b");
  EXPECT_EQ(j["identifier"], "1A2B3C4D");
  EXPECT_EQ(j["identity_bytes"], "001A2B3C4D00000000008171");
  EXPECT_EQ(j["selection"]["status"]["name"], "CV_SW_OK");
  EXPECT_EQ(j["selection"]["reply"].get<std::string>().size(), 72u);
  EXPECT_EQ(j["classification"]["serial_number"], "000000001A2B3C4D");
  EXPECT_EQ(j["classification"]["buffer_size"], 215);
  EXPECT_EQ(j["classification"]["card_class"], 2);
  EXPECT_EQ(j["classification"]["class_row"], 9);
  EXPECT_EQ(j["classification"]["startup"]["software_issuer"], "10");
}

TEST_F(CalypsoCommand, TypeBiCardClassifiedFromItsIdentity) {
  corvane::test::SimProcess sim(SimScenario("type_bi_calypso.json"));
  ASSERT_TRUE(sim.ok()) << sim.log();
  ProgramRun run = Corvane("calypso --types bi", &sim);
  EXPECT_EQ(run.status, 0) << run.err;
  // clang-format off
  for (const char* line : {"Card kind:           ISO/IEC 14443 type BI\n",
                           "Identity:            0B 1C 2D 3E 01 02 3B 6F 00 00 80 5A 0A 01 02 20 03 11 00 00 00 00 00 "
                           "90 00 (25 bytes)\n",
                           "Selection status:    9000 (CV_SW_OK: Calypso and ISO 7816 success)\n", "Selection reply:     85 17 04 04 ",
                           "Serial number:       00 00 00 00 0B 1C 2D 3E\n", "Buffer size:         unknown\n",
                           "Card class:          1, row 2\n", "Platform:            0A\n",
                           "Software revision:   11\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  // clang-format on
  run = Corvane("calypso --json", &sim);
  EXPECT_EQ(run.status, 0) << run.err;
  const nlohmann::json j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["technology"], "iso14443bi");
  EXPECT_EQ(j["identifier"], "0B1C2D3E");
  EXPECT_EQ(j["identity_bytes"].get<std::string>().size(), 50u);
  EXPECT_TRUE(j["classification"]["buffer_size"].is_null());
  EXPECT_EQ(j["classification"]["card_class"], 1);
  EXPECT_EQ(j["classification"]["class_row"], 2);
  EXPECT_EQ(j["classification"]["serial_number"], "000000000B1C2D3E");
  // Not polled for: nothing found.
  run = Corvane("calypso --types a,b --time 0.2", &sim);
  EXPECT_EQ(run.status, 1);
}

TEST_F(CalypsoCommand, EmptyFieldExitsWithOne) {
  corvane::test::SimProcess sim(corvane::test::Scenario("empty.json"));
  ASSERT_TRUE(sim.ok()) << sim.log();
  const ProgramRun run = Corvane("calypso --time 0.3 --pause 30 --json", &sim);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  const nlohmann::json j = nlohmann::json::parse(run.err);
  EXPECT_EQ(j["error"]["message"],
            "no card accepted on SER1 within 0.30 s: time budget used up without an accepted card (-6)");
  EXPECT_EQ(j["error"]["exit_status"], 1);
  EXPECT_EQ(j["error"]["result"]["name"], "CV_E_TIME_BUDGET");
}

TEST_F(CalypsoCommand, CardThatRefusesTheApplicationIsNamed) {
  corvane::test::SimProcess sim(SimScenario("refused_selection.json"));
  ASSERT_TRUE(sim.ok()) << sim.log();
  const ProgramRun run = Corvane("calypso --time 0.2", &sim);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("(-6); a card of ISO/IEC 14443 type B answered but refused the selection of 1TIC.ICA "
                         "and of the master file 3F00"),
            std::string::npos)
      << run.err;
}

TEST_F(CalypsoCommand, CardWithoutIso14443_4IsAFailureWithTheCardShown) {
  corvane::test::SimProcess sim(SimScenario("type_a_no_iso14443_4.json"));
  ASSERT_TRUE(sim.ok()) << sim.log();
  const ProgramRun run = Corvane("calypso", &sim);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out,
            "Card kind:        ISO/IEC 14443 type A\n"
            "Identity:         04 3C 7D 12 9A 5B 80 08 (8 bytes)\n"
            "Discovery status: 9000 (CV_SW_OK: Calypso and ISO 7816 success)\n");
  EXPECT_EQ(run.err, "corvane: opening a card on SER1 failed: the card cannot take ISO/IEC 14443-4 commands (-8)\n");
  // With --json the card shown and the error in one document; the SAK names the card.
  const ProgramRun json = Corvane("calypso --json", &sim);
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(json.err, "");
  const nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["technology"], "iso14443a");
  EXPECT_EQ(j["card"], "MIFARE Classic 1K");
  EXPECT_EQ(j["identifier"], "043C7D129A5B80");
  EXPECT_EQ(j["error"]["result"]["name"], "CV_E_NOT_ISO14443_4");
  EXPECT_EQ(j["error"]["exit_status"], 2);
}

TEST_F(CalypsoCommand, MissingReaderIsAFailure) {
  const ProgramRun run = Corvane("calypso --port SER2", nullptr);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  // Both lines are compared whole: the first gives the failed step and its code, the second the
  // folder that was looked for and the variable it came from.
  EXPECT_EQ(run.err,
            "corvane: cannot open the reader on SER2: opening the port failed (-100)\n"
            "corvane: SER2: no device folder " +
                (folder_.path() / "none").string() + " (from CORVANE_DEVICES)\n");
}

// Usage errors have their own status, 64, apart from 1 for no accepted card and 2 for a failure.
// The list mixes values out of range, a repeated and an unknown card type, an odd number of hex
// digits, and a pair of options that conflict only with each other: 0.05 s is 50 ms, shorter than
// the pause of 600 ms.
TEST_F(CalypsoCommand, BadArgumentsAreRefusedBeforeTheReader) {
  for (const char* args : {"calypso --time 10.01", "calypso --time -1", "calypso --pause 1001",
                           "calypso --time 0.05 --pause 600", "calypso --types c", "calypso --types a,a",
                           "calypso --aid ''", "calypso --aid hex:A", "calypso --port LPT1", "calypso --bogus"}) {
    // Against no reader at all: an attempt to open one would say so.
    const ProgramRun run = Corvane(args, nullptr);
    EXPECT_EQ(run.status, 64) << args;
    EXPECT_EQ(run.out, "") << args;
    EXPECT_FALSE(run.err.empty()) << args;
    // The missing reader would give this message if the arguments were checked only after opening
    // it, so its absence proves the order.
    EXPECT_EQ(run.err.find("cannot open the reader"), std::string::npos) << args << ": " << run.err;
  }
  const ProgramRun run = Corvane("calypso --time 0.05 --pause 600", nullptr);
  EXPECT_EQ(run.err, "corvane: the pause (600 ms) is longer than the time budget (50 ms)\n");
}

TEST_F(CalypsoCommand, HelpExplainsEveryOption) {
  const ProgramRun run = Corvane("calypso --help", nullptr);
  EXPECT_EQ(run.status, 0);
  for (const char* option : {"--port NAME", "--aid NAME", "--time SECONDS", "--pause MS", "--types a,b,bi", "--json"}) {
    const size_t at = run.out.find(std::string("  ") + option);
    ASSERT_NE(at, std::string::npos) << option << "\n" << run.out;
    const std::string name = std::string(option).substr(0, std::string(option).find(' '));
    const size_t example = run.out.find("e.g. " + name, at);
    const size_t next = run.out.find("\n  --", at + 1);
    EXPECT_TRUE(example != std::string::npos && example < next) << option << "\n" << run.out;
  }
  for (const char* word : {"Exit status: 0", "Examples:", "corvane calypso --types b,bi"}) {
    EXPECT_NE(run.out.find(word), std::string::npos) << word;
  }
}

}  // namespace
