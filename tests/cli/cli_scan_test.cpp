// RunScan against the scripted reader: what is printed, on which stream,
// with which exit status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/scan_command.h"
#include "platform/wince/fake/fake_wince.h"
#include "scan/scan_settings.h"
#include "tests/scan/fake_reader/fake_reader.h"

namespace {

using corvane::test::ReaderAnswer;

// Each test scripts the reader, sets options and calls Run, as often as it likes: options, queued
// answers and call counts all carry over from one Run to the next within a test.
class CliScanTest : public ::testing::Test {
 protected:
  // The stored scan settings outlive the fixture, so the initial ones are put back to keep one
  // test's settings out of the next.
  void TearDown() override { corvane::scan::StoreScanSettings(corvane::scan::kInitialScanSettings); }
  corvane::cli::ScanOutcome Run() { return corvane::cli::RunScan(options); }

  corvane::wince::FakeWince clock;
  corvane::test::FakeReader reader;
  corvane::cli::ScanOptions options;
};

TEST_F(CliScanTest, CardReadPrintsTheReport) {
  options.raw = true;
  reader.Fallback("Discover", ReaderAnswer{5, 0, {4, 0x01, 0x02, 0x03, 0x04}});
  const auto outcome = Run();
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.out, " ASK CTS\n S/N: ASK-CTS-01020304\n");
  EXPECT_EQ(outcome.error, "");
  // With the port left at its default Init gets 101; PortAndBudgetReachTheScan gets 3 for COM3:.
  EXPECT_EQ(reader.Calls("Init").at(0).parameter, 101);
  EXPECT_EQ(reader.Count("Exit"), 1u);
}

TEST_F(CliScanTest, PortAndBudgetReachTheScan) {
  options.port = "COM3:";
  options.time_seconds = 0.2;
  reader.Fallback("Discover", ReaderAnswer{0, 0x6400, {}});
  // Time moves by 10 ticks with each reader call, so the number of discoveries does not depend on
  // the speed of the machine. The budget of 0.2 s is 200 ms, which 20 discoveries of 10 ticks use
  // up.
  reader.onCall = [this](const corvane::test::ReaderCall&) { clock.ticks += 10; };
  const auto outcome = Run();
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.out, "\n No card detected\n");
  EXPECT_EQ(reader.Calls("Init").at(0).parameter, 3);
  EXPECT_EQ(reader.Count("Discover"), 20u);
}

// Every way a scan can fail: nothing on standard output, the failure named
// on standard error, exit status 2.
struct FailureCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  bool iso15693;
  // The reader call to answer and its answer, queued in this order; calls before the failing one
  // need theirs too, as Discover does ahead of Select.
  std::vector<std::pair<std::string, ReaderAnswer>> answers;
  std::string error;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one of CliScanTest.
class CliScanFailureTest : public CliScanTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliScanFailureTest, StandardOutputStaysEmpty) {
  options.iso15693 = GetParam().iso15693;
  for (bool json : {false, true}) {
    options.json = json;
    // The first run uses the queued answers up, so they are queued again for the JSON run.
    for (const auto& [name, answer] : GetParam().answers) reader.Queue(name, answer);
    const auto outcome = Run();
    EXPECT_EQ(outcome.exit_status, 2) << json;
    EXPECT_EQ(outcome.out, "") << json;
    EXPECT_EQ(outcome.error, GetParam().error) << json;
  }
}

