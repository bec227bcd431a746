// The pieces of corvane fw: numbers, the file check that names the line of
// a bad record, the progress display, and check/convert on files.
#include <gtest/gtest.h>

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/firmware_file_check.h"
#include "cli/fw_command.h"
#include "cli/load_progress.h"
#include "cli/number_option.h"
#include "firmware/image_file.h"
#include "testing/firmware_text.h"
#include "util/temp_dir.h"
#include "wce_corvane.h"

namespace {

using corvane::test::Bytes;
using corvane::test::IntelHexOf;
using corvane::test::Pattern;
using corvane::test::ReadBytes;
using corvane::test::SRecordsOf;
using corvane::test::WriteText;
using namespace corvane::cli;

// A fresh folder whose file paths are plain strings, as the options take them.
class Folder {
 public:
  // A constructor returns nothing, so the ASSERT macros cannot be used in it. ADD_FAILURE records
  // the failure, with the system's reason, and lets the test run on.
  Folder() {
    if (!dir_.ok()) ADD_FAILURE() << "no folder under " << corvane::util::TempRoot() << ": " << dir_.error().message();
  }
  // Gives a std::string, not a path, so that dir / "fw.hex" + ": " works in the tests: / binds
  // tighter than +, and the rest is plain string concatenation.
  std::string operator/(const std::string& name) const { return (dir_ / name).string(); }

