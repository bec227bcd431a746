// The corvane program itself against corvane-sim: output, standard error and
// exit status as a user sees them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/sim_process.h"
#include "tests/cli/corvane_run.h"
#include "tests/scan/e2e/scenarios.h"
#include "util/temp_dir.h"

namespace {

using corvane::test::ProgramRun;

class CliEndToEnd : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a folder to write in.
  void SetUp() override { ASSERT_TRUE(folder_.ok()) << folder_.error().message(); }

  // Runs corvane with the arguments against the simulator (or no device
  // directory at all when sim is null).
  ProgramRun Corvane(const std::string& args, const corvane::test::SimProcess* sim) {
    // Nothing in this fixture creates "none", so with a null simulator any attempt to open a port
    // fails. Tests of help and usage errors rely on that to show that no reader is needed.
    return corvane::test::RunCorvane(args, sim != nullptr ? sim->devices() : dir / "none");
  }

  // Must stay above dir: members are initialised in the order of declaration, and dir takes its
  // value from this one.
  corvane::util::TempDir folder_{"corvane-cli"};
  const std::filesystem::path& dir = folder_.path();
};

TEST_F(CliEndToEnd, DefaultCardIsPrintedWithLineBreaks) {
  // An empty scenario path gives the simulator's default cards. The simulator is local to the
  // test, so it lasts for all the runs in it.
  corvane::test::SimProcess sim("");
  ASSERT_TRUE(sim.ok()) << sim.log();
  const ProgramRun run = Corvane("scan --raw", &sim);
  EXPECT_EQ(run.status, 0) << run.err;
  // The first line has 22 characters with its line break and the second 20, which makes the 42
  // compared here.
  EXPECT_EQ(run.out.substr(0, 42), " ISO/IEC 14443 Type B\n S/N: ISOB-1A2B3C4D\n");
  EXPECT_NE(run.out.find("\n CD21-8K - Lvl:3  Rcd:13\n Application FCI\n    6F22"), std::string::npos);
  EXPECT_NE(run.out.find("\n Counter 4 Rcds: 1\n"), std::string::npos);
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  EXPECT_EQ(run.err, "");
}

TEST_F(CliEndToEnd, CardTextFileReplacesTheReportUnlessRaw) {
  corvane::test::SimProcess sim("");
  ASSERT_TRUE(sim.ok()) << sim.log();
  std::filesystem::create_directories(dir / "cards");
  // The file is named after the serial text that the report prints. Its content has a CR LF and no
  // final line break, and the output expected below has a plain line feed and a final one. The
  // temporary stream closes at the end of this statement, so the text is on disk before corvane
  // runs.
  std::ofstream(dir / "cards" / "ISOB-1A2B3C4D.txt") << "Monthly pass, zone 1-3\r\nvalid to 2027-01-31";
  ProgramRun run = Corvane("scan --card-data '" + (dir / "cards").string() + "'", &sim);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Monthly pass, zone 1-3\nvalid to 2027-01-31\n");
  // With the same folder given, --raw wins and the report comes back.
  run = Corvane("scan --raw --card-data '" + (dir / "cards").string() + "'", &sim);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.substr(0, 22), " ISO/IEC 14443 Type B\n");
}

TEST_F(CliEndToEnd, NoCardExitsWithOne) {
  corvane::test::SimProcess sim(corvane::test::Scenario("empty.json"));
  ASSERT_TRUE(sim.ok()) << sim.log();
  ProgramRun run = Corvane("scan --time 0.3", &sim);
  // Status 1 means that the scan worked but found no card; a reader that fails gives 2, as the
  // next test shows.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "\n No card detected\n");
  run = Corvane("scan --iso15693", &sim);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "\n No ISO 15693 detected.\n Result = 0, Status = 6400/FF\n");
}

