// Whole scans through the real reader library, over a pseudo-terminal, against
// corvane-sim scenarios.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "scan/scan_session.h"
#include "scan/scan_settings.h"
#include "scan/text.h"
#include "testing/sim_process.h"
#include "tests/scan/e2e/scenarios.h"
#include "wince/window.h"

namespace {

// Scan() takes results off the queue with PeekMessage and hands them to the session itself, so
// this procedure has no result to act on.
LRESULT IgnoreMessages(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Keeps only the latest report text, since each ShowReport overwrites the one before, and drops
// the busy state. The flag given at construction plays the part of the check box that chooses
// between the ordinary and the ISO 15693 scan.
class QuietView : public corvane::scan::ScanView {
 public:
  explicit QuietView(bool iso15693) : iso15693_(iso15693) {}
  void ShowReport(std::u16string_view text) override { shown = corvane::scan::ToUtf8(text); }
  void ShowBusy(bool) override {}
  bool Iso15693Requested() override { return iso15693_; }
  std::string shown;

 private:
  bool iso15693_;
};

// What one scan left behind. The zeros stay when the simulator or the scan does not start or no
// message arrives, so a test's check of the message number fails first and no later check reads a
// half-filled result.
struct Outcome {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::string shown;
  int messages = 0;  // result messages posted by the scan
  // From just before Start until the result message is taken, so neither building the shown text
  // nor the end of the thread is counted.
  double seconds = 0;
};

// The settings a test may vary; each test names just the ones it changes. The sam value is one
// above the slot number: 1 asks for SAM0 and 2 for SAM1, while 0 is the initial setting.
struct Options {
  bool iso15693 = false;
  bool assumeRev2 = true;
  int32_t sam = 0;
  uint32_t budgetMs = 5000;
};

// One scan against a fresh simulator with the scenario.
Outcome Scan(const std::string& scenario, const Options& options = {}) {
  Outcome outcome;
  // Declared first so that it is destroyed last: the simulator has to answer until the session
  // below has closed the library.
  corvane::test::SimProcess sim(scenario);
  EXPECT_TRUE(sim.ok()) << sim.log();
  if (!sim.ok()) return outcome;
  // The variable belongs to the whole process and each call has its own simulator, so the last
  // argument of 1 makes it replace the value of the previous scan. It has to be set before Start
  // opens the library.
  setenv("CORVANE_DEVICES", sim.devices().c_str(), 1);

  // Starting from the initial values keeps the settings of an earlier test out of this one.
  corvane::scan::ScanSettings settings = corvane::scan::kInitialScanSettings;
  settings.assumeRev2 = options.assumeRev2;
  settings.samSelection = options.sam;
  settings.maxScanTimeMs = options.budgetMs;
  // With the raw flag set the generated report is shown even if a text file exists for the card,
  // and the generated report is what these tests compare.
  settings.displayRawData = 1;
  corvane::scan::StoreScanSettings(settings);

  HWND window = CreateMessageWindow(&IgnoreMessages, nullptr);
  QuietView view(options.iso15693);
  {
    // The session lives in an inner block so that its destructor, which waits for the scan thread
    // and closes the library, runs while the window the thread posts to still exists.
    corvane::scan::ScanSession session(window);
    const auto start = std::chrono::steady_clock::now();
    // An EXPECT and not an ASSERT, because the fatal form can't be used in a function that returns
    // a value. The busy() check below therefore guards the wait when the start failed.
    EXPECT_EQ(session.Start(view), corvane::scan::StartResult::kStarted)
        << view.shown << " init " << session.initResult();
    if (session.busy()) {
      // A minute is far above the scan budgets used here, 5 seconds at most, so it ends only a
      // scan that hangs. The wait leaves the message in the queue for PeekMessage to take.
      EXPECT_TRUE(WaitMessageTimeout(window, 60000));
      MSG msg;
      if (PeekMessage(&msg, window, 0, 0, PM_REMOVE)) {
        // Read before HandleResult so that the time covers the scan and not the making of the
        // text.
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        outcome.message = msg.message;
        outcome.wParam = msg.wParam;
        outcome.lParam = msg.lParam;
        session.HandleResult(msg.message, msg.wParam, msg.lParam, view, "/nonexistent");
        outcome.shown = view.shown;
        outcome.messages = 1;
      }
      // The thread has to end before the queue is drained. Counting earlier could miss a second
      // message posted late, and the tests rely on a count of 1 meaning exactly one.
      EXPECT_TRUE(session.WaitForThread(60000));
      while (PeekMessage(&msg, window, 0, 0, PM_REMOVE)) ++outcome.messages;
    }
  }
  DestroyWindow(window);
  // Settings are global, so the initial values go back for whichever test runs next.
  corvane::scan::StoreScanSettings(corvane::scan::kInitialScanSettings);
  return outcome;
}

// Title lines with their record counts, in report order.
std::vector<std::string> FileTitles(const std::string& report) {
  std::vector<std::string> titles;
  size_t at = 0;
  while ((at = report.find(" Rcds: ", at)) != std::string::npos) {
    // Searches backwards for the break that opens the title's own line; the 3 skips CR, LF and the
    // leading space. From "\r\n Contracts Rcds: 4\r\n" this takes "Contracts Rcds: 4". The card
    // line with "Rcd:13" is not matched, as it lacks " Rcds: ".
    const size_t begin = report.rfind("\r\n ", at) + 3;
    // On the last line of a report there is no break to find and end is npos: substr then takes
    // the rest, and the next search starts at npos and ends the loop.
    const size_t end = report.find("\r\n", at);
    titles.push_back(report.substr(begin, end - begin));
    at = end;
  }
  return titles;
}

// clang-format off
const std::vector<std::string> kAllFiles{
    "CardInfo Rcds: 1",       "Environment Rcds: 1", "O/D Memory Rcds: 1", "Best Contract Rcds: 1",
    "Contracts Rcds: 4",      "Transport Log Rcds: 3", "Special Events Rcds: 1", "Counter 1 Rcds: 1",
    "Counter 2 Rcds: 1",      "Counter 3 Rcds: 1",   "Counter 4 Rcds: 1"};
// clang-format on

TEST(ScanEndToEnd, DefaultCardFullReport) {
  const Outcome o = Scan("");
  ASSERT_EQ(o.message, corvane::scan::kMsgCardRead);
  EXPECT_EQ(o.messages, 1);
  // Report lines hold up to 16 bytes, so the 36 bytes of the FCI fill lines of 16, 16 and 4. The
  // length byte 22 hex is 34, and the two bytes before the content make 36. The CardInfo record of
  // 29 bytes takes lines of 16 and 13.
  const std::string head =
      " ISO/IEC 14443 Type B\r\n S/N: ISOB-1A2B3C4D\r\n AFI: 00  CRC_B: 0000\r\n ANR: 00  BRC: 00 MFS_PT: 81"
      "\r\n FWI_ADC_FO: 71  MBLI_CID: 00\r\n CD21-8K - Lvl:3  Rcd:13"
      // The whole FCI (36 bytes): name, serial number, buffer size
      // indicator and the startup key 29 13 08 10 11 01.
      "\r\n Application FCI\r\n    6F228408315449432E494341A516BF0C\r\n    13C708000000001A2B3C4D5307062913"
      "\r\n    08101101\r\n CardInfo Rcds: 1\r\n    8C21FF72EDD718D94E139513DC1B63FC\r\n    9306F6BF000000000000000000";
  EXPECT_EQ(o.shown.substr(0, head.size()), head) << o.shown;
  EXPECT_EQ(FileTitles(o.shown), kAllFiles);
  // Contracts: four records of 16 + 13 bytes.
  const std::string contracts =
      "\r\n Contracts Rcds: 4\r\n    7EA8B6B4FF72A1FC3EF0ACDE647E9A7D\r\n    138A64EF0FCCC3DC0000000000"
      "\r\n    444B33BAA04ED7D9380C8412C47D1CF2\r\n    A4D128D0553FB9750000000000";
  // Compares the title and the first two of the four records; the number of records is covered by
  // the title list above.
  EXPECT_NE(o.shown.find(contracts), std::string::npos);
  // clang-format off
  EXPECT_TRUE(o.shown.ends_with("\r\n Counter 4 Rcds: 1\r\n    0001F400000000000000000000000000\r\n    "
                                "00000000000000000000000000"));
  // clang-format on
}

// The file's bytes run from 30 to 4D hex, 30 in all. The report stops at 4C, which is 16 + 13 = 29
// bytes, the same length as a record of the other files.
TEST(ScanEndToEnd, ContractsOfThirtyBytesShowOneRecordAndHideTheLastByte) {
  const Outcome o = Scan(corvane::test::Scenario("contracts_30_bytes.json"));
  ASSERT_EQ(o.message, corvane::scan::kMsgCardRead) << o.shown;
  const std::string contracts =
      "\r\n Contracts Rcds: 1\r\n    303132333435363738393A3B3C3D3E3F\r\n    404142434445464748494A4B4C"
      "\r\n Transport Log";
  // The text searched for runs on into the next title, so a thirtieth byte or a second record in
  // between would break the match.
  EXPECT_NE(o.shown.find(contracts), std::string::npos) << o.shown;
}

// One row of the table below. The report is compared only as far as shownStart goes, but the file
// list is compared whole: an empty list demands that the report has no file titles at all.
struct CardCase {
  const char* name;
  const char* scenario;
  Options options;
  UINT message;
  std::string shownStart;  // the report begins so
  std::vector<std::string> files;
};

// GoogleTest finds this by argument type and prints the name in its messages instead of the bytes
// of the struct.
void PrintTo(const CardCase& c, std::ostream* out) { *out << c.name; }

class ScanCardsEndToEnd : public ::testing::TestWithParam<CardCase> {};

TEST_P(ScanCardsEndToEnd, ReportsTheCard) {
  const CardCase& c = GetParam();
  const Outcome o = Scan(corvane::test::Scenario(c.scenario), c.options);
  // Fatal, because the report of a scan that ended with another message would only add misleading
  // failures below.
  ASSERT_EQ(o.message, c.message) << o.shown;
  EXPECT_EQ(o.messages, 1);
  EXPECT_EQ(o.shown.substr(0, c.shownStart.size()), c.shownStart) << o.shown;
  EXPECT_EQ(FileTitles(o.shown), c.files) << o.shown;
}

const std::string kBIHead = " ISO/IEC 14443 Type BI\r\n S/N: ISOBI-0B1C2D3E\r\n VerLog: 05  Config: 06";

// Some scenarios appear twice to show what a setting alone changes. With type_bi_rev1.json,
// assumeRev2 true selects by name and reports the card (1040), while false selects the master file
// and fails with -99 (1042). With sam1_only.json, sam 2 lists all eleven files and sam 1 lists the
// ten without Environment. The last argument turns each row's name into the test name, so names
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Technologies, ScanCardsEndToEnd,
    // clang-format off
    ::testing::Values(
        CardCase{"TypeA", "type_a.json", {}, 1040,
                 " ISO/IEC 14443 Type A\r\n S/N: ISOA-04A23B91\r\n SAK: 20\r\n TL: 05\r\n CD21-8K - Lvl:3  Rcd:13"
                 "\r\n Application FCI",
                 {}},
        CardCase{"TypeA7ByteNoCalypso", "type_a_7.json", {}, 1040,
                 " ISO/IEC 14443 Type A\r\n S/N: ISOA-04112233445566\r\n SAK: 08", {}},
        CardCase{"TypeBIRev2ByName", "type_bi_rev2.json", {.assumeRev2 = false}, 1040,
                 kBIHead + "\r\n 7-A/18-19: 3B6F0000 9000 OK\r\n ATR0-6: 805A0806082002\r\n ATR7-C: 000000000000"
                           "\r\n CD Light - Lvl:2  Rcd:23\r\n Application FCI",
                 {}},
        CardCase{"TypeBIRev1AssumedRev2ByName", "type_bi_rev1.json", {.assumeRev2 = true}, 1040,
                 kBIHead + "\r\n 7-A/18-19: 3B6F0000 9000 OK\r\n ATR0-6: 805A0805082002\r\n ATR7-C: 000000000000"
                           "\r\n Unknown! - Lvl:0  Rcd:0\r\n Application FCI",
                 {}},
        // Master file selected: the scenario answers it with 6283.
        CardCase{"TypeBIRev1MasterFile", "type_bi_rev1.json", {.assumeRev2 = false}, 1042,
                 "\r\n Discover returned -99, status=9000", {}},
        CardCase{"TypeBByNameWithoutAssumption", "type_b_master_refused.json", {.assumeRev2 = false}, 1040,
                 " ISO/IEC 14443 Type B\r\n S/N: ISOB-1A2B3C4D", kAllFiles},
        CardCase{"AskCts", "ask_cts.json", {}, 1040, " ASK CTS\r\n S/N: ASK-CTS-5C001234", {}},
        CardCase{"FeliCa212", "felica212.json", {}, 1040, " FeliCa @212Kbps\r\n S/N: FeliCa212-012E4C8B12345678",
                 {}},
        CardCase{"FeliCa424", "felica424.json", {}, 1040, " FeliCa @424Kbps\r\n S/N: FeliCa424-012E4C8B12345678",
                 {}},
        CardCase{"StSri", "st_sri.json", {}, 1040, " ST _SRI\r\n S/N: ST-SRI-D0021A5566778899", {}},
        CardCase{"Select6283", "select_6283.json", {}, 1042, "\r\n Discover returned -99, status=9000", {}},
        CardCase{"ContractsOneRecord", "contracts_one_record.json", {}, 1040, " ISO/IEC 14443 Type B",
                 {"CardInfo Rcds: 1", "Environment Rcds: 1", "O/D Memory Rcds: 1", "Best Contract Rcds: 1",
                  "Contracts Rcds: 1", "Transport Log Rcds: 3", "Special Events Rcds: 1", "Counter 1 Rcds: 1",
                  "Counter 2 Rcds: 1", "Counter 3 Rcds: 1", "Counter 4 Rcds: 1"}},
        // Only slot 1 has a module: SAM1 reads Environment, SAM0 cannot.
        CardCase{"Sam1ReadsEnvironment", "sam1_only.json", {.sam = 2}, 1040, " ISO/IEC 14443 Type B", kAllFiles},
        CardCase{"Sam0HasNoModule", "sam1_only.json", {.sam = 1}, 1040, " ISO/IEC 14443 Type B",
                 {"CardInfo Rcds: 1", "O/D Memory Rcds: 1", "Best Contract Rcds: 1", "Contracts Rcds: 4",
                  "Transport Log Rcds: 3", "Special Events Rcds: 1", "Counter 1 Rcds: 1", "Counter 2 Rcds: 1",
                  "Counter 3 Rcds: 1", "Counter 4 Rcds: 1"}},
        CardCase{"Iso15693Of70Blocks", "iso15693_70.json", {.iso15693 = true}, 1040,
                 " ISO 15693\r\n S/N: ISO15693-78563412011604E0\r\n DFID: 00\r\n Select Rsp\r\n    00\r\n Block[0] 5 "
                 "bytes\r\n    0000010203",
                 {}},
        CardCase{"Iso15693NoTag", "empty.json", {.iso15693 = true}, 1044,
                 "\r\n No ISO 15693 detected.\r\n Result = 0, Status = 6400/FF", {}},
        CardCase{"Iso15693SelectFails", "iso15693_select_silent.json", {.iso15693 = true}, 1045,
                 "\r\n ISO 15693 select failed.\r\n Result = -101, Status = 0000", {}},
        CardCase{"Iso15693SwitchFails", "rf_switch_silent.json", {.iso15693 = true}, 1043,
                 "\r\n Enable ISO 15693 failed.\r\n Result = -101, Status = 0000", {}}),
    // clang-format on
    [](const auto& info) { return std::string(info.param.name); });

// The table checks the titles only; this looks at the first 16 bytes of the record read through
// SAM1.
TEST(ScanEndToEnd, SamEnvironmentDumpHoldsTheFileRecords) {
  const Outcome o = Scan(corvane::test::Scenario("sam1_only.json"), {.sam = 2});
  ASSERT_EQ(o.message, corvane::scan::kMsgCardRead);
  EXPECT_NE(o.shown.find("\r\n Environment Rcds: 1\r\n    6C4E74921325222E31A1CD13BE12ED42"), std::string::npos)
      << o.shown;
}

// Blocks count from 0, so the last of 28 is Block[27]. The scan finds the end by asking for one
// more: Block[28] is reported as not found and nothing after it is tried.
TEST(ScanEndToEnd, DefaultTagOf28Blocks) {
  const Outcome o = Scan("", {.iso15693 = true});
  ASSERT_EQ(o.message, corvane::scan::kMsgCardRead);
  EXPECT_EQ(o.messages, 1);
  EXPECT_NE(o.shown.find("\r\n Block[27] 5 bytes\r\n    00B0B1B2B3"), std::string::npos) << o.shown;
  EXPECT_TRUE(o.shown.find("\r\n Block[28] Not found\r\n   Result=") != std::string::npos) << o.shown;
  EXPECT_EQ(o.shown.find("Block[29]"), std::string::npos);
}

// The tag's blocks run from 0 to 69, but the listing ends after 64 of them. The stop comes from
// the scan's own limit and not from a missing block, hence no "Not found" line.
TEST(ScanEndToEnd, Iso15693Of70BlocksStopsAt63) {
  const Outcome o = Scan(corvane::test::Scenario("iso15693_70.json"), {.iso15693 = true});
  ASSERT_EQ(o.message, corvane::scan::kMsgCardRead);
  EXPECT_NE(o.shown.find("\r\n Block[63] 5 bytes"), std::string::npos);
  EXPECT_EQ(o.shown.find("Block[64]"), std::string::npos);
  EXPECT_EQ(o.shown.find("Not found"), std::string::npos);
}

TEST(ScanEndToEnd, NoCardWithinOneSecond) {
  const Outcome o = Scan(corvane::test::Scenario("empty.json"), {.budgetMs = 1000});
  ASSERT_EQ(o.message, corvane::scan::kMsgNoCard);
  EXPECT_EQ(o.messages, 1);
  // wParam carries the last status and lParam the result code; 0 here means that the reader itself
  // reported no failure.
  EXPECT_EQ(o.wParam, 0x6400u);
  EXPECT_EQ(o.lParam, 0);
  EXPECT_EQ(o.shown, "\r\n No card detected");
  // 100 ms before the first discover, the budget, one more discover at most
  // and 50 ms before the end; generous above for loaded machines.
  EXPECT_GE(o.seconds, 1.0);
  EXPECT_LT(o.seconds, 4.0);
}

// These two statuses count as no card in the field, so the scan goes on polling. Compare the
// Select6283 case above, where another status ends the scan with 1042.
TEST(ScanEndToEnd, SelectAnsweringNoCardKeepsPollingUntilTheBudget) {
  for (const char* scenario : {"select_6581.json", "select_6400.json"}) {
    const Outcome o = Scan(corvane::test::Scenario(scenario), {.budgetMs = 1000});
    // Not fatal, so the second scenario still runs when the first one fails.
    EXPECT_EQ(o.message, corvane::scan::kMsgNoCard) << scenario << o.shown;
    EXPECT_EQ(o.messages, 1);
    EXPECT_EQ(o.lParam, 0);
    // A scan that gave up at the first refused select would end well before the budget of one
    // second.
    EXPECT_GE(o.seconds, 1.0);
  }
}

// Unlike an empty field, a reader that does not answer ends the scan with an error. The negative
// code has to come through lParam with its sign, as both the number and the text show.
TEST(ScanEndToEnd, DiscoverFailureEndsWith1042AndItsCode) {
  const Outcome o = Scan(corvane::test::Scenario("discover_silent.json"));
  ASSERT_EQ(o.message, corvane::scan::kMsgScanFailed);
  EXPECT_EQ(o.messages, 1);
  EXPECT_EQ(o.lParam, -101);
  EXPECT_EQ(o.shown, "\r\n Discover returned -101, status=0000");
}

}  // namespace