 private:
  // Made by its initializer before the constructor's body runs, which is why the body can already
  // ask it for ok(). The folder lives as long as the Folder object.
  corvane::util::TempDir dir_{"corvane-cli-fw"};
};

// A leading zero does not mean octal: "010" is 10. The largest accepted value is 4294967295 in
// either notation; one more gives nullopt instead of wrapping to 0. Blanks, signs and trailing
// characters refuse the whole text.
TEST(NumberOption, DecimalOrHex) {
  const std::pair<const char*, std::optional<uint32_t>> cases[] = {
      // clang-format off
      {"0", 0u},          {"4096", 4096u},         {"0x1000", 0x1000u},        {"0X1aF", 0x1AFu},
      {"010", 10u},       {"4294967295", UINT32_MAX}, {"0xFFFFFFFF", UINT32_MAX}, {"4294967296", std::nullopt},
      {"0x100000000", std::nullopt}, {"", std::nullopt}, {"0x", std::nullopt},   {"-1", std::nullopt},
      {"12ab", std::nullopt}, {"0x12g", std::nullopt}, {" 12", std::nullopt},   {"1e3", std::nullopt},
      // clang-format on
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(corvane::cli::ParseNumber32(text), value) << "\"" << text << "\"";
    // NumberCheck returns an error text that is empty for a good number. It has to agree with
    // ParseNumber32 on each case, or an option could pass the check and then fail to parse.
    EXPECT_EQ(corvane::cli::NumberCheck(text).empty(), value.has_value()) << text;
  }
}

TEST(NumberOption, SecondsAreDecimalOnly) {
  // The expected values are compared with ==, with no tolerance. That works because 1.5, 0.25 and
  // 0.5 are exact in binary.
  const std::pair<const char*, std::optional<double>> cases[] = {
      // clang-format off
      {"0", 0.0},           {"5", 5.0},           {"1.5", 1.5},         {"0.25", 0.25},       {".5", 0.5},
      {"2.", 2.0},          {"007", 7.0},         {"86400", 86400.0},   {"nan", std::nullopt}, {"NaN", std::nullopt},
      {"inf", std::nullopt}, {"-1", std::nullopt}, {"+1", std::nullopt}, {"0x10", std::nullopt}, {"1e3", std::nullopt},
      {"1.2.3", std::nullopt}, {".", std::nullopt}, {"", std::nullopt},   {" 1", std::nullopt}, {"1s", std::nullopt},
      // clang-format on
      {"1,5", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(corvane::cli::ParseSeconds(text), value) << "\"" << text << "\"";
  // Too long for any budget: out of every range, never an overflow.
  EXPECT_GT(*corvane::cli::ParseSeconds(std::string(400, '9')), 86400.0);
}

TEST(NumberOption, DecimalAndSignedDecimal) {
  // The second argument is the largest value accepted, itself included: with 39, "39" passes and
  // "40" does not.
  EXPECT_EQ(corvane::cli::ParseDecimal("39", 39), 39u);
  EXPECT_EQ(corvane::cli::ParseDecimal("40", 39), std::nullopt);
  EXPECT_EQ(corvane::cli::ParseDecimal("0x10"), std::nullopt);
  EXPECT_EQ(corvane::cli::ParseDecimal("010"), 10u);
  EXPECT_EQ(corvane::cli::ParseDecimal("-1"), std::nullopt);
  EXPECT_EQ(corvane::cli::ParseSignedDecimal("-42", INT32_MIN, INT32_MAX), -42);
  // The lowest value has no positive counterpart in 32 bits, so a parser that read 2147483648 into
  // an int32_t and then negated it would overflow here.
  EXPECT_EQ(corvane::cli::ParseSignedDecimal("-2147483648", INT32_MIN, INT32_MAX), INT32_MIN);
  EXPECT_EQ(corvane::cli::ParseSignedDecimal("2147483648", INT32_MIN, INT32_MAX), std::nullopt);
  // The last text has 20 digits and exceeds even 64 bits, so the overflow has to be noticed while
  // reading the digits, not only by comparing the result with the limits. A lone "-" has no digits
  // and is refused.
  for (const char* bad : {"", "-", "+5", " 5", "5 ", "1e2", "0x5", "--5", "99999999999999999999"}) {
    EXPECT_EQ(corvane::cli::ParseSignedDecimal(bad, INT32_MIN, INT32_MAX), std::nullopt) << "\"" << bad << "\"";
  }
}

// One file that must be refused. The message is looked for directly after the file's path and ":
// ", so it has to be the beginning of the reason, though the error may go on after it.
struct BadFileCase {
  const char* name;
  std::string text;
  std::string message;  // part of the error
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its output;
// without it, a struct it cannot print is shown as raw bytes.
void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

class BadFiles : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadFiles, AreRefusedNamingTheLine) {
  Folder dir;
  WriteText(dir / "fw.hex", GetParam().text);
  const corvane::cli::FirmwareCheck check = CheckFirmwareFile(dir / "fw.hex", false);
  // No file may come back along with an error: a caller that tests only check.file must not get a
  // partly read image.
  EXPECT_FALSE(check.file);
  EXPECT_NE(check.error.find(dir / "fw.hex" + ": " + GetParam().message), std::string::npos) << check.error;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFiles,
    ::testing::Values(
        BadFileCase{"BadChecksum", ":0100000011EE\n:0100010022DD\n:00000001FF\n",
                    "line 2: the record's checksum is wrong; --ignore-checksums reads it anyway"},
        BadFileCase{"MissingChecksum", "S1040000AA51\nS1040001BB\nS9030000FC\n",
                    "line 2: the record's checksum is missing"},
        BadFileCase{"SeveralBad", ":0100000011EF\n:0100010022DD\n:00000001FF\n",
                    "line 1: the record's checksum is wrong (2 records in all)"},
        BadFileCase{"TooLong", ":0100000011EE\n\n:15000000" + std::string(44, 'A') + "\n:00000001FF\n",
                    "line 3: a record of 53 characters; the loader reads at most 51, that is at most 20 data bytes "
                    "per record (for example srec_cat ... -obs=16)"},
        BadFileCase{"NotHex", "S1040000AA51\nS1040001Bx3F\n", "line 2: 'x' in the record is not a hexadecimal digit"},
        BadFileCase{"Short", ":10000000AA\n", "line 1: the record is shorter than its byte count needs"},
        BadFileCase{"NoEnd", ":0100000011EE\n",
                    "the file ends without an end record (Intel HEX type 01 or S9; "
                    "srec_cat writes S9 only when given -execution-start-address)"},
        BadFileCase{"TooLarge", "S1040000AA51\nS3060102FFFFAB00\nS9030000FC\n",
                    "line 2: data at 0x100FFFF makes the image larger than 16 MiB"}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.name); });

TEST(FirmwareFileCheck, MissingFileNamesTheSystemsReason) {
  const corvane::cli::FirmwareCheck check = CheckFirmwareFile("/nonexistent/fw.hex", false);
  // Compares the whole text, so the path and the system's wording for a missing file must both be
  // there, with nothing after them.
  EXPECT_EQ(check.error, "cannot open /nonexistent/fw.hex: No such file or directory");
}

TEST(FirmwareFileCheck, PrivateCopyHasTheBytesAndTheNameAndGoesAway) {
  Folder dir;
  const Bytes bytes = Pattern(200 * 1024);  // more than one buffer of the copy
  WriteText(dir / "fw.a04", std::string(bytes.begin(), bytes.end()));
  // Declared outside the inner scope so that the path outlives the copy and can be looked up after
  // the destructor has run.
  std::string copied;
  {
    const corvane::cli::PrivateCopy copy(dir / "fw.a04");
    ASSERT_TRUE(copy.ok()) << copy.error();
    copied = copy.path();
    // The name has to survive the copying because its ending matters to the reader: the load
    // header is skipped in a ".a04" file.
    EXPECT_EQ(std::filesystem::path(copied).filename(), "fw.a04");
    EXPECT_NE(copied, dir / "fw.a04");
    EXPECT_EQ(ReadBytes(copied), bytes);
    // Only the user may change it, or its folder.
    EXPECT_EQ(std::filesystem::status(std::filesystem::path(copied).parent_path()).permissions() &
                  (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
  }
  // The destructor removes the private folder as well as the file in it. The next line checks that
  // the user's own file is untouched.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(copied).parent_path()));
  EXPECT_EQ(ReadBytes(dir / "fw.a04"), bytes);
}

TEST(FirmwareFileCheck, PrivateCopyThatCannotBeMadeSaysWhy) {
  EXPECT_EQ(corvane::cli::PrivateCopy("/nonexistent/fw.hex").error(),
            "cannot open /nonexistent/fw.hex: No such file or directory");
  // This folder must be made before TMPDIR is changed below, or it could not be made either.
  Folder dir;
  WriteText(dir / "fw.hex", ":00000001FF\n");
  const char* old = std::getenv("TMPDIR");
  // The value is copied at once, since setenv may invalidate the pointer getenv returned. After
  // this, old is only compared with null.
  const std::string kept = old != nullptr ? old : "";
  // No folder named "missing" is ever made, so creating the private folder under it fails with the
  // system's "No such file or directory".
  setenv("TMPDIR", (dir / "missing").c_str(), 1);
  const corvane::cli::PrivateCopy copy(dir / "fw.hex");
  // TMPDIR is put back before the check, so that later tests in this process get their folders in
  // the usual place. If it was not set before, it is removed, as an empty value is not the same as
  // none.
  if (old != nullptr)
    setenv("TMPDIR", kept.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_EQ(copy.error(), "cannot make a private folder for a copy of " + (dir / "fw.hex") + " in " +
                              (dir / "missing") + ": No such file or directory");
}

TEST(FirmwareFileCheck, IgnoringChecksumsReadsTheFileAndCountsThem) {
  Folder dir;
  WriteText(dir / "fw.hex", ":0100000011EF\n:0100010022DD\n:00000001FF\n");
  // With true, wrong checksums are counted instead of refused: 01+11 is 12, which needs EE and not
  // EF, and the second record needs DC and not DD. That gives 2 bad checksums, and both data bytes
  // still land in the image.
  const corvane::cli::FirmwareCheck check = CheckFirmwareFile(dir / "fw.hex", true);
  ASSERT_TRUE(check.file) << check.error;
  EXPECT_EQ(check.file->bad_checksums, 2u);
  EXPECT_EQ(check.file->image, (Bytes{0x11, 0x22}));
}

TEST(FirmwareFileCheck, SkippedTokensNeedNoChecksum) {
  Folder dir;
  // A title and a long S0 header with a wrong checksum: not read, not checked.
  WriteText(dir / "fw.s19", "firmware S0" + std::string(70, '4') + "\nS1040010AA41\nS9030000FC\n");
  const corvane::cli::FirmwareCheck check = CheckFirmwareFile(dir / "fw.s19", false);
  ASSERT_TRUE(check.file) << check.error;
  EXPECT_EQ(check.file->syntax, "S-records");
  EXPECT_EQ(check.file->lowest, 0x10u);
  // The size counts from address 0 and not from the lowest data: one byte at 0x10 makes an image
  // of 0x11 bytes.
  EXPECT_EQ(check.file->size, 0x11u);
}

TEST(FwCheck, ReportsSpanSizeAndCrcs) {
  Folder dir;
  Bytes image = Pattern(9000);
  // 0xFF is also the second argument of IntelHexOf below. The report must then start the data at
  // 0x100, while the image size still counts from 0 and stays at 9000.
  for (size_t i = 0; i < 0x100; ++i) image[i] = 0xFF;  // no data below 0x100
  WriteText(dir / "fw.hex", IntelHexOf(image, 0xFF));
  std::ostringstream out, err;
  ASSERT_EQ(corvane::cli::RunCheck(corvane::cli::CheckOptions{dir / "fw.hex", "0x100", false}, out, err), 0)
      << err.str();
  const std::string text = out.str();
  EXPECT_NE(text.find("(Intel HEX, "), std::string::npos) << text;
  EXPECT_NE(text.find("data:        0x000100 to 0x002327\n"), std::string::npos) << text;
  EXPECT_NE(text.find("image size:  9000 bytes (0x002328)\n"), std::string::npos) << text;
  // 9000 - 256 = 8744 bytes. At 512 bytes a block that is 17 full blocks and a rest of 40 bytes,
  // so 18 blocks.
  EXPECT_NE(text.find("part:        from 0x000100: 8744 bytes in 18 blocks\n"), std::string::npos) << text;
  char crc[8];
  // The CRC for fw convert leaves out 576 bytes of the part: 8744 - 576 = 8168. It is computed
  // here from the bytes themselves, so the report's number is checked against the data.
  std::snprintf(crc, sizeof crc, "0x%04X", corvane::firmware::ToolCrc16(image.data() + 0x100, 8744 - 576));
  // clang-format off
  EXPECT_NE(text.find(std::string("             ") + crc + " over 8168 bytes (fw convert"), std::string::npos)
      << text;
  // clang-format on
  EXPECT_NE(text.find(" over 1064 bytes (hardware 15)"), std::string::npos) << text;
  EXPECT_EQ(err.str(), "");
}

// Intel HEX of the bytes at address 0 with type 04 (extended linear
// address) records past 64 KiB, as common tools write it: the reader skips
// those records, so the data above 64 KiB folds onto the data below.
std::string IntelLinearOf(const Bytes& image) {
  std::string text;
  // Starts at 0, so the first 64 KiB get no address record and the first type 04 record appears at
  // 0x10000.
  uint32_t upper = 0;
  for (size_t at = 0; at < image.size(); at += 16) {
    if ((at >> 16) != upper) {
      upper = static_cast<uint32_t>(at >> 16);
      text += corvane::test::IntelRecord({2, 0, 0, 4, static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
    }
    // The address field holds only the low 16 bits of at; the upper half travels in the type 04
    // record before it. At 0x10000 the field is 0000 again, which makes the data fold when that
    // record is skipped.
    Bytes fields = {16, static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at), 0};
    // Takes 16 bytes on each pass, so the image's size must be a multiple of 16; otherwise the
    // last pass would read beyond its end.
    fields.insert(fields.end(), image.begin() + static_cast<std::ptrdiff_t>(at),
                  image.begin() + static_cast<std::ptrdiff_t>(at + 16));
    text += corvane::test::IntelRecord(fields);
  }
  return text + ":00000001FF\r\n";
}

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> lines;
  // getline drops the line feed but keeps a carriage return before it. A line feed at the very end
  // makes no extra empty line, so Joined gives back a text that ends in one unchanged.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A file as a user could have it, what fw check says of it beyond the
// image (lines of its report), and whether convert and load refuse it
// without --force.
struct FindingCase {
  const char* name;
  std::string text;
  std::vector<std::string> said;  // each a line of the report, in this order
  // True means fw check and an unforced fw convert both end with 2; false means 0 and nothing on
  // the error stream of fw check.
  bool doubtful;
};

void PrintTo(const FindingCase& c, std::ostream* os) { *os << c.name; }

class Findings : public ::testing::TestWithParam<FindingCase> {};

// Runs one file through check, then through convert, and for a doubtful one through convert with
// force, comparing that last result with the library's own conversion.
TEST_P(Findings, CheckSaysThemAndConvertRefusesUnlessForced) {
  const FindingCase& c = GetParam();
  Folder dir;
  WriteText(dir / "fw.hex", c.text);
  std::ostringstream out, err;
  const int status = corvane::cli::RunCheck(corvane::cli::CheckOptions{dir / "fw.hex", "0", false}, out, err);
  EXPECT_EQ(status, c.doubtful ? 2 : 0) << err.str();
  // The search for each line begins where the one before ended, so the report must hold them in
  // the listed order.
  size_t at = 0;
  for (const std::string& line : c.said) {
    // The added line feed ties the match to the end of a report line, so text after the expected
    // words fails. The start is not tied, and a case may leave out the front of a line.
    const size_t found = out.str().find(line + "\n", at);
    EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\nin:\n" << out.str();
    // After a miss the position stays where it was: adding to npos would wrap around, and the
    // lines that follow can still be looked for.
    if (found != std::string::npos) at = found + line.size();
  }
  if (c.doubtful) {
    EXPECT_NE(err.str().find("corvane: " + (dir / "fw.hex") +
                             ": the file may not give the image it looks like (see above); fw convert and fw load "
                             "refuse it unless --force"),
              std::string::npos)
        << err.str();
  } else {
    EXPECT_EQ(err.str(), "");
  }
  std::ostringstream convert_out, convert_err;
  corvane::cli::ConvertOptions convert{dir / "fw.hex", dir / "fw.bin", "0", "0", false};
  EXPECT_EQ(corvane::cli::RunConvert(convert, convert_out, convert_err), c.doubtful ? 2 : 0) << convert_err.str();
  // A refusal must come before the output file is made, so a doubtful input leaves no fw.bin
  // behind.
  EXPECT_EQ(std::filesystem::exists(dir / "fw.bin"), !c.doubtful);
  if (c.doubtful) {
    EXPECT_NE(convert_err.str().find("corvane: cannot convert " + (dir / "fw.hex") + ": "), std::string::npos)
        << convert_err.str();
    EXPECT_NE(convert_err.str().find("--force converts it anyway"), std::string::npos) << convert_err.str();
    // What the library makes of it, --force converts.
    convert.force = true;
    std::ostringstream forced_out, forced_err;
    EXPECT_EQ(corvane::cli::RunConvert(convert, forced_out, forced_err), 0) << forced_err.str();
    ASSERT_EQ(CV_TOOL_ConvertToBinaryFile((dir / "fw.hex").c_str(), (dir / "lib.bin").c_str(), 0, 0, nullptr), 0);
    // Compared with == inside EXPECT_TRUE so that a difference does not print two whole files of
    // bytes.
    EXPECT_TRUE(ReadBytes(dir / "fw.bin") == ReadBytes(dir / "lib.bin"));
  }
}

std::string WithLine(const std::string& text, size_t index, const std::string& line) {
  std::vector<std::string> lines = Lines(text);
  lines[index] = line;
  return Joined(lines);
}

// 1000 bytes are above the 576 that convert needs in the image part, so the undoubted cases built
// on this text can be converted.
const std::string kThousand = IntelHexOf(Pattern(1000));
const std::string kThousandS = SRecordsOf(Pattern(1000));
// An Intel HEX record of a type no tool writes, with a good checksum.
const std::string kTypeSeven = corvane::test::IntelRecord({4, 0x00, 0x90, 7, 1, 2, 3, 4}).substr(0, 19);

INSTANTIATE_TEST_SUITE_P(
    Files, Findings,
    ::testing::Values(
        FindingCase{"Clean", kThousand, {"image size:  1000 bytes (0x0003E8)"}, false},
        FindingCase{"MissingColon",
                    WithLine(kThousand, 2, Lines(kThousand)[2].substr(1)),
                    {"skipped:     1 token that looks like a data record, not read:",
                     "  line 3: \"10002000" + Lines(kThousand)[2].substr(9, 12) + "...\""},
                    true},
        FindingCase{
            "DamagedColonAndType",
            WithLine(WithLine(kThousand, 4, ";" + Lines(kThousand)[4].substr(1)), 9, kTypeSeven),
            {"skipped:     2 tokens that look like data records, not read:",
             "  line 5: \";" + Lines(kThousand)[4].substr(1, 19) + "...\"", "  line 10: \"" + kTypeSeven + "\""},
            true},
        FindingCase{"DamagedS",
                    WithLine(kThousandS, 1, "T" + Lines(kThousandS)[1].substr(1)),
                    {"  line 2: \"T" + Lines(kThousandS)[1].substr(1, 19) + "...\""},
                    true},
        FindingCase{"TitlesAndHeadersAreOnlyCounted",
                    "Firmware for the reader\nS00600004844521B\nS5030001FB\n" +
                        WithLine(kThousandS, Lines(kThousandS).size() - 1, "S70500000000FA\nS9030000FC"),
                    {"skipped:     7 other tokens (titles; S0, S5, S7, S8 records), not read"},
                    false},
        FindingCase{"StartAddressesAreOnlyCounted",
                    ":0400000500001234B1\n:0400000300001234B3\n" + kThousand,
                    {"start:       2 start address records (Intel HEX types 03 and 05), not used"},
                    false},
        FindingCase{"ZeroSegmentAndLinearAddressesChangeNothing",
                    ":020000020000FC\n:020000040000FA\n" + kThousand,
                    {"skipped:     1 other token (titles; S0, S5, S7, S8 records), not read"},
                    false},
        FindingCase{"LinearAddressFoldsTheUpperPartOntoTheLower",
                    IntelLinearOf(Pattern(0x18000)),
                    {"addresses:   line 4097: type 04 (extended linear address) 0x0001 is not read: the data after it "
                     "stays at its 16-bit addresses",
                     "overlaps:    0x000000 to 0x007FFF: set by lines 1 to 2048, then again by lines 4098 to 6145 "
                     "(the later records are kept)"},
                    true},
        FindingCase{"SegmentAddressLiftsTheData",
                    ":020000021000EC\n:040000001122334452\n:00000001FF\n",
                    {"addresses:   line 1: type 02 (extended segment address) 0x1000: the data after it goes to "
                     "0x010000 and above, where the reader's addresses fold"},
                    true},
        FindingCase{"RecordsOverlap",
                    ":040002005566778840\n" + kThousand,
                    {"overlaps:    0x000002 to 0x000005: set by line 1, then again by line 2 (the later records are "
                     "kept)"},
                    true},
        FindingCase{"FoldedSRecordsOverlap",
                    "S206008000AABB14\nS206018000CCDDCF\nS9030000FC\n",
                    {"overlaps:    0x008000 to 0x008001: set by line 1, then again by line 2 (the later records are "
                     "kept)"},
                    true}),
    [](const ::testing::TestParamInfo<FindingCase>& info) { return std::string(info.param.name); });

// The CRC length travels in 16 bits: a reader asked to check more than
// 65535 bytes checks the rest modulo 65536, and fw check says so for each
// kind of reader.
TEST(FwCheck, SaysWhatTheReadersCheckOfALargePart) {
  Folder dir;
  struct Case {
    uint32_t part;
    std::vector<std::string> said;
  };
  // 65536 modulo 65536 is 0, yet 65536 - 576 = 64960 still fits in 16 bits, so only the first kind
  // of reader gets the remark. For 70000 the two lengths become 70000 - 65536 = 4464 and 69424 -
  // 65536 = 3888, while 70000 - 7680 = 62320 fits.
  const Case cases[] = {
      {65535, {" over 65535 bytes (readers that check the whole part)\n"}},
      {65536,
       {" over 0 bytes (readers that check the whole part): the CRC length is kept to 16 bits, so these readers "
        "check only 0 of the 65536 bytes it should cover\n",
        " over 64960 bytes (fw convert; product 51, hardware 11 and 14)\n"}},
      {70000,
       {" over 4464 bytes (readers that check the whole part): the CRC length is kept to 16 bits, so these "
        "readers check only 4464 of the 70000 bytes it should cover\n",
        " over 3888 bytes (fw convert; product 51, hardware 11 and 14): the CRC length is kept to 16 bits, so "
        "these readers check only 3888 of the 69424 bytes it should cover\n",
        " over 62320 bytes (hardware 15)\n"}},
  };
  for (const Case& c : cases) {
    // S-records: more than 64 KiB with no address record to be doubted.
    WriteText(dir / "fw.s28", SRecordsOf(Pattern(c.part)));
    std::ostringstream out, err;
    // The status stays 0: a length that does not fit is a remark in the report and does not make
    // the file doubtful.
    ASSERT_EQ(corvane::cli::RunCheck(corvane::cli::CheckOptions{dir / "fw.s28", "0", false}, out, err), 0) << err.str();
    for (const std::string& line : c.said) EXPECT_NE(out.str().find(line), std::string::npos) << line << out.str();
  }
}

// One block is "1 block"; with --json the same facts as one document.
TEST(FwCheck, OneBlockAndTheJsonDocument) {
  Folder dir;
  WriteText(dir / "fw.hex", IntelHexOf(Pattern(300)));
  std::ostringstream out, err;
  ASSERT_EQ(corvane::cli::RunCheck(corvane::cli::CheckOptions{dir / "fw.hex", "0", false}, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("part:        from 0x000000: 300 bytes in 1 block\n"), std::string::npos) << out.str();
  // The singular is covered by the report line above, the plural by calling the function directly.
  EXPECT_EQ(corvane::cli::BlocksText(2), "2 blocks");
  std::ostringstream json, json_err;
  ASSERT_EQ(corvane::cli::RunCheck(corvane::cli::CheckOptions{dir / "fw.hex", "0", false, true}, json, json_err), 0);
  // parse throws if the text is not exactly one JSON document, so this also catches report lines
  // printed before or after it.
  const auto j = nlohmann::json::parse(json.str());
  EXPECT_EQ(j["image_size"], 300);
  EXPECT_EQ(j["part"]["blocks"], 1);
  EXPECT_EQ(j["crcs"][0]["length"], 300);
  EXPECT_EQ(json_err.str(), "");
}

TEST(FwCheck, OffsetBeyondTheImageIsRefused) {
  Folder dir;
  WriteText(dir / "fw.hex", IntelHexOf(Pattern(100)));
  std::ostringstream out, err;
  // "200" has no 0x and is decimal, which the message shows as 0x0000C8. The end it names is the
  // address after the last byte: 100 bytes end at 0x000064.
  EXPECT_EQ(corvane::cli::RunCheck(corvane::cli::CheckOptions{dir / "fw.hex", "200", false}, out, err), 2);
  EXPECT_NE(err.str().find("the image ends at 0x000064, before the start offset 0x0000C8"), std::string::npos)
      << err.str();
}

TEST(FwConvert, WritesTheFileAndSaysWhat) {
  Folder dir;
  const Bytes image = Pattern(2000);
  WriteText(dir / "fw.hex", IntelHexOf(image));
  std::ostringstream out, err;
  ASSERT_EQ(corvane::cli::RunConvert(
                corvane::cli::ConvertOptions{dir / "fw.hex", dir / "fw.bin", "100", "0x01020304", false}, out, err),
            0)
      << err.str();
  const Bytes written = ReadBytes(dir / "fw.bin");
  // 2000 - 100 = 1900 bytes of image follow 8 bytes of header. It has to be an ASSERT because the
  // lines below index into the data.
  ASSERT_EQ(written.size(), 1908u);
  // The value is written with its highest byte first, whatever the byte order of the machine.
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), (Bytes{1, 2, 3, 4}));
  // The CRC length is 1900 - 576 = 1324.
  EXPECT_NE(out.str().find("wrote " + (dir / "fw.bin") + ": 1908 bytes (value 0x01020304, CRC length 1324, CRC 0x"),
            std::string::npos)
      << out.str();
  // The CRC said is the one written.
  char crc[8];
  // The CRC takes bytes 6 and 7, high byte first. "0xABCD" needs 7 characters with its terminator,
  // so the buffer of 8 is enough.
  std::snprintf(crc, sizeof crc, "0x%02X%02X", written[6], written[7]);
  EXPECT_NE(out.str().find(std::string("CRC ") + crc + ", the image from 0x000064"), std::string::npos) << out.str();
}

// corvane builds the image in the pass that checks the file; what it writes
// is what the library's conversion writes: gaps left 0xFF, the windows above
// 96 KiB folded down, records in any order, the load header of a ".a04"
// file skipped, lower-case digits, Intel HEX and S-records mixed. (The
// folded file's segment records would stop it without --force.)
TEST(FwConvert, WritesWhatTheLibraryWrites) {
  const corvane::util::TempDir dir("corvane-cli-fw");
  ASSERT_TRUE(dir.ok());
  // 0x1A000 is 104 KiB, so 8 KiB of it lie above the 96 KiB from which addresses fold. The second
  // argument of Pattern differs between the inputs here.
  const Bytes big = Pattern(0x1A000, 7);
  Bytes holes = Pattern(5000, 3);
  for (size_t at = 700; at < 1900; ++at) holes[at] = 0xFF;
  const auto lines_of = [](const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  };
  // The data records last first: after the first, none makes the image larger.
  std::vector<std::string> data = lines_of(IntelHexOf(Pattern(3000, 5)));
  std::string reversed;
  // The test uses k before lowering it, so the body runs from data.size() - 2 down to 0: with 3
  // lines it takes 1, then 0. The last line, the end record, is left out here and added after the
  // loop, because it must close the file.
  for (size_t k = data.size() - 1; k-- > 0;) reversed += data[k] + "\n";
  reversed += data.back() + "\n";
  std::string mixed;
  for (size_t k = 0; k < 8; ++k) mixed += lines_of(IntelHexOf(Pattern(700, 13)))[k] + "\n";
  std::string lower = IntelHexOf(Pattern(1000, 9));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // These 800 bytes start at address 0 again, over the 8 x 16 = 128 bytes set by the Intel HEX
  // records above. The result therefore depends on the later records winning, and the overlap is
  // another reason for force below.
  mixed += SRecordsOf(Pattern(800, 11));
  struct Case {
    const char* name;
    std::string text;
    uint32_t offset;
  };
  // The offsets differ so that the part does not always begin at 0; 0x1400 also starts the folded
  // image past its beginning.
  const Case cases[] = {
      {"folded.hex", IntelHexOf(big), 0x1400},
      {"folded.s28", SRecordsOf(big), 0},
      {"holes.hex", IntelHexOf(holes, 0xFF), 100},
      {"reversed.hex", reversed, 0},
      {"lower.hex", lower, 0},
      {"mixed.hex", mixed, 0},
      {"header.a04", std::string(120, 'Z') + IntelHexOf(Pattern(2000, 17)), 16},
  };
  for (const Case& c : cases) {
    const std::string input = (dir / c.name).string();
    WriteText(input, c.text);
    const std::string ours = (dir / "ours.bin").string();
    const std::string library = (dir / "library.bin").string();
    std::ostringstream out, err;
    // The last true is force. An ASSERT is needed because written[6] and written[7] are read below
    // without a size check.
    ASSERT_EQ(
        corvane::cli::RunConvert(
            corvane::cli::ConvertOptions{input, ours, std::to_string(c.offset), "0x0A0B0C0D", false, true}, out, err),
        0)
        << c.name << ": " << err.str();
    ASSERT_EQ(CV_TOOL_ConvertToBinaryFile(input.c_str(), library.c_str(), c.offset, 0x0A0B0C0D, nullptr), 0) << c.name;
    const Bytes written = ReadBytes(ours);
    EXPECT_TRUE(written == ReadBytes(library)) << c.name << ": " << written.size() << " bytes";
    char crc[8];
    std::snprintf(crc, sizeof crc, "0x%02X%02X", written[6], written[7]);
    EXPECT_NE(out.str().find(std::string("CRC ") + crc), std::string::npos) << c.name << ": " << out.str();
  }
}

TEST(FwConvert, RefusalsWriteNothing) {
  Folder dir;
  WriteText(dir / "fw.hex", IntelHexOf(Pattern(1000)));
  WriteText(dir / "bad.hex", ":0100000011EF\n:00000001FF\n");
  struct Case {
    corvane::cli::ConvertOptions options;
    std::string message;
    int status;  // 2 the file or the image, 64 the command line
  };
  // From offset 500 only 500 of the 1000 bytes are left, fewer than 576; 1001 lies beyond the end
  // at 0x3E8. A value that is no number is a mistake on the command line and gives 64, while the
  // others concern files or images and give 2.
  const Case cases[] = {
      {{dir / "fw.hex", dir / "out.bin", "500", "0", false},
       "cannot convert " + (dir / "fw.hex") + ": the image part from 0x0001F4 holds 500 bytes, fewer than the 576",
       2},
      {{dir / "fw.hex", dir / "out.bin", "1001", "0", false}, "the image ends at 0x0003E8, before the start offset", 2},
      {{dir / "bad.hex", dir / "out.bin", "0", "0", false}, "line 1: the record's checksum is wrong", 2},
      {{dir / "fw.hex", dir / "no/out.bin", "0", "0", false},
       "converting " + (dir / "fw.hex") + " to " + (dir / "no/out.bin") +
           " failed: the binary firmware file cannot be created (-210): No such file or directory",
       2},
      {{dir / "fw.hex", dir / "out.bin", "0", "0x1g", false}, "--value: \"0x1g\" is not a number", 64},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(corvane::cli::RunConvert(c.options, out, err), c.status);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "");
    // The cases share this one output path, so a file left by one of them would also fail those
    // after it.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
  }
}

// A clock the test moves.
struct Clock {
  // In seconds. The tests hand LoadProgress a lambda that captures the clock by reference, so
  // raising this value is what it sees at its next reading, with no real waiting.
  double now = 100.0;
};

// The messages of a load of `part` bytes, as the loader posts them.
void Feed(corvane::cli::LoadProgress& progress, Clock& clock, uint32_t part, double seconds_per_block) {
  // Rounds up, so a short last block counts: 300 * 512 + 7 bytes make 301 blocks.
  const uint32_t blocks = (part + 511) / 512;
  // Number 0 opens the load before any block has been reported.
  progress.OnMessage(0, 0xCAFE);
  for (uint32_t n = 1; n <= blocks; ++n) {
    clock.now += seconds_per_block;
    // Counts the bytes left before block n, that block included: for n = 1 it is the whole part.
    // The display subtracts the block, so 20 blocks start with 10240 here and "9728 bytes left" in
    // the output.
    const uint32_t left = part - (n - 1) * 512;
    // The second value packs the bytes left above the low 8 bits and the total number of blocks,
    // modulo 256, into them. The block number is cut to 8 bits in the same way.
    progress.OnMessage(n & 0xFF, static_cast<intptr_t>(left) * 256 + (blocks & 0xFF));
  }
  progress.Finish();
}

TEST(LoadProgress, PlainLinesAtEveryTenth) {
  Clock clock;
  std::ostringstream out;
  corvane::cli::LoadProgress progress(out, false, [&clock] { return clock.now; });
  Feed(progress, clock, 20 * 512, 0.01);
  // A tenth of 20 blocks is 2, so the even blocks get a line, and the first block gets one as
  // well: 11 lines in all. There are no carriage returns, as the output is not a terminal.
  EXPECT_EQ(out.str(),
            "sent 1 of 20 blocks, 9728 bytes left\n"
            "sent 2 of 20 blocks, 9216 bytes left\n"
            "sent 4 of 20 blocks, 8192 bytes left\n"
            "sent 6 of 20 blocks, 7168 bytes left\n"
            "sent 8 of 20 blocks, 6144 bytes left\n"
            "sent 10 of 20 blocks, 5120 bytes left\n"
            "sent 12 of 20 blocks, 4096 bytes left\n"
            "sent 14 of 20 blocks, 3072 bytes left\n"
            "sent 16 of 20 blocks, 2048 bytes left\n"
            "sent 18 of 20 blocks, 1024 bytes left\n"
            "sent 20 of 20 blocks, 0 bytes left\n");
}

TEST(LoadProgress, TotalsPast255BlocksComeFromTheFirstBlock) {
  Clock clock;
  std::ostringstream out;
  corvane::cli::LoadProgress progress(out, false, [&clock] { return clock.now; });
  // 301 blocks arrive as 301 - 256 = 45 in the low byte, so the total has to come from the first
  // block's 153607 bytes left. Block 256 arrives with number 0, the same as the opening message,
  // and must still be counted as a block.
  Feed(progress, clock, 300 * 512 + 7, 0.001);
  EXPECT_EQ(progress.total_blocks(), 301u);
  EXPECT_EQ(progress.blocks_sent(), 301u);
  EXPECT_EQ(progress.bytes_left(), 0u);
  EXPECT_NE(out.str().find("sent 301 of 301 blocks, 0 bytes left\n"), std::string::npos);
}

TEST(LoadProgress, TerminalBarWithRateAndTimeLeft) {
  Clock clock;
  std::ostringstream out;
  corvane::cli::LoadProgress progress(out, true, [&clock] { return clock.now; });
  // 10 blocks, 0.1 s each: 5120 bytes/s.
  progress.OnMessage(0, 0x1234);
  for (uint32_t n = 1; n <= 5; ++n) {
    clock.now += 0.1;
    progress.OnMessage(n, static_cast<intptr_t>(5120 - (n - 1) * 512) * 256 + 10);
  }
  const std::string text = out.str();
  // Each redraw starts with a carriage return, so the text from the last one on is the bar as it
  // now stands.
  const std::string last = text.substr(text.rfind('\r'));
  // 5 of 10 blocks fill 15 of the 30 places. 2560 bytes in 0.5 s are 5120 bytes/s, or 5.0 KiB/s,
  // and the other 2560 bytes need 0.5 s more.
  EXPECT_EQ(last, "\r[###############---------------] 5/10 blocks, 2560 bytes left, 5.0 KiB/s, 0.5 s left\033[K");
  EXPECT_EQ(text.find('\n'), std::string::npos) << "one line, redrawn";
  for (uint32_t n = 6; n <= 10; ++n) {
    clock.now += 0.1;
    progress.OnMessage(n, static_cast<intptr_t>(5120 - (n - 1) * 512) * 256 + 10);
  }
  progress.Finish();
  EXPECT_NE(out.str().find("\r[##############################] 10/10 blocks, 0 bytes left"), std::string::npos);
  // Finish ends the redrawn line, so that whatever is printed next starts on a line of its own.
  EXPECT_EQ(out.str().back(), '\n');
}

// What a terminal shows of the bar's output: a carriage return goes back to
// the line's start, ESC [ K erases from there to its end, and a character
// overwrites the one under the cursor.
std::string Screen(const std::string& text) {
  std::string line;
  size_t cursor = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      cursor = 0;
    } else if (text.compare(i, 3, "\033[K") == 0) {
      // The cursor never passes the end of the line, since it moves only by writing a character;
      // resize can therefore only cut here, never pad.
      line.resize(cursor);
      // The sequence has 3 characters: 2 are skipped here and the third by the loop's own step.
      i += 2;
    } else if (text[i] == '\n') {
      // Only the line the cursor is on is kept, so after a final line feed the result is empty.
      // The test below therefore looks at the screen without calling Finish.
      line.clear();
      cursor = 0;
    } else {
      if (cursor < line.size()) {
        line[cursor] = text[i];
      } else {
        line.push_back(text[i]);
      }
      ++cursor;
    }
  }
  return line;
}

// A line shorter than the one before leaves nothing of it on the screen:
// the bytes left fall from five digits to one and the rate from KiB/s to B/s.
TEST(LoadProgress, AShorterRedrawLeavesNoStaleCharacters) {
  Clock clock;
  std::ostringstream out;
  corvane::cli::LoadProgress progress(out, true, [&clock] { return clock.now; });
  progress.OnMessage(0, 0x1234);
  clock.now += 0.1;
  // 10240 bytes are left before block 1 and 9728 after it; 512 bytes in 0.1 s give the 5.0 KiB/s
  // expected below.
  progress.OnMessage(1, static_cast<intptr_t>(20 * 512) * 256 + 20);  // 19 blocks, 9728 bytes left
  const std::string first = Screen(out.str());
  EXPECT_NE(first.find("9728 bytes left, 5.0 KiB/s"), std::string::npos) << first;
  for (uint32_t n = 2; n <= 20; ++n) {
    clock.now += 10.0;  // slower now: bytes per second
    progress.OnMessage(n, static_cast<intptr_t>((20 - (n - 1)) * 512) * 256 + 20);
  }
  const std::string shown = Screen(out.str());
  // rfind with position 0 can match only at the start, so this asks whether the line begins with
  // the full bar.
  EXPECT_EQ(shown.rfind("[##############################] 20/20 blocks, 0 bytes left, ", 0), 0u) << shown;
  // "0.0 s left" has 10 characters and must be the very end of the line. If the longer first line
  // were not erased, its tail would still stand here.
  EXPECT_EQ(shown.substr(shown.size() - 10), "0.0 s left") << "stale characters after the line: " << shown;
}

TEST(LoadProgress, TerminalRedrawsAreThrottledButTheLastIsShown) {
  Clock clock;
  std::ostringstream out;
  corvane::cli::LoadProgress progress(out, true, [&clock] { return clock.now; });
  // 1000 blocks at 0.0001 s each pass in 0.1 s of the test's clock, so a redraw for each message
  // would give about a thousand of them.
  Feed(progress, clock, 1000 * 512, 0.0001);
  const std::string text = out.str();
  const size_t redraws = static_cast<size_t>(std::count(text.begin(), text.end(), '\r'));
  EXPECT_LT(redraws, 10u);
  // The last block must be drawn even when it follows the redraw before it too closely, or the bar
  // would stop short of the end.
  EXPECT_NE(text.find("1000/1000 blocks, 0 bytes left"), std::string::npos);
}

}  // namespace