// A failure leaves standard output empty, for the text and for --json: the
// message goes to standard error alone.
TEST_F(CliEndToEnd, FailureIsNamedOnStandardErrorOnly) {
  corvane::test::SimProcess sim(corvane::test::Scenario("discover_silent.json"));
  ASSERT_TRUE(sim.ok()) << sim.log();
  const ProgramRun run = Corvane("scan", &sim);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("corvane: scan failed: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(-101)"), std::string::npos) << run.err;
  // With --json the error is one object on standard error, with its code by name.
  const ProgramRun json = Corvane("scan --json", &sim);
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(json.out, "");
  // The parser accepts exactly one JSON document and throws on anything after it, so this also
  // shows that no plain "corvane:" line is printed beside the object.
  const auto j = nlohmann::json::parse(json.err);
  EXPECT_EQ(j["error"]["exit_status"], 2);
  EXPECT_EQ(j["error"]["result"]["code"], -101);
  EXPECT_EQ(j["error"]["result"]["name"], "CV_E_NO_ANSWER");
  EXPECT_NE(j["error"]["message"].get<std::string>().find("scan failed: "), std::string::npos) << json.err;
}

TEST_F(CliEndToEnd, MissingDeviceFailsToOpen) {
  const ProgramRun run = Corvane("scan --port SER2", nullptr);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  // The message repeats the port that was asked for, and -100 sets a failed open apart from the
  // -101 of a reader that does not answer.
  EXPECT_NE(run.err.find("corvane: cannot open the reader on SER2: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(-100)"), std::string::npos) << run.err;
}

// Standard output that takes nothing: the result was not delivered, so the
// run is a failure, named once with the system's reason, whether the result
// went out through the command's last step (scan, list), the stream it was
// handed (fw check) or the parser (help, version).
TEST_F(CliEndToEnd, FullStandardOutputExitsWithTwo) {
  corvane::test::SimProcess sim("");
  ASSERT_TRUE(sim.ok()) << sim.log();
  // A minimal valid Intel HEX file: one data byte 11 at address 0, then the end record. The
  // checksum makes the record's bytes add up to zero modulo 256: 01 + 00 + 00 + 00 + 11 is 12 in
  // hex, and 12 + EE is 100. With a valid file, the failing output is the only thing left to
  // report.
  std::ofstream(dir / "fw.hex") << ":0100000011EE\n:00000001FF\n";
  corvane::test::ProgramOptions options;
  // On Linux this device accepts being opened but fails every write with "No space left on
  // device", the reason expected below.
  options.stdout_file = "/dev/full";
  const std::string check = "fw check '" + (dir / "fw.hex").string() + "'";
  // The list needs a single element type, so check is passed as a C string; it outlives the loop,
  // and each item is copied into args.
  for (const std::string args :
       {"scan --raw", "scan --json", "list", check.c_str(), "--help", "scan --help", "--version"}) {
    const ProgramRun run = corvane::test::RunCorvane(args, sim.devices(), options);
    EXPECT_EQ(run.status, 2) << args;
    // Equality rather than a search shows that the message appears once and that nothing else is
    // printed with it.
    EXPECT_EQ(run.err, "corvane: writing to standard output failed: No space left on device\n") << args;
  }
}

TEST_F(CliEndToEnd, HelpExplainsEveryOption) {
  const ProgramRun run = Corvane("scan --help", nullptr);
  EXPECT_EQ(run.status, 0);
  // Each option with its value's name and an example of its use.
  for (const char* option : {"--port NAME", "--iso15693", "--time SECONDS", "--aid NAME", "--sam none|0|1",
                             "--assume-rev2 on|off", "--raw", "--card-data DIR", "--json"}) {
    // The two leading spaces find the option's own entry in the list, not a mention of it within a
    // sentence or an example.
    const size_t at = run.out.find(std::string("  ") + option);
    // Fatal because the searches below start from this position.
    ASSERT_NE(at, std::string::npos) << option << "\n" << run.out;
    // Cuts off the value's name: "--port NAME" becomes "--port". For "--raw" there is no space,
    // find returns npos and substr keeps the whole text.
    const std::string name = std::string(option).substr(0, std::string(option).find(' '));
    const size_t example = run.out.find("e.g. " + name, at);
    const size_t nextOption = run.out.find("\n  --", at + 1);
    // The example has to stand before the next option's entry, or it would belong to another
    // option. For the last entry nextOption is npos, the largest size_t, so any example found
    // passes the comparison.
    EXPECT_TRUE(example != std::string::npos && example < nextOption) << option << "\n" << run.out;
  }
  for (const char* word : {"Exit status: 0", "64 a usage error", "Examples:", "corvane scan --time 10",
                           "--card-data ~/cards", "0 polls the field once"}) {
    EXPECT_NE(run.out.find(word), std::string::npos) << word;
  }
}

