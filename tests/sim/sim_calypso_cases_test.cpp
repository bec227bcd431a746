// The simulated reader with the cards a Calypso card opening meets: its own
// poll list, type BI identities, selections refused or answered by the
// master file, cards without ISO/IEC 14443-4; and the shipped examples.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "sim/reader/reader_model.h"
#include "sim/scenario/scenario.h"
#include "tests/sim/model_test_support.h"

namespace corvane::sim {
namespace {

// The opening's poll lists: header 30 50 01, type A, three rounds of B and BI.
const Bytes kAllTypes = {0x30, 0x50, 0x01, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03,
                         0x02, 0x02, 0x03, 0x03, 0x02, 0x02, 0x03, 0x03, 0x00};
const Bytes kTypeAOnly = {0x30, 0x50, 0x01, 0x01, 0x01, 0x00};
// Type B alone: six entries of 02 and none of 03, so a BI card in the field has nothing to answer
// to.
const Bytes kBOnly = {0x30, 0x50, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x00};
// Header and end byte with no technology between them.
const Bytes kNone = {0x30, 0x50, 0x01, 0x00};
const Bytes kName = {'1', 'T', 'I', 'C', '.', 'I', 'C', 'A'};
const Bytes kMasterFile = {0x3F, 0x00};

class CalypsoCasesTest : public ModelTest {
 protected:
  void LoadFile(const std::string& name) { Load(LoadScenarioFile(std::string(CORVANE_SIM_SCENARIOS) + "/" + name)); }

