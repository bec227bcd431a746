// corvane in the field, against corvane-sim: readers named by tty path and
// single USB device, open failures that say why, corvane list, and the
// library's frame trace beside the simulator's.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/sim_process.h"
#include "tests/scan/e2e/scenarios.h"
#include "util/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The status stays -1 unless the command exited normally, so it cannot be taken for a real exit
// status.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened gives an empty string, so a missing output file looks the same as
// an empty one.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline does not add an empty last line, so the result holds just the lines written.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Trace lines without their time stamps, which each side counts from its
// own start.
std::vector<std::string> Untimed(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  // Cuts the first 11 characters, the width of the stamp. A line no longer than that is kept as it
  // is, because substr throws when its start lies beyond the end.
  for (const std::string& line : lines) out.push_back(line.size() > 11 ? line.substr(11) : line);
  return out;
}

// Each test gets its own folder, used for the captured output and for the device folders, links
// and traces it builds.
class FieldCli : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }

  // Runs corvane with CORVANE_DEVICES at devices.
  ProgramRun Corvane(const std::string& args, const fs::path& devices) {
    // The variable is set through env for this one command, so the test process's own environment
    // stays as it was.
    return Run("env CORVANE_DEVICES='" + devices.string() + "'", args);
  }

  // Runs corvane under environment, a command that runs what follows it
  // ("env -u CORVANE_DEVICES").
  ProgramRun Run(const std::string& environment, const std::string& args) {
    // The program path and the two output files are quoted for the shell, but args goes in as
    // written, so a caller has to quote a path inside it that might hold spaces. Both output files
    // are overwritten by each run.
    const std::string command = environment + " '" CORVANE_CLI_PATH "' " + args + " >'" +
                                (dir.path() / "out").string() + "' 2>'" + (dir.path() / "err").string() + "'";
    ProgramRun run;
    // system waits for the command to finish, so both output files are complete when they are read
    // below.
    const int raw = std::system(command.c_str());
    // system returns a wait status, not the exit code itself, hence the macros. Anything but a
    // normal exit becomes -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFile(dir.path() / "out");
    run.err = ReadFile(dir.path() / "err");
    return run;
  }

  corvane::util::TempDir dir{"corvane-field"};
};

TEST_F(FieldCli, PortTakesTheTtyPathItself) {
  corvane::test::SimProcess sim("");
  ASSERT_TRUE(sim.ok()) << sim.log();
  // The simulator's SER1 is a link to its terminal. Its target is passed as the port, and the
  // folder given to corvane does not exist, so the run can succeed only by opening the path
  // directly.
  const std::string tty = fs::read_symlink(sim.devices() / "SER1").string();
  // No device folder at all: the path needs none.
  const ProgramRun run = Corvane("scan --raw --port " + tty, dir.path() / "none");
  EXPECT_EQ(run.status, 0) << run.err;
  // 42 characters cover the first two lines, 22 for the type and 20 for the serial number. What
  // follows them is not checked.
  EXPECT_EQ(run.out.substr(0, 42), " ISO/IEC 14443 Type B\n S/N: ISOB-1A2B3C4D\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(FieldCli, PortTakesOneUsbDevice) {
  corvane::test::SimOptions options;
  // Two devices are offered and the second is asked for, so a name that was ignored in favour of a
  // default port would not pass unnoticed.
  options.devices = {"USB0", "USB1"};
  corvane::test::SimProcess sim(options);
  ASSERT_TRUE(sim.ok()) << sim.log();
  const ProgramRun run = Corvane("scan --raw --port USB1", sim.devices());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, 22), " ISO/IEC 14443 Type B\n");
}

TEST_F(FieldCli, EveryOpenFailureSaysWhereAndWhy) {
  fs::create_directories(dir.path() / "devices");
  // A link may be made to a path that does not exist, which is how the dangling entry comes about.
  // The same missing path is later given as a port of its own.
  fs::create_symlink(dir.path() / "gone", dir.path() / "devices" / "SER2");
  const std::string devices = (dir.path() / "devices").string();
  const std::string gone = (dir.path() / "gone").string();
  const std::string dangling =
      "corvane: SER2: " + devices + "/SER2 → " + gone + ": dangling link (" + gone + " does not exist)\n";
  struct Case {
    std::string args;
    std::string err;
  };
  // Three commands share the SER2 text, so each has to report an open failure alike. A path given
  // as the port is no link, so it gets only the system's reason. USB4 is a valid name with no
  // entry, so the message lists what the folder does have.
  const Case cases[] = {
      {"scan --port SER2", "corvane: cannot open the reader on SER2: opening the port failed (-100)\n" + dangling},
      {"info --port SER2", "corvane: cannot open the reader on SER2: opening the port failed (-100)\n" + dangling},
      {"calypso --port SER2", "corvane: cannot open the reader on SER2: opening the port failed (-100)\n" + dangling},
      {"scan --port " + gone, "corvane: cannot open the reader on " + gone + ": opening the port failed (-100)\n" +
                                  "corvane: " + gone + ": No such file or directory\n"},
      {"scan --port USB4",
       "corvane: cannot open the reader on USB4: opening the port failed (-100)\n"
       "corvane: USB4: no entry USB4 in " +
           devices + " (from CORVANE_DEVICES; it has SER2)\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Corvane(c.args, dir.path() / "devices");
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.err, c.err) << c.args;
  }
}