// Every subcommand's help tells the exit statuses, the usage error's
// included.
TEST_F(CliEndToEnd, EveryHelpTellsTheExitStatuses) {
  for (const char* args : {"--help", "scan --help", "calypso --help", "mifare --help", "felica --help", "info --help",
                           "fw --help", "raw --help", "poll --help", "list --help"}) {
    const ProgramRun run = Corvane(args, nullptr);
    EXPECT_EQ(run.status, 0) << args;
    EXPECT_NE(run.out.find("Exit status: 0"), std::string::npos) << args;
    // The text stops before "error", so a line wrapped after "usage" still matches.
    EXPECT_NE(run.out.find("64 a usage"), std::string::npos) << args << "\n" << run.out;
  }
}

// The program tells the project's one version (through the library's
// version macros).
TEST_F(CliEndToEnd, VersionIsTheProjects) {
  const ProgramRun run = Corvane("--version", nullptr);
  EXPECT_EQ(run.status, 0);
  // The literals are joined when the test is compiled, so the macro has to expand to a string
  // literal.
  EXPECT_EQ(run.out, "corvane " CORVANE_PROJECT_VERSION "\n");
}

// Usage errors of every subcommand: refused before any reader is opened
// (there is none here), with exit status 64, the subcommand and what was
// wrong named on standard error, and nothing on standard output.
struct UsageCase {
  // Becomes part of the test's name, so it has to be unique in the table and made of letters and
  // digits.
  const char* name;
  const char* args;
  const char* error;  // a part of the first line on standard error
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside UsageCase. A
// failing case then shows its arguments instead of raw bytes.
void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.args; }

// Adds GetParam to the existing fixture, so each case also gets its own temporary folder and the
// Corvane helper.
class UsageErrorTest : public CliEndToEnd, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageErrorTest, ExitsWith64NamingTheMistake) {
  const ProgramRun run = Corvane(GetParam().args, nullptr);
  EXPECT_EQ(run.status, 64);
  EXPECT_EQ(run.out, "");
  // Only the first line has to name the mistake; further lines may follow it. Without a line
  // break, find returns npos and the whole text is taken.
  const std::string first = run.err.substr(0, run.err.find('\n'));
  EXPECT_NE(first.find(GetParam().error), std::string::npos) << run.err;
  // With no device directory, an attempt to open the reader would give this message, as
  // MissingDeviceFailsToOpen shows. Its absence means that the arguments were refused first.
  EXPECT_EQ(run.err.find("cannot open"), std::string::npos) << run.err;
}

