// CV_TOOL_ConvertToBinaryFile: the binary firmware file byte for byte, the
// progress message, and the refusals that write nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/image_file.h"
#include "tests/reader/tools/tool_test_support.h"
#include "wce_corvane.h"
#include "wince/window.h"

namespace {

using corvane::test::Bytes;
using corvane::test::IntelHexOf;
using corvane::test::Pattern;
using corvane::test::ReadBytes;
using corvane::test::ScratchDir;
using corvane::test::WriteText;

std::string Golden(const std::string& name) { return std::string(CORVANE_GOLDEN_DIR) + "/" + name; }

LRESULT Ignore(HWND, UINT, WPARAM, LPARAM) { return 0; }

class Window {
 public:
  Window() : handle_(CreateMessageWindow(&Ignore, nullptr)) {}
  ~Window() { DestroyWindow(handle_); }
  HWND* address() { return &handle_; }
  std::vector<MSG> Waiting() {
    std::vector<MSG> messages;
    MSG message;
    while (PeekMessage(&message, handle_, 0, 0, PM_REMOVE)) messages.push_back(message);
    return messages;
  }

 private:
  HWND handle_;
};

TEST(Convert, WritesTheGoldenBinaryFileAndPostsItsCrc) {
  ScratchDir dir;
  Window window;
  ASSERT_EQ(CV_TOOL_ConvertToBinaryFile(Golden("convert.hex").c_str(), (dir / "out.fw").c_str(), 0x10, 0x12345678,
                                        window.address()),
            0);
  const Bytes expected = ReadBytes(Golden("convert.fw"));
  EXPECT_TRUE(ReadBytes(dir / "out.fw") == expected);
  const std::vector<MSG> messages = window.Waiting();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message, 1026u);
  EXPECT_EQ(messages[0].wParam, 0u);
  EXPECT_EQ(messages[0].lParam, expected[6] << 8 | expected[7]);
  // Nothing but the output is left in the folder.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"out.fw"}));
}

TEST(Convert, HeaderFieldsFromTheImage) {
  ScratchDir dir;
  const Bytes image = Pattern(2000);
  WriteText(dir / "in.hex", IntelHexOf(image));
  ASSERT_EQ(CV_TOOL_ConvertToBinaryFile((dir / "in.hex").c_str(), (dir / "out.fw").c_str(), 100, 0xA1B2C3D4, nullptr),
            0);
  const Bytes out = ReadBytes(dir / "out.fw");
  ASSERT_EQ(out.size(), 8u + 1900u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0xA1, 0xB2, 0xC3, 0xD4}));
  // CRC length = 1900 - 576 = 1324 = 0x052C; the CRC over that much of the part.
  EXPECT_EQ(out[4], 0x05);
  EXPECT_EQ(out[5], 0x2C);
  const uint16_t crc = corvane::firmware::ToolCrc16(image.data() + 100, 1324);
  EXPECT_EQ(out[6] << 8 | out[7], crc);
  EXPECT_TRUE(Bytes(out.begin() + 8, out.end()) == Bytes(image.begin() + 100, image.end()));
}

TEST(Convert, PartOfExactly576BytesHasCrcLengthZero) {
  ScratchDir dir;
  WriteText(dir / "in.hex", IntelHexOf(Pattern(600)));
  ASSERT_EQ(CV_TOOL_ConvertToBinaryFile((dir / "in.hex").c_str(), (dir / "out.fw").c_str(), 24, 0, nullptr), 0);
  const Bytes out = ReadBytes(dir / "out.fw");
  EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 8), (Bytes{0x00, 0x00, 0xCA, 0xFE}));
}

TEST(Convert, ReplacesAnExistingOutputWhole) {
  ScratchDir dir;
  WriteText(dir / "out.fw", std::string(5000, 'x'));
  ASSERT_EQ(
      CV_TOOL_ConvertToBinaryFile(Golden("convert.hex").c_str(), (dir / "out.fw").c_str(), 0x10, 0x12345678, nullptr),
      0);
  EXPECT_TRUE(ReadBytes(dir / "out.fw") == ReadBytes(Golden("convert.fw")));
}

