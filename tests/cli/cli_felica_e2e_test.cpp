// corvane felica against corvane-sim: output, standard error and exit
// status as a user sees them, at 212 and at 424 kbit/s.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "testing/sim_process.h"
#include "tests/cli/corvane_run.h"
#include "util/temp_dir.h"

namespace {

using corvane::test::ProgramRun;

// One card at the given rates, with a read/write service of 4 blocks, a
// read-only one and one that needs a key.
std::string CardScenario(const std::string& rates) {
  // The rates go into the JSON array as bare text, so the caller gives "212" or "212, 424" without
  // brackets. What a service allows is in the low 6 bits of its code: 1009 gives 09 (read/write,
  // no key), 100B gives 0B (read-only, no key) and 1048 gives 08 (read/write, key).
  return R"({"cards": [{"name": "f", "technology": "felica", "idm": "01 27 00 4A 8C 1E 22 33",
    "pmm": "03 32 42 82 82 47 AA FF", "rates": [)" +
         rates + R"(],
    "services": [{"code": "1009", "block_count": 4}, {"code": "100B", "block_count": 1},
                 {"code": "1048", "block_count": 1}]}]})";
}

// Base of the suites below. GoogleTest builds a new fixture for each test and each parameter, so
// no scenario file is carried from one test to the next.
class FelicaCliTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on to write scenarios
  // into a folder that was not made.
  void SetUp() override { ASSERT_TRUE(folder_.ok()) << folder_.error().message(); }

  std::string ScenarioFile(const std::string& json) {
    const std::filesystem::path path = folder_ / "scenario.json";
    // The stream is a temporary: it is closed at the end of this statement, so the JSON is on disk
    // before the path is returned and the simulator reads it.
    std::ofstream(path) << json;
    // The file name is fixed, so a second call in the same test would replace the first scenario.
    return path.string();
  }

  // Runs corvane with the arguments against the simulator (or no device
  // directory at all when sim is null).
  ProgramRun Corvane(const std::string& args, const corvane::test::SimProcess* sim) {
    // Nothing here creates "none", which is what makes it a missing device folder; NoReader
    // expects its path in the error text.
    return corvane::test::RunCorvane(args, sim != nullptr ? sim->devices() : folder_ / "none");
  }

  corvane::util::TempDir folder_{"corvane-felica"};
};

TEST_F(FelicaCliTest, InfoShowsTheShippedExampleCard) {
  // The macro has to expand to a string literal, since it is joined to the file name by literal
  // concatenation.
  corvane::test::SimProcess sim(CORVANE_SIM_SCENARIOS "/felica.json");
  ASSERT_TRUE(sim.ok()) << sim.log();
  const ProgramRun run = Corvane("felica info", &sim);
  EXPECT_EQ(run.status, 0) << run.err;
  // The whole report is compared, so spacing and order count as well. Services 1009, 100B and 1048
  // lie inside area 1000-17FF and are indented one step more than 090F, which lies only in the
  // outermost area.
  EXPECT_EQ(run.out,
            "FeliCa card at 424 kbit/s\n"
            "IDm: 01 27 00 4A 8C 1E 22 33\n"
            "PMm: 03 32 42 82 82 47 AA FF\n"
            "System codes: 0003 FE00\n"
            "Mode: 0\n"
            "Areas and services:\n"
            "  area 0000-FFFE  key version 0000\n"
            "    service 090F  key version 0000  cyclic, read-only, no key\n"
            "    area 1000-17FF  key version 0102\n"
            "      service 1009  key version 0203  random, read/write, no key\n"
            "      service 100B  key version 0204  random, read-only, no key\n"
            "      service 1048  key version 0305  random, read/write, key\n");
  EXPECT_EQ(run.err, "");
}

