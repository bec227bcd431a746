// corvane mifare dump --output, restore, diff and keys against corvane-sim:
// cards into each dump form and back onto a simulator card, key
// dictionaries against sectors with keys of their own, and what a user sees
// of files that are no dumps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/sim_process.h"
#include "tests/cli/corvane_run.h"
#include "util/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using corvane::test::ProgramRun;
using corvane::test::SimProcess;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

const std::string kScenario1K = CORVANE_SIM_SCENARIOS "/mifare_classic_1k.json";

// A 1K card whose sectors use different keys: the usual defaults, keys in
// no dictionary, a sector that only its key B opens. Access 0,0,0,3 hides
// key B, so that a key B is a key.
const char* const kMixedKeys1K = R"({"cards": [{"name": "mixed", "technology": "iso14443a", "uid": "C0 FF EE 01",
  "mifare_classic": {
    "blocks": {"4": "73 65 63 74 6F 72 20 31 20 74 65 78 74 20 20 20",
               "17": "6F 6E 6C 79 20 69 74 73 20 6F 77 6E 20 6B 65 79",
               "28": "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"},
    "values": {"9": 77},
    "sectors": {
      "1": {"key_a": "A0 A1 A2 A3 A4 A5", "key_b": "B0 B1 B2 B3 B4 B5", "access": [0, 0, 0, 3]},
      "2": {"key_a": "D3 F7 D3 F7 D3 F7", "key_b": "D3 F7 D3 F7 D3 F7", "access": [0, 3, 0, 3]},
      "3": {"key_a": "00 00 00 00 00 00", "key_b": "FF FF FF FF FF FF", "access": [0, 0, 0, 3]},
      "4": {"key_a": "11 22 33 44 55 66", "key_b": "66 55 44 33 22 11", "access": [0, 0, 0, 3]},
      "5": {"key_a": "12 34 56 78 9A BC", "key_b": "A0 A1 A2 A3 A4 A5", "access": [0, 0, 0, 3]}}}}]})";

// The same kind of card in 4K: keys of their own in a small and a large sector.
const char* const kMixedKeys4K = R"({"cards": [{"name": "mixed4k", "technology": "iso14443a", "uid": "C0 FF EE 04",
  "mifare_classic": {
    "size": "4k",
    "blocks": {"5": "73 65 63 74 6F 72 20 31 20 74 65 78 74 20 20 20",
               "130": "6C 61 72 67 65 20 73 65 63 74 6F 72 20 33 32 2E"},
    "values": {"240": -5},
    "sectors": {
      "1": {"key_a": "A0 A1 A2 A3 A4 A5", "key_b": "B0 B1 B2 B3 B4 B5", "access": [0, 0, 0, 3]},
      "33": {"key_a": "D3 F7 D3 F7 D3 F7", "key_b": "11 22 33 44 55 66", "access": [0, 0, 0, 3]}}}}]})";

// A key file written by hand: {"FileType": "mfkeys", "Card": {"UID"}, "SectorKeys": {...}};
// sectors not named have the transport key FF FF FF FF FF FF as key A and B.
std::string KeyFile(const std::string& uid, size_t sectors,
                    const std::map<size_t, std::pair<std::string, std::string>>& own) {
  nlohmann::ordered_json file;
  file["FileType"] = "mfkeys";
  file["Card"] = {{"UID", uid}};
  nlohmann::ordered_json keys = nlohmann::ordered_json::object();
  for (size_t s = 0; s < sectors; ++s) {
    const auto it = own.find(s);
    keys[std::to_string(s)] = {{"KeyA", it == own.end() ? "FFFFFFFFFFFF" : it->second.first},
                               {"KeyB", it == own.end() ? "FFFFFFFFFFFF" : it->second.second}};
  }
  file["SectorKeys"] = keys;
  return file.dump(2);
}

const std::string kMixedKeyFile1K = KeyFile("C0FFEE01", 16,
                                            {{1, {"A0A1A2A3A4A5", "B0B1B2B3B4B5"}},
                                             {2, {"D3F7D3F7D3F7", "D3F7D3F7D3F7"}},
                                             {3, {"000000000000", "FFFFFFFFFFFF"}},
                                             {4, {"112233445566", "665544332211"}},
                                             {5, {"123456789ABC", "A0A1A2A3A4A5"}}});