// What stands at the output path before a conversion, and what must be
// true of it afterwards: a regular file or a new name is written whole or
// not at all in the folder of the final target (links followed), with the
// old file's mode; anything else (a pipe, a device, a terminal) is written
// to directly and stays what it was.
struct OutputCase {
  const char* name;
  // Makes what stands at the output (dir / "out.fw"); may return a check to
  // run once the conversion is done.
  std::function<std::function<void(const Bytes& expected)>(const ScratchDir& dir)> prepare;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class ConvertOutput : public ::testing::TestWithParam<OutputCase> {};

bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// All a descriptor opened without waiting holds now.
Bytes Drain(int fd) {
  Bytes got;
  uint8_t buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      got.insert(got.end(), buffer, buffer + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return got;
  }
}

TEST_P(ConvertOutput, KeepsWhatStandsThere) {
  ScratchDir dir;
  const auto check = GetParam().prepare(dir);
  ASSERT_EQ(
      CV_TOOL_ConvertToBinaryFile(Golden("convert.hex").c_str(), (dir / "out.fw").c_str(), 0x10, 0x12345678, nullptr),
      0)
      << std::strerror(errno);
  const Bytes expected = ReadBytes(Golden("convert.fw"));
  if (check) check(expected);
  for (const std::string& name : dir.Names()) {
    EXPECT_EQ(name.find(".partial"), std::string::npos) << "a temporary file was left: " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ConvertOutput,
    ::testing::Values(OutputCase{"NewName",
                                 [](const ScratchDir& dir) {
                                   return [&dir](const Bytes& expected) {
                                     EXPECT_TRUE(ReadBytes(dir / "out.fw") == expected);
                                     EXPECT_EQ(
                                         ModeOf(dir / "out.fw") & 07777, 0666u & ~[] {
                                           const mode_t mask = ::umask(0);
                                           ::umask(mask);
                                           return mask;
                                         }());
                                   };
                                 }},
                      OutputCase{"ExistingFileKeepsItsMode",
                                 [](const ScratchDir& dir) {
                                   WriteText(dir / "out.fw", "old");
                                   ::chmod((dir / "out.fw").c_str(), 0604);
                                   return [&dir](const Bytes& expected) {
                                     EXPECT_TRUE(ReadBytes(dir / "out.fw") == expected);
                                     EXPECT_EQ(ModeOf(dir / "out.fw") & 07777, 0604u);
                                   };
                                 }},
                      OutputCase{"LinkStaysAndItsTargetGetsTheBytes",
                                 [](const ScratchDir& dir) {
                                   WriteText(dir / "target.fw", "old");
                                   ::chmod((dir / "target.fw").c_str(), 0640);
                                   std::filesystem::create_symlink("target.fw", dir / "out.fw");
                                   return [&dir](const Bytes& expected) {
                                     EXPECT_TRUE(IsLink(dir / "out.fw")) << "the link was replaced by a file";
                                     EXPECT_TRUE(ReadBytes(dir / "target.fw") == expected);
                                     EXPECT_EQ(ModeOf(dir / "target.fw") & 07777, 0640u);
                                   };
                                 }},
                      OutputCase{"ChainOfLinksIntoAnotherFolder",
                                 [](const ScratchDir& dir) {
                                   std::filesystem::create_directory(dir / "store");
                                   WriteText(dir / "store/target.fw", "old");
                                   std::filesystem::create_symlink("store/middle.fw", dir / "out.fw");
                                   std::filesystem::create_symlink(dir / "store/target.fw", dir / "store/middle.fw");
                                   return [&dir](const Bytes& expected) {
                                     EXPECT_TRUE(IsLink(dir / "out.fw"));
                                     EXPECT_TRUE(IsLink(dir / "store/middle.fw"));
                                     EXPECT_TRUE(ReadBytes(dir / "store/target.fw") == expected);
                                     std::vector<std::string> names;
                                     for (const auto& entry : std::filesystem::directory_iterator(dir / "store"))
                                       names.push_back(entry.path().filename());
                                     std::sort(names.begin(), names.end());
                                     EXPECT_EQ(names, (std::vector<std::string>{"middle.fw", "target.fw"}));
                                   };
                                 }},
                      OutputCase{"DanglingLinkGetsItsTargetMade",
                                 [](const ScratchDir& dir) {
                                   std::filesystem::create_symlink("made.fw", dir / "out.fw");
                                   return [&dir](const Bytes& expected) {
                                     EXPECT_TRUE(IsLink(dir / "out.fw"));
                                     EXPECT_TRUE(ReadBytes(dir / "made.fw") == expected);
                                   };
                                 }},
                      OutputCase{"HardLinkKeepsItsOldBytesUnderTheOtherName",
                                 [](const ScratchDir& dir) {
                                   WriteText(dir / "out.fw", "old");
                                   std::filesystem::create_hard_link(dir / "out.fw", dir / "other.fw");
                                   return [&dir](const Bytes& expected) {
                                     EXPECT_TRUE(ReadBytes(dir / "out.fw") == expected);
                                     const Bytes other = ReadBytes(dir / "other.fw");
                                     EXPECT_EQ(std::string(other.begin(), other.end()), "old");
                                   };
                                 }},
                      OutputCase{"NamedPipeIsWrittenToAndStaysAPipe",
                                 [](const ScratchDir& dir) -> std::function<void(const Bytes&)> {
                                   if (::mkfifo((dir / "out.fw").c_str(), 0600) != 0) return nullptr;
                                   // A reader is there before the conversion opens the pipe.
                                   const int reader =
                                       ::open((dir / "out.fw").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                                   return [&dir, reader](const Bytes& expected) {
                                     EXPECT_TRUE(S_ISFIFO(ModeOf(dir / "out.fw"))) << "the pipe was replaced by a file";
                                     EXPECT_TRUE(Drain(reader) == expected) << "the pipe's reader did not get the file";
                                     ::close(reader);
                                   };
                                 }},
                      OutputCase{"LinkToTheNullDeviceStaysALink",
                                 [](const ScratchDir& dir) {
                                   std::filesystem::create_symlink("/dev/null", dir / "out.fw");
                                   return [&dir](const Bytes&) {
                                     EXPECT_TRUE(IsLink(dir / "out.fw"));
                                     EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));
                                   };
                                 }},
                      OutputCase{"TerminalIsWrittenToDirectly",
                                 [](const ScratchDir& dir) -> std::function<void(const Bytes&)> {
                                   const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                                   if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return nullptr;
                                   const std::string slave = ::ptsname(master);
                                   // Raw, so the terminal passes the bytes as they are.
                                   const int held = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
                                   termios t{};
                                   ::tcgetattr(held, &t);
                                   ::cfmakeraw(&t);
                                   ::tcsetattr(held, TCSANOW, &t);
                                   std::filesystem::create_symlink(slave, dir / "out.fw");
                                   ::fcntl(master, F_SETFL, O_NONBLOCK);
                                   return [master, held, slave](const Bytes& expected) {
                                     EXPECT_TRUE(Drain(master) == expected);
                                     EXPECT_TRUE(S_ISCHR(ModeOf(slave)));
                                     ::close(held);
                                     ::close(master);
                                   };
                                 }}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// A directory is no output: nothing is written into it or over it.
TEST(Convert, DirectoryAsOutputIsRefusedAsADirectory) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "taken");
  errno = 0;
  EXPECT_EQ(CV_TOOL_ConvertToBinaryFile(Golden("convert.hex").c_str(), (dir / "taken").c_str(), 0x10, 0, nullptr),
            CV_E_FILE_CREATE);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "taken"));
}

