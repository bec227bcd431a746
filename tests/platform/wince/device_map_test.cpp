// Device names of the serial interface resolved through the device directory.
#include <gtest/gtest.h>

#include <string>

#include "pty_support.h"
#include "wince/backend.h"

namespace {

using corvane::test::DeviceDir;

struct NameCase {
  const char *label;
  const wchar_t *name;
  const char *entry;     // expected entry of the directory, or nullptr
  const char *fallback;  // expected path outside it ("" for none)
};

class DeviceMapTest : public ::testing::TestWithParam<NameCase> {
 protected:
  void SetUp() override {
    // lstat is what counts, so entries need not point at real ttys here.
    for (const char *entry : {"COM9", "COM10", "SER1", "USB0"}) dir_.Link(entry, "/dev/null");
    dir_.Link("COM4", dir_.Entry("missing-target"));
  }
  DeviceDir dir_;
};

TEST_P(DeviceMapTest, Resolves) {
  const NameCase &c = GetParam();
  std::string expected = c.entry != nullptr ? dir_.Entry(c.entry) : std::string(c.fallback);
  EXPECT_EQ(wince::ResolveDevicePath(c.name), expected);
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
    [](const ::testing::TestParamInfo<NameCase> &info) { return std::string(info.param.label); });

TEST(DeviceDirectoryTest, EnvironmentOrDefault) {
  {
    DeviceDir dir;
    EXPECT_EQ(wince::DeviceDirectory(), dir.path());
  }
  const char *kept = std::getenv("CORVANE_DEVICES");
  std::string saved = kept != nullptr ? kept : "";
  ::unsetenv("CORVANE_DEVICES");
  EXPECT_EQ(wince::DeviceDirectory(), "/etc/corvane/devices");
  ::setenv("CORVANE_DEVICES", "", 1);
  EXPECT_EQ(wince::DeviceDirectory(), "/etc/corvane/devices");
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
  EXPECT_EQ(wince::ResolveDevicePath(L"SER3:"), dir.Entry("SER3"));
}

}  // namespace