  Answer Discover(const Bytes& list) { return Do(75, 0, list); }
  // Both selections use code 128 and differ in the parameter: 0x0400 goes with the application
  // name, 0x0000 with the two-byte file identifier.
  Answer SelectName() { return Do(128, 0x0400, kName); }
  Answer SelectMaster() { return Do(128, 0x0000, kMasterFile); }
};

struct PollCase {
  const char* name;
  Bytes list;
  // One or more JSON objects joined by commas; the test sets them between the brackets of the
  // "cards" array.
  const char* cards;  // technologies of the cards in the field, in scenario order
  uint16_t status;
  uint8_t type;  // of the reply; 0 for none
};

void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in ::testing::Test a
// second time, next to the one CalypsoCasesTest already has.
class EnginePollListTest : public CalypsoCasesTest, public ::testing::WithParamInterface<PollCase> {};

// The order of the poll list decides, not the order of the cards: BBeforeBI puts the BI card first
// in the field and still expects type 2, as 02 stands before 03 in the list.
TEST_P(EnginePollListTest, FirstListedTechnologyInTheFieldAnswers) {
  const PollCase& c = GetParam();
  Load(std::string(R"({"cards": [)") + c.cards + "]}");
  const Answer a = Discover(c.list);
  EXPECT_EQ(a.status, c.status);
  if (c.type == 0) {
    EXPECT_TRUE(a.data.empty());
  } else {
    // Ends the test before a.data[0] would read from an empty reply.
    ASSERT_FALSE(a.data.empty());
    EXPECT_EQ(a.data[0], c.type);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnginePollListTest,
    ::testing::Values(
        PollCase{"BIAloneAnswersTheFullList", kAllTypes, R"({"technology": "iso14443bi"})", 0x9000, 3},
        PollCase{"BBeforeBI", kAllTypes, R"({"technology": "iso14443bi"}, {"technology": "iso14443b"})", 0x9000, 2},
        PollCase{"ABeforeB", kAllTypes, R"({"technology": "iso14443b"}, {"technology": "iso14443a"})", 0x9000, 1},
        PollCase{"BIIsNotInABList", kBOnly, R"({"technology": "iso14443bi"})", 0x6400, 0},
        PollCase{"BNotInAnAList", kTypeAOnly, R"({"technology": "iso14443b"})", 0x6400, 0},
        PollCase{"EmptyListFindsNothing", kNone, R"({"technology": "iso14443a"})", 0x6400, 0},
        PollCase{"OtherTechnologiesStayUnseen", kAllTypes, R"({"technology": "felica"}, {"technology": "st_sri"})",
                 0x6400, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CalypsoCasesTest, TypeBiIdentityCarriesTheMarkerAndTheStartupKey) {
  LoadFile("type_bi_calypso.json");
  const Answer a = Discover(kAllTypes);
  ASSERT_EQ(a.status, 0x9000);
  // Type code, then the 25 identity bytes.
  ASSERT_EQ(a.data.size(), 26u);
  // Dropping the type code shifts the indexes by one: identity[10] is a.data[11].
  const Bytes identity(a.data.begin() + 1, a.data.end());
  EXPECT_EQ(Bytes(identity.begin(), identity.begin() + 4), (Bytes{0x0B, 0x1C, 0x2D, 0x3E}));
  // A 19-byte answer to reset that ends at index 24 starts at index 6, which puts its 80 5A at 10
  // and 11 and the six startup bytes at 12 to 17.
  EXPECT_EQ(identity[10], 0x80);
  EXPECT_EQ(identity[11], 0x5A);
  EXPECT_EQ(Bytes(identity.begin() + 12, identity.begin() + 18), (Bytes{0x0A, 0x01, 0x02, 0x20, 0x03, 0x11}));
  // The rest of the default answer to reset is kept.
  EXPECT_EQ(Bytes(identity.end() - 2, identity.end()), (Bytes{0x90, 0x00}));
}

TEST_F(CalypsoCasesTest, NameRefusedThenMasterFileWithItsOwnReply) {
  LoadFile("master_file_only.json");
  ASSERT_EQ(Discover(kAllTypes).status, 0x9000);
  // The refusal must not end the session: the master file is selected next without a new
  // discovery.
  const Answer by_name = SelectName();
  EXPECT_EQ(by_name.status, 0x6A82);
  EXPECT_TRUE(by_name.data.empty());
  const Answer master = SelectMaster();
  EXPECT_EQ(master.status, 0x9000);
  // Tag 85, length byte 17 hex, and the 23 bytes that length announces: 25 in all.
  ASSERT_EQ(master.data.size(), 25u);
  EXPECT_EQ(Bytes(master.data.begin(), master.data.begin() + 6), (Bytes{0x85, 0x17, 0x00, 0x00, 0x3F, 0x00}));
}

TEST_F(CalypsoCasesTest, WithoutAMasterReplyTheMasterFileAnswersTheFci) {
  // Only select_status is given, so the card has no master_reply to answer the master file with.
  Load(R"({"cards": [{"technology": "iso14443b", "calypso": {"select_status": "6A82"}}]})");
  ASSERT_EQ(Discover(kAllTypes).status, 0x9000);
  const Answer master = SelectMaster();
  EXPECT_EQ(master.status, 0x9000);
  // The JSON sets no FCI, so the expected bytes come from the loaded scenario and follow whatever
  // default it filled in.
  EXPECT_EQ(master.data, scenario_.cards[0].calypso()->fci);
}

TEST_F(CalypsoCasesTest, InvalidatedApplicationAnswersWithItsFci) {
  LoadFile("type_a_calypso.json");
  ASSERT_EQ(Discover(kAllTypes).status, 0x9000);
  const Answer a = SelectName();
  // Unlike the 6A82 refusals, which come without data, 6283 still brings the whole FCI.
  EXPECT_EQ(a.status, 0x6283);
  // Tag 6F, length byte 22 hex, and 34 bytes of content: 36 in all.
  ASSERT_EQ(a.data.size(), 36u);
  EXPECT_EQ(a.data[0], 0x6F);
  EXPECT_EQ(a.data[1], 0x22);
}

TEST_F(CalypsoCasesTest, BothSelectionsRefused) {
  // An application that refuses both, and a card without any application.
  for (const char* json : {"", R"({"cards": [{"technology": "iso14443bi"}]})"}) {
    if (*json == '\0') {
      LoadFile("refused_selection.json");
    } else {
      Load(json);
    }
    ASSERT_EQ(Discover(kAllTypes).status, 0x9000);
    EXPECT_EQ(SelectName().status, 0x6A82);
    EXPECT_EQ(SelectMaster().status, 0x6A82);
    EXPECT_TRUE(SelectMaster().data.empty());
  }
}

TEST_F(CalypsoCasesTest, TypeACardWithoutIso14443_4) {
  LoadFile("type_a_no_iso14443_4.json");
  const Answer a = Discover(kAllTypes);
  ASSERT_EQ(a.status, 0x9000);
  // Code, UID length, UID, SAK, and no ATS.
  EXPECT_EQ(a.data, (Bytes{0x01, 0x07, 0x04, 0x3C, 0x7D, 0x12, 0x9A, 0x5B, 0x80, 0x08}));
  // SAK 08 leaves bit 0x20 clear, the bit that announces ISO/IEC 14443-4, so the selection never
  // reaches an application: the status is 6581 and not the 6A82 of a card that refuses the name.
  EXPECT_EQ(SelectName().status, 0x6581);
}

struct BadCase {
  const char* name;
  const char* json;
  // The whole message, compared for equality: file name, path of the field with the card's index,
  // then the reason. A change of wording in the parser has to be made here too.
  const char* message;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadCalypsoCaseTest : public ::testing::TestWithParam<BadCase> {};

// No reader model is needed, as these scenarios fail while they are parsed. One that is accepted
// gives an empty refusal and so fails the comparison.
TEST_P(BadCalypsoCaseTest, IsRefusedNamingTheField) { EXPECT_EQ(ScenarioRefusal(GetParam().json), GetParam().message); }

INSTANTIATE_TEST_SUITE_P(
    Cases, BadCalypsoCaseTest,
    ::testing::Values(BadCase{"StartupTooShort", R"({"cards": [{"technology": "iso14443bi", "startup": "0A 01 02"}]})",
                              "s.json: cards[0].startup: expected 6 bytes, got 3"},
                      BadCase{"StartupAndAtr",
                              R"({"cards": [{"technology": "iso14443bi", "startup": "0A 01 02 20 03 11",
                    "atr": "3B 6F 00 00 80 5A 08 06 08 20 02 00 00 00 00 00 00 90 00"}]})",
                              "s.json: cards[0].startup: give atr or startup, not both"},
                      BadCase{"StartupOnTypeB",
                              R"({"cards": [{"technology": "iso14443b", "startup": "0A 01 02 20 03 11"}]})",
                              "s.json: cards[0].startup: unknown field for a iso14443b card"},
                      BadCase{"MasterReplyNotHex",
                              R"({"cards": [{"technology": "iso14443b", "calypso": {"master_reply": "zz"}}]})",
                              "s.json: cards[0].calypso.master_reply: expected hex bytes, e.g. \"12 34 56 78\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::sim