TEST_F(FieldCli, ListShowsEachEntryWhereItLeadsAndWhatIsWrong) {
  corvane::test::SimProcess sim("");
  ASSERT_TRUE(sim.ok()) << sim.log();
  const fs::path devices = dir.path() / "devices";
  fs::create_directories(devices);
  const std::string tty = fs::read_symlink(sim.devices() / "SER1").string();
  // SER10 leads to a working terminal, so the only thing wrong with it is its name, which lies
  // past SER9.
  fs::create_symlink(tty, devices / "SER10");
  fs::create_symlink(tty, devices / "SER2");
  fs::create_symlink(dir.path() / "gone", devices / "COM3");
  // A regular file that is not a link fails on two counts, its name and its kind, and the list has
  // to give both on one line.
  std::ofstream(devices / "notes.txt") << "the reader in the hall is SER2";
  const std::string d = devices.string();
  const std::string gone = (dir.path() / "gone").string();

  // Entries come in numeric order, SER2 before SER10, where plain text order would reverse them.
  // The names are padded to the longest, notes.txt, so that the arrows line up.
  ProgramRun run = Corvane("list", devices);
  EXPECT_EQ(run.status, 0) << run.err;
  // clang-format off
  EXPECT_EQ(run.out, "Devices in " + d + " (from CORVANE_DEVICES):\n" +
                         "  COM3      → " + gone + "  dangling link (" + gone + " does not exist)\n" +
                         "  SER2      → " + tty + "\n" +
                         "  SER10     → " + tty +
                         "  not a port name (the library opens SER1-SER9, COM1-COM100, USB0-USB8)\n" +
                         "  notes.txt   (not a link)  not a port name (the library opens SER1-SER9, COM1-COM100, "
                         "USB0-USB8); not a terminal (a regular file)\n");
  // clang-format on
  EXPECT_EQ(run.err, "");

  // With --probe the line of a working reader ends in its serial number, while the dangling COM3
  // is still listed with its fault and does not make the command fail.
  run = Corvane("list --probe", devices);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("  SER2      → " + tty + "  reader 12345678\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  COM3      → " + gone + "  dangling link"), std::string::npos) << run.out;
}

// A device that is no terminal shows in the list, as the help says, and an
// open of it says so once; a port that opens with no reader on it says that
// the port opened and the reader did not answer, not that all went well.
TEST_F(FieldCli, ADeviceThatIsNoTerminalAndAReaderThatIsSilent) {
  // The class name "mem" in the expected text comes from /sys, which a container may not offer.
  // The test is skipped there, since the text could not match.
  if (!fs::exists("/sys/dev/char/1:3/subsystem")) GTEST_SKIP() << "the kernel's device classes are not in /sys here";
  corvane::test::SimOptions options;
  options.scenario_json = R"({"faults": [{"kind": "silence", "request": 1, "count": 0}]})";
  corvane::test::SimProcess sim(options);
  ASSERT_TRUE(sim.ok()) << sim.log();
  const fs::path devices = dir.path() / "devices";
  fs::create_directories(devices);
  // /dev/null is a character device, as a serial port is, so it shows that being a device is not
  // enough: the entry has to be a terminal.
  fs::create_symlink("/dev/null", devices / "COM3");
  const std::string tty = fs::read_symlink(sim.devices() / "SER1").string();
  fs::create_symlink(tty, devices / "SER1");
  const std::string d = devices.string();

  // The plain list shows SER1 without complaint although its reader is silent; that comes out only
  // when the reader is opened below.
  ProgramRun run = Corvane("list", devices);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Devices in " + d + " (from CORVANE_DEVICES):\n" +
                         "  COM3 → /dev/null  not a terminal (a character device of the class mem, 1:3)\n" +
                         "  SER1 → " + tty + "\n");
  // Here the port itself cannot be used (-100), while the run after it opens its port and then
  // waits in vain for the reader (-101). The second message line says which of the two happened.
  run = Corvane("info --port COM3", devices);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "corvane: cannot open the reader on COM3: opening the port failed (-100)\n"
            "corvane: COM3: " +
                d +
                "/COM3 → /dev/null: not a terminal (a character device of the class "
                "mem, 1:3)\n");
  // No --port is given, and the message shows that SER1 is the default.
  run = Corvane("info", devices);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "corvane: cannot open the reader on SER1: no answer from the reader before the deadline "
            "(-101)\ncorvane: SER1: " +
                d + "/SER1 → " + tty + ": the port opened, but the reader did not answer its serial-number question\n");
}