// A negative result is a failure whatever the status word says: the select with -112 fails despite
// 9000. A result of zero or more can fail by its status, as the tag's select does with 2 and 6F02.
// The message gives result and status, but for Init the result alone.
const FailureCase kFailures[] = {
    {"DiscoverFails", false, {{"Discover", {-101, 0, {}}}}, "corvane: scan failed: fake error (-101), status 0000"},
    {"SelectFailsInTheLibrary",
     false,
     {{"Discover", {13, 0x9000, {2, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0x81, 0, 0}}}, {"Select", {-112, 0x9000, {}}}},
     "corvane: scan failed: fake error (-112), status 9000"},
    {"InitialisationFails",
     false,
     {{"Init", {-100, 0, {}}}},
     "corvane: cannot open the reader on SER1: fake error (-100)"},
    {"InventoryFailsInTheLibrary",
     true,
     {{"Inventory", {-101, 0, {}}}},
     "corvane: the ISO 15693 inventory failed: fake error (-101), status 0000"},
    {"SwitchToIso15693Fails",
     true,
     {{"RFDriver", {-113, 0, {}}}},
     "corvane: switching the reader to ISO 15693 failed: fake error (-113), status 0000"},
    {"TagSelectRefused",
     true,
     {{"Inventory", {10, 0, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8}}}, {"Transceive", {2, 0x6F02, {1, 2}}}},
     "corvane: selecting the ISO 15693 tag failed: result 2, status 6F02 (SW_TAG_ERROR: the ISO 15693 tag answered "
     "with an error (its error code in the low byte))"},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, CliScanFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliScanTest, NoCardIsTheDemosTextOrNothingForJson) {
  reader.Fallback("Discover", ReaderAnswer{0, 0x6400, {}});
  // A zero budget lets the scan end although nothing in this test moves the clock.
  options.time_seconds = 0;
  auto outcome = Run();
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.out, "\n No card detected\n");
  EXPECT_EQ(outcome.error, "");
  options.json = true;
  outcome = Run();
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.error, "corvane: no card answered on SER1");

  options.iso15693 = true;
  reader.Fallback("Inventory", ReaderAnswer{0, 0x6400, {}});
  // json is still true from the run before and has to be switched off to get the text form.
  options.json = false;
  outcome = Run();
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.out, "\n No ISO 15693 detected.\n Result = 0, Status = 6400/FF\n");
}

// A type B reply of the code, PUPI, application data and protocol
// information alone (no MBLI_CID byte) is a whole card: shown with MBLI_CID
// 00 and read as a Calypso candidate, in both forms.
TEST_F(CliScanTest, TypeBReplyWithoutMbliCidIsAWholeCard) {
  // Twelve bytes, one short of the full layout. The CRC_B bytes AB CD are shown as CDAB, the
  // second one first, and the 71 at the end is FWI_ADC_FO.
  const std::vector<uint8_t> typeB{2, 1, 2, 3, 4, 0, 0xAB, 0xCD, 0, 0, 0x81, 0x71};
  for (bool json : {false, true}) {
    reader.Queue("Discover", ReaderAnswer{12, 0x9000, typeB});
    // Status 6A82 refuses the select, which leaves a card without a Calypso application and not a
    // failed scan, so the exit status stays 0.
    reader.Queue("Select", ReaderAnswer{0, 0x6A82, {}});
    options.json = json;
    const auto outcome = Run();
    EXPECT_EQ(outcome.exit_status, 0) << json;
    EXPECT_EQ(outcome.error, "") << json;
    if (!json) {
      EXPECT_EQ(
          outcome.out,
          " ISO/IEC 14443 Type B\n S/N: ISOB-01020304\n AFI: 00  CRC_B: CDAB\n ANR: 00  BRC: 00 MFS_PT: 81\n"
          " FWI_ADC_FO: 71  MBLI_CID: 00\n No Calypso application: select status 6A82 (SW_FILE_NOT_FOUND: file or "
          "application not found)\n");
    } else {
      const auto j = nlohmann::json::parse(outcome.out);
      EXPECT_EQ(j["format"], "known");
      EXPECT_EQ(j["identifier"], "01020304");
      EXPECT_EQ(j["fields"]["fwi_adc_fo"], "71");
      EXPECT_EQ(j["fields"]["mbli_cid"], "00");
      EXPECT_EQ(j["calypso"]["select"]["status"]["hex"], "6A82");
    }
  }
  // The reader counts over both runs, hence 2 for one select in each.
  EXPECT_EQ(reader.Count("Select"), 2u) << "the card is a Calypso candidate in each form";
}

// A type B card that speaks ISO/IEC 14443-4 but has no Calypso application
// is a card: its identification and a line with the select's status word.
TEST_F(CliScanTest, CardWhoseCalypsoSelectIsRefusedIsACard) {
  // All 13 bytes are here, so the MBLI_CID 00 is one the card sent, not one filled in as in the
  // test above.
  const std::vector<uint8_t> typeB{2, 1, 2, 3, 4, 0, 0xAB, 0xCD, 0, 0, 0x81, 0, 0};
  for (bool json : {false, true}) {
    reader.Queue("Discover", ReaderAnswer{13, 0x9000, typeB});
    reader.Queue("Select", ReaderAnswer{0, 0x6A82, {}});
    options.json = json;
    const auto outcome = Run();
    EXPECT_EQ(outcome.exit_status, 0) << json;
    EXPECT_EQ(outcome.error, "") << json;
    if (!json) {
      EXPECT_EQ(
          outcome.out,
          " ISO/IEC 14443 Type B\n S/N: ISOB-01020304\n AFI: 00  CRC_B: CDAB\n ANR: 00  BRC: 00 MFS_PT: 81\n"
          " FWI_ADC_FO: 00  MBLI_CID: 00\n No Calypso application: select status 6A82 (SW_FILE_NOT_FOUND: file or "
          "application not found)\n");
    } else {
      const auto j = nlohmann::json::parse(outcome.out);
      EXPECT_EQ(j["technology"], "iso14443b");
      EXPECT_EQ(j["identifier"], "01020304");
      EXPECT_EQ(j["fields"]["crc_b"], "CDAB");
      EXPECT_EQ(j["calypso"]["application"], false);
      EXPECT_EQ(j["calypso"]["select"]["status"]["hex"], "6A82");
      EXPECT_EQ(j["calypso"]["select"]["status"]["name"], "SW_FILE_NOT_FOUND");
      EXPECT_FALSE(j["calypso"].contains("files"));
    }
  }
  // Nothing more is read from a card without the application.
  EXPECT_EQ(reader.Count("ReadRecords"), 0u);
}

