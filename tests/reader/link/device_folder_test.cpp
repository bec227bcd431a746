// The device folder as the library's exports tell it: which folder and where
// that came from (CV_Get_DeviceFolder), and of one entry where it leads and
// what keeps it from opening (CV_Get_DeviceLink, CV_Get_DeviceProblem), with
// real folders, links, files and a pseudo-terminal, through the shared
// library as a program sees it.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "util/temp_dir.h"
#include "wce_corvane.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultFolder = "/etc/corvane/devices";

// CORVANE_DEVICES as a case wants it, restored afterwards.
class DevicesVariable {
 public:
  DevicesVariable() {
    const char* old = std::getenv("CORVANE_DEVICES");
    if (old != nullptr) saved_ = old;
  }
  ~DevicesVariable() { Set(saved_ ? saved_->c_str() : nullptr); }
  DevicesVariable(const DevicesVariable&) = delete;
  DevicesVariable& operator=(const DevicesVariable&) = delete;

  // nullptr unsets it.
  static void Set(const char* value) {
    if (value != nullptr)
      ::setenv("CORVANE_DEVICES", value, 1);
    else
      ::unsetenv("CORVANE_DEVICES");
  }

 private:
  std::optional<std::string> saved_;
};

struct FolderCase {
  const char* name;
  const char* variable;  // nullptr: unset
  std::string path;
  uint32_t source;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class DeviceFolderSource : public ::testing::TestWithParam<FolderCase> {
 protected:
  DevicesVariable variable_;
};

TEST_P(DeviceFolderSource, TellsThePathAndWhereItCameFrom) {
  const FolderCase& c = GetParam();
  DevicesVariable::Set(c.variable);
  char path[256];
  std::memset(path, 'x', sizeof path);
  uint32_t source = 99;
  EXPECT_EQ(CV_Get_DeviceFolder(path, sizeof path, &source), static_cast<int32_t>(c.path.size()));
  EXPECT_EQ(std::string(path), c.path);
  EXPECT_EQ(source, c.source);
  // Without a place for the source the path is told all the same.
  std::memset(path, 'x', sizeof path);
  EXPECT_EQ(CV_Get_DeviceFolder(path, sizeof path, nullptr), static_cast<int32_t>(c.path.size()));
  EXPECT_EQ(std::string(path), c.path);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceFolderSource,
                         ::testing::Values(FolderCase{"Unset", nullptr, kDefaultFolder, CV_FOLDER_DEFAULT},
                                           FolderCase{"Empty", "", kDefaultFolder, CV_FOLDER_DEFAULT},
                                           FolderCase{"FromTheEnvironment", "/srv/readers", "/srv/readers",
                                                      CV_FOLDER_ENVIRONMENT},
                                           // Taken as it is: not looked at, not tidied.
                                           FolderCase{"NotThereAndWithASlash", "/no/such/folder/", "/no/such/folder/",
                                                      CV_FOLDER_ENVIRONMENT},
                                           FolderCase{"Relative", "devices", "devices", CV_FOLDER_ENVIRONMENT}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// The folder follows the variable from one call to the next: nothing is
// remembered from an earlier call or from the library's loading.
TEST(DeviceFolder, FollowsTheVariableAsItChanges) {
  DevicesVariable variable;
  char path[64];
  uint32_t source = 99;
  DevicesVariable::Set("/a");
  EXPECT_EQ(CV_Get_DeviceFolder(path, sizeof path, &source), 2);
  EXPECT_STREQ(path, "/a");
  EXPECT_EQ(source, uint32_t{CV_FOLDER_ENVIRONMENT});
  DevicesVariable::Set(nullptr);
  EXPECT_EQ(CV_Get_DeviceFolder(path, sizeof path, &source), static_cast<int32_t>(std::strlen(kDefaultFolder)));
  EXPECT_STREQ(path, kDefaultFolder);
  EXPECT_EQ(source, uint32_t{CV_FOLDER_DEFAULT});
}

struct CutCase {
  const char* name;
  uint32_t size;
  const char* kept;  // nullptr: the buffer is not written
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name << " (" << c.size << ")"; }

class DeviceFolderBuffer : public ::testing::TestWithParam<CutCase> {
 protected:
  DevicesVariable variable_;
};

// "/tmp/café": 10 bytes, the é two of them.
TEST_P(DeviceFolderBuffer, ATooSmallBufferGetsWholeCharactersAndTheFullLength) {
  const CutCase& c = GetParam();
  DevicesVariable::Set("/tmp/caf\xC3\xA9");
  char buffer[32];
  std::memset(buffer, 'x', sizeof buffer);
  uint32_t source = 99;
  EXPECT_EQ(CV_Get_DeviceFolder(c.kept != nullptr ? buffer : nullptr, c.size, &source), 10)
      << "the length of the whole path, whatever the buffer took";
  EXPECT_EQ(source, uint32_t{CV_FOLDER_ENVIRONMENT});
  if (c.kept != nullptr) {
    EXPECT_STREQ(buffer, c.kept);
    EXPECT_EQ(buffer[std::strlen(c.kept) + 1], 'x') << "nothing written past the zero";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DeviceFolderBuffer,
                         ::testing::Values(CutCase{"NoBuffer", 0, nullptr}, CutCase{"ZeroOnly", 1, ""},
                                           CutCase{"BeforeTheAccent", 9, "/tmp/caf"},
                                           CutCase{"InsideTheAccent", 10, "/tmp/caf"},
                                           CutCase{"Whole", 11, "/tmp/caf\xC3\xA9"},
                                           CutCase{"Roomy", 32, "/tmp/caf\xC3\xA9"}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// A device folder of its own with a pseudo-terminal to link to.
class DeviceEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok()) << root_.error().message();
    devices_ = root_.path() / "devices";
    fs::create_directories(devices_);
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0) << std::strerror(errno);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    pts_ = ::ptsname(master_);
    DevicesVariable::Set(devices_.c_str());
  }
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
  }

  static std::string Link(const std::string& device) { return Text(CV_Get_DeviceLink, device); }
  static std::string Problem(const std::string& device) { return Text(CV_Get_DeviceProblem, device); }

  static std::string Text(int32_t (*get)(const char*, char*, uint32_t), const std::string& device) {
    char text[1024];
    const int32_t length = get(device.c_str(), text, sizeof text);
    EXPECT_GE(length, 0) << device;
    EXPECT_LT(length, static_cast<int32_t>(sizeof text)) << device;
    EXPECT_EQ(static_cast<size_t>(length), std::strlen(text)) << device;
    return text;
  }

  DevicesVariable variable_;
  util::TempDir root_{"corvane-device-folder"};
  fs::path devices_;
  int master_ = -1;
  std::string pts_;
};

struct EntryCase {
  const char* name;
  // Makes the entry "E" in the folder; {dir}, {root} and {pts} in the texts
  // stand for the device folder, the folder around it and the terminal.
  std::function<void(const fs::path& devices, const fs::path& root, const std::string& pts)> make;
  std::string link;
  std::string problem;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class DeviceEntryTexts : public DeviceEntries, public ::testing::WithParamInterface<EntryCase> {
 protected:
  std::string Expand(std::string text) const {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{dir}", devices_.string()},
                                     {"{root}", root_.path().string()},
                                     {"{pts}", pts_}}) {
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    }
    return text;
  }
};

