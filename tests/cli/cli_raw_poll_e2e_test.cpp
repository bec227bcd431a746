// corvane raw and corvane poll against corvane-sim: one exchange and what
// came back, and cards placed and removed through the simulator's control
// channel while a poll runs.
#include <signal.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "testing/program_run.h"
#include "testing/sim_process.h"
#include "tests/cli/corvane_run.h"
#include "tests/scan/e2e/scenarios.h"

namespace {

using corvane::test::ChildProgram;
using corvane::test::ProgramRun;
using corvane::test::ReadUntil;
using corvane::test::RunCorvane;

TEST(RawCommand, ExchangesAndPrintsStatusAndReply) {
  corvane::test::SimProcess sim("");
  ASSERT_TRUE(sim.ok()) << sim.log();
  // The reader's serial number, the one command in the clear.
  ProgramRun run = RunCorvane("raw 1 --param 4", sim.devices());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "status: 9000 (CV_SW_OK: Calypso and ISO 7816 success)\nreply:  12 34 56 78 (4 bytes)\n");
  EXPECT_EQ(run.err, "");

  // A discovery for type A and B cards, scrambled like every other command.
  run = RunCorvane("raw 0x4B --time 10 --limit 64 --json 50 50 00 01 01 02 02 00", sim.devices());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["code"], 75);
  EXPECT_EQ(j["status"]["hex"], "9000");
  EXPECT_EQ(j["status"]["name"], "CV_SW_OK");
  EXPECT_EQ(j["length"], 13);
  EXPECT_EQ(j["reply"], "021A2B3C4D0000000000817100");

  // No data back: the field switched off.
  run = RunCorvane("raw 15 --param 31", sim.devices());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "status: 9000 (CV_SW_OK: Calypso and ISO 7816 success)\nreply:  none\n");

  // A refusal is an answer, its status word by name: a discovery without a poll list.
  run = RunCorvane("raw 0x4B", sim.devices());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "status: 6700 (SW_WRONG_LENGTH: wrong length)\nreply:  none\n");
}

TEST(RawCommand, FailedExchangeLeavesStandardOutputEmpty) {
  corvane::test::SimProcess sim("");
  ASSERT_TRUE(sim.ok()) << sim.log();
  // The discovery's 13 bytes do not fit a limit of 4.
  const ProgramRun run = RunCorvane("raw 0x4B --time 10 --limit 4 50 50 00 02 02 00", sim.devices());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("corvane: the exchange of code 75 on SER1 failed: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(-102)"), std::string::npos) << run.err;
}

TEST(RawCommand, DataOverARequestsMostIsAUsageError) {
  const ProgramRun run = RunCorvane("raw 75 " + std::string(2 * 513, 'A'), "/nonexistent");
  EXPECT_EQ(run.status, 64);
  EXPECT_EQ(run.err, "corvane: the data has 513 bytes, more than the 512 a request carries\n");
}

// Reads one event line (or what came before its end) from a running poll.
std::string NextLine(const ChildProgram& poll) { return ReadUntil(poll.out, "\n"); }

struct PollCase {
  const char* name;
  bool json;
};

void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }

class PollCommand : public ::testing::TestWithParam<PollCase> {};