const std::string kMixedKeyFile4K =
    KeyFile("C0FFEE04", 40, {{1, {"A0A1A2A3A4A5", "B0B1B2B3B4B5"}}, {33, {"D3F7D3F7D3F7", "112233445566"}}});
// The shipped 1K example card: sector 15 has keys of its own.
const std::string kExampleKeyFile = KeyFile("04A23B91", 16, {{15, {"A0A1A2A3A4A5", "B0B1B2B3B4B5"}}});

class MifareDataCli : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.ok()) << folder_.error().message(); }

  // A simulator with the scenario (a file, or JSON text), plus more options.
  std::unique_ptr<SimProcess> Sim(const std::string& scenario, const std::vector<std::string>& extra = {}) {
    corvane::test::SimOptions options;
    if (!scenario.empty() && scenario.front() == '{')
      options.scenario_json = scenario;
    else
      options.scenario_file = scenario;
    options.extra_arguments = extra;
    auto sim = std::make_unique<SimProcess>(options);
    EXPECT_TRUE(sim->ok()) << sim->log();
    return sim;
  }
  // A simulator whose one card is made from the dump file.
  std::unique_ptr<SimProcess> SimFromDump(const fs::path& dump) { return Sim("", {"--card-from-dump", dump.string()}); }

  ProgramRun Corvane(const SimProcess& sim, const std::string& args) {
    return corvane::test::RunCorvane(args, sim.devices(), {});
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  corvane::util::TempDir folder_{"corvane-mifare-data"};
  const fs::path& dir_ = folder_.path();
};

