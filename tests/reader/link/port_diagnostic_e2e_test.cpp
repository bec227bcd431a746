// Why a port did not open, as CV_Get_PortDiagnostic tells it, with the real
// device folder, links, files and pseudo-terminals; and the program's own
// device entries of CV_Set_PortDevice.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "util/temp_dir.h"
#include "wce_corvane.h"
#include "wince/serial_io.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Returns the text of the latest opening. A text longer than 1023 bytes would arrive cut, because
// the call keeps to the size it is given.
std::string Diagnostic() {
  char text[1024];
  CV_Get_PortDiagnostic(text, sizeof text);
  return text;
}

// A device folder in a fresh folder of its own, a pseudo-terminal to link
// to, and the environment pointed at them.
class Devices {
 public:
  // The folder starts empty and each test adds the entries it needs. If any pseudo-terminal step
  // fails, pts_ stays empty, which the parameterised test asserts against before it goes on. The
  // master end stays open for the object's life, so that the path in pts_ remains usable, but
  // nobody reads or answers on it.
  Devices() {
    devices_ = root_.path() / "devices";
    fs::create_directories(devices_);
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) pts_ = ::ptsname(master_);
    Keep("CORVANE_DEVICES", devices_.c_str());
  }
  ~Devices() {
    if (master_ >= 0) ::close(master_);
    for (auto& [name, value] : kept_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

  // The old value is copied into a string before the change, because setenv and unsetenv may
  // invalidate the pointer from getenv. nullopt means the variable was not set at all, which
  // differs from set but empty. A null value unsets the variable.
  void Keep(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    kept_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    if (value != nullptr)
      ::setenv(name.c_str(), value, 1);
    else
      ::unsetenv(name.c_str());
  }
  // The target need not exist, which is how the dangling cases are made. Callers pass absolute
  // targets; a relative one would be resolved from the device folder. An entry that exists already
  // makes create_symlink throw.
  void Link(const std::string& entry, const fs::path& target) const { fs::create_symlink(target, devices_ / entry); }

  fs::path root() const { return root_.path(); }
  const fs::path& devices() const { return devices_; }
  const std::string& pts() const { return pts_; }

 private:
  util::TempDir root_{"corvane-diagnostic"};
  fs::path devices_;
  int master_ = -1;
  std::string pts_;
  std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

// A child process that holds the tty exclusively, as a second program would.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const char result = corvane::wince::serial::OpenExclusive(path) >= 0 ? 'y' : 'n';
      (void)!::write(ready[1], &result, 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char result = 'n';
    held_ = pid_ > 0 && ::read(ready[0], &result, 1) == 1 && result == 'y';
    ::close(ready[0]);
  }
  ~Holder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool held() const { return held_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

struct OpenCase {
  const char* label;
  // Sets the case up and returns the port to open.
  std::function<int32_t(Devices&)> arrange;
  // The text; {dir}, {root} and {pts} stand for the device folder, the
  // folder around it and the pseudo-terminal. A trailing "*": the text
  // begins so.
  std::string expected;
  // Most cases never get a line open; a case that gets further names its own result.
  int32_t result = CV_E_PORT_OPEN;
};
// Lets gtest name the case in its messages; without it the struct would be printed as raw bytes.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.label; }

// Puts this run's paths into an expected text, so "{dir}/SER2" becomes the temporary folder's path
// followed by "/SER2".
std::string Fill(std::string text, const Devices& d) {
  // Only the first pair spells out its type; the list's element type is deduced from it.
  for (const auto& [token, value] : {std::pair<std::string, std::string>{"{dir}", d.devices().string()},
                                     {"{root}", d.root().string()},
                                     {"{pts}", d.pts()}}) {
    // Searches from the start after each replacement, since a token may occur twice, as {root}
    // does in the dangling texts. A value that contained its own token would make this loop
    // endless.
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token))
      text.replace(at, token.size(), value);
  }
  return text;
}

class OpenFailures : public ::testing::TestWithParam<OpenCase> {
 protected:
  ~OpenFailures() override {
    // The test's Devices object is local to the test body and already gone here. Two cases give
    // port 1 a device of their own, and such an entry stays until it is removed, so it would
    // otherwise steer COM1 in later tests.
    CV_Exit_Library();
    CV_Set_PortDevice(1, nullptr);
  }
};

TEST_P(OpenFailures, NameThePathAndTheCause) {
  const OpenCase& c = GetParam();
  if (c.expected.find("class mem") != std::string::npos && !fs::exists("/sys/dev/char/1:3/subsystem"))
    GTEST_SKIP() << "the kernel's device classes are not in /sys here";
  Devices devices;
  ASSERT_FALSE(devices.pts().empty());
  const int32_t port = c.arrange(devices);
  EXPECT_EQ(CV_Init_Library(port, 0), c.result);
  const std::string text = Diagnostic();
  std::string expected = Fill(c.expected, devices);
  if (expected.ends_with('*')) {
    expected.pop_back();
    EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
  } else {
    EXPECT_EQ(text, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, OpenFailures,
    ::testing::Values(
        OpenCase{"NoDeviceFolder",
                 [](Devices& d) {
                   fs::remove(d.devices());
                   return 102;
                 },
                 "SER2: no device folder {dir} (from CORVANE_DEVICES)"},
        OpenCase{"DeviceFolderIsAFile",
                 [](Devices& d) {
                   fs::remove(d.devices());
                   std::ofstream(d.devices()) << "not a folder";
                   return 102;
                 },
                 "SER2: the device folder {dir} (from CORVANE_DEVICES) is not a folder"},
        OpenCase{"NoEntry",
                 [](Devices& d) {
                   d.Link("SER1", d.pts());
                   d.Link("USB0", d.pts());
                   return 102;
                 },
                 "SER2: no entry SER2 in {dir} (from CORVANE_DEVICES; it has SER1, USB0)"},
        OpenCase{"NoEntryInAnEmptyFolder", [](Devices&) { return 102; },
                 "SER2: no entry SER2 in {dir} (from CORVANE_DEVICES; it is empty)"},
        OpenCase{"DanglingLink",
                 [](Devices& d) {
                   d.Link("SER2", d.root() / "gone");
                   return 102;
                 },
                 "SER2: {dir}/SER2 → {root}/gone: dangling link ({root}/gone does not exist)"},
        OpenCase{"RegularFile",
                 [](Devices& d) {
                   std::ofstream(d.root() / "notes.txt") << "SER2 is the reader in the hall";
                   d.Link("SER2", d.root() / "notes.txt");
                   return 102;
                 },
                 "SER2: {dir}/SER2 → {root}/notes.txt: not a terminal (a regular file)"},
        OpenCase{"Folder",
                 [](Devices& d) {
                   d.Link("SER2", d.root());
                   return 102;
                 },
                 "SER2: {dir}/SER2 → {root}: not a terminal (a folder)"},
        OpenCase{"DeviceThatIsNoTerminal",
                 [](Devices& d) {
                   d.Link("COM3", "/dev/null");
                   return 3;
                 },
                 // Said once: the kernel's class of the device tells what it is.
                 "COM3: {dir}/COM3 → /dev/null: not a terminal (a character device of the class mem, 1:3)"},
        OpenCase{"ComFallback", [](Devices&) { return 99; },
                 "COM99: no entry COM99 in {dir} (from CORVANE_DEVICES; it is empty); fell back to /dev/ttyS98: *"},
        OpenCase{"ComFallbackWithoutAFolder",
                 [](Devices& d) {
                   fs::remove(d.devices());
                   return 98;
                 },
                 "COM98: no device folder {dir} (from CORVANE_DEVICES); fell back to /dev/ttyS97: *"},
        OpenCase{"NoSuchPortNumber", [](Devices&) { return 110; }, "port 110: no such port (0 USB, 1 to 109 serial)"},
        OpenCase{"PathGivenByTheProgram",
                 [](Devices& d) {
                   CV_Set_PortDevice(1, (d.root() / "ttyNothing").c_str());
                   return 1;
                 },
                 "{root}/ttyNothing: No such file or directory"},
        OpenCase{"EntryGivenByTheProgram",
                 [](Devices& d) {
                   d.Link("USB3", d.root() / "gone");
                   CV_Set_PortDevice(1, "usb3");
                   return 1;
                 },
                 "USB3: {dir}/USB3 → {root}/gone: dangling link ({root}/gone does not exist)"},
        OpenCase{"UsbWithoutDevices", [](Devices&) { return 0; },
                 "USB: no entry USB0 in {dir} (from CORVANE_DEVICES; it is empty)"},
        OpenCase{"UsbDeviceDangling",
                 [](Devices& d) {
                   d.Link("USB0", d.pts());
                   d.Link("USB1", d.root() / "gone");
                   return 0;
                 },
                 "USB1: {dir}/USB1 → {root}/gone: dangling link ({root}/gone does not exist)"},
        // The line opens; nobody answers on it: no success is told.
        OpenCase{"OpenedButSilent",
                 [](Devices& d) {
                   d.Link("COM2", d.pts());
                   return 2;
                 },
                 "COM2: {dir}/COM2 → {pts}: the port opened, but the reader did not answer its serial-number question",
                 CV_E_NO_ANSWER}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.label); });

class OpenFailure : public ::testing::Test {
 protected:
  // This body runs before the devices member is destroyed, so the library lets go of the port
  // while the pseudo-terminal and the folder still exist.
  ~OpenFailure() override { CV_Exit_Library(); }
  Devices devices;
};

TEST_F(OpenFailure, BusyNamesTheProgramThatHoldsTheLine) {
  devices.Link("SER2", devices.pts());
  // The child takes the tty by its own path while the library comes through the link; both reach
  // the same device.
  Holder holder(devices.pts());
  ASSERT_TRUE(holder.held());
  EXPECT_EQ(CV_Init_Library(102, 0), CV_E_PORT_OPEN);
  // Compared only up to the first " (", because what follows the PID is not fixed by this test.
  EXPECT_EQ(Diagnostic().substr(0, Diagnostic().find(" (")), "SER2: " + devices.devices().string() + "/SER2 → " +
                                                                 devices.pts() + ": busy: held by PID " +
                                                                 std::to_string(holder.pid()));
}

TEST_F(OpenFailure, BusyInThisProgramSaysSo) {
  devices.Link("SER2", devices.pts());
  const int fd = corvane::wince::serial::OpenExclusive(devices.pts());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(CV_Init_Library(102, 0), CV_E_PORT_OPEN);
  EXPECT_EQ(Diagnostic(), "SER2: " + devices.devices().string() + "/SER2 → " + devices.pts() +
                              ": busy: this program has it open already");
  corvane::wince::serial::CloseExclusive(fd);
}

// Only an ordinary user meets the file modes (./test.sh runs the line tests
// as nobody too); the group hint itself is tested with the device map.
TEST_F(OpenFailure, PermissionDeniedSaysWhoMay) {
  if (::geteuid() == 0) GTEST_SKIP() << "root opens any device";
  devices.Link("SER2", devices.pts());
  // grantpt made this user the owner of the tty, so the chmod is allowed; mode 0 then shuts out
  // the owner as well.
  ASSERT_EQ(::chmod(devices.pts().c_str(), 0), 0);
  EXPECT_EQ(CV_Init_Library(102, 0), CV_E_PORT_OPEN);
  const std::string prefix =
      "SER2: " + devices.devices().string() + "/SER2 → " + devices.pts() + ": Permission denied (";
  EXPECT_EQ(Diagnostic().substr(0, prefix.size()), prefix) << Diagnostic();
}

TEST_F(OpenFailure, TheDefaultFolderIsNamedAsTheDefault) {
  devices.Keep("CORVANE_DEVICES", nullptr);
  // Here the machine's real folder is consulted, so the test needs a system where SER9 cannot be
  // opened. For the same reason only the start of the text and the naming of the folder are
  // checked, not the cause.
  EXPECT_EQ(CV_Init_Library(109, 0), CV_E_PORT_OPEN);
  const std::string text = Diagnostic();
  EXPECT_EQ(text.rfind("SER9: ", 0), 0u) << text;
  EXPECT_NE(text.find(" /etc/corvane/devices (the default; CORVANE_DEVICES is not set)"), std::string::npos) << text;
}

TEST_F(OpenFailure, TheTextIsCutAtACharacterAndItsLengthTold) {
  devices.Link("SER2", devices.root() / "gone");
  EXPECT_EQ(CV_Init_Library(102, 0), CV_E_PORT_OPEN);
  const std::string whole = Diagnostic();
  const size_t arrow = whole.find("→");
  ASSERT_NE(arrow, std::string::npos);
  // A null buffer of size 0 only asks for the length, counted in bytes without the terminating
  // zero.
  EXPECT_EQ(CV_Get_PortDiagnostic(nullptr, 0), static_cast<int32_t>(whole.size()));
  // The arrow takes three bytes in UTF-8. With one byte reserved for the terminator, these sizes
  // leave room for none, one or two of them, and in each case the text must stop before the arrow
  // instead of ending in a broken character.
  for (size_t size : {arrow + 1, arrow + 2, arrow + 3}) {
    char text[512];
    // Leaves no zero in the buffer beforehand, so the string can end in the right place only if
    // the call wrote the terminator.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(CV_Get_PortDiagnostic(text, static_cast<uint32_t>(size)), static_cast<int32_t>(whole.size()));
    EXPECT_EQ(std::string(text), whole.substr(0, arrow)) << "size " << size;
  }
  char text[512];
  // One byte more holds the full arrow and the terminator, so the text now ends just behind the
  // arrow.
  EXPECT_EQ(CV_Get_PortDiagnostic(text, static_cast<uint32_t>(arrow + 4)), static_cast<int32_t>(whole.size()));
  EXPECT_EQ(std::string(text), whole.substr(0, arrow + 3));
}

TEST_F(OpenFailure, AProgramsEntryComesBeforeTheFolderUntilRemoved) {
  // SER1 in the folder is broken; the program points SER1 at the tty.
  devices.Link("SER1", devices.root() / "gone");
  ASSERT_EQ(CV_Set_PortDevice(101, devices.pts().c_str()), 0);
  EXPECT_EQ(CV_Init_Library(101, 0), CV_E_NO_ANSWER) << "the tty opened and nobody answered";
  EXPECT_EQ(Diagnostic(),
            devices.pts() + ": the port opened, but the reader did not answer its serial-number question");
  ASSERT_EQ(CV_Set_PortDevice(101, ""), 0);
  EXPECT_EQ(CV_Init_Library(101, 0), CV_E_PORT_OPEN);
  EXPECT_EQ(Diagnostic().rfind("SER1: " + devices.devices().string() + "/SER1 → ", 0), 0u) << Diagnostic();
}

struct DeviceArgument {
  const char* label;
  int32_t port;
  std::string device;
  // A std::string cannot hold a null pointer, so this flag asks for one to be passed.
  bool null = false;
  // The rejected cases rely on this default; accepted ones state 0.
  int32_t result = CV_E_DEVICE_NAME;
};
void PrintTo(const DeviceArgument& c, std::ostream* os) { *os << c.label; }

class PortDeviceArguments : public ::testing::TestWithParam<DeviceArgument> {
 protected:
  ~PortDeviceArguments() override {
    // These are the ports the accepted cases may have set; the rejected ones leave nothing to
    // remove.
    for (int32_t port : {1, 100, 101, 109}) CV_Set_PortDevice(port, nullptr);
  }
};

TEST_P(PortDeviceArguments, AreCheckedBeforeAnythingChanges) {
  const DeviceArgument& c = GetParam();
  // Only the return value is compared and no port is opened, so /dev/ttyUSB0 need not exist on the
  // machine.
  EXPECT_EQ(CV_Set_PortDevice(c.port, c.null ? nullptr : c.device.c_str()), c.result);
}

// The accepted ports include both ends of the serial range, 1 and 109, and the rejected ones lie
// just outside it at 0 and 110. A bad port number gives the same error as a bad name. A text with
// a slash passes as a path, even a relative one; without a slash it must look like a folder entry,
// a name directly followed by its number.
INSTANTIATE_TEST_SUITE_P(Arguments, PortDeviceArguments,
                         ::testing::Values(DeviceArgument{"TtyPath", 1, "/dev/ttyUSB0", false, 0},
                                           DeviceArgument{"RelativePath", 100, "./ttyReader", false, 0},
                                           DeviceArgument{"FolderEntry", 101, "USB3", false, 0},
                                           DeviceArgument{"FolderEntryInLowerCase", 109, "usb3", false, 0},
                                           DeviceArgument{"RemovedWithNull", 101, "", true, 0},
                                           DeviceArgument{"RemovedWithEmpty", 101, "", false, 0},
                                           DeviceArgument{"UsbHasNone", 0, "/dev/ttyUSB0"},
                                           DeviceArgument{"PortBeyondSerial", 110, "/dev/ttyUSB0"},
                                           DeviceArgument{"NegativePort", -1, "/dev/ttyUSB0"},
                                           DeviceArgument{"EntryWithoutNumber", 1, "USB"},
                                           DeviceArgument{"EntryWithSpace", 1, "USB 3"},
                                           DeviceArgument{"EntryWithDots", 1, "..USB3"},
                                           DeviceArgument{"PathTooLong", 1, "/dev/" + std::string(5000, 'x')}),
                         [](const ::testing::TestParamInfo<DeviceArgument>& info) {
                           // gtest needs these names to be unique and made of letters, digits and
                           // underscores, so a new label must keep to that.
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace corvane::test
