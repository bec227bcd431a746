#include "scan/card_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/card_decoders.h"
#include "scan/scan_settings.h"
#include "tests/scan/fake_reader/fake_reader.h"
#include "tests/scan/test_support.h"

namespace {

using corvane::test::Bytes;
using corvane::test::DumpLines;
using corvane::test::FreshCard;
using corvane::test::ReaderAnswer;
using corvane::test::Report;
using corvane::test::Sequence;
using corvane::test::SetReply;

const std::vector<uint8_t> kTypeB{2, 0x11, 0x22, 0x33, 0x44, 0x00, 0xAB, 0xCD, 0x55, 0x66, 0x81, 0x77, 0x88};
const std::vector<uint8_t> kTypeA4Sak20{1, 4, 0xA1, 0xB2, 0xC3, 0xD4, 0x20, 0x78};

std::vector<uint8_t> TypeBI(uint8_t startup1) {
  return {3,    0xA1,     0xA2, 0xA3, 0xA4, 0x05, 0x06, 0x3B, 0x6F, 0x00, 0x00, 0x10, 0x11,
          0x29, startup1, 0x04, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x90, 0x00};
}

// An FCI of 35 bytes whose startup bytes (30 to 32) name a GTML2.
std::vector<uint8_t> Fci() {
  std::vector<uint8_t> fci = Sequence(35, 0x40);
  fci[30] = 0x00;
  fci[31] = 0x03;
  fci[32] = 0x04;
  return fci;
}

const std::vector<uint8_t> kAidBytes{'1', 'T', 'I', 'C', '.', 'I', 'C', 'A'};

class CardReadingTest : public ::testing::Test {
 protected:
  void SetUp() override { corvane::scan::StoreScanSettings(corvane::scan::kInitialScanSettings); }
  void TearDown() override { corvane::scan::StoreScanSettings(corvane::scan::kInitialScanSettings); }

  void Settings(bool assumeRev2, int32_t sam, const char* aid = "1TIC.ICA") {
    corvane::scan::ScanSettings s = corvane::scan::kInitialScanSettings;
    s.assumeRev2 = assumeRev2;
    s.samSelection = sam;
    std::snprintf(s.calypsoAid, sizeof s.calypsoAid, "%s", aid);
    corvane::scan::StoreScanSettings(s);
  }

  int32_t Identify(const std::vector<uint8_t>& reply) {
    SetReply(*card, reply);
    return corvane::scan::IdentifyCard(*card, static_cast<int32_t>(reply.size()));
  }

  // Every file answers with its full record count.
  void AllFilesAnswer() {
    for (const auto& file : corvane::scan::kCalypsoFiles) {
      const int n = file.record_size * file.records;
      reader.Queue("ReadRecords", ReaderAnswer{n, 0x9000, Sequence(static_cast<size_t>(n), file.sfi)});
    }
  }