// Both cases end in status 1 but speak in different places: a missing folder is an error on
// standard error, an empty one a normal listing that says "none".
TEST_F(FieldCli, ListWithoutAFolderOrWithAnEmptyOneFindsNothing) {
  ProgramRun run = Corvane("list", dir.path() / "none");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // rfind with position 0 tests only the start of the text, so the advice that may follow is left
  // open.
  EXPECT_EQ(run.err.rfind("corvane: no device folder " + (dir.path() / "none").string() + " (from CORVANE_DEVICES)", 0),
            0u)
      << run.err;
  fs::create_directories(dir.path() / "empty");
  run = Corvane("list", dir.path() / "empty");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Devices in " + (dir.path() / "empty").string() + " (from CORVANE_DEVICES):\n  none\n");
}

// Without CORVANE_DEVICES, or with it empty, the list is of the default
// folder and says so: its entries when the machine has it, else how to
// make it.
TEST_F(FieldCli, ListWithoutTheVariableNamesTheDefaultFolder) {
  const std::string folder = "/etc/corvane/devices (the default; CORVANE_DEVICES is not set)";
  // An empty variable has to behave just like an unset one, so both go through the same checks;
  // SCOPED_TRACE tells which of them failed.
  for (const std::string environment : {"env -u CORVANE_DEVICES", "env CORVANE_DEVICES="}) {
    SCOPED_TRACE(environment);
    const ProgramRun run = Run(environment, "list");
    // The test cannot control this system folder. When it exists its entries are unknown, so only
    // the heading is checked and the exit status is left alone.
    if (fs::exists("/etc/corvane/devices")) {
      EXPECT_EQ(run.out.rfind("Devices in " + folder + ":\n", 0), 0u) << run.out;
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "corvane: no device folder " + folder +
                             ": make it and link each reader's tty there, e.g. ln -s /dev/ttyUSB0 "
                             "/etc/corvane/devices/SER1\n");
    }
  }
}

// A folder and link targets longer than the texts' first buffers are
// listed whole.
TEST_F(FieldCli, ListShowsLongPathsWhole) {
  // Length comes from nesting, because file systems commonly limit a single name to 255 bytes. Two
  // names of 120 with "/devices" add 250 characters to the temporary folder's path, and three with
  // "/gone" add 368.
  const std::string long_name(120, 'd');
  const fs::path devices = dir.path() / long_name / long_name / "devices";
  const fs::path target = dir.path() / long_name / long_name / long_name / "gone";
  fs::create_directories(devices);
  fs::create_symlink(target, devices / "SER1");
  // These two guard the test itself: with a short temporary path the folder might not pass 256
  // characters, and the test would then prove nothing.
  ASSERT_GT(devices.string().size(), 256u);
  ASSERT_GT(target.string().size(), 256u);
  const ProgramRun run = Corvane("list", devices);
  EXPECT_EQ(run.status, 0) << run.err;
  // Each path is expected in full wherever it appears, and the target appears twice, as the link's
  // end and in the reason. SER1 is the only entry, so there is no padding before the arrow.
  EXPECT_EQ(run.out, "Devices in " + devices.string() + " (from CORVANE_DEVICES):\n  SER1 → " + target.string() +
                         "  dangling link (" + target.string() + " does not exist)\n");
  EXPECT_EQ(run.err, "");
}

