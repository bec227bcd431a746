// RunScan against the scripted reader: what is printed, on which stream,
// with which exit status.
#include <gtest/gtest.h>

#include <string>

#include "fake_reader.h"
#include "fake_wince.h"
#include "scan_command.h"
#include "tapora/scan_settings.h"

namespace {

using fake::ReaderAnswer;

class CliScanTest : public ::testing::Test {
 protected:
  void TearDown() override { tapora::StoreScanSettings(tapora::kInitialScanSettings); }
  corvane_cli::ScanOutcome Run() { return corvane_cli::RunScan(options); }

  wince::FakeWince clock;
  fake::FakeReader reader;
  corvane_cli::ScanOptions options;
};

TEST_F(CliScanTest, CardReadPrintsTheReport) {
  options.raw = true;
  reader.Fallback("Discover", ReaderAnswer{5, 0, {4, 0x01, 0x02, 0x03, 0x04}});
  const auto outcome = Run();
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.report, " ASK CTS\n S/N: ASK-CTS-01020304\n");
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(reader.Calls("Init").at(0).parameter, 101);
  EXPECT_EQ(reader.Count("Exit"), 1u);
}

TEST_F(CliScanTest, PortAndBudgetReachTheScan) {
  options.port = "COM3:";
  options.timeSeconds = 0.2;
  reader.Fallback("Discover", ReaderAnswer{0, 0x6400, {}});
  reader.onCall = [this](const fake::ReaderCall&) { clock.ticks += 10; };
  const auto outcome = Run();
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.report, "\n No card detected\n");
  EXPECT_EQ(reader.Calls("Init").at(0).parameter, 3);
  EXPECT_EQ(reader.Count("Discover"), 20u);
}

TEST_F(CliScanTest, DiscoverFailureNamesTheLibraryError) {
  reader.Queue("Discover", ReaderAnswer{-101, 0, {}});
  const auto outcome = Run();
  EXPECT_EQ(outcome.exitStatus, 2);
  EXPECT_EQ(outcome.report, "\n Discover returned -101, status=0000\n");
  EXPECT_EQ(outcome.error, "corvane: scan failed: fake error (-101), status 0000");
}

TEST_F(CliScanTest, RefusedSelectIsAFailure) {
  reader.Queue("Discover", ReaderAnswer{13, 0x9000, {2, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0x81, 0, 0}});
  reader.Queue("Select", ReaderAnswer{10, 0x6283, std::vector<uint8_t>(10, 0x11)});
  const auto outcome = Run();
  EXPECT_EQ(outcome.exitStatus, 2);
  EXPECT_EQ(outcome.report, "\n Discover returned -99, status=9000\n");
  EXPECT_NE(outcome.error.find("application select"), std::string::npos);
}

TEST_F(CliScanTest, InitialisationFailure) {
  reader.Queue("Init", ReaderAnswer{-100, 0, {}});
  const auto outcome = Run();
  EXPECT_EQ(outcome.exitStatus, 2);
  EXPECT_EQ(outcome.report, "\n CV_Init_Library() failed!\n");
  EXPECT_EQ(outcome.error, "corvane: cannot open the reader on SER1: fake error (-100)");
  EXPECT_EQ(reader.Count("Discover"), 0u);
  EXPECT_EQ(reader.Count("Exit"), 0u);
}

TEST_F(CliScanTest, Iso15693Outcomes) {
  options.iso15693 = true;
  reader.Queue("Inventory", ReaderAnswer{0, 0x6400, {}});
  auto outcome = Run();
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.report, "\n No ISO 15693 detected.\n Result = 0, Status = 6400/FF\n");
  EXPECT_EQ(outcome.error, "");

  reader.Queue("Inventory", ReaderAnswer{-101, 0, {}});
  outcome = Run();
  EXPECT_EQ(outcome.exitStatus, 2);
  EXPECT_EQ(outcome.report, "\n No ISO 15693 detected.\n Result = -101, Status = 0000/FF\n");
  EXPECT_EQ(outcome.error, "corvane: the ISO 15693 inventory failed: fake error (-101), status 0000");

  reader.Queue("RFDriver", ReaderAnswer{-113, 0, {}});
  outcome = Run();
  EXPECT_EQ(outcome.exitStatus, 2);
  EXPECT_EQ(outcome.error, "corvane: switching the reader to ISO 15693 failed: fake error (-113), status 0000");

  reader.Queue("Inventory", ReaderAnswer{10, 0, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8}});
  reader.Queue("Transceive", ReaderAnswer{2, 0x6F02, {1, 2}});
  outcome = Run();
  EXPECT_EQ(outcome.exitStatus, 2);
  EXPECT_EQ(outcome.error, "corvane: selecting the ISO 15693 tag failed: result 2, status 6F02");
}

TEST_F(CliScanTest, BadPortIsRefusedBeforeAnyCall) {
  options.port = "LPT1";
  const auto outcome = Run();
  EXPECT_EQ(outcome.exitStatus, 2);
  EXPECT_NE(outcome.error.find("unknown port \"LPT1\""), std::string::npos);
  EXPECT_TRUE(reader.Calls().empty());
}

}  // namespace