// A card in each form, then a simulator card made from the file, then
// dumped again: the same bytes. The trailers hold the keys that opened them.
struct RoundTrip {
  const char* name;
  const char* scenario;
  const std::string* keys;
  const char* extension;
  size_t bytes_if_binary;
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class DumpRoundTrip : public MifareDataCli, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(DumpRoundTrip, CardToFileToSimulatorCardAndBackIsByteForByte) {
  const RoundTrip& c = GetParam();
  WriteFile(dir_ / "keys.json", *c.keys);
  const std::string first = Path(std::string("first.") + c.extension);
  const std::string again = Path(std::string("again.") + c.extension);
  {
    auto sim = Sim(c.scenario);
    const ProgramRun run = Corvane(*sim, "mifare dump --keys " + Path("keys.json") + " --output " + first);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("wrote " + first + " (", 0), 0u) << run.out;
  }
  const std::string written = ReadFile(first);
  if (c.bytes_if_binary != 0) {
    ASSERT_EQ(written.size(), c.bytes_if_binary);
    // Sector 1's trailer (block 7) holds the keys that opened it, which the
    // card itself returns as zeros.
    EXPECT_EQ(written.substr(7 * 16, 6), "\xA0\xA1\xA2\xA3\xA4\xA5");
    EXPECT_EQ(written.substr(7 * 16 + 10, 6), "\xB0\xB1\xB2\xB3\xB4\xB5");
  } else {
    EXPECT_NE(written.find("A0A1A2A3A4A5"), std::string::npos);
  }
  struct stat info {};
  ASSERT_EQ(::stat(first.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "a dump that holds keys is private";

  auto copy = SimFromDump(first);
  ProgramRun run = Corvane(*copy, "mifare dump --keys " + Path("keys.json") + " --output " + again);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(again), written);
  run = Corvane(*copy, "mifare diff " + first + " --keys " + Path("keys.json"));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(EachForm, DumpRoundTrip,
                         ::testing::Values(RoundTrip{"Mixed1KBinaryMfd", kMixedKeys1K, &kMixedKeyFile1K, "mfd", 1024},
                                           RoundTrip{"Mixed1KBinaryBin", kMixedKeys1K, &kMixedKeyFile1K, "bin", 1024},
                                           RoundTrip{"Mixed1KEmulatorText", kMixedKeys1K, &kMixedKeyFile1K, "eml", 0},
                                           RoundTrip{"Mixed1KJson", kMixedKeys1K, &kMixedKeyFile1K, "json", 0},
                                           RoundTrip{"Mixed4KBinary", kMixedKeys4K, &kMixedKeyFile4K, "mfd", 4096},
                                           RoundTrip{"Mixed4KEmulatorText", kMixedKeys4K, &kMixedKeyFile4K, "eml", 0},
                                           RoundTrip{"Mixed4KJson", kMixedKeys4K, &kMixedKeyFile4K, "json", 0}),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// The usual default keys against a card whose sectors use different ones,
// some in no dictionary; then a dump with the keys found.
TEST_F(MifareDataCli, DictionaryKeysFoundAndDumpedWith) {
  auto sim = Sim(kMixedKeys1K);
  WriteFile(dir_ / "defaults.dic",
            "# the usual defaults\n"
            "FFFFFFFFFFFF\n"
            "a0a1a2a3a4a5   # lower case, a comment after the key\n"
            "\n"
            "D3F7D3F7D3F7\r\n");
  WriteFile(dir_ / "more.dic", "ffffffffffff\n000000000000\n");  // one again, and one more
  const std::string dicts = "--dict " + Path("defaults.dic") + " --dict " + Path("more.dic");
  const std::string trace = Path("trace.txt");
  ProgramRun run = Corvane(*sim, "mifare keys " + dicts + " --output " + Path("keys.json") + " --trace " + trace);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "corvane: no key of the dictionaries opened sector 4\n");
  std::string expected =
      "MIFARE Classic 1K, UID C0 FF EE 01, 4 of 4 keys tried as key A and key B (loaded into slot 31)\n"
      "sector  key A         key B\n"
      "     0  found         found\n"
      "     1  found         -\n"
      "     2  found         found\n"
      "     3  found         found\n"
      "     4  -             -\n"
      "     5  -             found\n";
  for (int s = 6; s < 16; ++s) expected += (s < 10 ? "     " : "    ") + std::to_string(s) + "  found         found\n";
  expected += "keys written to " + Path("keys.json") + "\n";
  EXPECT_EQ(run.out, expected);

  // Key bytes are never shown unless asked, never in the trace.
  const std::string library_trace = ReadFile(trace);
  EXPECT_NE(library_trace.find("CV_MFCRYPTO_LoadKey"), std::string::npos);
  for (const char* key : {"A0A1A2A3A4A5", "A0 A1 A2 A3 A4 A5", "a0 a1 a2 a3 a4 a5", "D3F7D3F7D3F7", "D3 F7 D3 F7 D3 F7",
                          "d3 f7 d3 f7 d3 f7"}) {
    for (const std::string& text : {run.out, run.err, library_trace})
      EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
  struct stat info {};
  ASSERT_EQ(::stat(Path("keys.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto keys = nlohmann::json::parse(ReadFile(dir_ / "keys.json"));
  EXPECT_EQ(keys["Card"]["UID"], "C0FFEE01");
  EXPECT_EQ(keys["SectorKeys"]["5"]["KeyB"], "A0A1A2A3A4A5");
  EXPECT_EQ(keys["SectorKeys"]["3"]["KeyA"], "000000000000");

  run = Corvane(*sim, "mifare keys " + dicts + " --show-keys --json");
  EXPECT_EQ(run.status, 3);
  const auto document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document["sectors"][2]["key_a"], "D3F7D3F7D3F7");
  EXPECT_EQ(document["sectors"][4]["key_a"], nullptr);
  EXPECT_EQ(document["keys_tried"], 4);

  // The dump with the keys found: sector 4 missing, named, status 3.
  run = Corvane(*sim, "mifare dump --keys " + Path("keys.json") + " --output " + Path("found.json"));
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out,
            "wrote " + Path("found.json") + " (json): MIFARE Classic 1K, UID C0 FF EE 01, 60 of 64 blocks read\n");
  EXPECT_EQ(run.err,
            "corvane: sector 5: key A is not known (not in " + Path("keys.json") +
                "); the dump holds it as the card returns it, zeros\n"
                "corvane: sector 1: key B is hidden by the access conditions and not known; the dump holds it as "
                "zeros\n"
                "corvane: the dump is incomplete: blocks 16 to 19 were not read (sector 4 did not open)\n");
  const auto dump = nlohmann::json::parse(ReadFile(dir_ / "found.json"));
  EXPECT_EQ(dump["blocks"]["16"], std::string(32, '-'));
  EXPECT_EQ(dump["blocks"]["17"], std::string(32, '-'));
  EXPECT_EQ(dump["blocks"]["21"], std::string(32, '0'));
  EXPECT_EQ(dump["blocks"]["7"],
            "A0A1A2A3A4A5"
            "778F0869"
            "000000000000");
  EXPECT_EQ(dump["SectorKeys"]["1"]["KeyA"], "A0A1A2A3A4A5");
  EXPECT_FALSE(dump["SectorKeys"]["1"].contains("KeyB")) << "a key not known is left out";
  EXPECT_EQ(dump["SectorKeys"]["5"]["KeyB"], "A0A1A2A3A4A5");
}

// Through the reader's key slot the card's key A is not known: the file
// says so, and the forms that cannot mark a block not read refuse.
TEST_F(MifareDataCli, DumpThroughASlotAndIncompleteDumps) {
  auto sim = Sim(kScenario1K);
  const std::string incomplete =
      "corvane: the dump is incomplete: blocks 60 to 63 were not read (sector 15 did not open)\n";
  const std::string zeros =
      "corvane: sectors 0 to 14: key A is not known (opened through a reader key slot); the dump holds it as the "
      "card returns it, zeros\n"
      "corvane: sector 2: key B is hidden by the access conditions and not known; the dump holds it as zeros\n";
  // The text keeps its form and gets the status.
  ProgramRun run = Corvane(*sim, "mifare dump");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, incomplete);

  struct Case {
    const char* name;
    const char* args;  // after --output
    int status;
    bool written;
  };
  const Case cases[] = {
      {"card.mfd", "", 3, false},         {"card.eml", "", 3, false}, {"card.bin", "--partial", 3, true},
      {"card.eml", "--partial", 3, true}, {"card.json", "", 3, true}, {"card.dat", "--format eml --partial", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    fs::remove(dir_ / c.name);
    run = Corvane(*sim, "mifare dump --output " + Path(c.name) + " " + c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(fs::exists(dir_ / c.name), c.written);
    if (c.written) {
      EXPECT_EQ(run.err, zeros + incomplete);
    } else {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "corvane: " + Path(c.name) +
                             " not written: the dump is incomplete: blocks 60 to 63 were not read (sector 15 did not "
                             "open); give --partial to write them as zeros\n");
    }
  }
  const std::string binary = ReadFile(dir_ / "card.bin");
  ASSERT_EQ(binary.size(), 1024u);
  EXPECT_EQ(binary.substr(60 * 16), std::string(64, '\0'));
  EXPECT_EQ(binary.substr(4 * 16, 16), "Corvane MIFARE 1");
  std::istringstream lines(ReadFile(dir_ / "card.eml"));
  std::vector<std::string> eml;
  for (std::string line; std::getline(lines, line);) eml.push_back(line);
  ASSERT_EQ(eml.size(), 64u);
  EXPECT_EQ(eml[59], "000000000000FF078069FFFFFFFFFFFF");
  EXPECT_EQ(eml[60], std::string(32, '-'));
  EXPECT_EQ(ReadFile(dir_ / "card.dat"), ReadFile(dir_ / "card.eml"));
  const auto json = nlohmann::json::parse(ReadFile(dir_ / "card.json"));
  EXPECT_FALSE(json["SectorKeys"]["0"].contains("KeyA"));
  EXPECT_EQ(json["SectorKeys"]["0"]["KeyB"], "FFFFFFFFFFFF") << "the card shows this key B";
  EXPECT_FALSE(json["SectorKeys"]["2"].contains("KeyB"));
  EXPECT_EQ(json["blocks"]["63"], std::string(32, '-'));

  // With --json the document names the keys not known; standard error has
  // the error object alone.
  run = Corvane(*sim, "mifare dump --output " + Path("card.json") + " --json");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "");
  const auto document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document["unknown_keys"]["key_b"], nlohmann::json::array({2}));
  EXPECT_EQ(document["missing_blocks"], nlohmann::json::array({60, 61, 62, 63}));
  EXPECT_EQ(document["error"]["exit_status"], 3);

  // The example card's own keys open sector 15 too.
  WriteFile(dir_ / "keys.json", kExampleKeyFile);
  run = Corvane(*sim, "mifare dump --keys " + Path("keys.json"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
            "MIFARE Classic 1K, UID 04 A2 3B 91, SAK 08, the keys of " + Path("keys.json") + " (loaded into slot 31)");
  EXPECT_NE(run.out.find("sector 15 (blocks 60-63)\n   60  00 00"), std::string::npos) << run.out;
  run = Corvane(*sim, "mifare read 15 0-2 --keys " + Path("keys.json"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("A0 A1"), std::string::npos);
}

struct UsageCase {
  const char* args;
  const char* error;  // the first line
};

TEST_F(MifareDataCli, UsageErrorsAndKeyFilesOfAnotherCard) {
  auto sim = Sim(kScenario1K);
  WriteFile(dir_ / "keys.json", kExampleKeyFile);
  WriteFile(dir_ / "other.json", kMixedKeyFile1K);
  const UsageCase cases[] = {
      {"mifare dump --output card.dat",
       "corvane: card.dat: no dump form has this extension (.mfd, .bin, .eml, "
       ".json); give --format mfd, bin, eml or json"},
      {"mifare dump --output card.mfd --format xml", "corvane: --format xml: expected mfd, bin, eml or json"},
      {"mifare dump --partial", "corvane: --format and --partial go with --output FILE"},
  };
  for (const UsageCase& c : cases) {
    const ProgramRun run = Corvane(*sim, c.args);
    EXPECT_EQ(run.status, 64) << c.args;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.error) << c.args;
  }
  ProgramRun run = Corvane(*sim, "mifare dump --keys " + Path("keys.json") + " --key-slot 2");
  EXPECT_EQ(run.status, 64);
  EXPECT_NE(run.err.find("--keys"), std::string::npos) << run.err;

  run = Corvane(*sim, "mifare dump --keys " + Path("other.json"));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "corvane: " + Path("other.json") +
                         " holds the keys of the card with UID C0 FF EE 01, not of this one (UID 04 A2 3B 91); give "
                         "--ignore-uid to try them anyway\n");
  EXPECT_EQ(run.out, "");
  // Tried anyway, they open the sectors of transport keys only.
  run = Corvane(*sim, "mifare dump --keys " + Path("other.json") + " --ignore-uid --sectors 0-1");
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.out.find("sector 1 (blocks 4-7): not opened with key A from " + Path("other.json") + " or key B from " +
                         Path("other.json") + ", status 00C2"),
            std::string::npos)
      << run.out;
}

// restore then diff: equal; diff names the blocks that differ by number.
TEST_F(MifareDataCli, RestoreThenDiff) {
  auto sim = Sim(kScenario1K);
  WriteFile(dir_ / "keys.json", kExampleKeyFile);
  const std::string keys = " --keys " + Path("keys.json");
  const std::string file = Path("card.mfd");
  ProgramRun run = Corvane(*sim, "mifare dump --output " + file + keys);
  ASSERT_EQ(run.status, 0) << run.err;
  run = Corvane(*sim, "mifare diff " + file + keys);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "the card and " + file + " are equal in the 64 blocks compared\n");