uint8_t* NoMemory(size_t) { return nullptr; }

struct RefusalCase {
  const char* name;
  std::string input;  // file text; empty: the golden convert.hex
  uint32_t offset;
  int32_t result;
  bool no_memory = false;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ConvertRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Nothing is written: an output that was there stays as it was, no new file
// appears, and no window hears of it.
TEST_P(ConvertRefusal, WritesNothing) {
  const RefusalCase& c = GetParam();
  ScratchDir dir;
  const std::string input = c.input.empty() ? Golden("convert.hex") : dir / "in.hex";
  if (!c.input.empty()) WriteText(input, c.input);
  WriteText(dir / "old.fw", "the previous firmware");
  Window window;
  if (c.no_memory) corvane::firmware::SetImageReserveForTesting(&NoMemory);
  EXPECT_EQ(CV_TOOL_ConvertToBinaryFile(input.c_str(), (dir / "old.fw").c_str(), c.offset, 1, window.address()),
            c.result);
  EXPECT_EQ(CV_TOOL_ConvertToBinaryFile(input.c_str(), (dir / "new.fw").c_str(), c.offset, 1, window.address()),
            c.result);
  corvane::firmware::SetImageReserveForTesting(nullptr);
  std::vector<std::string> names = {"old.fw"};
  if (!c.input.empty()) names.insert(names.begin(), "in.hex");
  EXPECT_EQ(dir.Names(), names);
  const Bytes old = ReadBytes(dir / "old.fw");
  EXPECT_EQ(std::string(old.begin(), old.end()), "the previous firmware");
  EXPECT_TRUE(window.Waiting().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Checks, ConvertRefusal,
    ::testing::Values(
        // convert.hex holds 0x300 bytes.
        RefusalCase{"OffsetBeyondTheImage", "", 0x301, CV_E_OFFSET_RANGE},
        RefusalCase{"OffsetAtTheEnd", "", 0x300, CV_E_IMAGE_SHORT},
        RefusalCase{"PartOf575Bytes", "", 0x300 - 575, CV_E_IMAGE_SHORT},
        RefusalCase{"OffsetFarBeyond", "", 0xFFFFFFFF, CV_E_OFFSET_RANGE},
        RefusalCase{"NoMemory", "", 0, CV_E_IMAGE_MEMORY, true},
        RefusalCase{"RecordTooLong", ":14000000" + std::string(44, 'A') + "\n:00000001FF\n", 0, CV_E_RECORD_FORMAT},
        RefusalCase{"NotHex", ":01000000QQ00\n:00000001FF\n", 0, CV_E_RECORD_FORMAT},
        // Four data bytes announced, two written; the image after it would convert.
        RefusalCase{"RecordShorterThanItsCount", ":04000000AABB\n" + IntelHexOf(Pattern(1000)), 0, CV_E_RECORD_FORMAT},
        RefusalCase{"TooLarge", "S3060102FFFFAB00\nS9030000FC\n", 0, CV_E_IMAGE_TOO_LARGE},
        RefusalCase{"NoEndRecord", IntelHexOf(Pattern(1000)).substr(0, 8 * 45) + "\n", 0, CV_E_NO_END_RECORD}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(Convert, MissingInput) {
  ScratchDir dir;
  EXPECT_EQ(CV_TOOL_ConvertToBinaryFile((dir / "none.hex").c_str(), (dir / "out.fw").c_str(), 0, 0, nullptr),
            CV_E_FILE_OPEN);
  EXPECT_TRUE(dir.Names().empty());
}

TEST(Convert, OutputThatCannotBeCreatedLeavesNothingBehind) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "taken");
  for (const std::string& output : {dir / "missing/out.fw", dir / "taken"}) {
    EXPECT_EQ(CV_TOOL_ConvertToBinaryFile(Golden("convert.hex").c_str(), output.c_str(), 0x10, 0, nullptr),
              CV_E_FILE_CREATE)
        << output;
  }
  EXPECT_EQ(CV_TOOL_ConvertToBinaryFile(Golden("convert.hex").c_str(), nullptr, 0x10, 0, nullptr), CV_E_FILE_CREATE);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"taken"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "taken"));
}

