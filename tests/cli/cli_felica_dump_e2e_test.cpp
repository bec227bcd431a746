// corvane felica dump against corvane-sim: every service the card lists
// that opens without a key, as text, as JSON and into a file, with the
// services it could not read named and the exit status that says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "testing/sim_process.h"
#include "tests/cli/corvane_run.h"
#include "util/temp_dir.h"

namespace {

using corvane::test::ProgramRun;
using nlohmann::json;

// Two systems; a cyclic log of two blocks, a read/write service of ten
// blocks (three requests of four), an empty read-only one, one that needs
// a key, a purse that needs a key and a read-only purse of one block.
// fault: the read_fault of service 1009, or "" for none.
std::string DumpCard(const std::string& fault = "") {
  return R"({"cards": [{"technology": "felica", "idm": "01 27 00 4A 8C 1E 22 33",
    "pmm": "03 32 42 82 82 47 AA FF", "system_codes": ["00 03", "FE 00"],
    "areas": [{"code": "0000", "end": "FFFE"}, {"code": "1000", "end": "17FF"}],
    "services": [
      {"code": "090F", "blocks": ["16 01 00 02 2A 5D 01 1E 02 3C 88 13 00 00 00 01",
                                 "43 4F 52 56 41 4E 45 20 46 45 4C 49 43 41 00 02"]},
      {"code": "1009", "block_count": 10)" +
         (fault.empty() ? std::string() : ", \"read_fault\": " + fault) + R"(},
      {"code": "100B", "block_count": 0},
      {"code": "1048", "block_count": 2},
      {"code": "1110", "block_count": 1},
      {"code": "1117", "blocks": ["E8 03 00 00 00 00 00 00 00 00 00 00 00 00 00 07"]}]}]})";
}

// The filler block n of a service without given blocks.
std::string Filler(unsigned n) {
  char line[96];
  std::snprintf(line, sizeof line, "%5u  00 %02X 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................\n", n, n);
  return line;
}

std::string FillerLines(unsigned count) {
  std::string lines;
  for (unsigned n = 0; n < count; ++n) lines += Filler(n);
  return lines;
}

const char* const kHead =
    "FeliCa card at 424 kbit/s\n"
    "IDm: 01 27 00 4A 8C 1E 22 33\n"
    "PMm: 03 32 42 82 82 47 AA FF\n"
    "System codes: 0003 FE00\n";

const char* const kLog =
    "\nService 090F (cyclic, read-only, no key): 2 blocks\n"
    "    0  16 01 00 02 2A 5D 01 1E 02 3C 88 13 00 00 00 01  ....*]...<......\n"
    "    1  43 4F 52 56 41 4E 45 20 46 45 4C 49 43 41 00 02  CORVANE FELICA..\n";

const char* const kAfterLong =
    "\nService 100B (random, read-only, no key): 0 blocks\n"
    "\nService 1048 (random, read/write, key): not read, it needs a key\n"
    "\nService 1110 (purse, direct, key): not read, it needs a key\n"
    "\nService 1117 (purse, read-only, no key): 1 block\n"
    "    0  E8 03 00 00 00 00 00 00 00 00 00 00 00 00 00 07  ................\n";

class FelicaDumpTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.ok()) << folder_.error().message(); }

  // A simulator with the card; false (a failure told) when it did not start.
  bool Start(const std::string& scenario) {
    const std::filesystem::path path = folder_ / "scenario.json";
    std::ofstream(path) << scenario;
    sim_ = std::make_unique<corvane::test::SimProcess>(path.string());
    if (sim_->ok()) return true;
    ADD_FAILURE() << sim_->log();
    return false;
  }

  ProgramRun Corvane(const std::string& args) {
    return corvane::test::RunCorvane(args, sim_ ? sim_->devices() : folder_ / "none");
  }

  std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The names in the test's folder besides the scenario.
  std::vector<std::string> FilesBesideTheScenario() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      if (entry.path().filename() != "scenario.json") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  corvane::util::TempDir folder_{"corvane-felica-dump"};
  std::unique_ptr<corvane::test::SimProcess> sim_;
};