TEST_P(DeviceEntryTexts, TellWhereTheEntryLeadsAndWhatStandsInTheWay) {
  const EntryCase& c = GetParam();
  if (std::string(c.problem).find("class mem") != std::string::npos && !fs::exists("/sys/dev/char/1:3/subsystem"))
    GTEST_SKIP() << "the kernel's device classes are not in /sys here";
  c.make(devices_, root_.path(), pts_);
  // By its name in the folder and by its path: the same entry.
  for (const std::string& device : {std::string("E"), (devices_ / "E").string()}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(Link(device), Expand(c.link));
    EXPECT_EQ(Problem(device), Expand(c.problem));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceEntryTexts,
    ::testing::Values(
        EntryCase{"LinkToATerminal",
                  [](const fs::path& d, const fs::path&, const std::string& pts) { fs::create_symlink(pts, d / "E"); },
                  "{pts}", ""},
        EntryCase{"DanglingLink",
                  [](const fs::path& d, const fs::path& root, const std::string&) {
                    fs::create_symlink(root / "gone", d / "E");
                  },
                  "{root}/gone", "dangling link ({root}/gone does not exist)"},
        // A relative target counts from the entry's folder.
        EntryCase{"RelativeLinkThroughAnotherLink",
                  [](const fs::path& d, const fs::path&, const std::string& pts) {
                    fs::create_symlink(pts, d / "by-id");
                    fs::create_symlink("by-id", d / "E");
                  },
                  "{dir}/by-id → {pts}", ""},
        EntryCase{"RegularFile",
                  [](const fs::path& d, const fs::path&, const std::string&) { std::ofstream(d / "E") << "notes"; }, "",
                  "not a terminal (a regular file)"},
        EntryCase{
            "LinkToAFolder",
            [](const fs::path& d, const fs::path& root, const std::string&) { fs::create_symlink(root, d / "E"); },
            "{root}", "not a terminal (a folder)"},
        // A character device, but of the kernel's class mem: no terminal,
        // told without opening it.
        EntryCase{
            "LinkToDevNull",
            [](const fs::path& d, const fs::path&, const std::string&) { fs::create_symlink("/dev/null", d / "E"); },
            "/dev/null", "not a terminal (a character device of the class mem, 1:3)"},
        EntryCase{"NoSuchEntry", [](const fs::path&, const fs::path&, const std::string&) {}, "",
                  "No such file or directory"}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

// A terminal this program holds, as the port layer's exclusive open holds
// it, is busy and says whose it is.
TEST_F(DeviceEntries, ATerminalThisProgramHoldsIsBusy) {
  fs::create_symlink(pts_, devices_ / "SER1");
  const int held = ::open(pts_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0) << pts_ << ": " << std::strerror(errno);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
  EXPECT_EQ(Problem("SER1"), "busy: this program has it open");
  ::close(held);
  EXPECT_EQ(Problem("SER1"), "");
}

// An entry name is looked up in the folder of the moment, as it is there.
TEST_F(DeviceEntries, ANameIsAnEntryOfTheCurrentFolderAsItIsSpelt) {
  fs::create_symlink(pts_, devices_ / "SER1");
  EXPECT_EQ(Link("SER1"), pts_);
  EXPECT_EQ(Link("ser1"), "") << "file names keep their case";
  EXPECT_EQ(Problem("ser1"), "No such file or directory");
  const fs::path other = root_.path() / "other";
  fs::create_directories(other);
  DevicesVariable::Set(other.c_str());
  EXPECT_EQ(Link("SER1"), "");
  EXPECT_EQ(Link((devices_ / "SER1").string()), pts_) << "a path needs no folder";
}

TEST_F(DeviceEntries, ATooSmallBufferGetsWholeCharactersAndTheFullLength) {
  fs::create_symlink(pts_, devices_ / "by-id");
  fs::create_symlink("by-id", devices_ / "E");
  // "{dir}/by-id → {pts}": the arrow is three bytes.
  const std::string whole = (devices_ / "by-id").string() + " → " + pts_;
  const uint32_t arrow = static_cast<uint32_t>((devices_ / "by-id").string().size() + 1);
  struct Size {
    uint32_t size;
    std::string kept;
  };
  for (const Size& s : {Size{1, ""}, Size{arrow + 1, whole.substr(0, arrow)}, Size{arrow + 2, whole.substr(0, arrow)},
                        Size{arrow + 3, whole.substr(0, arrow)}, Size{arrow + 4, whole.substr(0, arrow + 3)},
                        Size{static_cast<uint32_t>(whole.size()), whole.substr(0, whole.size() - 1)},
                        Size{static_cast<uint32_t>(whole.size() + 1), whole}}) {
    SCOPED_TRACE(s.size);
    char text[512];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(CV_Get_DeviceLink("E", text, s.size), static_cast<int32_t>(whole.size()));
    EXPECT_EQ(std::string(text), s.kept);
    EXPECT_EQ(text[s.size], 'x') << "nothing written past size";
  }
  EXPECT_EQ(CV_Get_DeviceLink("E", nullptr, 0), static_cast<int32_t>(whole.size()));
  std::ofstream(devices_ / "F") << "notes";
  const std::string problem = "not a terminal (a regular file)";
  char text[8];
  EXPECT_EQ(CV_Get_DeviceProblem("F", text, sizeof text), static_cast<int32_t>(problem.size()));
  EXPECT_EQ(std::string(text), problem.substr(0, 7));
}

TEST_F(DeviceEntries, NoDeviceIsRefusedAndLeavesTheTextAlone) {
  for (const char* device : {static_cast<const char*>(nullptr), "", ".", ".."}) {
    SCOPED_TRACE(device != nullptr ? device : "null");
    char text[16] = "untouched";
    EXPECT_EQ(CV_Get_DeviceLink(device, text, sizeof text), CV_E_DEVICE_NAME);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(CV_Get_DeviceProblem(device, text, sizeof text), CV_E_DEVICE_NAME);
    EXPECT_STREQ(text, "untouched");
  }
}

}  // namespace
}  // namespace corvane::test
