// The same images written by srec_cat, in every form it writes, read byte
// for byte as srec_cat itself reads them. srec_cat comes with the Debian
// package srecord (scripts/install-deps.sh installs it); these tests fail,
// never skip, without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/image_file.h"
#include "tests/reader/tools/tool_test_support.h"
#include "wce_corvane.h"

namespace {

using corvane::test::Bytes;
using corvane::test::ReadBytes;
using corvane::test::ScratchDir;

using namespace corvane::firmware;

// A path in single quotes for the shell (built by appending: GCC 12 at -O3
// warns falsely on a literal added in front of a temporary string).
std::string Quoted(const std::string& path) {
  std::string quoted = "'";
  quoted += path;
  quoted += "'";
  return quoted;
}

std::string SrecCat() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / "srec_cat";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

class SrecCatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    srec_cat_ = SrecCat();
    ASSERT_FALSE(srec_cat_.empty()) << "srec_cat is missing: install the Debian package srecord "
                                       "(scripts/install-deps.sh does)";
    // 0x12000 bytes with two holes, one across the 64 KiB line.
    Bytes blob(0x12000);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 37 + (i >> 9));
    std::ofstream(dir_ / "blob.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
  }

  // Runs srec_cat with the arguments; the test fails when it does.
  void Run(const std::string& args) {
    const std::string command =
        "cd '" + dir_.path().string() + "' && '" + srec_cat_ + "' " + args + " 2>'" + (dir_ / "srec_cat.err") + "'";
    const Bytes err = std::system(command.c_str()) == 0 ? Bytes{} : ReadBytes(dir_ / "srec_cat.err");
    ASSERT_TRUE(err.empty()) << command << "\n" << std::string(err.begin(), err.end());
  }

  Bytes Image(const std::string& path, int32_t& result) {
    uint32_t size = 0;
    result = corvane::firmware::ReadImage(path.c_str(), nullptr, &size, nullptr, corvane::firmware::kLoadHeaderLength);
    if (result != 0) return {};
    Bytes image(size);
    result =
        corvane::firmware::ReadImage(path.c_str(), image.data(), &size, nullptr, corvane::firmware::kLoadHeaderLength);
    return image;
  }

  std::string srec_cat_;
  ScratchDir dir_;
};

// The blob less its holes: 0x100-0x17F and 0xFF80-0x10100.
const std::string kSource = "blob.bin -binary -exclude 0x100 0x180 -exclude 0xFF80 0x10100";

struct Form {
  const char* name;
  const char* crop;    // more input options: a part of the image
  uint32_t size;       // the image's size: its highest record end
  const char* output;  // srec_cat's output options
  const char* input;   // how srec_cat reads it back
};

void PrintTo(const Form& f, std::ostream* os) { *os << f.name; }

class SrecCatForms : public SrecCatTest, public ::testing::WithParamInterface<Form> {};