  corvane::test::FakeReader reader;
  std::unique_ptr<corvane::scan::ScannedCard> card = FreshCard();
};

struct SelectFormCase {
  const char* name;
  std::vector<uint8_t> reply;
  bool assumeRev2;
  uint16_t parameter;
  std::vector<uint8_t> data;
};

void PrintTo(const SelectFormCase& c, std::ostream* out) { *out << c.name; }

class SelectFormTest : public CardReadingTest, public ::testing::WithParamInterface<SelectFormCase> {};

TEST_P(SelectFormTest, ChoosesTheSelectByTheRevisionRule) {
  const SelectFormCase& c = GetParam();
  Settings(c.assumeRev2, 0);
  reader.Queue("Select", ReaderAnswer{35, 0x9000, Fci()});
  EXPECT_EQ(Identify(c.reply), 1);
  const auto selects = reader.Calls("Select");
  ASSERT_EQ(selects.size(), 1u);
  EXPECT_EQ(selects[0].control, 0);
  EXPECT_EQ(selects[0].parameter, c.parameter);
  EXPECT_EQ(selects[0].data, c.data);
  EXPECT_EQ(selects[0].limit, 256);
}

INSTANTIATE_TEST_SUITE_P(Forms, SelectFormTest,
                         ::testing::Values(SelectFormCase{"TypeBAssumeOff", kTypeB, false, 0x0400, kAidBytes},
                                           SelectFormCase{"TypeAAssumeOff", kTypeA4Sak20, false, 0x0400, kAidBytes},
                                           SelectFormCase{"TypeBIRev1AssumeOff", TypeBI(5), false, 0x0000,
                                                          Bytes({0x3F, 0x00})},
                                           SelectFormCase{"TypeBIRev2AssumeOff", TypeBI(6), false, 0x0400, kAidBytes},
                                           SelectFormCase{"TypeBIRev1AssumeOn", TypeBI(5), true, 0x0400, kAidBytes}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardReadingTest, SelectsByAnotherApplicationName) {
  Settings(true, 0, "A.LONG.NAME.15C");
  reader.Queue("Select", ReaderAnswer{35, 0x9000, Fci()});
  EXPECT_EQ(Identify(kTypeB), 1);
  const auto select = reader.Calls("Select").at(0);
  EXPECT_EQ(std::string(select.data.begin(), select.data.end()), "A.LONG.NAME.15C");
}

TEST_F(CardReadingTest, FullReadingShowsProductFciAndAllElevenFiles) {
  reader.Queue("Select", ReaderAnswer{35, 0x9000, Fci()});
  AllFilesAnswer();
  ASSERT_EQ(Identify(kTypeB), 1);

  std::string expected =
      " ISO/IEC 14443 Type B\r\n S/N: ISOB-11223344\r\n AFI: 00  CRC_B: CDAB\r\n ANR: 55  BRC: 66 MFS_PT: 81"
      "\r\n FWI_ADC_FO: 77  MBLI_CID: 88\r\n GTML2 - Lvl:2  Rcd:23\r\n Application FCI" +
      DumpLines(Fci());
  for (const auto& file : corvane::scan::kCalypsoFiles) {
    expected += "\r\n " + corvane::scan::ToUtf8(file.title) + " Rcds: " + std::to_string(file.records);
    const auto bytes = Sequence(static_cast<size_t>(file.record_size * file.records), file.sfi);
    for (int r = 0; r < file.records; ++r) {
      expected += DumpLines(std::vector<uint8_t>(bytes.begin() + r * 29, bytes.begin() + (r + 1) * 29));
    }
  }
  EXPECT_EQ(Report(*card), expected);

  // Plain reads: control 15, the SFI, the record size and numbers 1 to n.
  const auto reads = reader.Calls("ReadRecords");
  ASSERT_EQ(reads.size(), corvane::scan::kCalypsoFiles.size());
  for (size_t i = 0; i < reads.size(); ++i) {
    const auto& file = corvane::scan::kCalypsoFiles[i];
    std::vector<uint8_t> data{file.record_size};
    for (uint8_t r = 1; r <= file.records; ++r) data.push_back(r);
    EXPECT_EQ(reads[i].control, 15) << i;
    EXPECT_EQ(reads[i].parameter, file.sfi) << i;
    EXPECT_EQ(reads[i].data, data) << i;
    EXPECT_EQ(reads[i].limit, 512) << i;
  }
  EXPECT_EQ(reader.Count("Select"), 1u);
}

TEST_F(CardReadingTest, TypeBIProductComesFromTheDiscoverReply) {
  // The FCI names a GTML2, the discover reply a CD21-8K (0x29, 7): the
  // type BI card's own startup bytes win.
  reader.Queue("Select", ReaderAnswer{35, 0x9000, Fci()});
  ASSERT_EQ(Identify(TypeBI(7)), 1);
  EXPECT_NE(Report(*card).find("\r\n CD21-8K - Lvl:3  Rcd:13\r\n Application FCI"), std::string::npos);
}

TEST_F(CardReadingTest, ContractsRecordCountsFollowTheBytesReceived) {
  reader.Queue("Select", ReaderAnswer{35, 0x9000, Fci()});
  for (const auto& file : corvane::scan::kCalypsoFiles) {
    if (file.sfi == 0x09) {
      reader.Queue("ReadRecords", ReaderAnswer{30, 0x9000, Sequence(30)});
    } else if (file.sfi == 0x08) {
      reader.Queue("ReadRecords", ReaderAnswer{0, 0x9000, {}});  // 0 bytes, 0x9000
    } else if (file.sfi == 0x1D) {
      reader.Queue("ReadRecords", ReaderAnswer{0, 0x6A82, {}});  // refused: skipped
    } else if (file.sfi == 0x0A) {
      reader.Queue("ReadRecords", ReaderAnswer{-101, 0, {}});  // link failure: named
    } else {
      reader.Queue("ReadRecords", ReaderAnswer{29, 0x9000, Sequence(29)});
    }
  }
  ASSERT_EQ(Identify(kTypeB), 1);
  const std::string report = Report(*card);
  EXPECT_NE(report.find("\r\n Contracts Rcds: 1" + DumpLines(Sequence(29)) +
                        "\r\n Transport Log Rcds: 0\r\n Counter 1 failed: fake error (-101)\r\n Counter 2"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("Special Events"), std::string::npos);
  EXPECT_NE(report.find("Counter 4"), std::string::npos);
}

TEST_F(CardReadingTest, ContractsOf116BytesShowFourRecords) {
  reader.Queue("Select", ReaderAnswer{35, 0x9000, Fci()});
  reader.Fallback("ReadRecords", ReaderAnswer{0, 0x6A82, {}});
  for (const auto& file : corvane::scan::kCalypsoFiles) {
    if (file.sfi == 0x09) break;
    reader.Queue("ReadRecords", ReaderAnswer{0, 0x6A82, {}});
  }
  reader.Queue("ReadRecords", ReaderAnswer{116, 0x9000, Sequence(116)});
  ASSERT_EQ(Identify(kTypeB), 1);
  const auto all = Sequence(116);
  std::string dump = "\r\n Contracts Rcds: 4";
  for (int r = 0; r < 4; ++r) dump += DumpLines(std::vector<uint8_t>(all.begin() + r * 29, all.begin() + r * 29 + 29));
  EXPECT_TRUE(Report(*card).ends_with(dump)) << Report(*card);
}

TEST_F(CardReadingTest, Sam1ReadsEnvironmentThroughTheModule) {
  Settings(true, 2);
  reader.Queue("Select", ReaderAnswer{35, 0x9000, Fci()});
  AllFilesAnswer();
  ASSERT_EQ(Identify(kTypeB), 1);
  const auto reads = reader.Calls("ReadRecords");
  ASSERT_EQ(reads.size(), 11u);
  for (size_t i = 0; i < reads.size(); ++i) {
    if (corvane::scan::kCalypsoFiles[i].sfi == 0x07) {
      EXPECT_EQ(reads[i].control, 1);
      EXPECT_EQ(reads[i].parameter, ((2 | 0x08) << 8) + 23);  // GTML2: Lvl 2, Rcd 23
      EXPECT_EQ(reads[i].data, Bytes({0x11, 0x22, 0x33, 0x44, 0x07}));
    } else {
      EXPECT_EQ(reads[i].control, 15) << i;
    }
  }
}

TEST_F(CardReadingTest, Sam0UsesSlotZero) {
  Settings(true, 1);
  reader.Queue("Select", ReaderAnswer{35, 0x9000, Fci()});
  ASSERT_EQ(Identify(kTypeA4Sak20), 1);
  const auto reads = reader.Calls("ReadRecords");
  ASSERT_EQ(reads.size(), 11u);
  EXPECT_EQ(reads[1].control, 0);
  EXPECT_EQ(reads[1].data, Bytes({0xA1, 0xB2, 0xC3, 0xD4, 0x07}));
}

TEST_F(CardReadingTest, RecordReadWithDataIsShownWhateverItsStatus) {
  reader.Queue("Select", ReaderAnswer{35, 0x9000, Fci()});
  reader.Fallback("ReadRecords", ReaderAnswer{0, 0x6A82, {}});
  // CardInfo: 29 bytes with a warning status, still shown.
  reader.Queue("ReadRecords", ReaderAnswer{29, 0x6283, Sequence(29)});
  ASSERT_EQ(Identify(kTypeB), 1);
  EXPECT_TRUE(Report(*card).ends_with("\r\n CardInfo Rcds: 1" + DumpLines(Sequence(29)))) << Report(*card);
}

// A read whose answer broke off after its header (status 9000 already
// written) failed in the library: the file shows that failure, never a
// negative record count, and the other files are read as usual.
TEST_F(CardReadingTest, RecordReadFailingInTheLibraryIsShownAsThatFilesFailure) {
  reader.Queue("Select", ReaderAnswer{35, 0x9000, Fci()});
  reader.Queue("ReadRecords", ReaderAnswer{-111, 0x9000, {}});  // CardInfo
  reader.Fallback("ReadRecords", ReaderAnswer{29, 0x9000, Sequence(29)});
  ASSERT_EQ(Identify(kTypeB), 1);
  const std::string report = Report(*card);
  EXPECT_NE(report.find("\r\n CardInfo failed: fake error (-111)\r\n Environment Rcds: 1" + DumpLines(Sequence(29))),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("Rcds: -"), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("\r\n Counter 4 Rcds: 1" + DumpLines(Sequence(29)))) << report;
  EXPECT_EQ(reader.Count("ReadRecords"), 11u);
}

TEST_F(CardReadingTest, ModuleChoiceIsReadAtEachFile) {
  // The Settings dialog chooses SAM1 while the card is being read: the
  // files read after that go through the module when their flag says so.
  reader.onCall = [this](const corvane::test::ReaderCall& call) {
    if (call.name == "Select") Settings(true, 2);
  };
  reader.Queue("Select", ReaderAnswer{35, 0x9000, Fci()});
  AllFilesAnswer();
  ASSERT_EQ(Identify(kTypeB), 1);
  const auto reads = reader.Calls("ReadRecords");
  ASSERT_EQ(reads.size(), 11u);
  EXPECT_EQ(reads[0].control, 15);
  EXPECT_EQ(reads[1].control, 1);
  EXPECT_EQ(reads[1].data, Bytes({0x11, 0x22, 0x33, 0x44, 0x07}));
}

TEST_F(CardReadingTest, SelectSendsExactlyTheNameBytes) {
  // A name of 15 characters, the most the settings hold: no byte of the
  // buffer after it is sent or read.
  Settings(true, 0, "ABCDEFGHIJKLMNO");
  reader.Queue("Select", ReaderAnswer{35, 0x9000, Fci()});
  ASSERT_EQ(Identify(kTypeB), 1);
  EXPECT_EQ(reader.Calls("Select").at(0).data.size(), 15u);
}

struct SelectOutcomeCase {
  const char* name;
  ReaderAnswer answer;
  int32_t expected;
};

void PrintTo(const SelectOutcomeCase& c, std::ostream* out) { *out << c.name; }

class SelectOutcomeTest : public CardReadingTest, public ::testing::WithParamInterface<SelectOutcomeCase> {};

TEST_P(SelectOutcomeTest, EndsTheReadingWithoutDump) {
  const SelectOutcomeCase& c = GetParam();
  reader.Queue("Select", c.answer);
  EXPECT_EQ(Identify(kTypeB), c.expected);
  EXPECT_EQ(reader.Count("ReadRecords"), 0u);
  EXPECT_EQ(Report(*card).find("Application FCI"), std::string::npos);
  EXPECT_EQ(Report(*card).find("Lvl:"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Answers, SelectOutcomeTest,
                         ::testing::Values(SelectOutcomeCase{"Status6283WithData", ReaderAnswer{35, 0x6283, Fci()},
                                                             -99},
                                           SelectOutcomeCase{"NoData", ReaderAnswer{0, 0x9000, {}}, -99},
                                           SelectOutcomeCase{"LinkFailure", ReaderAnswer{-101, 0, {}}, -101},
                                           SelectOutcomeCase{"NoCard6581", ReaderAnswer{0, 0x6581, {}}, 0},
                                           SelectOutcomeCase{"NoCard6400WithData", ReaderAnswer{35, 0x6400, Fci()}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardReadingTest, NonCandidatesAreReadWithoutSelect) {
  const std::vector<std::vector<uint8_t>> replies{
      // clang-format off
      {1, 4, 0xA1, 0xB2, 0xC3, 0xD4, 0x08, 0x78},                       // type A, SAK without 0x20
      {1, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x20, 0x78, 0},           // type A, unknown UID length
      {2, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0, 0, 0x80, 0, 0},          // type B, not ISO/IEC 14443-4
      {4, 1, 2, 3, 4},       {5, 1, 2, 3, 4, 5, 6, 7, 8}, {6, 1, 2, 3, 4, 5, 6, 7, 8},
      {7, 1, 2, 3, 4, 5, 6, 7, 8}, {9, 1, 2, 3},
      // clang-format on
      // Answers shorter than their layout: never read as Calypso cards.
      {2},
      {2, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0, 0, 0x81},                 // type B, 1 and 11 bytes
      {3, 0xA1, 0xA2, 0xA3, 0xA4, 0x05, 0x06, 0x3B, 0x6F, 0x00, 0x00},  // type BI, 11 bytes
      {1, 4, 0xA1, 0xB2, 0xC3, 0xD4},                                   // type A without its SAK
  };
  for (const auto& reply : replies) {
    EXPECT_EQ(Identify(reply), 1) << int{reply[0]};
  }
  EXPECT_TRUE(reader.Calls().empty());
}

TEST_F(CardReadingTest, IdentificationResetsTheFlagsOfTheLastCard) {
  reader.Fallback("Select", ReaderAnswer{35, 0x9000, Fci()});
  ASSERT_EQ(Identify(TypeBI(6)), 1);
  ASSERT_NE(card->startupBytes, nullptr);
  // An ST SRI card after a type BI card: nothing of the BI card remains.
  ASSERT_EQ(Identify({7, 1, 2, 3, 4, 5, 6, 7, 8}), 1);
  EXPECT_FALSE(card->iso14443Card);
  EXPECT_FALSE(card->iso14443Part4);
  EXPECT_FALSE(card->calypsoRev2);
  EXPECT_EQ(card->startupBytes, nullptr);
  EXPECT_EQ(reader.Count("Select"), 1u);
}

TEST_F(CardReadingTest, ShortSelectReplyNeverShowsTheLastCardsStartupBytes) {
  reader.Queue("Select", ReaderAnswer{35, 0x9000, Fci()});
  ASSERT_EQ(Identify(kTypeB), 1);
  ASSERT_NE(Report(*card).find("GTML2"), std::string::npos);
  // This card's FCI stops before the startup bytes.
  reader.Queue("Select", ReaderAnswer{20, 0x9000, Sequence(20, 0x40)});
  ASSERT_EQ(Identify(kTypeB), 1);
  EXPECT_NE(Report(*card).find("\r\n Unknown! - Lvl:0  Rcd:0"), std::string::npos);
  EXPECT_EQ(card->selectReply[31], 0);
}

}  // namespace