// Every service in the card's order; a long one over several requests to
// its end, an empty one, those that need a key named as not read; that is a
// whole dump (exit status 0).
TEST_F(FelicaDumpTest, TextHasEveryServiceThatOpensWithoutAKey) {
  ASSERT_TRUE(Start(DumpCard()));
  const ProgramRun run = Corvane("felica dump");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kHead) + kLog + "\nService 1009 (random, read/write, no key): 10 blocks\n" +
                         FillerLines(10) + kAfterLong +
                         "\nNot read:\n"
                         "  1048  needs a key\n"
                         "  1110  needs a key\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(FelicaDumpTest, JsonHasEveryServiceWithItsBlocks) {
  ASSERT_TRUE(Start(DumpCard()));
  const ProgramRun run = Corvane("felica dump --json");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const json j = json::parse(run.out);
  EXPECT_EQ(j["technology"], "felica");
  EXPECT_EQ(j["identifier"], "0127004A8C1E2233");
  EXPECT_EQ(j["pmm"], "033242828247AAFF");
  EXPECT_EQ(j["system_codes"], json({"0003", "FE00"}));
  EXPECT_EQ(j["complete"], true);
  EXPECT_FALSE(j.contains("error"));
  ASSERT_EQ(j["services"].size(), 6u);
  const json& services = j["services"];
  const std::vector<std::string> codes = {"090F", "1009", "100B", "1048", "1110", "1117"};
  const std::vector<size_t> block_counts = {2, 10, 0, 0, 0, 1};
  for (size_t k = 0; k < codes.size(); ++k) {
    SCOPED_TRACE(codes[k]);
    EXPECT_EQ(services[k]["code"], codes[k]);
    EXPECT_EQ(services[k]["blocks"].size(), block_counts[k]);
    const bool key = codes[k] == "1048" || codes[k] == "1110";
    EXPECT_EQ(services[k]["needs_key"], key);
    EXPECT_EQ(services[k]["complete"], !key);
    if (key) {
      EXPECT_EQ(services[k]["unread"]["reason"], "needs_key");
    } else {
      EXPECT_TRUE(services[k]["unread"].is_null());
    }
  }
  EXPECT_EQ(services[1]["blocks"][9], json({{"block", 9}, {"data", "00090000000000000000000000000000"}}));
  EXPECT_EQ(services[5]["blocks"][0]["data"], "E8030000000000000000000000000007");
  EXPECT_EQ(services[0]["attribute"], "cyclic, read-only, no key");
}

// --output: the file holds the document --json prints; standard output a
// summary; nothing else is left in the folder, and an older file of that
// name is replaced whole.
TEST_F(FelicaDumpTest, OutputWritesTheDocumentToTheFile) {
  ASSERT_TRUE(Start(DumpCard()));
  const std::filesystem::path file = folder_ / "card.json";
  std::ofstream(file) << "an older file, longer than nothing";
  ProgramRun run = Corvane("felica dump --output " + file.string());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Wrote " + file.string() +
                         ": IDm 01 27 00 4A 8C 1E 22 33, 6 services, 4 read whole, 13 blocks\n"
                         "Not read:\n"
                         "  1048  needs a key\n"
                         "  1110  needs a key\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(FilesBesideTheScenario(), std::vector<std::string>{"card.json"});
  const json written = json::parse(Read(file));
  run = Corvane("felica dump --json");
  EXPECT_EQ(written, json::parse(run.out));

  // With --json as well: the same document on standard output. The
  // extension in capitals is .json too.
  const std::filesystem::path capitals = folder_ / "CARD.JSON";
  run = Corvane("felica dump --json --output " + capitals.string());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(json::parse(run.out), written);
  EXPECT_EQ(json::parse(Read(capitals)), written);
}

// A symbolic link at the output name stays a link: the file it leads to
// takes the document and keeps its mode.
TEST_F(FelicaDumpTest, OutputThroughASymbolicLinkWritesItsTarget) {
  ASSERT_TRUE(Start(DumpCard()));
  const std::filesystem::path target = folder_ / "kept.json";
  const std::filesystem::path link = folder_ / "card.json";
  std::ofstream(target) << "an older file";
  std::filesystem::permissions(target, std::filesystem::perms(0640));
  std::filesystem::create_symlink("kept.json", link);
  const ProgramRun run = Corvane("felica dump --output " + link.string());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link was replaced by a file";
  EXPECT_EQ(json::parse(Read(target)), json::parse(Corvane("felica dump --json").out));
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(FilesBesideTheScenario(), (std::vector<std::string>{"card.json", "kept.json"}));
}

struct FaultCase {
  const char* name;
  const char* fault;  // read_fault of service 1009
  unsigned read;      // blocks read before it
  const char* reason;
  const char* kind;  // unread.reason in the JSON
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FelicaDumpFaultTest : public FelicaDumpTest, public ::testing::WithParamInterface<FaultCase> {};

// A service that cannot be read to its end: the blocks before the fault,
// the service named with its block and reason (the card's status flags,
// the reader's status word, by name) on standard error and in the dump,
// the services after it still read, and exit status 3.
TEST_P(FelicaDumpFaultTest, NamesTheServiceAndGoesOn) {
  const FaultCase& c = GetParam();
  ASSERT_TRUE(Start(DumpCard(c.fault)));
  const std::string where = "from block " + std::to_string(c.read) + ": " + c.reason;
  ProgramRun run = Corvane("felica dump");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "corvane: service 1009 could not be read " + where + "\n");
  EXPECT_EQ(run.out, std::string(kHead) + kLog + "\nService 1009 (random, read/write, no key): " +
                         std::to_string(c.read) + (c.read == 1 ? " block" : " blocks") + ", then not read " + where +
                         "\n" + FillerLines(c.read) + kAfterLong +
                         "\nNot read:\n"
                         "  1009  " +
                         where +
                         "\n"
                         "  1048  needs a key\n"
                         "  1110  needs a key\n");