TEST_P(PollCommand, TellsCardsPlacedAndRemovedAndEndsCleanlyOnCtrlC) {
  corvane::test::SimOptions options;
  options.control = true;
  corvane::test::SimProcess sim(options);
  ASSERT_TRUE(sim.ok()) << sim.log();
  std::vector<std::string> args{"poll", "--interval", "20"};
  if (GetParam().json) args.push_back("--json");
  ChildProgram poll(CORVANE_CLI_PATH, args, {{"CORVANE_DEVICES", sim.devices().string()}});
  ASSERT_TRUE(poll.started());

  auto expect_event = [&](const char* event) {
    const std::string line = NextLine(poll);
    if (GetParam().json) {
      ASSERT_FALSE(line.empty()) << "no " << event << " line";
      const auto j = nlohmann::json::parse(line);
      EXPECT_EQ(j["event"], event);
      EXPECT_EQ(j["technology"], "iso14443b");
      EXPECT_EQ(j["identifier"], "1A2B3C4D");
      EXPECT_EQ(j["serial_text"], "ISOB-1A2B3C4D");
      EXPECT_EQ(j["discovery"], "021A2B3C4D0000000000817100");
    } else {
      EXPECT_EQ(line, std::string(event) + " ISOB-1A2B3C4D (ISO/IEC 14443 Type B)\n");
    }
  };
  // The built-in scenario's card is in the field from the start.
  expect_event("placed");
  EXPECT_EQ(sim.Control("remove transport"), "ok removed transport");
  expect_event("removed");
  EXPECT_EQ(sim.Control("place transport"), "ok placed transport");
  expect_event("placed");

  ::kill(poll.pid, SIGINT);
  const std::string rest = ReadUntil(poll.err, "\n", 2000);
  EXPECT_EQ(poll.Wait(), 0);
  EXPECT_EQ(rest, "");
  // The port is free again: the next command opens it.
  const ProgramRun next = RunCorvane("raw 1 --param 4", sim.devices());
  EXPECT_EQ(next.status, 0) << next.err;
}

INSTANTIATE_TEST_SUITE_P(Outputs, PollCommand, ::testing::Values(PollCase{"Text", false}, PollCase{"Json", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PollIso15693, TellsTheTagPlacedAndRemoved) {
  corvane::test::SimOptions options;
  options.control = true;
  corvane::test::SimProcess sim(options);
  ASSERT_TRUE(sim.ok()) << sim.log();
  ChildProgram poll(CORVANE_CLI_PATH, {"poll", "--iso15693", "--interval", "20"},
                    {{"CORVANE_DEVICES", sim.devices().string()}});
  EXPECT_EQ(NextLine(poll), "placed ISO15693-78563412011604E0 (ISO 15693)\n");
  EXPECT_EQ(sim.Control("remove tag"), "ok removed tag");
  EXPECT_EQ(NextLine(poll), "removed ISO15693-78563412011604E0 (ISO 15693)\n");
  ::kill(poll.pid, SIGTERM);
  EXPECT_EQ(poll.Wait(), 0);
}

// corvane poll | head -1: once the reader of its output has gone, the poll
// ends at once (here in the middle of a minute's wait, with the card still
// in the field), quietly, with the field off and the port free again.
TEST(PollOutput, AReaderOfTheOutputThatGoesEndsThePollAtOnce) {
  corvane::test::SimProcess sim("");
  ASSERT_TRUE(sim.ok()) << sim.log();
  ChildProgram poll(CORVANE_CLI_PATH, {"poll", "--interval", "60000"}, {{"CORVANE_DEVICES", sim.devices().string()}});
  ASSERT_TRUE(poll.started());
  EXPECT_EQ(NextLine(poll), "placed ISOB-1A2B3C4D (ISO/IEC 14443 Type B)\n");
  const auto closed = std::chrono::steady_clock::now();
  ::close(poll.out);
  poll.out = -1;
  // Standard error ends with the program.
  const std::string errors = ReadUntil(poll.err, "\x04", 5000);
  const bool ended = std::chrono::steady_clock::now() - closed < std::chrono::seconds(5);
  if (!ended) ::kill(poll.pid, SIGKILL);
  EXPECT_TRUE(ended) << "the poll went on after its output's reader had gone";
  EXPECT_EQ(poll.Wait(), ended ? 0 : 128 + SIGKILL);
  EXPECT_EQ(errors, "");
  const ProgramRun next = RunCorvane("raw 1 --param 4", sim.devices());
  EXPECT_EQ(next.status, 0) << next.err;
}

// A reader that stops answering ends the poll as a failure, its reason
// named, with the port closed.
TEST(PollFailure, ReaderThatStopsAnsweringEndsThePoll) {
  corvane::test::SimProcess sim(corvane::test::Scenario("discover_silent.json"));
  ASSERT_TRUE(sim.ok()) << sim.log();
  const ProgramRun run = RunCorvane("poll --interval 0", sim.devices());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("corvane: the discovery on SER1 failed: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(-101)"), std::string::npos) << run.err;
}

}  // namespace