// Range rows sit just past the limit, such as 86401 for 86400 or slot 32 for 31, so they break if
// a limit moves. Others pin the accepted spelling: "1e3" would be in range as 1000 but is refused
// for its form. CalypsoPauseOverBudget checks two options against each other: 600 ms is a valid
// pause on its own, but the budget of 0.05 s is only 50 ms.
const UsageCase kUsageErrors[] = {
    {"NoSubcommand", "", "corvane: give a subcommand: scan, calypso, mifare, felica, info, fw, raw, poll"},
    {"UnknownSubcommand", "bogus", "corvane: unknown subcommand \"bogus\""},
    {"UnknownNestedSubcommand", "mifare dumpp", "corvane mifare: unknown subcommand \"dumpp\""},
    {"UnknownSubcommandAfterAnOption", "felica --time 1 inf0", "corvane felica: unknown subcommand \"inf0\""},
    {"UnknownOption", "scan --bogus", "corvane scan: unknown option --bogus"},
    {"UnknownOptionOfANestedSubcommand", "mifare dump --keyslot 1", "corvane mifare dump: unknown option --keyslot"},
    {"UnknownOptionOfList", "list --bogus", "corvane list: unknown option --bogus"},
    {"UnexpectedArgument", "scan extra", "corvane scan: unexpected argument \"extra\""},
    {"MissingValue", "scan --port", "corvane scan: --port needs a value"},
    {"TimeNan", "scan --time nan", "--time: \"nan\" is not a number of seconds"},
    {"TimeInf", "scan --time inf", "--time: \"inf\" is not a number of seconds"},
    {"TimeHex", "scan --time 0x10", "--time: \"0x10\" is not a number of seconds"},
    {"TimeExponent", "scan --time 1e3", "--time: \"1e3\" is not a number of seconds"},
    {"TimeWord", "scan --time abc", "--time: \"abc\" is not a number of seconds"},
    {"TimeNegative", "scan --time -1", "--time: \"-1\" is not a number of seconds"},
    {"TimeTooLong", "scan --time 86401", "--time: 86401 seconds is not in 0 to 86400"},
    {"Sam", "scan --sam 2", "--sam"},
    {"AssumeRev2", "scan --assume-rev2 maybe", "--assume-rev2"},
    {"Port", "scan --port LPT1", "unknown port \"LPT1\""},
    {"AidTooLong", "scan --aid 0123456789ABCDEF", "the application name must have 1 to 15 characters"},
    {"CardData", "scan --card-data /nonexistent/dir", "--card-data"},
    {"CalypsoTimeNan", "calypso --time nan", "corvane calypso: --time: \"nan\""},
    {"CalypsoTimeTooLong", "calypso --time 10.01", "--time: 10.01 seconds is not in 0 to 10"},
    {"CalypsoPauseWord", "calypso --pause abc", "--pause: \"abc\" is not a whole number"},
    {"CalypsoPauseTooLong", "calypso --pause 1001", "--pause: 1001 is not in 0 to 1000"},
    {"CalypsoPauseOverBudget", "calypso --time 0.05 --pause 600", "the pause (600 ms) is longer than the time budget"},
    {"FelicaTimeNan", "felica info --time nan", "--time: \"nan\" is not a number of seconds"},
    {"FelicaRate", "felica info --rate 300", "--rate"},
    {"MifareKeySlot", "mifare dump --key-slot 32", "--key-slot: 32 is not in 0 to 31"},
    {"MifareKeySlotWord", "mifare dump --key-slot one", "--key-slot: \"one\" is not a whole number"},
    {"MifareSector", "mifare read 1x 0", "sector \"1x\": expected a sector number 0-39"},
    {"MifareValueSign", "mifare value set 2 0 +5", "\"+5\" is not a whole number"},
    {"FwOffset", "fw check x.hex --offset 010x", "--offset: \"010x\" is not a number"},
    {"FwNoFile", "fw check", "corvane fw check: FILE is required"},
    {"RawNoCode", "raw", "corvane raw: CODE is required"},
    {"RawCodeTooLarge", "raw 256", "CODE: 256 is not in 0 to 255"},
    {"RawParamTooLarge", "raw 15 --param 0x10000", "--param: 0x10000 is not in 0 to 65535"},
    {"RawOddHex", "raw 15 5", "the data must be hex bytes"},
    {"PollIntervalNan", "poll --interval nan", "--interval: \"nan\" is not a whole number"},
    {"PollIntervalTooLong", "poll --interval 60001", "--interval: 60001 is not in 0 to 60000"},
};

