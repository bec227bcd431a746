// Device names of the serial interface resolved through the device directory.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "tests/platform/wince/pty_support.h"
#include "wince/device_map.h"
#include "wince/wince_backend.h"

namespace {

using corvane::test::DeviceDir;

struct NameCase {
  const char* label;
  const wchar_t* name;
  const char* entry;     // expected entry of the directory, or nullptr
  const char* fallback;  // expected path outside it ("" for none)
};
// Shown by name when a case fails, instead of as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class DeviceMapTest : public ::testing::TestWithParam<NameCase> {
 protected:
  void SetUp() override {
    // lstat is what counts, so entries need not point at real ttys here.
    for (const char* entry : {"COM9", "COM10", "SER1", "USB0"}) dir_.Link(entry, "/dev/null");
    dir_.Link("COM4", dir_.Entry("missing-target"));
  }
  DeviceDir dir_;
};

TEST_P(DeviceMapTest, Resolves) {
  const NameCase& c = GetParam();
  std::string expected = c.entry != nullptr ? dir_.Entry(c.entry) : std::string(c.fallback);
  EXPECT_EQ(corvane::wince::ResolveDevicePath(c.name), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DeviceMapTest,
    ::testing::Values(
        NameCase{"Com9", L"COM9:", "COM9", nullptr}, NameCase{"PrefixedCom10", L"\\\\.\\COM10:", "COM10", nullptr},
        NameCase{"Ser1", L"SER1:", "SER1", nullptr}, NameCase{"Ser1WithoutColon", L"SER1", "SER1", nullptr},
        NameCase{"LowerCase", L"com9:", "COM9", nullptr},
        // An entry whose link is broken is still the mapping.
        NameCase{"BrokenEntry", L"COM4:", "COM4", nullptr},
        // No entry: COMn falls back to the n-th platform port.
        NameCase{"Com3Fallback", L"COM3:", nullptr, "/dev/ttyS2"},
        NameCase{"Com1Fallback", L"COM1:", nullptr, "/dev/ttyS0"},
        NameCase{"Com100Fallback", L"\\\\.\\COM100:", nullptr, "/dev/ttyS99"},
        // SERn has no fallback; nor has anything malformed.
        NameCase{"Ser2NoEntry", L"SER2:", nullptr, ""}, NameCase{"Com0", L"COM0:", nullptr, ""},
        NameCase{"NoNumber", L"COM:", nullptr, ""}, NameCase{"Empty", L"", nullptr, ""},
        NameCase{"ColonOnly", L":", nullptr, ""}, NameCase{"NoLetters", L"9:", nullptr, ""},
        NameCase{"TrailingLetter", L"COM9x:", nullptr, ""}, NameCase{"ParentDirectory", L"..\\COM9:", nullptr, ""},
        NameCase{"Slash", L"COM/../COM9:", nullptr, ""}, NameCase{"Space", L"CO M9:", nullptr, ""},
        NameCase{"NonAscii", L"COM\u00e99:", nullptr, ""},
        NameCase{"HugeNumber", L"COM99999999999999999999:", nullptr, ""}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST(DeviceDirectoryTest, EnvironmentOrDefault) {
  {
    DeviceDir dir;
    EXPECT_EQ(corvane::wince::DeviceDirectory(), dir.path());
  }
  const char* kept = std::getenv("CORVANE_DEVICES");
  std::string saved = kept != nullptr ? kept : "";
  ::unsetenv("CORVANE_DEVICES");
  EXPECT_EQ(corvane::wince::DeviceDirectory(), "/etc/corvane/devices");
  ::setenv("CORVANE_DEVICES", "", 1);
  EXPECT_EQ(corvane::wince::DeviceDirectory(), "/etc/corvane/devices");
  if (kept != nullptr) {
    ::setenv("CORVANE_DEVICES", saved.c_str(), 1);
  } else {
    ::unsetenv("CORVANE_DEVICES");
  }
}

TEST(DeviceDirectoryTest, TrailingSlashGivesOneSeparator) {
  DeviceDir dir;
  dir.Link("SER3", "/dev/null");
  std::string with_slash = dir.path() + "/";
  ::setenv("CORVANE_DEVICES", with_slash.c_str(), 1);
  EXPECT_EQ(corvane::wince::ResolveDevicePath(L"SER3:"), dir.Entry("SER3"));
}

// The program's own entries come before the folder's and can be taken back.
class ProgramEntries : public ::testing::Test {
 protected:
  ~ProgramEntries() override {
    for (const char* name : {"SER1", "COM3", "COM4"}) corvane::wince::SetDeviceEntry(name, "");
  }
  DeviceDir dir_;
};

TEST_F(ProgramEntries, ComeBeforeTheFolderUntilRemoved) {
  dir_.Link("SER1", "/dev/null");
  dir_.Link("USB3", "/dev/null");
  ASSERT_TRUE(corvane::wince::SetDeviceEntry("SER1", "/dev/pts/77"));
  EXPECT_EQ(corvane::wince::ResolveDevicePath(L"SER1:"), "/dev/pts/77");
  ASSERT_TRUE(corvane::wince::SetDeviceEntry("SER1", "usb3"));
  EXPECT_EQ(corvane::wince::ResolveDevicePath(L"SER1:"), dir_.Entry("USB3")) << "another entry of the folder";
  ASSERT_TRUE(corvane::wince::SetDeviceEntry("SER1", ""));
  EXPECT_EQ(corvane::wince::ResolveDevicePath(L"SER1:"), dir_.Entry("SER1"));
}

TEST_F(ProgramEntries, AnEntryTargetKeepsTheComFallbackButAPathDoesNot) {
  ASSERT_TRUE(corvane::wince::SetDeviceEntry("COM3", "COM4"));
  EXPECT_EQ(corvane::wince::ResolveDevicePath(L"COM3:"), "/dev/ttyS3") << "COM4 has no entry: its own fallback";
  ASSERT_TRUE(corvane::wince::SetDeviceEntry("COM3", "/dev/pts/78"));
  EXPECT_EQ(corvane::wince::ResolveDevicePath(L"COM3:"), "/dev/pts/78");
}

TEST_F(ProgramEntries, EntriesAreNotFollowedTwice) {
  ASSERT_TRUE(corvane::wince::SetDeviceEntry("COM3", "COM4"));
  ASSERT_TRUE(corvane::wince::SetDeviceEntry("COM4", "COM3"));
  EXPECT_EQ(corvane::wince::ResolveDevicePath(L"COM3:"), "/dev/ttyS3");
  EXPECT_EQ(corvane::wince::ResolveDevicePath(L"COM4:"), "/dev/ttyS2");
}

TEST_F(ProgramEntries, MalformedNamesAndTargetsChangeNothing) {
  ASSERT_TRUE(corvane::wince::SetDeviceEntry("SER1", "/dev/pts/79"));
  for (auto [name, target] : {std::pair<const char*, std::string>{"SER1", "SER"},
                              {"SER1", "S E R2"},
                              {"SER1", "/dev/" + std::string(5000, 'x')},
                              {"SER1", std::string("/dev/pts/1\0x", 12)},
                              {"SER", "/dev/pts/80"},
                              {"../SER1", "/dev/pts/80"},
                              {"ser1", "/dev/pts/80"}}) {
    EXPECT_FALSE(corvane::wince::SetDeviceEntry(name, target)) << name << " " << target;
  }
  EXPECT_EQ(corvane::wince::ResolveDevicePath(L"SER1:"), "/dev/pts/79");
}

// The hint after a refused open: the group that may use the device, else
// who owns it and how.
class PermissionHint : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.Entry("ttyHall");
    std::ofstream(file_) << "";
    dir_.Link("SER2", file_);
  }
  std::string Describe() const {
    return corvane::wince::DescribeOpenFailure(corvane::wince::LookUpDevice(L"SER2:"), EACCES);
  }
  std::string Head() const { return "SER2: " + dir_.Entry("SER2") + " → " + file_ + ": Permission denied "; }

  DeviceDir dir_;
  std::string file_;
};

TEST_F(PermissionHint, NamesTheGroupThatMayReadAndWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to a group it is not in";
  gid_t other = 20;  // dialout on Debian
  while (other == ::getegid()) ++other;
  // An owner of -1 leaves the user as it is and changes the group alone.
  ASSERT_EQ(::chown(file_.c_str(), static_cast<uid_t>(-1), other), 0);
  ASSERT_EQ(::chmod(file_.c_str(), 0660), 0);
  const group* entry = ::getgrgid(other);
  // A group without a name is expected as its number. The name is copied since a later group
  // lookup may overwrite what getgrgid returned.
  const std::string name = entry != nullptr ? entry->gr_name : std::to_string(other);
  EXPECT_EQ(Describe(), Head() + "(add the user to the group " + name + ")");
}

TEST_F(PermissionHint, NamesTheOwnerWhenNoGroupMay) {
  // Mode 0600 gives the group nothing, so joining it would not help and the hint has to show
  // owner, group and mode instead.
  ASSERT_EQ(::chmod(file_.c_str(), 0600), 0);
  const passwd* user = ::getpwuid(::geteuid());
  const group* own = ::getgrgid(::getegid());
  ASSERT_NE(user, nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(Describe(), Head() + "(owned by " + user->pw_name + ":" + own->gr_name + ", mode 0600)");
}

}  // namespace