  ASSERT_EQ(Corvane(*sim, "mifare write 1 0 00112233445566778899AABBCCDDEEFF").status, 0);
  ASSERT_EQ(Corvane(*sim, "mifare value dec 2 0 250").status, 0);  // block 8 takes it with key A
  ASSERT_EQ(Corvane(*sim, "mifare write 15 2 " + std::string(32, 'E') + " --key-slot 1").status, 0);
  run = Corvane(*sim, "mifare diff " + file + keys);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "block 4 differs\n"
            "  card  00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\n"
            "  file  43 6F 72 76 61 6E 65 20 4D 49 46 41 52 45 20 31\n"
            "block 8 differs\n"
            "  card  EE 02 00 00 11 FD FF FF EE 02 00 00 08 F7 08 F7\n"
            "  file  E8 03 00 00 17 FC FF FF E8 03 00 00 08 F7 08 F7\n"
            "block 62 differs\n"
            "  card  EE EE EE EE EE EE EE EE EE EE EE EE EE EE EE EE\n"
            "  file  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
            "blocks 4, 8, 62 differ (3 of 64 blocks compared)\n");
  EXPECT_EQ(run.err, "corvane: the card differs from " + file + " in blocks 4, 8, 62\n");
  // Without the key file sector 15 cannot be compared; the rest still is.
  run = Corvane(*sim, "mifare diff " + file);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("not compared: blocks 60 to 63, not read from the card (sector 15 did not open)\n"),
            std::string::npos)
      << run.out;

  // Block 8 takes writes with key B only: restore tries the sector's key B.
  run = Corvane(*sim, "mifare restore " + file + keys);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "restore of " + file +
          " onto MIFARE Classic 1K, UID 04 A2 3B 91\n"
          "written: blocks 4, 8, 62\n"
          "already as in the file: blocks 1, 2, 5, 6, 9, 10, 12 to 14, 16 to 18, 20 to 22, 24 to 26, 28 to 30, 32 "
          "to 34, 36 to 38, 40 to 42, 44 to 46, 48 to 50, 52 to 54, 56 to 58, 60, 61\n"
          "skipped: block 0, the manufacturer's, which restore never writes\n"
          "skipped: blocks 3, 7, 11, 15, 19, 23, 27, 31, 35, 39, 43, 47, 51, 55, 59, 63 (trailers; --trailers writes "
          "them)\n");
  run = Corvane(*sim, "mifare diff " + file + keys);
  EXPECT_EQ(run.status, 0) << run.out;

  // Trailers are compared as the card shows them: a key A of zeros in the
  // file (as the card returned it) is not compared.
  run = Corvane(*sim, "mifare dump --output " + Path("slot.json"));
  EXPECT_EQ(run.status, 3);
  run = Corvane(*sim, "mifare diff " + Path("slot.json") + keys);
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_EQ(run.out, "the card and " + Path("slot.json") +
                         " are equal in the 60 blocks compared\nnot compared: blocks 60 to 63, not read in the file\n");
  EXPECT_EQ(run.err, "corvane: no block differs, but blocks 60 to 63 could not be compared\n");
}

