// The image reader: golden files in both syntaxes (the images expected of
// them were worked out apart from the library, see golden/make_golden.py),
// the records it refuses, and the tool CRC-16.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "firmware/image_file.h"
#include "tests/reader/tools/tool_test_support.h"
#include "wce_corvane.h"

namespace {

using corvane::test::Bytes;
using corvane::test::ReadBytes;
using corvane::test::ScratchDir;
using corvane::test::WriteText;

using namespace corvane::firmware;

std::string Golden(const std::string& name) { return std::string(CORVANE_GOLDEN_DIR) + "/" + name; }

struct Read {
  int32_t size_result = 1;
  int32_t contents_result = 1;
  uint32_t size = 0;
  Bytes image;
  Bytes header;
};

// Both passes, as the tools run them.
Read ReadBoth(const std::string& path) {
  Read read;
  read.size_result =
      corvane::firmware::ReadImage(path.c_str(), nullptr, &read.size, nullptr, corvane::firmware::kLoadHeaderLength);
  if (read.size_result != 0) return read;
  read.image.assign(read.size, 0x00);
  read.header.assign(corvane::firmware::kLoadHeaderLength, 0x00);
  uint32_t size = read.size;
  read.contents_result = corvane::firmware::ReadImage(path.c_str(), read.image.data(), &size, read.header.data(),
                                                      corvane::firmware::kLoadHeaderLength);
  EXPECT_EQ(size, read.size) << "the contents pass keeps the size";
  return read;
}

struct GoldenCase {
  const char* name;
  const char* input;
  const char* image;
  const char* header;  // null: a file without a load header
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class GoldenImage : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenImage, ReadsTheExpectedImage) {
  const GoldenCase& c = GetParam();
  const Read read = ReadBoth(Golden(c.input));
  ASSERT_EQ(read.size_result, 0);
  ASSERT_EQ(read.contents_result, 0);
  const Bytes expected = ReadBytes(Golden(c.image));
  ASSERT_EQ(read.size, expected.size());
  EXPECT_TRUE(read.image == expected) << "image differs from " << c.image;
  const Bytes header =
      c.header != nullptr ? ReadBytes(Golden(c.header)) : Bytes(corvane::firmware::kLoadHeaderLength, 0xFF);
  EXPECT_EQ(read.header, header);
}

INSTANTIATE_TEST_SUITE_P(Files, GoldenImage,
                         ::testing::Values(
                             // Data at 0x0010, then segment 0x1000: data at 0x0000 lands at 0x10000;
                             // types 03 and 04 skipped; lower-case digits.
                             GoldenCase{"IntelSegments", "segments.hex", "segments.bin", nullptr},
                             // A title token, a 60-character S0, S2 at 0x18000, 0x28000 (lower-case
                             // "s") and 0x38010 folded to 0x08000, 0x10000 and 0x18010, gaps 0xFF.
                             GoldenCase{"SRecordFolding", "folding.s28", "folding.bin", nullptr},
                             GoldenCase{"SRecordGap", "gaps.s19", "gaps.bin", nullptr},
                             // ".A04" is not ".a04": the records start at the file's first byte.
                             GoldenCase{"UpperCaseA04", "records.A04", "gaps.bin", nullptr},
                             GoldenCase{"LoadHeader", "loadable.a04", "gaps.bin", "loadable.header"},
                             GoldenCase{"S3WithS9", "s3.s37", "s3.bin", nullptr}),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

TEST(ImageReader, S7DoesNotEndAnSRecordFile) {
  uint32_t size = 0;
  EXPECT_EQ(corvane::firmware::ReadImage(Golden("s7_end.s37").c_str(), nullptr, &size, nullptr,
                                         corvane::firmware::kLoadHeaderLength),
            CV_E_NO_END_RECORD);
}

TEST(ImageReader, SizePassStartsFromZeroAndTheHeaderIsSkippedWithoutABuffer) {
  uint32_t size = 0xDEADBEEF;
  ASSERT_EQ(corvane::firmware::ReadImage(Golden("loadable.a04").c_str(), nullptr, &size, nullptr,
                                         corvane::firmware::kLoadHeaderLength),
            0);
  EXPECT_EQ(size, 0x14u);
}

TEST(ImageReader, MissingFileAndMissingSize) {
  uint32_t size = 0;
  // clang-format off
  EXPECT_EQ(corvane::firmware::ReadImage("/nonexistent/firmware.hex", nullptr, &size, nullptr, corvane::firmware::kLoadHeaderLength), CV_E_FILE_OPEN);
  EXPECT_EQ(corvane::firmware::ReadImage(nullptr, nullptr, &size, nullptr, corvane::firmware::kLoadHeaderLength), CV_E_FILE_OPEN);
  EXPECT_EQ(corvane::firmware::ReadImage(Golden("gaps.s19").c_str(), nullptr, nullptr, nullptr, corvane::firmware::kLoadHeaderLength), CV_E_IMAGE_SIZE);
  // clang-format on
}

// Runs body in a child that the alarm ends after `seconds`, for reads that
// might never end: the child's exit status, or 128 + the signal that ended it.
int InChild(const std::function<int()>& body, unsigned seconds = 20) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::alarm(seconds);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What a path names decides whether it is read at all: a directory is
// none, a device never ends (/dev/zero) or must not be touched; a pipe is
// read by the one pass of a checker but cannot be read twice.
TEST(ImageInput, DirectoryIsNotAFirmwareFile) {
  ScratchDir dir;
  uint32_t size = 0;
  errno = 0;
  EXPECT_EQ(ReadImage(dir.path().c_str(), nullptr, &size, nullptr, kLoadHeaderLength), CV_E_FILE_OPEN);
  EXPECT_EQ(errno, EISDIR);
}

TEST(ImageInput, DeviceIsRefusedBeforeItIsRead) {
  const int status = InChild([] {
    uint32_t size = 0;
    return ReadImage("/dev/zero", nullptr, &size, nullptr, kLoadHeaderLength) == CV_E_FILE_OPEN ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "1: another result; 142: the reading did not end";
}

TEST(ImageInput, PipeIsReadInOnePassAndRefusedForTwo) {
  ScratchDir dir;
  const std::string fifo = dir / "fw.hex";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&fifo] { WriteText(fifo, ":040000001122334452\n:00000001FF\n"); });
  uint32_t size = 0;
  EXPECT_EQ(ReadImage(fifo.c_str(), nullptr, &size, nullptr, kLoadHeaderLength), 0);
  writer.join();
  EXPECT_EQ(size, 4u);
  // The library's tools read a file twice: a pipe has nothing left the
  // second time, and opening it again would wait for a writer for ever.
  const int status = InChild([&] {
    const std::string out = dir / "out.fw";
    return CV_TOOL_ConvertToBinaryFile(fifo.c_str(), out.c_str(), 0, 0, nullptr) == CV_E_FILE_OPEN ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "1: another result; 142: the conversion waited on the pipe";
}

// A sparse file of `size` bytes of NUL (one long token that is no record)
// ending in an end record.
std::string SparseFirmware(const ScratchDir& dir, uint64_t size) {
  const std::string path = dir / ("sparse-" + std::to_string(size) + ".hex");
  const std::string end = "\n:00000001FF";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size - end.size())), 0);
  EXPECT_EQ(::pwrite(fd, end.data(), end.size(), static_cast<off_t>(size - end.size())),
            static_cast<ssize_t>(end.size()));
  ::close(fd);
  return path;
}

// Reading stops at 64 MiB, well above the text of the largest image (a
// 16 MiB image is about 45 MB of Intel HEX): a file up to that is read to
// its end record, one byte more is refused.
TEST(ImageInput, ReadingStopsAt64MiB) {
  ScratchDir dir;
  uint32_t size = 0;
  EXPECT_EQ(ReadImage(SparseFirmware(dir, kMaxFileSize).c_str(), nullptr, &size, nullptr, kLoadHeaderLength), 0);
  EXPECT_EQ(ReadImage(SparseFirmware(dir, kMaxFileSize + 1).c_str(), nullptr, &size, nullptr, kLoadHeaderLength),
            CV_E_FILE_TOO_LARGE);
}

TEST(ImageReader, ContentsPassRefusesARecordBeyondTheSize) {
  Bytes image(0x13, 0);
  uint32_t size = 0x13;  // one byte short of gaps.s19's image
  EXPECT_EQ(corvane::firmware::ReadImage(Golden("gaps.s19").c_str(), image.data(), &size, nullptr,
                                         corvane::firmware::kLoadHeaderLength),
            CV_E_RECORD_RANGE);
  // The records before the one that did not fit are in.
  EXPECT_EQ(image[0], 0x11);
  EXPECT_EQ(image[4], 0xFF);
}

// Records as files of their own, and what reading them gives.
struct RecordCase {
  const char* name;
  std::string text;
  int32_t result;
  uint32_t size;  // when the result is 0
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

std::string Repeat(const char* piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string kIntelEnd = "\n:00000001FF\n";
const std::string kS9 = "\nS9030000FC\n";

class RecordChecks : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordChecks, ReadOrRefused) {
  const RecordCase& c = GetParam();
  ScratchDir dir;
  WriteText(dir / "f.txt", c.text);
  uint32_t size = 0;
  const int32_t size_result = corvane::firmware::ReadImage((dir / "f.txt").c_str(), nullptr, &size, nullptr,
                                                           corvane::firmware::kLoadHeaderLength);
  EXPECT_EQ(size_result, c.result);
  if (c.result == 0) {
    EXPECT_EQ(size, c.size);
  }
  if (size_result == 0) {
    // The contents pass applies the same checks.
    Bytes image(size);
    EXPECT_EQ(corvane::firmware::ReadImage((dir / "f.txt").c_str(), image.data(), &size, nullptr,
                                           corvane::firmware::kLoadHeaderLength),
              0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordChecks,
    ::testing::Values(
        // 20 data bytes and the checksum: 51 characters, the most a record has.
        RecordCase{"Intel51", ":14000000" + Repeat("AB", 20) + "00" + kIntelEnd, 0, 20},
        RecordCase{"Intel52", ":14000000" + Repeat("AB", 20) + "000" + kIntelEnd, CV_E_RECORD_FORMAT, 0},
        RecordCase{"Intel21Bytes", ":15000000" + Repeat("AB", 21) + "00" + kIntelEnd, CV_E_RECORD_FORMAT, 0},
        RecordCase{"S1Of51", "S117" + std::string("0000") + Repeat("CD", 20) + "000" + kS9, 0, 20},
        RecordCase{"S1Of52", "S117" + std::string("0000") + Repeat("CD", 20) + "0000" + kS9, CV_E_RECORD_FORMAT, 0},
        // Byte counts that need more characters than the record has.
        RecordCase{"IntelShort", ":10000000AABB" + kIntelEnd, CV_E_RECORD_FORMAT, 0},
        RecordCase{"IntelNoType", ":1000" + kIntelEnd, CV_E_RECORD_FORMAT, 0},
        RecordCase{"S1Short", "S1090000AABBCC" + kS9, CV_E_RECORD_FORMAT, 0},
        RecordCase{"S2NoAddress", "S2080001" + kS9, CV_E_RECORD_FORMAT, 0},
        // A count below the address length wraps to a long record.
        RecordCase{"S1CountBelowAddress", "S1020000FD" + kS9, CV_E_RECORD_FORMAT, 0},
        RecordCase{"SegmentShort", ":02000002100" + kIntelEnd, CV_E_RECORD_FORMAT, 0},
        // Characters that are not hex digits, in data, address or checksum.
        RecordCase{"IntelNotHex", ":0400000011G23344AA" + kIntelEnd, CV_E_RECORD_FORMAT, 0},
        RecordCase{"S3NotHex", "S3090000x0001122334455" + kS9, CV_E_RECORD_FORMAT, 0},
        RecordCase{"ChecksumNotHex", ":0100000011ZZ" + kIntelEnd, CV_E_RECORD_FORMAT, 0},
        RecordCase{"S9NotHex", "S1040000AA51\nS9+" + kS9, CV_E_RECORD_FORMAT, 0},
        // Lower-case digits are the digits they are.
        RecordCase{"LowerCase", "s1070010aabbccdd00" + kS9, 0, 0x14},
        // Tokens the reader skips, whatever their length.
        RecordCase{"LongS0", "S0" + Repeat("41", 60) + "\nS1040000AA51" + kS9, 0, 1},
        RecordCase{"LongS5AndTitle", std::string(300, 'T') + " S5" + Repeat("0", 80) + " S1040000AA51" + kS9, 0, 1},
        RecordCase{"IntelOtherTypesSkipped", ":020000040001F9\n:0400000508000000EF\n:0100000011EE" + kIntelEnd, 0, 1},
        // Addresses: at most 16 MiB of image; 32-bit addresses never wrap.
        RecordCase{"ImageOf16MiB", "S3060101FFFFAB00" + kS9, 0, 0x1000000},
        RecordCase{"ImageOver16MiB", "S3070102000011220000" + kS9, CV_E_IMAGE_TOO_LARGE, 0},
        RecordCase{"AddressAtTheTop", "S307FFFFFFFE112200" + kS9, CV_E_IMAGE_TOO_LARGE, 0},
        // No end record, an empty file, white space of every kind.
        RecordCase{"NoEnd", ":0100000011EE\n", CV_E_NO_END_RECORD, 0}, RecordCase{"Empty", "", CV_E_NO_END_RECORD, 0},
        RecordCase{"WhiteSpace", "\t:0100000011EE\r\n\v\f :00000001FF", 0, 1},
        // Reading stops at the end record: what follows is not read.
        RecordCase{"AfterTheEnd", ":0100000011EE\n:00000001FF\n:10000000GG\n", 0, 1}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

TEST(ImageReader, LowerCaseDigitsAreStoredAsTheirValues) {
  ScratchDir dir;
  WriteText(dir / "f.srec", "s1070000aBcD0f00\nS9030000FC\n");
  uint32_t size = 4;
  Bytes image(4);
  ASSERT_EQ(corvane::firmware::ReadImage((dir / "f.srec").c_str(), image.data(), &size, nullptr,
                                         corvane::firmware::kLoadHeaderLength),
            0);
  EXPECT_EQ(image, (Bytes{0xAB, 0xCD, 0x0F, 0x00}));
}

// The observer sees every token with its line, so a tool can name it.
class Recorder final : public RecordObserver {
 public:
  void OnRecord(const corvane::firmware::RecordEvent& event) override {
    lines.push_back(event.line);
    kinds.push_back(event.record.kind);
    checksums.push_back(event.record.checksum);
    lengths.push_back(event.token_length);
    texts.emplace_back(event.token);
  }
  std::vector<std::string> texts;
  std::vector<size_t> lines;
  std::vector<corvane::firmware::RecordKind> kinds;
  std::vector<corvane::firmware::Checksum> checksums;
  std::vector<size_t> lengths;
};

TEST(ImageReader, ObserverNamesLinesCountingTheHeader) {
  ScratchDir dir;
  // Two header lines in the raw header, then records.
  std::string header = "line one\nline two\n";
  header.resize(corvane::firmware::kLoadHeaderLength, '.');
  WriteText(dir / "f.a04", header + "S1040000AA51\n\nS1040001BB3F S1040002CC00\nS9030000FC\n");
  Recorder recorder;
  uint32_t size = 0;
  ASSERT_EQ(corvane::firmware::ReadImage((dir / "f.a04").c_str(), nullptr, &size, nullptr,
                                         corvane::firmware::kLoadHeaderLength, &recorder),
            0);
  EXPECT_EQ(recorder.lines, (std::vector<size_t>{3, 5, 5, 6}));
  EXPECT_EQ(recorder.kinds,
            (std::vector<corvane::firmware::RecordKind>{corvane::firmware::RecordKind::kData, RecordKind::kData,
                                                        RecordKind::kData, RecordKind::kEnd}));
  EXPECT_EQ(recorder.checksums,
            (std::vector<corvane::firmware::Checksum>{corvane::firmware::Checksum::kGood, Checksum::kGood,
                                                      Checksum::kBad, Checksum::kGood}));
}

TEST(ImageReader, LongTokensAreMeasuredWhole) {
  ScratchDir dir;
  WriteText(dir / "f.hex", ":14000000" + Repeat("AB", 20) + "0000\n");
  Recorder recorder;
  uint32_t size = 0;
  EXPECT_EQ(corvane::firmware::ReadImage((dir / "f.hex").c_str(), nullptr, &size, nullptr,
                                         corvane::firmware::kLoadHeaderLength, &recorder),
            CV_E_RECORD_FORMAT);
  EXPECT_EQ(recorder.lengths, (std::vector<size_t>{53}));
}

// The file is read in blocks; tokens, white space and lines go on across
// their edges. Records of every length with separators of every kind, skipped
// words of every length and one word longer than two blocks put an edge in
// every place a token can have one; a control character is no white space.
TEST(ImageReader, TokensAndLinesGoOnAcrossTheReadBlocks) {
  const char* const separators[] = {"\n", "\r\n", " ", "\t\r\n\n", "\f\v"};
  std::string text;
  size_t line = 1;
  std::vector<size_t> lines;
  std::vector<std::string> tokens;
  Bytes image;
  auto add = [&](const std::string& token, size_t k) {
    lines.push_back(line);
    tokens.push_back(token);
    text += token;
    const std::string separator = separators[k % 5];
    text += separator;
    line += static_cast<size_t>(std::count(separator.begin(), separator.end(), '\n'));
  };
  for (size_t k = 0; k < 4000; ++k) {
    if (k == 2000) add(std::string(70000, 'z'), k);
    if (k % 4 == 3) {
      std::string word(k * 7 % 130 + 1, 'x');          // no record: skipped
      if (k % 8 == 3) word[word.size() / 2] = '\x01';  // below the white space, but none
      add(word, k);
      continue;
    }
    const size_t count = k % 20 + 1;
    const auto address = static_cast<uint16_t>(image.size());
    Bytes fields{static_cast<uint8_t>(count), static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0};
    for (size_t i = 0; i < count; ++i) {
      image.push_back(static_cast<uint8_t>(k * 13 + i));
      fields.push_back(image.back());
    }
    std::string record = corvane::test::IntelRecord(fields);
    record.resize(record.size() - 2);  // its own line end goes
    add(record, k);
  }
  add(":00000001FF", 0);
  ASSERT_GT(text.size(), 4u * 32 * 1024);
  ASSERT_LT(image.size(), 0x10000u);

  ScratchDir dir;
  WriteText(dir / "f.hex", text);
  Recorder recorder;
  uint32_t size = 0;
  ASSERT_EQ(corvane::firmware::ReadImage((dir / "f.hex").c_str(), nullptr, &size, nullptr,
                                         corvane::firmware::kLoadHeaderLength, &recorder),
            0);
  EXPECT_EQ(size, image.size());
  ASSERT_EQ(recorder.lines.size(), tokens.size());
  for (size_t k = 0; k < tokens.size(); ++k) {
    ASSERT_EQ(recorder.lines[k], lines[k]) << "token " << k;
    ASSERT_EQ(recorder.lengths[k], tokens[k].size()) << "token " << k;
    ASSERT_EQ(recorder.texts[k], tokens[k].substr(0, corvane::firmware::kMaxRecordLength + 1)) << "token " << k;
  }
  Bytes read(size, 0);
  ASSERT_EQ(corvane::firmware::ReadImage((dir / "f.hex").c_str(), read.data(), &size, nullptr,
                                         corvane::firmware::kLoadHeaderLength),
            0);
  EXPECT_TRUE(read == image);
}

// Whether a token is hex digits from a place on, for every character in
// every place of tokens of every length up to three words of eight.
TEST(HexToken, HexFromAgreesWithEachCharacter) {
  const std::string digits = "0123456789ABCDEFabcdef";
  size_t wrong = 0;
  std::string first_wrong;
  for (unsigned value = 0; value < 256; ++value) {
    const bool is_hex = corvane::firmware::HexDigitValue(static_cast<char>(value)) >= 0;
    EXPECT_EQ(is_hex,
              (value >= '0' && value <= '9') || (value >= 'A' && value <= 'F') || (value >= 'a' && value <= 'f'))
        << value;
    for (size_t length = 1; length <= 24; ++length) {
      for (size_t place = 0; place < length; ++place) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += digits[(i + value) % digits.size()];
        text[place] = static_cast<char>(value);
        const corvane::firmware::HexToken token(text, text.size());
        for (size_t at = 0; at <= length + 1; ++at) {
          const bool expected = is_hex || at > place;
          if (token.HexFrom(at) == expected) continue;
          if (wrong++ == 0) {
            first_wrong = "character " + std::to_string(value) + " at " + std::to_string(place) + " of " +
                          std::to_string(length) + ", from " + std::to_string(at);
          }
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0u) << "first: " << first_wrong;
}

// The data bytes and the checksum sum of a record, against one pair at a
// time, with every character in every place of tokens up to three words of
// eight, read from every start: a word of digits and a word with one
// character that is no digit (counted 0 by the sum, refused by Bytes).
TEST(HexToken, BytesAndByteSumAgreeWithEachPair) {
  const std::string digits = "0123456789ABCDEFabcdef";
  const auto pair = [](const std::string& text, size_t at) {
    const int high = corvane::firmware::HexDigitValue(text[at]);
    const int low = corvane::firmware::HexDigitValue(text[at + 1]);
    return (high | low) < 0 ? -1 : high << 4 | low;
  };
  size_t wrong = 0;
  std::string first_wrong;
  for (unsigned value = 0; value < 256; ++value) {
    for (size_t length = 2; length <= 24; ++length) {
      for (size_t place = 0; place < length; ++place) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += digits[(i * 7 + value) % digits.size()];
        text[place] = static_cast<char>(value);
        const corvane::firmware::HexToken token(text, text.size());
        for (size_t at = 0; at + 2 <= length; ++at) {
          const size_t count = (length - at) / 2;
          uint32_t sum = 0;
          bool all = true;
          Bytes expected;
          for (size_t k = 0; k < count; ++k) {
            const int byte = pair(text, at + 2 * k);
            all = all && byte >= 0;
            sum += byte < 0 ? 0u : static_cast<uint32_t>(byte);
            expected.push_back(static_cast<uint8_t>(byte));
          }
          Bytes got(count, 0);
          const bool read = token.Bytes(at, count, got.data());
          const bool agrees = token.ByteSum(at, length) == sum && read == all && (!all || got == expected) &&
                              !token.Bytes(at, count + 1, got.data());
          if (agrees) continue;
          if (wrong++ == 0) {
            first_wrong = "character " + std::to_string(value) + " at " + std::to_string(place) + " of " +
                          std::to_string(length) + ", from " + std::to_string(at);
          }
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0u) << "first: " << first_wrong;
}

struct ChecksumCase {
  const char* name;
  const char* token;
  corvane::firmware::Checksum expected;
};

void PrintTo(const ChecksumCase& c, std::ostream* os) { *os << c.name << " " << c.token; }

class RecordChecksums : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(RecordChecksums, AreToldButNeverRefuse) {
  ScratchDir dir;
  WriteText(dir / "f.txt", std::string(GetParam().token) + "\n:00000001FF\nS9030000FC\n");
  Recorder recorder;
  uint32_t size = 0;
  ASSERT_EQ(corvane::firmware::ReadImage((dir / "f.txt").c_str(), nullptr, &size, nullptr,
                                         corvane::firmware::kLoadHeaderLength, &recorder),
            0);
  EXPECT_EQ(recorder.checksums.front(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordChecksums,
    ::testing::Values(ChecksumCase{"IntelGood", ":040010001122334442", corvane::firmware::Checksum::kGood},
                      ChecksumCase{"IntelBad", ":040010001122334443", corvane::firmware::Checksum::kBad},
                      ChecksumCase{"IntelMissing", ":0400100011223344", corvane::firmware::Checksum::kMissing},
                      ChecksumCase{"IntelSegment", ":020000021000EC", corvane::firmware::Checksum::kGood},
                      ChecksumCase{"S1Good", "S1070010AABBCCDDDA", corvane::firmware::Checksum::kGood},
                      ChecksumCase{"S1Bad", "S1070010AABBCCDDDB", corvane::firmware::Checksum::kBad},
                      ChecksumCase{"S3Missing", "S30700000010AABB", corvane::firmware::Checksum::kMissing},
                      ChecksumCase{"S9Bad", "S9030000FD", corvane::firmware::Checksum::kBad}),
    [](const ::testing::TestParamInfo<ChecksumCase>& info) { return std::string(info.param.name); });

TEST(ToolCrc, KnownValues) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(corvane::firmware::ToolCrc16(abc, 0), 0xCAFE);
  EXPECT_EQ(corvane::firmware::ToolCrc16(abc, 3), 0xF31C);
  // Only the given length counts.
  EXPECT_EQ(corvane::firmware::ToolCrc16(abc, 2),
            corvane::firmware::ToolCrc16(reinterpret_cast<const uint8_t*>("ab"), 2));
  EXPECT_NE(corvane::firmware::ToolCrc16(abc, 2), corvane::firmware::ToolCrc16(abc, 3));
}

// The CRC taken several bytes at a time gives what the definition gives a
// bit at a time, for every length around the steps and from every alignment.
TEST(ToolCrc, AgreesWithTheBitwiseDefinition) {
  auto bitwise = [](const uint8_t* data, size_t length) {
    uint16_t crc = 0xCAFE;
    for (size_t i = 0; i < length; ++i) {
      crc ^= data[i];
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    return crc;
  };
  const Bytes data = corvane::test::Pattern(70000, 7);
  for (size_t from = 0; from < 4; ++from) {
    for (size_t length = 0; length <= 40; ++length) {
      EXPECT_EQ(corvane::firmware::ToolCrc16(data.data() + from, static_cast<uint16_t>(length)),
                bitwise(data.data() + from, length))
          << "from " << from << ", " << length << " bytes";
    }
  }
  EXPECT_EQ(corvane::firmware::ToolCrc16(data.data() + 1, 65535), bitwise(data.data() + 1, 65535));
}

TEST(ImageReader, FoldingBoundaries) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x17FFF, 0x17FFF}, {0x18000, 0x08000}, {0x27FFF, 0x17FFF}, {0x28000, 0x10000},
      {0x37FFF, 0x1FFFF}, {0x38000, 0x18000}, {0x38010, 0x18010}, {0xFFFFFFFF, 0xFFFDFFFF},
  };
  for (const auto& [address, folded] : cases)
    EXPECT_EQ(corvane::firmware::FoldAddress(address), folded) << std::hex << address;
}

}  // namespace