  run = Corvane("felica dump --json");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "");
  const json j = json::parse(run.out);
  EXPECT_EQ(j["complete"], false);
  EXPECT_EQ(j["error"]["exit_status"], 3);
  const json& service = j["services"][1];
  EXPECT_EQ(service["code"], "1009");
  EXPECT_EQ(service["complete"], false);
  EXPECT_EQ(service["blocks"].size(), c.read);
  EXPECT_EQ(service["unread"]["reason"], c.kind);
  EXPECT_EQ(service["unread"]["block"], c.read);
  EXPECT_EQ(service["unread"]["message"], c.reason);
  EXPECT_EQ(j["services"][5]["complete"], true) << "the services after it are read";

  // The file is written all the same: it holds what could be read.
  const std::filesystem::path file = folder_ / "card.json";
  run = Corvane("felica dump --output " + file.string());
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "corvane: service 1009 could not be read " + where + "\n");
  const json written = json::parse(Read(file));
  EXPECT_EQ(written["complete"], false);
  EXPECT_EQ(written["services"][1]["unread"]["block"], c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Felica, FelicaDumpFaultTest,
    ::testing::Values(FaultCase{"CardFlagsMidway", R"({"block": 6, "flag2": "70"})", 6,
                                "the card refused it, status flags 01 70 (memory error)", "card_refused"},
                      FaultCase{"CardFlagsAtTheFirstBlock", R"({"block": 0, "flag2": "71"})", 0,
                                "the card refused it, status flags 01 71 (memory worn out)", "card_refused"},
                      FaultCase{"ReaderStatusInTheLastRequest", R"({"block": 9, "status": "6581"})", 9,
                                "the card did not answer (status 6581, CV_SW_CARD_MUTE)", "reader_refused"},
                      FaultCase{"ReaderStatusAtABlockOfItsOwn", R"({"block": 1, "status": "6400"})", 1,
                                "no card answered (status 6400, CV_SW_NO_CARD)", "reader_refused"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// The reader fails before the services: the existing failure status, what
// was found on standard output, and the file is not written.
TEST_F(FelicaDumpTest, AReaderThatFailsLeavesNoFile) {
  ASSERT_TRUE(Start(R"({"cards": [{"technology": "felica", "services": [{"code": "1009"}]}],
                       "faults": [{"kind": "silence", "code": 30, "count": 0, "repeats": true}]})"));
  const std::filesystem::path file = folder_ / "card.json";
  const ProgramRun run = Corvane("felica dump --output " + file.string());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "FeliCa card at 424 kbit/s\nIDm: 01 2E 4C 8B 12 34 56 78\nPMm: 03 32 42 82 82 47 AA FF\n");
  EXPECT_NE(run.err.find("corvane: Request System Code failed: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("corvane: " + file.string() + " was not written\n"), std::string::npos) << run.err;
  EXPECT_EQ(FilesBesideTheScenario(), std::vector<std::string>{});
}

struct RefusedCase {
  const char* name;
  const char* args;  // FOLDER stands for the test's folder
  int status;
  const char* err;  // FOLDER likewise
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class FelicaDumpRefusedTest : public FelicaDumpTest, public ::testing::WithParamInterface<RefusedCase> {};

std::string Placed(std::string text, const std::string& folder) {
  for (size_t at; (at = text.find("FOLDER")) != std::string::npos;) text.replace(at, 6, folder);
  return text;
}

// Refused before the reader is opened (there is no reader here at all):
// the message names the file and why, not the port.
TEST_P(FelicaDumpRefusedTest, BeforeTheReaderIsOpened) {
  const RefusedCase& c = GetParam();
  std::filesystem::create_directory(folder_ / "folder.json");
  const ProgramRun run = Corvane(Placed(c.args, folder_.path().string()));
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(Placed(c.err, folder_.path().string())), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("cannot open the reader"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Felica, FelicaDumpRefusedTest,
    ::testing::Values(
        RefusedCase{"TextExtension", "felica dump --output card.txt", 64,
                    "\"card.txt\": a FeliCa dump is written as JSON, to a name ending in .json"},
        RefusedCase{"NoExtension", "felica dump --output card", 64, "\"card\": a FeliCa dump is written as JSON"},
        RefusedCase{"ExtensionAlone", "felica dump --output .json", 64, "\".json\": a FeliCa dump is written"},
        RefusedCase{"FolderThatIsNot", "felica dump --output FOLDER/none/card.json", 2,
                    "corvane: cannot write FOLDER/none/card.json: No such file or directory"},
        RefusedCase{"FolderNamedAsTheFile", "felica dump --output FOLDER", 64, "a FeliCa dump is written as JSON"},
        RefusedCase{"FolderWithTheExtension", "felica dump --output FOLDER/folder.json", 2,
                    "corvane: cannot write FOLDER/folder.json: Is a directory"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

}  // namespace