// The table's name field replaces the running number GoogleTest would use, so a failure reads as
// ".../TimeNan".
INSTANTIATE_TEST_SUITE_P(Subcommands, UsageErrorTest, ::testing::ValuesIn(kUsageErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// The three kinds of card that --json tells, read back field by field.
TEST_F(CliEndToEnd, JsonOfATypeBCalypsoCard) {
  corvane::test::SimProcess sim("");
  ASSERT_TRUE(sim.ok()) << sim.log();
  const ProgramRun run = Corvane("scan --json", &sim);
  // Fatal, since standard output is empty after a failure and the parser below would throw on it.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["technology"], "iso14443b");
  EXPECT_EQ(j["card_type"], 2);
  EXPECT_EQ(j["format"], "known");
  EXPECT_EQ(j["identifier"], "1A2B3C4D");
  EXPECT_EQ(j["identifier_order"], "most significant byte first");
  EXPECT_EQ(j["serial_text"], "ISOB-1A2B3C4D");
  // Thirteen bytes: 02, the four serial bytes, and at the end 81 71 00, which the lines below
  // expect again as mfs_pt, fwi_adc_fo and mbli_cid.
  EXPECT_EQ(j["discovery"], "021A2B3C4D0000000000817100");
  EXPECT_EQ(j["fields"]["afi"], "00");
  EXPECT_EQ(j["fields"]["mfs_pt"], "81");
  EXPECT_EQ(j["fields"]["fwi_adc_fo"], "71");
  EXPECT_EQ(j["fields"]["mbli_cid"], "00");
  EXPECT_EQ(j["iso14443_4"], true);
  const auto& c = j["calypso"];
  EXPECT_EQ(c["application"], true);
  EXPECT_EQ(c["select"]["status"]["hex"], "9000");
  EXPECT_EQ(c["select"]["status"]["name"], "CV_SW_OK");
  // Only the first six bytes are compared. The value is converted to a string first because a json
  // value has no substr.
  EXPECT_EQ(c["fci"].get<std::string>().substr(0, 12), "6F2284083154");
  EXPECT_EQ(c["product"], "CD21-8K");
  EXPECT_EQ(c["level"], 3);
  EXPECT_EQ(c["rcd"], 13);
  // Titles in the order they are reported, each with its number of records. The order matters,
  // since the files are checked by index.
  const std::vector<std::pair<std::string, size_t>> files = {
      {"CardInfo", 1},  {"Environment", 1},   {"O/D Memory", 1},     {"Best Contract", 1},
      {"Contracts", 4}, {"Transport Log", 3}, {"Special Events", 1}, {"Counter 1", 1},
      {"Counter 2", 1}, {"Counter 3", 1},     {"Counter 4", 1}};
  // Has to be fatal: the loop indexes the array up to this size.
  ASSERT_EQ(c["files"].size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& f = c["files"][i];
    EXPECT_EQ(f["title"], files[i].first);
    EXPECT_EQ(f["status"]["number"], 0x9000) << files[i].first;
    EXPECT_EQ(f["record_size"], 29);
    ASSERT_EQ(f["records"].size(), files[i].second) << files[i].first;
    // A record of 29 bytes is written as 58 hex digits.
    for (const auto& record : f["records"]) EXPECT_EQ(record.get<std::string>().size(), 58u);
  }
  EXPECT_EQ(c["files"][0]["sfi"], 2);
  EXPECT_EQ(c["files"][0]["records"][0], "8C21FF72EDD718D94E139513DC1B63FC9306F6BF000000000000000000");
  // Index 10 is Counter 4, the last of the eleven files. Six digits and 52 zeros make the 58 of a
  // full record; 0001F4 is 500 in decimal.
  EXPECT_EQ(c["files"][10]["records"][0], "0001F4" + std::string(52, '0'));
}

// ISO/IEC 14443-4 but no Calypso application: a card, with its
// identification and the select's refusal.
TEST_F(CliEndToEnd, TypeACardWithoutCalypsoIsACard) {
  corvane::test::SimOptions options;
  // An ISO/IEC 14443-4 card for which no application is given. The first byte of the ats, 05, is
  // its length and comes back as "TL: 05" in the text and as "tl" in the JSON.
  options.scenario_json = R"({"cards": [{"name": "a", "technology": "iso14443a", "uid": "04 A2 3B 91",
                              "sak": "20", "ats": "05 78 80 70 02"}]})";
  corvane::test::SimProcess sim(options);
  ASSERT_TRUE(sim.ok()) << sim.log();
  ProgramRun run = Corvane("scan", &sim);
  // The refused select does not count as a failure: a card was found and identified, so the status
  // is 0 and standard error stays empty.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            " ISO/IEC 14443 Type A\n S/N: ISOA-04A23B91\n SAK: 20\n TL: 05\n"
            " No Calypso application: select status 6A82 (SW_FILE_NOT_FOUND: file or application not found)\n");
  EXPECT_EQ(run.err, "");

  run = Corvane("scan --json", &sim);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["technology"], "iso14443a");
  // What the SAK says, and the card's answer to a request asked after the scan.
  EXPECT_EQ(j["card"], "ISO/IEC 14443-4 card");
  EXPECT_EQ(j["fields"]["atqa"], "0400");
  EXPECT_EQ(j["card_type"], 1);
  EXPECT_EQ(j["identifier"], "04A23B91");
  EXPECT_EQ(j["serial_text"], "ISOA-04A23B91");
  EXPECT_EQ(j["fields"]["uid_length"], 4);
  EXPECT_EQ(j["fields"]["sak"], "20");
  EXPECT_EQ(j["fields"]["tl"], "05");
  EXPECT_EQ(j["iso14443_4"], true);
  EXPECT_EQ(j["calypso"]["application"], false);
  EXPECT_EQ(j["calypso"]["select"]["status"]["name"], "SW_FILE_NOT_FOUND");
  // The list is left out altogether, not given as an empty array, so a reader of the JSON has to
  // look at "application" first.
  EXPECT_FALSE(j["calypso"].contains("files"));
}

