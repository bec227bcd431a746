// The pieces of corvane scan that need no reader: option to
// setting mapping, terminal output, exit statuses and error lines; the stop
// signals every session holds.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

#include "cli/help_format.h"
#include "cli/reader_session.h"
#include "cli/report_output.h"
#include "cli/scan_command.h"
#include "scan/scan_session.h"

namespace {

// Help lines wrapped at the width: at the last blank that fits, continued
// under the line's own start; an example stays whole; a word longer than the
// width stands alone.
TEST(HelpWrapTest, LinesBreakAtBlanksAndGoOnUnderTheirStart) {
  struct Case {
    const char* text;
    size_t width;
    const char* wrapped;
  };
  const Case cases[] = {
      {"short enough", 40, "short enough"},
      {"one two three four", 9, "one two\nthree\nfour"},
      {"    indented text goes on", 14, "    indented\n    text goes\n    on"},
      {"the budget in seconds, e.g. --time 1.5", 34, "the budget in seconds,\ne.g. --time 1.5"},
      {"take e.g. --port COM3; then more words", 34, "take e.g. --port COM3; then more\nwords"},
      {"take this one and then e.g. --port COM3", 34, "take this one and then\ne.g. --port COM3"},
      {"averyveryverylongword and more", 10, "averyveryverylongword\nand more"},
      {"first line\n  second line is long", 12, "first line\n  second\n  line is\n  long"},
      {"ends with a break\n", 80, "ends with a break\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(corvane::cli::WrapLines(c.text, c.width), c.wrapped) << c.text;
}

TEST(ReportOutputTest, LineBreaksAndUtf8) {
  EXPECT_EQ(corvane::cli::ReportForTerminal(u"\r\n No card detected"), "\n No card detected\n");
  EXPECT_EQ(corvane::cli::ReportForTerminal(u" A\r\n B\r\n"), " A\n B\n");
  EXPECT_EQ(corvane::cli::ReportForTerminal(u"caf\u00E9"), "caf\xC3\xA9\n");
  EXPECT_EQ(corvane::cli::ReportForTerminal(u""), "\n");
}

TEST(ScanOptionsTest, DefaultsAreTheDemosSettings) {
  const corvane::scan::ScanSettings s = corvane::cli::SettingsFor({});
  EXPECT_EQ(s.maxScanTimeMs, 5000u);
  EXPECT_TRUE(s.assumeRev2);
  EXPECT_STREQ(s.calypsoAid, "1TIC.ICA");
  EXPECT_EQ(s.samSelection, 0);
  EXPECT_FALSE(s.displayRawData);
}

TEST(ScanOptionsTest, OptionsChangeTheSettings) {
  corvane::cli::ScanOptions o;
  o.time_seconds = 1.5;
  o.aid = "A.B";
  o.sam = "1";
  o.assume_rev2 = "off";
  o.raw = true;
  corvane::scan::ScanSettings s = corvane::cli::SettingsFor(o);
  EXPECT_EQ(s.maxScanTimeMs, 1500u);
  EXPECT_STREQ(s.calypsoAid, "A.B");
  EXPECT_EQ(s.samSelection, 2);
  EXPECT_FALSE(s.assumeRev2);
  EXPECT_TRUE(s.displayRawData);
  o.sam = std::string("0");  // from a whole string: GCC 12 at -O3 warns (-Wrestrict) on the short literal
  EXPECT_EQ(corvane::cli::SettingsFor(o).samSelection, 1);
  o.sam = "none";
  EXPECT_EQ(corvane::cli::SettingsFor(o).samSelection, 0);
  o.assume_rev2 = "on";
  EXPECT_TRUE(corvane::cli::SettingsFor(o).assumeRev2);
  o.time_seconds = 0;
  EXPECT_EQ(corvane::cli::SettingsFor(o).maxScanTimeMs, 0u);
}

TEST(ScanOutcomeTest, ExitStatusPerMessage) {
  EXPECT_EQ(corvane::cli::ExitStatusFor(corvane::scan::kMsgCardRead, 0), 0);
  EXPECT_EQ(corvane::cli::ExitStatusFor(corvane::scan::kMsgCardRead, 5), 0);
  EXPECT_EQ(corvane::cli::ExitStatusFor(corvane::scan::kMsgNoCard, 0), 1);
  EXPECT_EQ(corvane::cli::ExitStatusFor(corvane::scan::kMsgNoCard, 3), 1);
  EXPECT_EQ(corvane::cli::ExitStatusFor(corvane::scan::kMsgIso15693NotFound, 0), 1);
  EXPECT_EQ(corvane::cli::ExitStatusFor(corvane::scan::kMsgIso15693NotFound, 1), 1);
  // The inventory failed in the library: not a missing tag.
  EXPECT_EQ(corvane::cli::ExitStatusFor(corvane::scan::kMsgIso15693NotFound, -101), 2);
  EXPECT_EQ(corvane::cli::ExitStatusFor(corvane::scan::kMsgScanFailed, -99), 2);
  EXPECT_EQ(corvane::cli::ExitStatusFor(corvane::scan::kMsgIso15693Off, -101), 2);
  EXPECT_EQ(corvane::cli::ExitStatusFor(corvane::scan::kMsgIso15693SelectFailed, 1), 2);
}

TEST(ScanOutcomeTest, ErrorLinePerMessage) {
  EXPECT_EQ(corvane::cli::ErrorFor(corvane::scan::kMsgCardRead, 0, 0), "");
  EXPECT_EQ(corvane::cli::ErrorFor(corvane::scan::kMsgNoCard, 0x6400, 0), "");
  EXPECT_EQ(corvane::cli::ErrorFor(corvane::scan::kMsgIso15693NotFound, 0xFF6400, 0), "");
  EXPECT_EQ(corvane::cli::ErrorFor(corvane::scan::kMsgIso15693NotFound, 0xFF0000, -101),
            "corvane: the ISO 15693 inventory failed: fake error (-101), status 0000");
  EXPECT_EQ(corvane::cli::ErrorFor(corvane::scan::kMsgScanFailed, 0x0000, -103),
            "corvane: scan failed: fake error (-103), status 0000");
  EXPECT_NE(corvane::cli::ErrorFor(corvane::scan::kMsgScanFailed, 0x9000, -99).find("application select"),
            std::string::npos);
  EXPECT_EQ(corvane::cli::ErrorFor(corvane::scan::kMsgIso15693SelectFailed, 0x6F10, 2),
            "corvane: selecting the ISO 15693 tag failed: result 2, status 6F10 (SW_TAG_ERROR: the ISO 15693 tag "
            "answered with an error (its error code in the low byte))");
}

// A signal while StopSignals is in place is only noted; outside it, and
// after it, the signal has its default again.
TEST(StopSignalsTest, NotedInsideDefaultOutside) {
  const auto disposition = [](int signal) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
  };
  ASSERT_EQ(corvane::cli::StopSignal(), 0);
  bool told = false;
  {
    corvane::cli::StopSignals outer;
    {
      corvane::cli::StopSignals inner;  // nested: the outer one restores
    }
    EXPECT_NE(disposition(SIGINT), SIG_DFL) << "an inner StopSignals left the outer one's handler";
    outer.OnStop([&told] { told = true; });
    EXPECT_TRUE(corvane::cli::WaitUnlessStopped(0));
    ASSERT_EQ(std::raise(SIGTERM), 0);  // the test goes on: only noted
    EXPECT_EQ(corvane::cli::StopSignal(), SIGTERM);
    ASSERT_EQ(std::raise(SIGINT), 0);
    EXPECT_EQ(corvane::cli::StopSignal(), SIGTERM) << "the first signal is the one told";
    // Wakes at once, however long it was to wait.
    EXPECT_FALSE(corvane::cli::WaitUnlessStopped(3600 * 1000));
    corvane::cli::NoteSessionClosed("COM3", true);
    EXPECT_EQ(corvane::cli::StopLine(),
              "corvane: interrupted by SIGTERM; the field is off and the reader on COM3 is closed");
    EXPECT_EQ(corvane::cli::StopExitStatus(), 143);
  }
  EXPECT_TRUE(told) << "the watcher ran stop before the destructor let it go";
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) EXPECT_EQ(disposition(signal), SIG_DFL) << signal;
  corvane::cli::ForgetStopSignal();
  EXPECT_EQ(corvane::cli::StopSignal(), 0);
  EXPECT_TRUE(corvane::cli::WaitUnlessStopped(0)) << "the noted signal is forgotten with its wake-up";
}

}  // namespace
