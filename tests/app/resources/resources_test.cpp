/*
 * Checks the picture files and the sound file in the resource directory by their decoded content.
 * A table of pictures drives two parameterised tests, one on the file itself and one comparing it
 * with the compiled-in copy; separate tests look closer at the banner and the two reader icons.
 * The sound test parses the WAV container first and judges length, loudness and fades only on the
 * samples it collected there.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QSet>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tapora_resources.h"
#include "tests/app/resources/compiled_pictures.h"

namespace {

const std::string kDir = TAPORA_RESOURCE_DIR;

// A file that is missing or cannot be decoded gives a null image, so callers test isNull() or
// compare with an image known to be good. The format matches compiledPicture, which lets the two
// be compared directly.
QImage loadFile(const std::string& name) {
  return QImage(QString::fromStdString(kDir + "/" + name)).convertToFormat(QImage::Format_ARGB32);
}

// The share, from 0 to 1, of pixels whose alpha is above 128: 128 such pixels in a 16 by 16 icon
// give 0.5. The image must not be empty, as its area is the divisor.
double opaqueShare(const QImage& image) {
  int opaque = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 128;
  return double(opaque) / (image.width() * image.height());
}

struct Picture {
  const char* file;
  const char* resource;
  int width;
  int height;
};

const Picture kPictures[] = {
    {"bitmap130.png", corvane::tapora::resources::kBanner, 290, 48},
    {"bitmap131.png", corvane::tapora::resources::kSettingsIcon, 70, 59},
    {"bitmap132.png", corvane::tapora::resources::kReaderIcon, 66, 53},
    {"bitmap133.png", corvane::tapora::resources::kBusyIcon, 66, 53},
    {"icon128_32.png", corvane::tapora::resources::kAppIcon32, 32, 32},
    {"icon128_16.png", corvane::tapora::resources::kAppIcon16, 16, 16},
};

// GoogleTest finds this by argument lookup and prints the file name for a failing case instead of
// the raw bytes of the struct.
void PrintTo(const Picture& pic, std::ostream* os) { *os << pic.file; }

class PictureTest : public testing::TestWithParam<Picture> {};

TEST_P(PictureTest, FileHasItsSizeAndVisibleContent) {
  const Picture& pic = GetParam();
  const QImage image = loadFile(pic.file);
  ASSERT_FALSE(image.isNull()) << pic.file;
  EXPECT_EQ(image.width(), pic.width);
  EXPECT_EQ(image.height(), pic.height);
  // A picture that drew nothing, or only a speck, is a broken generator.
  EXPECT_GT(opaqueShare(image), 0.3) << pic.file;
  // QRgb includes alpha, so pixels of the same colour but different transparency count as
  // different entries.
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  EXPECT_GE(colours.size(), 3) << pic.file;
}

TEST_P(PictureTest, CompiledInCopyEqualsTheFile) {
  const Picture& pic = GetParam();
  const QImage compiled = compiledPicture(pic.resource);
  ASSERT_FALSE(compiled.isNull()) << pic.resource;
  // QImage compares size, format and pixels. Should the file fail to load, its null image differs
  // from the compiled one and the test still fails.
  EXPECT_EQ(compiled, loadFile(pic.file)) << pic.resource;
}

INSTANTIATE_TEST_SUITE_P(All, PictureTest, testing::ValuesIn(kPictures),
                         [](const testing::TestParamInfo<Picture>& info) {
                           std::string name = info.param.file;
                           // Test names may not contain a dot, so the extension is cut:
                           // "icon128_32.png" becomes "icon128_32".
                           return name.substr(0, name.find('.'));
                         });

TEST(Banner, OpaqueWithAtMostSixteenColoursAndLightText) {
  const QImage banner = loadFile("bitmap130.png");
  ASSERT_FALSE(banner.isNull());
  QSet<QRgb> colours;
  int light = 0;
  for (int y = 0; y < banner.height(); ++y) {
    for (int x = 0; x < banner.width(); ++x) {
      const QRgb c = banner.pixel(x, y);
      // An assertion rather than an expectation: the first pixel that is not opaque ends the test
      // instead of reporting thousands.
      ASSERT_EQ(qAlpha(c), 255) << x << "," << y;
      colours.insert(c);
      // The caption sits right of the logo; its letters are the light pixels
      // there.
      if (x >= 70 && y < 44 && qGray(c) > 200) ++light;
    }
  }
  EXPECT_LE(colours.size(), 16);
  EXPECT_GE(colours.size(), 6);  // a gradient, a logo and text, not a flat fill
  EXPECT_GT(light, 400);
}

TEST(Icons, BusyIconIsClearlyNotTheReaderIcon) {
  const QImage reader = loadFile("bitmap132.png");
  const QImage busy = loadFile("bitmap133.png");
  // The loops read both images with the reader icon's bounds, so the sizes have to agree first.
  ASSERT_EQ(reader.size(), busy.size());
  int differing = 0;
  for (int y = 0; y < reader.height(); ++y) {
    for (int x = 0; x < reader.width(); ++x) {
      const QRgb a = reader.pixel(x, y), b = busy.pixel(x, y);
      // Adds 1 when the channel differences sum to more than 60. (200,100,50) against (180,80,30)
      // gives 20+20+20 = 60 and does not count; one step more in a channel does.
      differing += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 60;
    }
  }
  // More than a quarter of the area must differ: for 66 by 53 pixels, 3498 / 4 is 874, so at least
  // 875 pixels.
  EXPECT_GT(differing, reader.width() * reader.height() / 4);
}

// --- The sound -------------------------------------------------------------

std::uint32_t le32(const std::vector<unsigned char>& d, std::size_t at) {
  // Little-endian: the bytes 22 56 00 00 (hex) give 0x5622 = 22050. The top byte is made unsigned
  // before its shift, since 0x80 or more shifted by 24 does not fit an int. The caller makes sure
  // that at + 3 is inside the data.
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | std::uint32_t(d[at + 3]) << 24;
}
// Yields the raw 16 bits; the sample loop casts them to signed, so FF FF is read as 65535 and
// becomes -1.
std::uint16_t le16(const std::vector<unsigned char>& d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}

TEST(Sound, IsAShortCleanPcmBeep) {
  std::ifstream in(kDir + "/" + corvane::tapora::resources::kSoundFileName, std::ios::binary);
  ASSERT_TRUE(in) << "no sound file";
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(d.size(), 12u);
  ASSERT_EQ(std::memcmp(d.data(), "RIFF", 4), 0);
  ASSERT_EQ(std::memcmp(d.data() + 8, "WAVE", 4), 0);
  // The RIFF size counts what follows the tag and the size field themselves, hence 8 less than the
  // file.
  EXPECT_EQ(le32(d, 4), d.size() - 8);

  // Walk the chunks the way a player does, rather than assuming offsets.
  bool haveFormat = false;
  std::vector<std::int16_t> samples;
  bool haveData = false;
  // Goes on only while a whole chunk header of 8 bytes is left.
  for (std::size_t at = 12; at + 8 <= d.size();) {
    const std::string id(reinterpret_cast<const char*>(d.data() + at), 4);
    const std::uint32_t size = le32(d, at + 4);
    // Every read inside the chunk relies on this bound.
    ASSERT_LE(at + 8 + size, d.size()) << "chunk " << id << " runs past the file";
    if (id == "fmt ") {
      ASSERT_GE(size, 16u);
      EXPECT_EQ(le16(d, at + 8), 1) << "PCM";
      EXPECT_EQ(le16(d, at + 10), 1) << "mono";
      EXPECT_EQ(le32(d, at + 12), 22050u);
      // 22050 samples a second times 2 bytes for one 16-bit channel.
      EXPECT_EQ(le32(d, at + 16), 44100u) << "bytes per second";
      EXPECT_EQ(le16(d, at + 20), 2) << "block align";
      EXPECT_EQ(le16(d, at + 22), 16) << "bits per sample";
      haveFormat = true;
    } else if (id == "data") {
      ASSERT_TRUE(haveFormat) << "data before fmt";
      ASSERT_EQ(size % 2, 0u);
      for (std::size_t i = 0; i < size; i += 2) samples.push_back(static_cast<std::int16_t>(le16(d, at + 8 + i)));
      haveData = true;
    }
    // Chunks are padded to an even length and the padding is not part of the size: a size of 5
    // moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  ASSERT_TRUE(haveData);

  // One channel, so samples over the rate is the length: the limits below allow 2205 to 22050
  // samples.
  const double seconds = samples.size() / 22050.0;
  EXPECT_GE(seconds, 0.1);
  EXPECT_LE(seconds, 1.0);

  int peak = 0;
  for (std::int16_t s : samples) {
    EXPECT_GT(s, -32767) << "clipped";
    EXPECT_LT(s, 32767) << "clipped";
    peak = std::max(peak, std::abs(int(s)));
    // Stops after the first clipped sample, so a clipped sound gives one report and not one for
    // each sample.
    if (s <= -32767 || s >= 32767) break;
  }
  EXPECT_GT(peak, 32767 / 10) << "too quiet to hear";
  // Fades in and out: a sound that starts or stops at full swing clicks, so
  // its first and last half millisecond stay well below the peak.
  const std::size_t edge = 11;
  // Keeps the indexes from both ends inside the samples and the two edges of 11 apart from each
  // other.
  ASSERT_GT(samples.size(), 2 * edge);
  for (std::size_t i = 0; i < edge; ++i) {
    EXPECT_LT(std::abs(int(samples[i])), peak / 4) << "sample " << i;
    EXPECT_LT(std::abs(int(samples[samples.size() - 1 - i])), peak / 4) << "sample from the end " << i;
  }
}

}  // namespace
