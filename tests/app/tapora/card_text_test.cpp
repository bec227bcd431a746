// Card text files in CardData: a file of more than 2 bytes replaces the
// generated report unless raw display is on; only its first 8191 bytes count.
#include <ostream>

#include "scan/scanned_card.h"
#include "scan/text.h"
#include "tests/app/tapora/tapora_fixture.h"

namespace corvane::test {
namespace {

using corvane::scan::TextOf;
using corvane::scan::TheScannedCard;

std::string Letters(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

struct FileCase {
  const char* name;
  std::string bytes;  // empty: no file
  bool rawDisplay;
  std::string shown;  // empty: the generated report
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class CardTextFileTest : public TaporaTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(CardTextFileTest, ReplacesTheReport) {
  const FileCase& c = GetParam();
  ASSERT_TRUE(StartSimulator());
  OpenMainDialog();
  // A first reading tells the card's S/N text, which names its file.
  ASSERT_TRUE(Scan());
  const QString generated = Text(TextOf(TheScannedCard().reportText));
  ASSERT_EQ(Report(), generated);

  if (!c.bytes.empty()) WriteCardTextFile(c.bytes);
  SetSettings([&](corvane::scan::ScanSettings& s) { s.displayRawData = c.rawDisplay; });
  ASSERT_TRUE(Scan());
  EXPECT_EQ(Report(), c.shown.empty() ? generated : QString::fromStdString(c.shown));
  EXPECT_EQ(SoundsPlayed().size(), 2u);
  EXPECT_TRUE(ReaderIconShown());
}

INSTANTIATE_TEST_SUITE_P(Files, CardTextFileTest,
                         ::testing::Values(FileCase{"ThreeBytes", "xyz", false, "xyz"},
                                           FileCase{"TwoBytes", "xy", false, ""}, FileCase{"NoFile", "", false, ""},
                                           FileCase{"TenThousandBytes", Letters(10000), false, Letters(8191)},
                                           FileCase{"RawDisplayOn", "xyz", true, ""},
                                           FileCase{"Lines", "Card 1\r\nOwner: Ann", false, "Card 1\r\nOwner: Ann"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes that are not UTF-8 still show, one character each.
TEST_F(TaporaTest, CardTextFileInAnEightBitEncoding) {
  ASSERT_TRUE(StartSimulator());
  OpenMainDialog();
  ASSERT_TRUE(Scan());
  WriteCardTextFile("Caf\xE9 pass");
  ASSERT_TRUE(Scan());
  EXPECT_EQ(Report(), QString::fromUtf16(u"Caf\u00E9 pass"));
}

}  // namespace
}  // namespace corvane::test