// The help's own example on the shipped card: the range runs past the
// service's three blocks; what exists is printed, then where and why the
// read stopped, and that is a success.
TEST_F(FelicaCliTest, ARangePastTheServicesEndPrintsTheBlocksThatExist) {
  corvane::test::SimProcess sim(CORVANE_SIM_SCENARIOS "/felica.json");
  ASSERT_TRUE(sim.ok()) << sim.log();
  // Ten blocks are asked for and the service has blocks 0 to 2, so block 3 is the first one
  // refused. The three blocks go to standard output and the reason to standard error, with exit
  // status 0.
  ProgramRun run = Corvane("felica read 090F 0-9", &sim);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "    0  16 01 00 02 2A 5D 01 1E 02 3C 88 13 00 00 00 01  ....*]...<......\n"
            "    1  16 01 00 02 2A 5C 02 11 01 3C F4 10 00 00 00 02  ....*\\...<......\n"
            "    2  C7 46 00 00 2A 5B 00 00 00 00 E8 03 00 00 00 03  .F..*[..........\n");
  EXPECT_EQ(run.err,
            "corvane: service 090F ends at block 2: the card refused block 3, status flags 01 A8 (illegal block "
            "number)\n");
  // Past a whole request of four: the first request is whole, the second
  // stops in the middle.
  std::ofstream(folder_ / "long.json") << R"({"cards": [{"technology": "felica", "services": [
      {"code": "1009", "block_count": 6}]}]})";
  // With six blocks and the range 0-11, the request for blocks 0-3 succeeds and the one for 4-7
  // gets only 4 and 5. This catches a reader that drops the blocks of an earlier request or
  // miscounts across the boundary.
  corvane::test::SimProcess six((folder_ / "long.json").string());
  ASSERT_TRUE(six.ok()) << six.log();
  // With --json the place where the read stopped is told in the "end" object, so standard error
  // has to stay empty here, unlike in the text run above.
  run = Corvane("felica read 1009 0-11 --json", &six);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["technology"], "felica");
  EXPECT_EQ(j["service"], "1009");
  // This has to be fatal: the next line indexes block 5 of a const JSON array, and such an index
  // is not checked when the array is shorter.
  ASSERT_EQ(j["blocks"].size(), 6u);
  EXPECT_EQ(j["blocks"][5]["block"], 5);
  EXPECT_EQ(j["end"]["block"], 6);
  EXPECT_EQ(j["end"]["past_the_end"], true);
  EXPECT_EQ(j["end"]["status_flags"]["flags"], "01A8");
  // Running past the end is a normal stop. A script can tell it from a real failure by the missing
  // "error" key.
  EXPECT_FALSE(j.contains("error"));
}

// A block the card will not give up in the middle of a request: the blocks
// before it are printed, then the refusal of that very block.
TEST_F(FelicaCliTest, ARefusalMidwayKeepsTheBlocksBeforeIt) {
  // The fault sits on block 6, the third block of the second request (4-7), so blocks 4 and 5 have
  // to be recovered from a request that did not complete.
  std::ofstream(folder_ / "worn.json") << R"({"cards": [{"technology": "felica", "services": [
      {"code": "1009", "block_count": 8, "read_fault": {"block": 6, "flag2": "71"}}]}]})";
  corvane::test::SimProcess sim((folder_ / "worn.json").string());
  ASSERT_TRUE(sim.ok()) << sim.log();
  const ProgramRun run = Corvane("felica read 1009 0-7", &sim);
  // A worn block ends in status 2, whereas a range that merely runs past the end gives 0. Both
  // print the blocks they got.
  EXPECT_EQ(run.status, 2);
  std::string blocks;
  // Builds the expected lines for blocks 0 to 5. A block the scenario gives no data for holds its
  // own number in the second byte, so block 5 reads 00 05 and then zeros. The fixed "0" before the
  // digit works only while n is below 10.
  for (int n = 0; n < 6; ++n) {
    blocks += "    " + std::to_string(n) + "  00 0" + std::to_string(n) +
              " 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................\n";
  }
  EXPECT_EQ(run.out, blocks);
  EXPECT_EQ(run.err,
            "corvane: the card refused to read block 6 of service 1009: status flags 01 71 (memory worn out)\n");
}

// The card answers at rate and not at other. Both are text because they go straight into the
// scenario JSON and the command line.
struct RateCase {
  const char* name;
  const char* rate;
  const char* other;
};
// GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

