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
  EXPECT_EQ(corvane_cli::ExitStatusFor(tapora::kMsgCardRead), 0);
  EXPECT_EQ(corvane_cli::ExitStatusFor(tapora::kMsgNoCard), 1);
  EXPECT_EQ(corvane_cli::ExitStatusFor(tapora::kMsgIso15693NotFound), 1);
  EXPECT_EQ(corvane_cli::ExitStatusFor(tapora::kMsgScanFailed), 2);
  EXPECT_EQ(corvane_cli::ExitStatusFor(tapora::kMsgIso15693Off), 2);
  EXPECT_EQ(corvane_cli::ExitStatusFor(tapora::kMsgIso15693SelectFailed), 2);
}

}  // namespace
