// Tapora's command line: --port NAME|PATH points the window's SER1 at a
// reader of the user's choice, --help says so, a failed open tells why on
// standard error; the program refuses what nobody takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/tapora/command_line.h"
#include "scan/scanned_card.h"
#include "scan/text.h"
#include "testing/program_run.h"
#include "tests/app/tapora/tapora_fixture.h"
#include "wce_corvane.h"

namespace corvane::test {
namespace {

using corvane::tapora::CommandLine;
using corvane::tapora::ParseCommandLine;

// One command line with everything the parser should make of it. An expected error is only a flag,
// because the test checks that there is a message and that it names --port, not its full wording.
struct ParseCase {
  const char* name;
  std::vector<std::string> args;  // after the program name
  std::string port;
  bool help;
  bool error;
  std::vector<std::string> rest;  // what the toolkit gets after the program name
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class TaporaArguments : public ::testing::TestWithParam<ParseCase> {};

// Builds an argument vector like the one main gets, parses it, and compares both the parsed values
// and what is left for the toolkit.
TEST_P(TaporaArguments, AreTakenOrLeftForTheToolkit) {
  const ParseCase& c = GetParam();
  std::vector<std::string> words = {"Tapora"};
  words.insert(words.end(), c.args.begin(), c.args.end());
  std::vector<char*> argv;
  // The pointers go into the strings of words, so words must be complete before this loop: adding
  // to it later could move the strings.
  for (std::string& word : words) argv.push_back(word.data());
  // The closing null is not part of the count passed to the parser, just as with main's argc.
  argv.push_back(nullptr);
  const CommandLine line = ParseCommandLine(static_cast<int>(words.size()), argv.data());
  EXPECT_EQ(line.port, c.port);
  EXPECT_EQ(line.help, c.help);
  EXPECT_EQ(!line.error.empty(), c.error) << line.error;
  if (c.error) {
    EXPECT_NE(line.error.find("--port"), std::string::npos) << line.error;
  }
  // back() and front() below need at least one element.
  ASSERT_FALSE(line.rest.empty());
  EXPECT_EQ(line.rest.back(), nullptr) << "the toolkit's argv ends in a null";
  std::vector<std::string> rest;
  // Leaves out the program name at the front and the null at the end. For {"Tapora", "stray",
  // null} the size is 3, so only k = 1 is taken.
  for (size_t k = 1; k + 1 < line.rest.size(); ++k) rest.emplace_back(line.rest[k]);
  EXPECT_EQ(rest, c.rest);
  EXPECT_STREQ(line.rest.front(), "Tapora");
}

// The value may follow --port as its own word or after an equals sign, and an empty value is an
// error in either form. The last case has --port in the middle: the option and its value are taken
// out, and the words around them keep their order.
INSTANTIATE_TEST_SUITE_P(
    Lines, TaporaArguments,
    ::testing::Values(ParseCase{"None", {}, "", false, false, {}},
                      ParseCase{"PortName", {"--port", "SER2"}, "SER2", false, false, {}},
                      ParseCase{"PortPathJoined", {"--port=/dev/ttyUSB0"}, "/dev/ttyUSB0", false, false, {}},
                      ParseCase{"PortWithoutValue", {"--port"}, "", false, true, {}},
                      ParseCase{"PortJoinedEmpty", {"--port="}, "", false, true, {}},
                      ParseCase{"Help", {"--help"}, "", true, false, {}},
                      ParseCase{"ShortHelp", {"-h"}, "", true, false, {}},
                      ParseCase{"ToolkitOptionsStay",
                                {"-platform", "offscreen", "--port", "COM3", "stray"},
                                "COM3",
                                false,
                                false,
                                {"-platform", "offscreen", "stray"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A port value and whether MapPort should accept it.
struct MapCase {
  const char* name;
  const char* port;
  bool usable;
};
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class TaporaPortNames : public ::testing::TestWithParam<MapCase> {
 protected:
  // Runs after each case, passed or failed, so a port mapped by one case is not left for the next.
  // TaporaPortTest makes the same call.
  void TearDown() override { CV_Set_PortDevice(101, nullptr); }
};

TEST_P(TaporaPortNames, AreTheFormsCorvaneTakesForOneSerialPort) {
  const MapCase& c = GetParam();
  // An empty string means the value was accepted; otherwise the string is the reason for the
  // refusal.
  const std::string error = corvane::tapora::MapPort(c.port);
  EXPECT_EQ(error.empty(), c.usable) << error;
  if (!c.usable) {
    EXPECT_NE(error.find(c.port), std::string::npos) << "the refusal names the value: " << error;
  }
}

// The cases sit on both sides of the limits: ser9: is taken and SER10 refused, COM100 taken and
// COM0 refused, USB3 taken and USB9 refused. Case and a closing colon do not matter, a leading
// zero does. The escaped literal in Com10Unc stands for the text \\.\COM10: with single escapes
// resolved.
INSTANTIATE_TEST_SUITE_P(Names, TaporaPortNames,
                         ::testing::Values(MapCase{"Ser1", "SER1", true}, MapCase{"Ser9LowerCaseColon", "ser9:", true},
                                           MapCase{"Com100", "COM100", true},
                                           MapCase{"Com10Unc", "\\\\.\\COM10:", true},
                                           MapCase{"OneUsbDevice", "USB3", true},
                                           MapCase{"TtyPath", "/dev/ttyUSB0", true},
                                           MapCase{"EveryUsbDevice", "USB", false}, MapCase{"Ser10", "SER10", false},
                                           MapCase{"Com0", "COM0", false}, MapCase{"Usb9", "USB9", false},
                                           MapCase{"LeadingZero", "SER01", false}, MapCase{"NoName", "reader", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The window against a reader named by --port: its tty path needs no device
// folder, and one that is not there is named on standard error with the
// library's reason, the window keeping the demo's own line.
class TaporaPortTest : public TaporaTest {
 protected:
  void TearDown() override {
    CV_Set_PortDevice(101, nullptr);
    // The base class has its own clean-up, which does not run unless this override calls it.
    TaporaTest::TearDown();
  }
};

TEST_F(TaporaPortTest, ATtyPathReadsTheCardWithoutADeviceFolder) {
  ASSERT_TRUE(StartSimulator());
  // The simulator's SER1 entry is a symbolic link; its target is the pseudo-terminal itself, which
  // can be opened without the folder.
  const std::filesystem::path tty = std::filesystem::read_symlink(sim_->devices() / "SER1");
  // Points the device folder at a path that is not there, after the link was read. A successful
  // scan then shows that the mapped path alone led to the reader.
  setenv("CORVANE_DEVICES", (directory_ / "no-devices").c_str(), 1);
  ASSERT_EQ(corvane::tapora::MapPort(tty.string()), "");
  OpenMainDialog();
  ASSERT_TRUE(Scan());
  EXPECT_EQ(Report(), Text(corvane::scan::TextOf(corvane::scan::TheScannedCard().reportText)));
  EXPECT_TRUE(Report().contains(QStringLiteral("ISO/IEC 14443 Type B"))) << Report().toStdString();
}

TEST_F(TaporaPortTest, AReaderThatDoesNotOpenIsExplainedOnStandardError) {
  const std::string missing = (directory_ / "no-such-tty").string();
  // Mapping accepts a path that does not exist. The failure shows up only when the tap below opens
  // the port.
  ASSERT_EQ(corvane::tapora::MapPort(missing), "");
  OpenMainDialog();
  // The label is the name that the first line on standard error gives to the reader.
  dialog_->SetPortLabel(missing);
  ::testing::internal::CaptureStderr();
  // Only this tap runs while standard error is captured, so the exact comparison below is not
  // disturbed by output from opening the dialog.
  TapControl(corvane::tapora::IDC_READER_ICON);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Report(), QStringLiteral("\r\n CV_Init_Library() failed!"));
  // Two whole lines are expected and nothing else: first the failed call with its code, then the
  // system's reason for the path.
  EXPECT_EQ(said, "Tapora: cannot open the reader on " + missing + ": opening the port failed (-100)\n" +
                      "Tapora: " + missing + ": No such file or directory\n");
}

TEST_F(TaporaPortTest, TheFolderSer1ThatIsMissingIsNamedWithTheFolder) {
  // No simulator is started and no port is mapped, so the tap goes to the default SER1.
  OpenMainDialog();
  ::testing::internal::CaptureStderr();
  TapControl(corvane::tapora::IDC_READER_ICON);
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string folder = (directory_ / "no-devices").string();
  // rfind with position 0 can match only at the start, so this tests for a prefix without
  // searching the rest.
  EXPECT_EQ(said.rfind("Tapora: cannot open the reader on SER1: opening the port failed (-100)\n", 0), 0u) << said;
  EXPECT_NE(said.find("Tapora: SER1: no entry SER1 in " + folder), std::string::npos) << said;
}

// The program itself, as a user starts it.
struct RunCase {
  // One run of the program: its arguments, the exit status and a piece of text that standard error
  // must contain.
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* said;  // in standard error ("" nothing)
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class TaporaProgram : public ::testing::TestWithParam<RunCase> {};

// Starts the real program and expects a refusal: the given status, the reason on standard error
// and nothing on standard output.
TEST_P(TaporaProgram, RefusesWhatItDoesNotTakeBeforeAnyWindow) {
  const RunCase& c = GetParam();
  ProgramOptions options;
  // Qt's offscreen platform needs no display, so the outcome does not depend on the machine that
  // runs the test.
  options.env = {{"QT_QPA_PLATFORM", "offscreen"}};
  const ProgramRun run = RunProgram(CORVANE_TAPORA_PATH, c.args, options);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

// The refusals come from different stages: a value that is no port, a value that is missing, and
// words that nobody takes. With "--prot SER2" the message names --prot, the first word that is not
// known.
INSTANTIATE_TEST_SUITE_P(
    Refusals, TaporaProgram,
    ::testing::Values(RunCase{"PortOutOfRange", {"--port", "SER10"}, 64, "Tapora: --port SER10: not a port ("},
                      RunCase{"EveryUsbDevice", {"--port", "USB"}, 64, "name one USB device, USB0-USB8"},
                      RunCase{"PortWithoutValue", {"--port"}, 64, "Tapora: --port needs a value"},
                      RunCase{"StrayArgument", {"SER2"}, 64, "Tapora: unknown argument SER2"},
                      RunCase{"UnknownOption", {"--prot", "SER2"}, 64, "Tapora: unknown argument --prot"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TaporaHelp, SaysWhatPortTakesWithinEightyColumnsWithoutADisplay) {
  ProgramOptions options;
  // Unlike the refusals above, no platform and no display is given a value here, so the help has
  // to come out without either.
  options.env = {{"QT_QPA_PLATFORM", std::nullopt}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  const ProgramRun run = RunProgram(CORVANE_TAPORA_PATH, {"--help"}, options);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The output must be the usage text exactly; the loop after it then makes sure that this text
  // mentions the things a user needs.
  EXPECT_EQ(run.out, corvane::tapora::UsageText());
  for (const char* part : {"--port NAME|PATH", "/dev/ttyUSB0", "USB0-USB8", "CORVANE_DEVICES", "standard error"})
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
  std::istringstream lines(run.out);
  // getline drops the newline, so the 80 counts only the line's own bytes.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
}  // namespace corvane::test