// Only WithParamInterface is added, because FelicaCliTest already derives from Test; TestWithParam
// would bring in a second Test base.
class FelicaRateTest : public FelicaCliTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(FelicaRateTest, WriteThenReadBack) {
  // The card is given this one rate alone, so the runs without --rate also show that corvane finds
  // it at either speed.
  corvane::test::SimProcess sim(ScenarioFile(CardScenario(GetParam().rate)));
  ASSERT_TRUE(sim.ok()) << sim.log();

  // The quotes keep the spaced hex together as one argument. It holds 32 bytes, the first 16 with
  // spaces and the rest without, so writing from block 1 fills blocks 1 and 2.
  ProgramRun run = Corvane(
      "felica write 1009 1 '43 4F 52 56 41 4E 45 20 46 45 4C 49 43 41 00 01 00112233445566778899AABBCCDDEEFF'", &sim);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "wrote blocks 1-2 of service 1009\n");
  EXPECT_EQ(run.err, "");

  // A second corvane process reads from the same simulator, so the data has to have reached the
  // card. Blocks 0 and 3 are read too, to show that the write did not touch its neighbours.
  run = Corvane("felica read 1009 0-3", &sim);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "    0  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................\n"
            "    1  43 4F 52 56 41 4E 45 20 46 45 4C 49 43 41 00 01  CORVANE FELICA..\n"
            "    2  00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF  ..\"3DUfw........\n"
            "    3  00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................\n");
  EXPECT_EQ(run.err, "");

  run = Corvane(std::string("felica info --rate ") + GetParam().rate, &sim);
  EXPECT_EQ(run.status, 0) << run.err;
  // The first line is 26 characters long: 15 for "FeliCa card at ", 3 for the rate, 7 for "
  // kbit/s" and 1 for the newline.
  EXPECT_EQ(run.out.substr(0, 26), std::string("FeliCa card at ") + GetParam().rate + " kbit/s\n");

  // Forcing the other rate has to find nothing, which shows that --rate really limits the search.
  // No card gives status 1; a card's refusal gives 2.
  run = Corvane(std::string("felica read 1009 0 --time 0 --rate ") + GetParam().other, &sim);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "corvane: no FeliCa card answered on SER1 within 0 s\n");
}

// The generator turns each case's name into part of the test name, so names may hold only letters
// and digits and have to differ.
INSTANTIATE_TEST_SUITE_P(Felica, FelicaRateTest,
                         ::testing::Values(RateCase{"At212", "212", "424"}, RateCase{"At424", "424", "212"}),
                         [](const ::testing::TestParamInfo<RateCase>& info) { return info.param.name; });

// Shared by two suites that use err differently: the card refusals compare it with all of standard
// error, the argument tests look for it as a part.
struct RefusalCase {
  const char* name;
  const char* args;
  const char* err;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class FelicaCardRefusalTest : public FelicaCliTest, public ::testing::WithParamInterface<RefusalCase> {};

// The card's refusals: exit status 2, the refusal named, nothing on
// standard output.
TEST_P(FelicaCardRefusalTest, NamesTheRefusal) {
  // The card takes both rates, so whichever one corvane tries first, the card is found and the
  // refusal concerns the command.
  corvane::test::SimProcess sim(ScenarioFile(CardScenario("212, 424")));
  ASSERT_TRUE(sim.ok()) << sim.log();
  const ProgramRun run = Corvane(GetParam().args, &sim);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, GetParam().err);
}