// The (0, CRC) message says the output is there: an output that cannot be
// created, or whose write fails part way, posts nothing to the window.
TEST(Convert, OutputThatCannotBeCreatedPostsNoProgress) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "taken");
  Window window;
  for (const std::string& output : {dir / "missing/out.fw", dir / "taken"}) {
    EXPECT_EQ(CV_TOOL_ConvertToBinaryFile(Golden("convert.hex").c_str(), output.c_str(), 0x10, 0, window.address()),
              CV_E_FILE_CREATE)
        << output;
    EXPECT_TRUE(window.Waiting().empty()) << output;
  }
}

// A conversion whose write fails part way (over a file size limit, as on a
// full disk), run in a child so that the limit stays there: 0 when it gave
// CV_E_FILE_CREATE and posted nothing to its window, 1 for another result,
// 2 for a posted message.
int ConvertOverTheFileSizeLimit(const std::string& output, bool with_window) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{200, 200};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Window window;
    const int32_t result = CV_TOOL_ConvertToBinaryFile(Golden("convert.hex").c_str(), output.c_str(), 0x10, 0,
                                                       with_window ? window.address() : nullptr);
    if (result != CV_E_FILE_CREATE) ::_exit(1);
    ::_exit(window.Waiting().empty() ? 0 : 2);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(Convert, FailedWritePostsNoProgress) {
  ScratchDir dir;
  EXPECT_EQ(ConvertOverTheFileSizeLimit(dir / "out.fw", true), 0)
      << "-1: the conversion did not end; 1: the result was not CV_E_FILE_CREATE; 2: a progress message was posted";
}

// A failed write leaves neither the output nor the temporary file.
TEST(Convert, FailedWriteLeavesNothingBehind) {
  ScratchDir dir;
  EXPECT_EQ(ConvertOverTheFileSizeLimit(dir / "out.fw", false), 0) << "the result was not CV_E_FILE_CREATE";
  EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
