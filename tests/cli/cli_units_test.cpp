// The pieces of corvane scan that need no reader: port names, option to
// setting mapping, terminal output, exit statuses and error lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "port_name.h"
#include "report_output.h"
#include "scan_command.h"
#include "tapora/scan_session.h"

namespace {

TEST(PortNameTest, NamesAndNumbers) {
  const std::pair<const char*, std::optional<int32_t>> cases[] = {
      {"SER1", 101},      {"ser9:", 109},   {"SER1:", 101},   {"COM1", 1},     {"com9:", 9},
      {"COM10", 10},      {"\\\\.\\COM10:", 10}, {"COM100", 100}, {"USB", 0},     {"usb:", 0},
      {"SER0", std::nullopt},  {"SER10", std::nullopt}, {"COM0", std::nullopt}, {"COM101", std::nullopt},
      {"COM01", std::nullopt}, {"COM", std::nullopt},   {"", std::nullopt},     {"TTY1", std::nullopt},
      {"SER1x", std::nullopt}, {"COM-1", std::nullopt},
  };
  for (const auto& [name, port] : cases) EXPECT_EQ(corvane_cli::ParsePortName(name), port) << name;
}

TEST(ReportOutputTest, LineBreaksAndUtf8) {
  EXPECT_EQ(corvane_cli::ReportForTerminal(u"\r\n No card detected"), "\n No card detected\n");
  EXPECT_EQ(corvane_cli::ReportForTerminal(u" A\r\n B\r\n"), " A\n B\n");
  EXPECT_EQ(corvane_cli::ReportForTerminal(u"caf\u00E9"), "caf\xC3\xA9\n");
  EXPECT_EQ(corvane_cli::ReportForTerminal(u""), "\n");
}

TEST(ScanOptionsTest, DefaultsAreTheDemosSettings) {
  const tapora::ScanSettings s = corvane_cli::SettingsFor({});
  EXPECT_EQ(s.maxScanTimeMs, 5000u);
  EXPECT_EQ(s.assumeRev2, 1);
  EXPECT_STREQ(s.calypsoAid, "1TIC.ICA");
  EXPECT_EQ(s.samSelection, 0);
  EXPECT_EQ(s.displayRawData, 0);
}

TEST(ScanOptionsTest, OptionsChangeTheSettings) {
  corvane_cli::ScanOptions o;
  o.timeSeconds = 1.5;
  o.aid = "A.B";
  o.sam = "1";
  o.assumeRev2 = "off";
  o.raw = true;
  tapora::ScanSettings s = corvane_cli::SettingsFor(o);
  EXPECT_EQ(s.maxScanTimeMs, 1500u);
  EXPECT_STREQ(s.calypsoAid, "A.B");
  EXPECT_EQ(s.samSelection, 2);
  EXPECT_EQ(s.assumeRev2, 0);
  EXPECT_EQ(s.displayRawData, 1);
  o.sam = "0";
  EXPECT_EQ(corvane_cli::SettingsFor(o).samSelection, 1);
  o.sam = "none";
  EXPECT_EQ(corvane_cli::SettingsFor(o).samSelection, 0);
  o.assumeRev2 = "on";
  EXPECT_EQ(corvane_cli::SettingsFor(o).assumeRev2, 1);
  o.timeSeconds = 0;
  EXPECT_EQ(corvane_cli::SettingsFor(o).maxScanTimeMs, 0u);
}

TEST(ScanOutcomeTest, ExitStatusPerMessage) {
  EXPECT_EQ(corvane_cli::ExitStatusFor(tapora::kMsgCardRead, 0), 0);
  EXPECT_EQ(corvane_cli::ExitStatusFor(tapora::kMsgCardRead, 5), 0);
  EXPECT_EQ(corvane_cli::ExitStatusFor(tapora::kMsgNoCard, 0), 1);
  EXPECT_EQ(corvane_cli::ExitStatusFor(tapora::kMsgNoCard, 3), 1);
  EXPECT_EQ(corvane_cli::ExitStatusFor(tapora::kMsgIso15693NotFound, 0), 1);
  EXPECT_EQ(corvane_cli::ExitStatusFor(tapora::kMsgIso15693NotFound, 1), 1);
  // The inventory failed in the library: not a missing tag.
  EXPECT_EQ(corvane_cli::ExitStatusFor(tapora::kMsgIso15693NotFound, -101), 2);
  EXPECT_EQ(corvane_cli::ExitStatusFor(tapora::kMsgScanFailed, -99), 2);
  EXPECT_EQ(corvane_cli::ExitStatusFor(tapora::kMsgIso15693Off, -101), 2);
  EXPECT_EQ(corvane_cli::ExitStatusFor(tapora::kMsgIso15693SelectFailed, 1), 2);
}

TEST(ScanOutcomeTest, ErrorLinePerMessage) {
  EXPECT_EQ(corvane_cli::ErrorFor(tapora::kMsgCardRead, 0, 0), "");
  EXPECT_EQ(corvane_cli::ErrorFor(tapora::kMsgNoCard, 0x6400, 0), "");
  EXPECT_EQ(corvane_cli::ErrorFor(tapora::kMsgIso15693NotFound, 0xFF6400, 0), "");
  EXPECT_EQ(corvane_cli::ErrorFor(tapora::kMsgIso15693NotFound, 0xFF0000, -101),
            "corvane: the ISO 15693 inventory failed: fake error (-101), status 0000");
  EXPECT_EQ(corvane_cli::ErrorFor(tapora::kMsgScanFailed, 0x0000, -103),
            "corvane: scan failed: fake error (-103), status 0000");
  EXPECT_NE(corvane_cli::ErrorFor(tapora::kMsgScanFailed, 0x9000, -99).find("application select"), std::string::npos);
  EXPECT_EQ(corvane_cli::ErrorFor(tapora::kMsgIso15693SelectFailed, 0x6F10, 2),
            "corvane: selecting the ISO 15693 tag failed: result 2, status 6F10");
}

}  // namespace