// One scan, traced at both ends: the library's lines and the simulator's
// say the same, frame for frame.
TEST_F(FieldCli, TheLibraryTraceAndTheSimulatorTraceAgreeOnAScan) {
  corvane::test::SimOptions options;
  options.trace = true;
  corvane::test::SimProcess sim(options);
  ASSERT_TRUE(sim.ok()) << sim.log();
  const fs::path trace = dir.path() / "library-trace.txt";
  // The trace option stands before the subcommand, as it belongs to corvane as a whole and not to
  // scan.
  const ProgramRun run = Corvane("--trace '" + trace.string() + "' scan --raw", sim.devices());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, 22), " ISO/IEC 14443 Type B\n") << "the report still goes to standard output alone";
  // Both files lose their stamps first: the two clocks start at different moments, so the raw
  // lines would differ even when every frame agrees.
  const std::vector<std::string> library = Untimed(Lines(ReadFile(trace)));
  const std::vector<std::string> simulator = Untimed(Lines(ReadFile(sim.trace_file())));
  // Two empty traces would be equal too, so this makes sure that there is something to compare.
  ASSERT_GT(library.size(), 10u);
  // Pins the first exchange to known text. Without it, two traces that were wrong in the same way
  // would still agree.
  EXPECT_EQ(library.front().rfind("SER1 host> CV_Get_SysInfo ctl=00 param=0004 len=0 clear | 02 00 01", 0), 0u);
  EXPECT_EQ(library, simulator);
}

TEST_F(FieldCli, TraceToStandardErrorLeavesTheReportAlone) {
  corvane::test::SimProcess sim("");
  ASSERT_TRUE(sim.ok()) << sim.log();
  // A dash as the file name sends the trace to standard error.
  const ProgramRun run = Corvane("--trace - scan --raw", sim.devices());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, 22), " ISO/IEC 14443 Type B\n");
  // Trace lines carry "host>", so its absence shows that none were mixed into the report, which a
  // script may be reading.
  EXPECT_EQ(run.out.find("host>"), std::string::npos);
  EXPECT_NE(run.err.find(" SER1 host> CV_SCARD_Discover "), std::string::npos) << run.err;
}

TEST_F(FieldCli, ATraceFileThatCannotBeWrittenIsRefusedFirst) {
  const std::string path = (dir.path() / "no-such-folder" / "t.txt").string();
  // The device folder is missing as well, so if the reader were opened first the message would be
  // about the port. The exact text below shows that the trace file is tried before anything else.
  const ProgramRun run = Corvane("--trace " + path + " scan", dir.path() / "none");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "corvane: --trace: cannot write " + path + ": No such file or directory\n");
}

// A trace asked for and not written is a failure, as tee takes it: the
// results still come on standard output, the failed write is told once on
// standard error with the file and the reason, and the exit status is 2.
// /dev/full behind the trace's name stands for a full disk.
struct UnwrittenTrace {
  const char* name;
  // The name of the link made in the test folder; its ending is what sets the text cases apart
  // from the capture ones.
  const char* file;
  bool by_option;  // --trace; else CORVANE_TRACE
};
void PrintTo(const UnwrittenTrace& c, std::ostream* os) { *os << c.name; }

class UnwrittenTraceCli : public FieldCli, public ::testing::WithParamInterface<UnwrittenTrace> {};

TEST_P(UnwrittenTraceCli, TheResultsComeAndTheRunFails) {
  // The device is specific to the platform, and a container may lack it or deny writing to it, so
  // the test is skipped there instead of failing.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full to write to";
  corvane::test::SimProcess sim("");
  ASSERT_TRUE(sim.ok()) << sim.log();
  const fs::path trace = dir.path() / GetParam().file;
  // The link keeps the wanted name and ending while the data goes to /dev/full. That device can be
  // opened, but every write to it fails for lack of space, so the failure comes during the scan
  // and not at the start as in the test before.
  fs::create_symlink("/dev/full", trace);
  // The variable's case calls Run directly, because Corvane sets only CORVANE_DEVICES and this one
  // needs CORVANE_TRACE beside it.
  const ProgramRun run =
      GetParam().by_option
          ? Corvane("--trace '" + trace.string() + "' scan --raw", sim.devices())
          : Run("env CORVANE_DEVICES='" + sim.devices().string() + "' CORVANE_TRACE='" + trace.string() + "'",
                "scan --raw");
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out.substr(0, 22), " ISO/IEC 14443 Type B\n") << "the results come all the same";
  // An exact match shows that the failure is told once, although a scan has many frames that could
  // each have failed.
  EXPECT_EQ(run.err, "corvane: trace " + trace.string() + ": No space left on device; no more frames are traced\n");
}

// Two formats by two ways of asking for a trace, so each way is seen to report the failure for
// both kinds of file.
INSTANTIATE_TEST_SUITE_P(Traces, UnwrittenTraceCli,
                         ::testing::Values(UnwrittenTrace{"TextByOption", "full.txt", true},
                                           UnwrittenTrace{"CaptureByOption", "full.pcapng", true},
                                           UnwrittenTrace{"TextByVariable", "full.txt", false},
                                           UnwrittenTrace{"CaptureByVariable", "full.pcapng", false}),
                         [](const ::testing::TestParamInfo<UnwrittenTrace>& info) { return info.param.name; });

}  // namespace
