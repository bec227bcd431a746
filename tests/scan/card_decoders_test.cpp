#include "scan/card_decoders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/text.h"
#include "tests/scan/test_support.h"

namespace {

using corvane::test::DumpLines;
using corvane::test::FreshCard;
using corvane::test::Report;
using corvane::test::Sequence;
using corvane::test::Serial;
using corvane::test::SetReply;

struct DecoderCase {
  const char* name;
  std::vector<uint8_t> reply;
  int32_t received;
  std::string report;
  std::string serial;  // "" = unchanged from "PREVIOUS"
  int32_t kind;
  bool iso14443Card;
  bool part4;
  bool rev2;
  int serialAt;  // index of serialBytes, -1 none
};

void PrintTo(const DecoderCase& c, std::ostream* out) { *out << c.name; }

std::vector<uint8_t> TypeBI(uint8_t startup1, bool good) {
  std::vector<uint8_t> r{3, 0xA1, 0xA2, 0xA3, 0xA4, 0x05, 0x06};
  if (good) {
    r.insert(r.end(), {0x3B, 0x6F, 0x00, 0x00});
  } else {
    r.insert(r.end(), {0x3B, 0x6F, 0x00, 0x01});
  }
  // 11..23: ATR bytes; 13, 14, 15 the startup bytes.
  r.insert(r.end(), {0x10, 0x11, 0x28, startup1, 0x04, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C});
  r.insert(r.end(), {0x90, 0x00});
  return r;
}

const std::string kBIHead = " ISO/IEC 14443 Type BI\r\n S/N: ISOBI-A1A2A3A4\r\n VerLog: 05  Config: 06";
const std::string kBIAtr = "\r\n ATR0-6: 1011280?041516\r\n ATR7-C: 1718191A1B1C";

std::string BIReport(uint8_t startup1, bool good) {
  std::string atr = kBIAtr;
  const char* digits = "0123456789ABCDEF";
  atr.replace(atr.find("0?"), 2, std::string{digits[startup1 >> 4], digits[startup1 & 0xF]});
  return kBIHead + (good ? "\r\n 7-A/18-19: 3B6F0000 9000 OK" : "\r\n 7-A/18-19: 3B6F0001 9000") + atr;
}

const DecoderCase kCases[] = {
    // clang-format off
    {"TypeA4ByteSak20", {1, 4, 0xA1, 0xB2, 0xC3, 0xD4, 0x20, 0x78}, 8,
     " ISO/IEC 14443 Type A\r\n S/N: ISOA-A1B2C3D4\r\n SAK: 20", "ISOA-A1B2C3D4", 2, 1, 1, 1, 2},
    {"TypeA4ByteTLAtNineBytes", {1, 4, 0xA1, 0xB2, 0xC3, 0xD4, 0x08, 0x78, 0x80}, 9,
     " ISO/IEC 14443 Type A\r\n S/N: ISOA-A1B2C3D4\r\n SAK: 08\r\n TL: 78", "ISOA-A1B2C3D4", 2, 1, 0, 1, 2},
    {"TypeA7Byte", {1, 7, 0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x28, 0x0C, 0x75}, 12,
     " ISO/IEC 14443 Type A\r\n S/N: ISOA-04112233445566\r\n SAK: 28\r\n TL: 0C", "ISOA-04112233445566", 2, 1, 1,
     1, 2},
    {"TypeA7ByteNoTL", {1, 7, 0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x08, 0x0C}, 11,
     " ISO/IEC 14443 Type A\r\n S/N: ISOA-04112233445566\r\n SAK: 08", "ISOA-04112233445566", 2, 1, 0, 1, 2},
    {"TypeAUidLength10", {1, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x20, 0x78, 0}, 15,
     " ISO/IEC 14443 Type A\r\n Unknown card data format", "", 2, 1, 0, 1, 2},
    // clang-format on
    // The reply says 7 UID bytes but only 6 bytes came: nothing is read
    // beyond them.
    // clang-format off
    {"TypeAUidBeyondReply", {1, 7, 0x04, 0x11, 0x22, 0x33}, 6, " ISO/IEC 14443 Type A\r\n Unknown card data format",
     "", 2, 1, 0, 1, 2},
    {"TypeASakMissing", {1, 4, 0xA1, 0xB2, 0xC3, 0xD4}, 6, " ISO/IEC 14443 Type A\r\n Unknown card data format", "",
     2, 1, 0, 1, 2},
    {"TypeBPart4", {2, 0x11, 0x22, 0x33, 0x44, 0x00, 0xAB, 0xCD, 0x55, 0x66, 0x81, 0x77, 0x88}, 13,
     " ISO/IEC 14443 Type B\r\n S/N: ISOB-11223344\r\n AFI: 00  CRC_B: CDAB\r\n ANR: 55  BRC: 66 MFS_PT: 81"
     "\r\n FWI_ADC_FO: 77  MBLI_CID: 88",
     "ISOB-11223344", 1, 1, 1, 1, 1},
    // Code, PUPI, application data and protocol information: the whole
    // card. A reader that sends no MBLI_CID leaves it as the cleared reply
    // has it, whatever else the buffer holds.
    {"TypeBWithoutMbliCid", {2, 0x11, 0x22, 0x33, 0x44, 0x00, 0xAB, 0xCD, 0x55, 0x66, 0x81, 0x77, 0x88}, 12,
     " ISO/IEC 14443 Type B\r\n S/N: ISOB-11223344\r\n AFI: 00  CRC_B: CDAB\r\n ANR: 55  BRC: 66 MFS_PT: 81"
     "\r\n FWI_ADC_FO: 77  MBLI_CID: 00",
     "ISOB-11223344", 1, 1, 1, 1, 1},
    {"TypeBNotPart4", {2, 0x11, 0x22, 0x33, 0x44, 0x00, 0xAB, 0xCD, 0x55, 0x66, 0x80, 0x77, 0x88}, 13,
     " ISO/IEC 14443 Type B\r\n S/N: ISOB-11223344\r\n AFI: 00  CRC_B: CDAB\r\n ANR: 55  BRC: 66 MFS_PT: 80"
     "\r\n FWI_ADC_FO: 77  MBLI_CID: 88",
     "ISOB-11223344", 1, 1, 0, 1, 1},
    // clang-format on
    {"TypeBIGoodRev2", TypeBI(6, true), 26, BIReport(6, true), "ISOBI-A1A2A3A4", 4, 1, 1, 1, 1},
    {"TypeBIGoodRev1", TypeBI(5, true), 26, BIReport(5, true), "ISOBI-A1A2A3A4", 4, 1, 1, 0, 1},
    {"TypeBINotOk", TypeBI(7, false), 26, BIReport(7, false), "ISOBI-A1A2A3A4", 4, 1, 1, 1, 1},
    // clang-format off
    {"AskCts", {4, 0x01, 0x02, 0x03, 0xFE}, 5, " ASK CTS\r\n S/N: ASK-CTS-010203FE", "ASK-CTS-010203FE", -1, 0, 0, 0,
     1},
    {"FeliCa212", {5, 0x01, 0x2E, 0x3C, 0x4D, 0x5E, 0x6F, 0x70, 0x81, 0x99}, 17,
     " FeliCa @212Kbps\r\n S/N: FeliCa212-012E3C4D5E6F7081", "FeliCa212-012E3C4D5E6F7081", -1, 0, 0, 0, 1},
    {"FeliCa424", {6, 0x01, 0x2E, 0x3C, 0x4D, 0x5E, 0x6F, 0x70, 0x81}, 17,
     " FeliCa @424Kbps\r\n S/N: FeliCa424-012E3C4D5E6F7081", "FeliCa424-012E3C4D5E6F7081", -1, 0, 0, 0, 1},
    {"StSri", {7, 0xD0, 0x02, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 9, " ST _SRI\r\n S/N: ST-SRI-D002334455667788",
     "ST-SRI-D002334455667788", -1, 0, 0, 0, 1},
    // clang-format on
    // Answers shorter than their technology's layout: the title and the
    // unknown format, no S/N made up from bytes that never came, and never
    // a Calypso candidate (whatever the buffer holds beyond the answer).
    // clang-format off
    {"TypeAOneByte", {1, 4, 0xA1, 0xB2, 0xC3, 0xD4, 0x20}, 1, " ISO/IEC 14443 Type A\r\n Unknown card data format", "",
     2, 1, 0, 1, 2},
    {"TypeBOneByte", {2}, 1, " ISO/IEC 14443 Type B\r\n Unknown card data format", "", 1, 1, 0, 1, -1},
    {"TypeBIdentityShort", {2, 0x11, 0x22, 0x33, 0x44, 0x00, 0xAB, 0xCD, 0x55, 0x66, 0x81, 0x77, 0x88}, 11,
     " ISO/IEC 14443 Type B\r\n Unknown card data format", "", 1, 1, 0, 1, -1},
    // clang-format on
    {"TypeBIOneByteShort", TypeBI(6, true), 25, " ISO/IEC 14443 Type BI\r\n Unknown card data format", "", 4, 1, 0, 0,
     -1},
    {"AskCtsShort", {4, 0x01, 0x02, 0x03, 0xFE}, 4, " ASK CTS\r\n Unknown card data format", "", -1, 0, 0, 0, -1},
    // clang-format off
    {"FeliCa212Short", {5, 0x01, 0x2E, 0x3C, 0x4D, 0x5E, 0x6F, 0x70, 0x81}, 8,
     " FeliCa @212Kbps\r\n Unknown card data format", "", -1, 0, 0, 0, -1},
    {"FeliCa424TypeCodeOnly", {6}, 1, " FeliCa @424Kbps\r\n Unknown card data format", "", -1, 0, 0, 0, -1},
    {"StSriShort", {7, 0xD0, 0x02, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 8, " ST _SRI\r\n Unknown card data format", "",
     -1, 0, 0, 0, -1},
    // clang-format on
};

class DecoderTest : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(DecoderTest, WritesReportSerialAndFlags) {
  const DecoderCase& c = GetParam();
  auto card = FreshCard();
  corvane::scan::AssignText(card->serialText, u"PREVIOUS");
  corvane::scan::AssignText(card->reportText, u"old report");
  SetReply(*card, c.reply);
  ASSERT_TRUE(corvane::scan::DecodeCard(*card, c.received));
  EXPECT_EQ(Report(*card), c.report);
  EXPECT_EQ(Serial(*card), c.serial.empty() ? "PREVIOUS" : c.serial);
  // Only a name of this card's own may name its card text file.
  EXPECT_EQ(card->serialTextCurrent, !c.serial.empty());
  EXPECT_EQ(card->cardKind, c.kind);
  EXPECT_EQ(card->iso14443Card, c.iso14443Card);
  EXPECT_EQ(card->iso14443Part4, c.part4);
  EXPECT_EQ(card->calypsoRev2, c.rev2);
  ASSERT_EQ(card->serialBytes, c.serialAt < 0 ? nullptr : &card->discoverReply[c.serialAt]);
}

INSTANTIATE_TEST_SUITE_P(AllTechnologies, DecoderTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecoderTest, TypeBIPointsStartupBytesIntoTheReply) {
  auto card = FreshCard();
  SetReply(*card, TypeBI(6, true));
  corvane::scan::DecodeTypeBI(*card, 26);
  ASSERT_EQ(card->startupBytes, &card->discoverReply[13]);
  EXPECT_EQ(card->startupBytes[1], 6);
}

// Each technology's layout, at its last byte and one short of it.
TEST(DecoderTest, KnownFormatNeedsEveryByteOfTheLayout) {
  struct Case {
    std::vector<uint8_t> reply;
    int32_t received;
    bool known;
  };
  const Case cases[] = {
      // clang-format off
      {{1, 4}, 7, true},   {{1, 4}, 6, false},  {{1, 7}, 10, true},  {{1, 7}, 9, false}, {{1, 10}, 40, false},
      {{1}, 1, false},     {{2}, 12, true},     {{2}, 11, false},    {{3}, 26, true},    {{3}, 25, false},
      {{4}, 5, true},      {{4}, 4, false},     {{5}, 9, true},      {{5}, 8, false},    {{6}, 9, true},
      {{6}, 1, false},     {{7}, 9, true},      {{7}, 8, false},     {{0}, 64, false},   {{8}, 64, false},
      // clang-format on
      {{2}, 0, false},
  };
  for (const Case& c : cases) {
    uint8_t reply[corvane::scan::kDiscoverReplySize] = {};
    std::copy(c.reply.begin(), c.reply.end(), reply);
    EXPECT_EQ(corvane::scan::HasKnownFormat(reply, c.received), c.known)
        << "type " << int{c.reply[0]} << ", " << c.received << " bytes";
  }
}

TEST(DecoderTest, UnknownTypeCodesRunNoDecoder) {
  for (uint8_t code : {0, 8, 0x50, 0xFF}) {
    auto card = FreshCard();
    corvane::scan::AssignText(card->reportText, u"\r\n No card detected");
    corvane::scan::AssignText(card->serialText, u"PREVIOUS");
    card->discoverReply[0] = code;
    EXPECT_FALSE(corvane::scan::DecodeCard(*card, 20)) << int{code};
    EXPECT_EQ(Report(*card), "\r\n No card detected");
    EXPECT_EQ(Serial(*card), "PREVIOUS");
  }
}

struct ProductCase {
  uint8_t b0, b1, b2;
  const char* name;
  uint8_t level, rcd;
};

const ProductCase kProducts[] = {
    // clang-format off
    {0, 1, 0, "CD97", 3, 13},         {0, 3, 4, "GTML2", 2, 23},       {0, 3, 5, "GTML", 3, 13},
    {0, 3, 0, "GTML", 3, 13},         {0, 4, 0, "CT2000", 2, 3},       {0, 6, 0, "CD Light", 2, 23},
    {0x28, 7, 0, "CD21-2K", 3, 13},   {0x29, 7, 0, "CD21-8K", 3, 13},  {0x30, 7, 0, "CD21-?K", 3, 13},
    {0x28, 19, 0, "CD21-2K", 3, 13},  {0x29, 19, 9, "CD21-8K", 3, 13}, {0x00, 19, 0, "CD21-?K", 3, 13},
    {0, 0, 0, "Unknown!", 0, 0},      {0, 2, 0, "Unknown!", 0, 0},     {0, 5, 0, "Unknown!", 0, 0},
    {0x28, 8, 0, "Unknown!", 0, 0},   {0, 18, 0, "Unknown!", 0, 0},    {0x29, 20, 4, "Unknown!", 0, 0},
    // clang-format on
    {0, 0xFF, 0, "Unknown!", 0, 0},
};

TEST(CalypsoProductTest, TableRows) {
  for (const ProductCase& p : kProducts) {
    const auto product = corvane::scan::LookupCalypsoProduct(p.b0, p.b1, p.b2);
    SCOPED_TRACE(std::to_string(p.b0) + "/" + std::to_string(p.b1) + "/" + std::to_string(p.b2));
    EXPECT_EQ(corvane::scan::ToUtf8(product.name), p.name);
    EXPECT_EQ(product.level, p.level);
    EXPECT_EQ(product.rcd, p.rcd);
  }
}

TEST(CalypsoProductTest, DecodeAppendsTheProductLineAndSetsLevelAndRcd) {
  auto card = FreshCard();
  corvane::scan::AssignText(card->reportText, u"head");
  const uint8_t startup[] = {0x00, 0x03, 0x04};
  card->startupBytes = startup;
  corvane::scan::DecodeCalypsoProduct(*card);
  EXPECT_EQ(Report(*card), "head\r\n GTML2 - Lvl:2  Rcd:23");
  EXPECT_EQ(card->calypsoLevel, 2);
  EXPECT_EQ(card->calypsoRcd, 23);

  const uint8_t unknown[] = {0x00, 0x02, 0x00};
  card->startupBytes = unknown;
  corvane::scan::DecodeCalypsoProduct(*card);
  EXPECT_EQ(Report(*card), "head\r\n GTML2 - Lvl:2  Rcd:23\r\n Unknown! - Lvl:0  Rcd:0");
  EXPECT_EQ(card->calypsoLevel, 0);
  EXPECT_EQ(card->calypsoRcd, 0);
}

struct DumpCase {
  const char* name;
  size_t bytes;
  int32_t count;
  int32_t record_size;
  std::string expected;  // built from Sequence(bytes)
};

void PrintTo(const DumpCase& c, std::ostream* out) { *out << c.name; }

std::vector<uint8_t> Part(size_t from, size_t count) { return Sequence(count, static_cast<uint8_t>(from)); }

const DumpCase kDumps[] = {
    {"TwoRecordsOf29", 58, 58, 29, "\r\n T Rcds: 2" + DumpLines(Part(0, 29)) + DumpLines(Part(29, 29))},
    {"EmptyWithRecordSize", 0, 0, 29, "\r\n T Rcds: 0"},
    {"OneBlockOf40", 40, 40, 0, "\r\n T" + DumpLines(Part(0, 40))},
    {"SixtyBytesShowTwoRecords", 60, 60, 29, "\r\n T Rcds: 2" + DumpLines(Part(0, 29)) + DumpLines(Part(29, 29))},
    {"ThirtyBytesOneRecord", 30, 30, 29, "\r\n T Rcds: 1" + DumpLines(Part(0, 29))},
    {"ShortOfOneRecord", 28, 28, 29, "\r\n T Rcds: 0"},
    {"EmptyBlock", 0, 0, 0, "\r\n T"},
    {"NegativeCount", 16, -3, 0, "\r\n T"},
    {"ExactlySixteen", 16, 16, 0, "\r\n T" + DumpLines(Part(0, 16))},
    {"Contracts116", 116, 116, 29,
     "\r\n T Rcds: 4" + DumpLines(Part(0, 29)) + DumpLines(Part(29, 29)) + DumpLines(Part(58, 29)) +
         DumpLines(Part(87, 29))},
    // A count beyond the bytes at hand reads only what is there.
    {"CountBeyondBuffer", 20, 40, 0, "\r\n T" + DumpLines(Part(0, 20))},
};

class HexDumpTest : public ::testing::TestWithParam<DumpCase> {};

TEST_P(HexDumpTest, AppendsTitleAndLines) {
  const DumpCase& c = GetParam();
  auto card = FreshCard();
  corvane::scan::AssignText(card->reportText, u"R");
  const std::vector<uint8_t> bytes = Sequence(c.bytes);
  corvane::scan::AppendHexDump(*card, bytes, c.count, u"T", c.record_size);
  EXPECT_EQ(Report(*card), "R" + c.expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes, HexDumpTest, ::testing::ValuesIn(kDumps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HexDumpTest, LinesHoldSixteenBytesAndRecordsStartOnNewLines) {
  auto card = FreshCard();
  const std::vector<uint8_t> bytes = Sequence(58);
  corvane::scan::AppendHexDump(*card, bytes, 58, u"Contracts", 29);
  const std::string report = Report(*card);
  // Title, then 16 + 13 + 16 + 13 bytes.
  std::vector<size_t> lengths;
  size_t at = report.find("\r\n    ");
  while (at != std::string::npos) {
    size_t next = report.find("\r\n", at + 2);
    lengths.push_back(((next == std::string::npos ? report.size() : next) - at - 6) / 2);
    at = next;
  }
  EXPECT_EQ(lengths, (std::vector<size_t>{16, 13, 16, 13}));
  EXPECT_EQ(report.substr(0, 20), "\r\n Contracts Rcds: 2");
}

TEST(ReportBoundTest, ReportIsCutAt8191AndLaterAppendsChangeNothing) {
  auto card = FreshCard();
  const std::u16string filler(8180, u'x');
  corvane::scan::AssignText(card->reportText, filler);
  const std::vector<uint8_t> bytes = Sequence(64);
  corvane::scan::AppendHexDump(*card, bytes, 64, u"Big", 0);
  const std::u16string_view text = corvane::scan::TextOf(card->reportText);
  ASSERT_EQ(text.size(), 8191u);
  EXPECT_EQ(card->reportText[8191], u'\0');
  EXPECT_EQ(corvane::scan::ToUtf8(text.substr(8180)), "\r\n Big\r\n   ");

  const std::u16string before(text);
  corvane::scan::DecodeCalypsoProduct(*card);
  corvane::scan::AppendHexDump(*card, bytes, 64, u"More", 29);
  EXPECT_EQ(std::u16string(corvane::scan::TextOf(card->reportText)), before);
}

TEST(ReportBoundTest, DecoderTitlesReplaceAFullReport) {
  auto card = FreshCard();
  corvane::scan::AssignText(card->reportText, std::u16string(9000, u'y'));
  EXPECT_EQ(corvane::scan::TextOf(card->reportText).size(), 8191u);
  SetReply(*card, {4, 1, 2, 3, 4});
  corvane::scan::DecodeCard(*card, 5);
  EXPECT_EQ(Report(*card), " ASK CTS\r\n S/N: ASK-CTS-01020304");
}

}  // namespace