// What restore never writes, and the rules it keeps for trailers.
TEST_F(MifareDataCli, RestoreRefusesBlockZeroTrailersAndOtherSizes) {
  auto sim = Sim(kScenario1K);
  WriteFile(dir_ / "keys.json", kExampleKeyFile);
  const std::string keys = " --keys " + Path("keys.json");
  const std::string file = Path("card.mfd");
  ASSERT_EQ(Corvane(*sim, "mifare dump --output " + file + keys).status, 0);
  std::string bytes = ReadFile(file);
  bytes[5] = '\x55';           // block 0: the manufacturer's
  bytes[7 * 16 + 9] = '\x42';  // sector 1's general purpose byte
  WriteFile(file, bytes);

  ProgramRun run = Corvane(*sim, "mifare restore " + file + keys);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("written: none\n"), std::string::npos) << run.out;
  run = Corvane(*sim, "mifare diff " + file + keys);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "corvane: the card differs from " + file + " in blocks 0, 7\n");

  // Trailers only with --trailers, asked for, and refused where they lock.
  run = Corvane(*sim, "mifare restore " + file + keys + " --trailers");
  EXPECT_EQ(run.status, 64);
  EXPECT_EQ(run.err, "corvane: the trailers of " + file +
                         " refused:\n"
                         "  sectors 2, 15: the trailer (access 3) could never be changed again\n"
                         "give --force to write them anyway\n");
  run = Corvane(*sim, "mifare restore " + file + keys + " --trailers --force");
  EXPECT_EQ(run.status, 64);
  EXPECT_EQ(run.err,
            "corvane: writing the trailers of sectors 0 to 15 changes their keys and access conditions; give "
            "--yes to go ahead\n");
  EXPECT_EQ(Corvane(*sim, "mifare diff " + file + keys).status, 1) << "nothing written";
  run = Corvane(*sim, "mifare restore " + file + keys + " --trailers --force --yes");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("written: blocks 3, 7, 11, "), std::string::npos) << run.out;
  run = Corvane(*sim, "mifare trailer get 1");
  EXPECT_NE(run.out.find("general purpose byte 42\n"), std::string::npos) << run.out;
  run = Corvane(*sim, "mifare diff " + file + keys);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "corvane: the card differs from " + file + " in block 0\n");

  // A dump of a 4K card does not go onto a 1K card.
  auto four = Sim(CORVANE_SIM_SCENARIOS "/mifare_classic_4k.json");
  ASSERT_EQ(Corvane(*four, "mifare dump --output " + Path("4k.mfd")).status, 0);
  for (const char* verb : {"restore", "diff"}) {
    run = Corvane(*sim, std::string("mifare ") + verb + " " + Path("4k.mfd"));
    EXPECT_EQ(run.status, 2) << verb;
    EXPECT_EQ(run.err, "corvane: " + Path("4k.mfd") +
                           " holds the 256 blocks of a MIFARE Classic 4K card; the card on the reader is a MIFARE "
                           "Classic 1K card of 64 blocks\n")
        << verb;
  }
}