// Service 1009 has blocks 0 to 3, so block 4 is the first one missing. As no block comes before it
// to print, this is a refusal with status 2, not the success that a range such as 0-9 gets. 2009
// is absent from the scenario, 1048 needs a key and 100B cannot be written.
INSTANTIATE_TEST_SUITE_P(
    Felica, FelicaCardRefusalTest,
    ::testing::Values(
        RefusalCase{"BlockPastTheEnd", "felica read 1009 4",
                    "corvane: the card refused to read block 4 of service 1009: status flags 01 A8 (illegal block "
                    "number)\n"},
        RefusalCase{"ServiceTheCardLacks", "felica read 2009 0",
                    "corvane: the card refused to read block 0 of service 2009: status flags FF A6 (illegal service "
                    "code list: no such service)\n"},
        RefusalCase{"ServiceNeedsAKey", "felica read 1048 0",
                    "corvane: the card refused to read block 0 of service 1048: status flags FF A5 (access not "
                    "allowed: the service needs a key)\n"},
        RefusalCase{"WriteToReadOnly", "felica write 100B 0 00112233445566778899AABBCCDDEEFF",
                    "corvane: the card refused to write block 0 of service 100B: status flags FF A4 (illegal service "
                    "type)\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A class of its own, though it adds nothing, so that these cases form a separate suite and do not
// run with the card refusals' test body.
class FelicaArgumentTest : public FelicaCliTest, public ::testing::WithParamInterface<RefusalCase> {};

// Refused before the reader is opened: there is no reader here at all, and
// the message is about the argument, not the port.
TEST_P(FelicaArgumentTest, RefusedBeforeTheReaderIsOpened) {
  const ProgramRun run = Corvane(GetParam().args, nullptr);
  // Wrong arguments have their own status, distinct from 1 (no card) and 2 (refusal or no reader).
  EXPECT_EQ(run.status, 64);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(GetParam().err), std::string::npos) << run.err;
  // The device folder is missing, so opening the reader first would put "cannot open" on standard
  // error, as NoReader shows. Its absence proves the order.
  EXPECT_EQ(run.err.find("cannot open"), std::string::npos) << run.err;
}

// The cases sit on the limits. 1000 has zero in its low 6 bits, so it names an area; 65536 is one
// above the highest block; and 64 hex digits make two blocks, so a write from 65535 would need
// block 65536.
INSTANTIATE_TEST_SUITE_P(
    Felica, FelicaArgumentTest,
    ::testing::Values(
        RefusalCase{"ServiceTooShort", "felica read 10 0", "\"10\" is not a service code"},
        RefusalCase{"AreaCode", "felica read 1000 0", "1000 is not a service code"},
        RefusalCase{"RangeBackwards", "felica read 1009 5-3", "the block range 5-3 ends before it starts"},
        RefusalCase{"BlockTooHigh", "felica read 1009 65536", "\"65536\" is not a block or block range"},
        RefusalCase{"WriteRange", "felica write 1009 1-2 00112233445566778899AABBCCDDEEFF",
                    "give the first block alone"},
        RefusalCase{"WriteShortBlock", "felica write 1009 1 00112233", "the block data has 4 bytes"},
        RefusalCase{"WritePastTheLastBlock",
                    "felica write 1009 65535 00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF",
                    "2 blocks from block 65535 run past block 65535"},
        RefusalCase{"UnknownRate", "felica info --rate 300", "--rate"},
        RefusalCase{"UnknownPort", "felica info --port LPT1", "unknown port \"LPT1\""},
        RefusalCase{"NoSubcommand", "felica", "corvane felica: give a subcommand: info, read, write"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(FelicaCliTest, NoFelicaCardInTheField) {
  corvane::test::SimProcess sim("");  // the built-in scenario: a type B card and a tag
  ASSERT_TRUE(sim.ok()) << sim.log();
  // With --time 0 the test does not wait for a card that will never come.
  const ProgramRun run = Corvane("felica info --time 0", &sim);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "corvane: no FeliCa card answered on SER1 within 0 s\n");
}

// A missing reader gives status 2, so a script can tell it from a missing card, which gives 1. The
// first line of the message names the failed step and the second the folder that was searched.
TEST_F(FelicaCliTest, NoReader) {
  const ProgramRun run = Corvane("felica info", nullptr);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "corvane: cannot open the reader on SER1: opening the port failed (-100)\n"
            "corvane: SER1: no device folder " +
                (folder_.path() / "none").string() + " (from CORVANE_DEVICES)\n");
}

}  // namespace
