// CV_TOOL_ConvertToBinaryFile: the binary firmware file byte for byte, the
// progress message, and the refusals that write nothing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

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