TEST_P(SrecCatForms, ReadAsSrecCatReadsThem) {
  const Form& form = GetParam();
  ASSERT_NO_FATAL_FAILURE(
      Run(kSource + " " + form.crop + " -o '" + (dir_ / "fw.txt") + "' " + form.output + " -obs=16"));
  ASSERT_NO_FATAL_FAILURE(Run(Quoted(dir_ / "fw.txt") + " " + form.input + " -fill 0xFF 0 " +
                              std::to_string(form.size) + " -o '" + (dir_ / "expected.bin") + "' -binary"));
  int32_t result = 1;
  const Bytes image = Image(dir_ / "fw.txt", result);
  ASSERT_EQ(result, 0);
  const Bytes expected = ReadBytes(dir_ / "expected.bin");
  ASSERT_EQ(image.size(), expected.size());
  EXPECT_TRUE(image == expected);
  EXPECT_EQ(image[0x100], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SrecCatForms,
    ::testing::Values(
        // Segment records (type 02) past 64 KiB.
        Form{"IntelSegmented", "", 0x12000, "-intel -address-length=3", "-intel"},
        Form{"Intel16Bit", "-crop 0 0xFF00", 0xFF00, "-intel -address-length=2", "-intel"},
        // srec_cat's S0 header is longer than 51 characters: skipped.
        Form{"S1WithLongHeader", "-crop 0 0xFF00", 0xFF00, "-motorola -execution-start-address=0", "-motorola"},
        Form{"S2WithLongHeader", "", 0x12000, "-motorola -execution-start-address=0", "-motorola"},
        Form{"S2WithShortHeader", "", 0x12000, "-motorola -header=fw -execution-start-address=0", "-motorola"},
        Form{"S2NoHeader", "", 0x12000, "-motorola -disable=header -execution-start-address=0", "-motorola"}),
    [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

// An image that srec_cat places in the folded windows reads as srec_cat's
// own image moved down by the folding.
TEST_F(SrecCatTest, FoldedWindowsMatchSrecCatMovedDown) {
  ASSERT_NO_FATAL_FAILURE(
      Run("blob.bin -binary -crop 0 0x8000 blob.bin -binary -crop 0 0x8000 -offset 0x18000 "
          "blob.bin -binary -crop 0x8000 0x8400 -offset 0x30000 -o '" +
          (dir_ / "fw.s28") +
          "' -motorola -obs=16 "
          "-execution-start-address=0"));
  ASSERT_NO_FATAL_FAILURE(
      Run("'(' fw.s28 -motorola -crop 0 0x18000 fw.s28 -motorola -crop 0x18000 0x28000 "
          "-offset -0x10000 fw.s28 -motorola -crop 0x38000 0x40000 -offset -0x20000 ')' "
          "-fill 0xFF 0 0x18400 -o expected.bin -binary"));
  int32_t result = 1;
  const Bytes image = Image(dir_ / "fw.s28", result);
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(image == ReadBytes(dir_ / "expected.bin"));
  EXPECT_EQ(image.size(), 0x18400u);
}

// What srec_cat writes unless told otherwise: no S9 (the file never ends
// for the loader), S7 after forced S3 records (no S9 either), and records
// of 32 data bytes (longer than the loader takes).
TEST_F(SrecCatTest, SrecCatDefaultsThatTheLoaderRefuses) {
  ASSERT_NO_FATAL_FAILURE(Run(kSource + " -o '" + (dir_ / "no_s9.s28") + "' -motorola -obs=16"));
  int32_t result = 0;
  Image(dir_ / "no_s9.s28", result);
  EXPECT_EQ(result, CV_E_NO_END_RECORD);
  ASSERT_NO_FATAL_FAILURE(
      Run(kSource + " -o '" + (dir_ / "s7.s37") + "' -motorola -address-length=4 -obs=16 -execution-start-address=0"));
  Image(dir_ / "s7.s37", result);
  EXPECT_EQ(result, CV_E_NO_END_RECORD);
  ASSERT_NO_FATAL_FAILURE(
      Run(kSource + " -o '" + (dir_ / "wide.s28") + "' -motorola -obs=32 -execution-start-address=0"));
  Image(dir_ / "wide.s28", result);
  EXPECT_EQ(result, CV_E_RECORD_FORMAT);
}

// The binary firmware file holds srec_cat's image from the start offset on.
TEST_F(SrecCatTest, BinaryFileHoldsSrecCatsImagePart) {
  ASSERT_NO_FATAL_FAILURE(Run(kSource + " -o '" + (dir_ / "fw.hex") + "' -intel -address-length=3 -obs=16"));
  ASSERT_NO_FATAL_FAILURE(Run(Quoted(dir_ / "fw.hex") +
                              " -intel -fill 0xFF 0x1400 0x12000 -crop 0x1400 0x12000 "
                              "-offset -0x1400 -o '" +
                              (dir_ / "part.bin") + "' -binary"));
  ASSERT_EQ(
      CV_TOOL_ConvertToBinaryFile((dir_ / "fw.hex").c_str(), (dir_ / "fw.bin").c_str(), 0x1400, 0x51525354, nullptr),
      0);
  const Bytes out = ReadBytes(dir_ / "fw.bin");
  const Bytes part = ReadBytes(dir_ / "part.bin");
  ASSERT_EQ(out.size(), part.size() + 8);
  EXPECT_TRUE(Bytes(out.begin() + 8, out.end()) == part);
  const auto crc_length = static_cast<uint16_t>(part.size() - 576);
  EXPECT_EQ(out[4] << 8 | out[5], crc_length);
  EXPECT_EQ(out[6] << 8 | out[7], corvane::firmware::ToolCrc16(part.data(), crc_length));
}

}  // namespace