// One file's read broke off after its header in the library: that file
// shows the failure, in the report and in the JSON, and the scan is still a
// card read.
TEST_F(CliScanTest, FailedRecordReadIsThatFilesFailure) {
  const std::vector<uint8_t> typeB{2, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0x81, 0, 0};
  std::vector<uint8_t> fci(35, 0x11);
  for (bool json : {false, true}) {
    reader.Queue("Discover", ReaderAnswer{13, 0x9000, typeB});
    reader.Queue("Select", ReaderAnswer{35, 0x9000, fci});
    // The queued answer goes to the first ReadRecords, the one for CardInfo, and the fallback to
    // the calls after it.
    reader.Queue("ReadRecords", ReaderAnswer{-111, 0x9000, {}});
    reader.Fallback("ReadRecords", ReaderAnswer{29, 0x9000, std::vector<uint8_t>(29, 0x22)});
    options.json = json;
    options.raw = true;
    const auto outcome = Run();
    ASSERT_EQ(outcome.exit_status, 0) << outcome.error;
    if (!json) {
      // The failure stands where the record count would, and the next file follows on the next
      // line with its one record.
      EXPECT_NE(outcome.out.find("\n CardInfo failed: fake error (-111)\n Environment Rcds: 1\n"), std::string::npos)
          << outcome.out;
      EXPECT_EQ(outcome.out.find("Rcds: -"), std::string::npos);
    } else {
      const auto j = nlohmann::json::parse(outcome.out);
      const auto& files = j["calypso"]["files"];
      ASSERT_EQ(files.size(), 11u);
      EXPECT_EQ(files[0]["title"], "CardInfo");
      EXPECT_EQ(files[0]["result"]["text"], "fake error");
      EXPECT_EQ(files[0]["result"]["code"], -111);
      EXPECT_EQ(files[0]["result"]["name"], "CV_E_DATA");
      EXPECT_EQ(files[0]["records"].size(), 0u);
      EXPECT_EQ(files[1]["records"][0], std::string(58, '2'));
    }
  }
}

// A discovery answer shorter than its technology's layout is a card of
// unknown format: no identifier or S/N made up from bytes that never came.
TEST_F(CliScanTest, ShortDiscoveryAnswerHasNoIdentifier) {
  options.json = true;
  // The single byte is enough to tell the technology, type B, but leaves nothing for the serial
  // number; it is still reported as the discovery 02.
  reader.Queue("Discover", ReaderAnswer{1, 0x9000, {2}});
  const auto outcome = Run();
  ASSERT_EQ(outcome.exit_status, 0);
  const auto j = nlohmann::json::parse(outcome.out);
  EXPECT_EQ(j["technology"], "iso14443b");
  EXPECT_EQ(j["format"], "unknown");
  EXPECT_TRUE(j["identifier"].is_null());
  EXPECT_TRUE(j["serial_text"].is_null());
  EXPECT_EQ(j["discovery"], "02");
  EXPECT_TRUE(j["calypso"].is_null());
  // A card of unknown format is not tried as a Calypso candidate, unlike the 12-byte reply above.
  EXPECT_EQ(reader.Count("Select"), 0u);
}

TEST_F(CliScanTest, BadPortIsRefusedBeforeAnyCall) {
  options.port = "LPT1";
  const auto outcome = Run();
  // 64 marks a usage error, where a reader that fails gives 2; the empty list of calls shows that
  // not even Init was tried.
  EXPECT_EQ(outcome.exit_status, 64);
  EXPECT_NE(outcome.error.find("unknown port \"LPT1\""), std::string::npos);
  EXPECT_TRUE(reader.Calls().empty());
}

}  // namespace