// Files that are no dumps, dictionaries or key files: the message names the
// file, the line or block, and what is wrong; nothing reaches the card.
struct BadFile {
  const char* name;
  std::string contents;
  const char* verb;     // "restore", "diff", "keys --dict", "dump --keys"
  std::string message;  // after "corvane: " and the path
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

std::string Lines(int count, int bad_line, const std::string& bad) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += (i == bad_line ? bad : std::string(32, '0')) + "\n";
  return text;
}

class BadDataFiles : public MifareDataCli, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadDataFiles, AreNamedWithWhereAndWhy) {
  const BadFile& c = GetParam();
  auto sim = Sim(kScenario1K);
  const std::string path = Path(c.name);
  if (c.contents != "(none)") WriteFile(path, c.contents);
  const ProgramRun run = Corvane(*sim, std::string("mifare ") + c.verb + " " + path);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "corvane: " + path + ": " + c.message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    ThroughTheCli, BadDataFiles,
    ::testing::Values(
        BadFile{"short.mfd", std::string(100, '\0'), "restore",
                "100 bytes; a binary dump is 1024 bytes (1K card) or 4096 bytes (4K card)"},
        BadFile{"hex.eml", Lines(64, 5, std::string(28, '0') + "zz00"), "diff",
                "line 5, column 29: 'z' is not a hex digit"},
        BadFile{"missing.json", R"({"FileType": "mfcard", "blocks": {"0": ")" + std::string(32, '0') + R"("}})",
                "restore", "blocks 1 to 63 missing; a 1K card's dump holds blocks 0 to 63 (dashes for one not read)"},
        BadFile{"ultralight.json", R"({"FileType": "mfu", "blocks": {}})", "diff",
                "FileType \"mfu\" is a dump of another kind of card or data; a MIFARE Classic dump is \"mfcard\""},
        BadFile{"absent.mfd", "(none)", "restore", "cannot open: No such file or directory"},
        BadFile{"bad.dic", "FFFFFFFFFFFF\nFFFFFFFFFF\n", "keys --dict", "line 2: 10 hex digits; a key is 12"},
        BadFile{"absent.dic", "(none)", "keys --dict", "cannot open: No such file or directory"}),
    [](const ::testing::TestParamInfo<BadFile>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// diff keeps 1 for blocks that differ: with no card in the field it fails with 2.
TEST_F(MifareDataCli, DiffWithNoCardIsAnErrorNotADifference) {
  auto empty = Sim(R"({"cards": []})");
  auto sim = Sim(kScenario1K);
  ASSERT_EQ(Corvane(*sim, "mifare dump --output " + Path("card.json")).status, 3);
  const ProgramRun run = Corvane(*empty, "mifare diff " + Path("card.json"));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
            "corvane: no card in the field: status 6400 (CV_SW_NO_CARD: no card answered in the field)");
}

TEST_F(MifareDataCli, BadKeyFilesAndEmptyDictionaries) {
  auto sim = Sim(kScenario1K);
  WriteFile(dir_ / "bad-keys.json", R"({"FileType": "mfkeys", "SectorKeys": {"0": {"KeyA": "XYZ"}}})");
  ProgramRun run = Corvane(*sim, "mifare dump --keys " + Path("bad-keys.json"));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "corvane: the key file: " + Path("bad-keys.json") +
                         ": SectorKeys: sector 0: KeyA: character 1: 'X' is not a hex digit\n");
  WriteFile(dir_ / "comments.dic", "# nothing but comments\n\n   # and blanks\n");
  run = Corvane(*sim, "mifare keys --dict " + Path("comments.dic"));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "corvane: the dictionary holds no key\n");
}

}  // namespace