TEST_F(CliEndToEnd, JsonOfAnIso15693Tag) {
  corvane::test::SimProcess sim("");
  ASSERT_TRUE(sim.ok()) << sim.log();
  const ProgramRun run = Corvane("scan --iso15693 --json", &sim);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["technology"], "iso15693");
  // The reader gives the UID least significant byte first: 78 56 34 12 01 16 04 E0.
  EXPECT_EQ(j["identifier"], "E004160112345678");
  EXPECT_EQ(j["identifier_order"], "most significant byte first");
  // The serial text keeps the reader's byte order, while the identifier above is turned round: 78
  // 56 ... 04 E0 becomes E0 04 ... 56 78.
  EXPECT_EQ(j["serial_text"], "ISO15693-78563412011604E0");
  EXPECT_EQ(j["dsfid"], "00");
  EXPECT_FALSE(j["select_reply"].get<std::string>().empty());
  // Fatal because the loop below indexes 28 entries.
  ASSERT_EQ(j["blocks"].size(), 28u);
  for (size_t i = 0; i < 28; ++i) {
    EXPECT_EQ(j["blocks"][i]["block"], i);
    EXPECT_EQ(j["blocks"][i]["flags"], "00");
    // Eight hex digits are the four bytes of one block.
    EXPECT_EQ(j["blocks"][i]["data"].get<std::string>().size(), 8u) << i;
  }
  // The blocks run from 0 to 27, so the end is told at 28, the first number after the last block.
  EXPECT_EQ(j["end"]["block"], 28);
}

TEST_F(CliEndToEnd, NoCardWithJsonPrintsNothing) {
  corvane::test::SimProcess sim(corvane::test::Scenario("empty.json"));
  ASSERT_TRUE(sim.ok()) << sim.log();
  // A time of 0 polls the field once, so the run ends without waiting for a card.
  const ProgramRun run = Corvane("scan --json --time 0", &sim);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // The whole line is compared, member order and line break included. Unlike a reader failure, the
  // object has no "result" member, because no library call failed. SER1 is named although no
  // --port was given.
  EXPECT_EQ(run.err, R"({"error":{"message":"no card answered on SER1","exit_status":1}})"
                     "\n");
}

}  // namespace
