// What the simulated reader does with each command: identity, the card field,
// discovery layouts, Calypso selection and records, ISO 15693 tags.
#include <gtest/gtest.h>

#include "sim/reader/reader_model.h"
#include "sim/scenario/scenario.h"

namespace corvane::sim {
namespace {

// Three header bytes, then seven two-byte entries that start with a technology number, then a
// closing 0x00. The seven entries are what the polling cases multiply: 7 * 5000 us when no card
// answers.
const Bytes kPollList = {0x50, 0x50, 0x00, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03,
                         0x06, 0x06, 0x05, 0x05, 0x04, 0x04, 0x07, 0x07, 0x00};
// The application name as raw bytes, with no closing NUL. The FCI in
// CalypsoFciCarriesSerialBufferIndicatorAndStartupKey shows it back after 84 08, so its length of
// 8 counts there.
const Bytes kName = {'1', 'T', 'I', 'C', '.', 'I', 'C', 'A'};

Request Req(uint8_t code, uint16_t parameter, Bytes data = {}, uint8_t control = 0) {
  Request r;
  r.code = code;
  r.parameter = parameter;
  r.data = std::move(data);
  r.control = control;
  return r;
}

class ModelTest : public ::testing::Test {
 protected:
  // Builds the field from the parsed cards and the model on that field, so the three steps must
  // stay in this order. A second call in a test replaces scenario, field and model, which drops
  // any discovered or selected card, but now_ms_ keeps its value.
  void Load(const std::string& json) {
    scenario_ = ParseScenario(json, "test");
    field_ = std::make_unique<Field>(scenario_.cards);
    model_ = std::make_unique<ReaderModel>(scenario_.reader, *field_);
  }
  void SetUp() override { Load(DefaultScenarioText()); }

  // Hands the command to the model directly, with no serial line or real clock involved. Time is
  // whatever now_ms_ holds, so a test moves it by assignment and never sleeps.
  Answer Do(uint8_t code, uint16_t parameter, Bytes data = {}, uint8_t control = 0) {
    return model_->Handle(Req(code, parameter, std::move(data), control), now_ms_);
  }
  Answer Discover(Bytes list = kPollList) { return Do(75, 0, std::move(list)); }
  // The high byte of the parameter picks the way of selecting: 0x04 takes a name as here, 0x00 a
  // two-byte file identifier such as 3F 00.
  Answer SelectByName(Bytes name = kName) { return Do(128, 0x0400, std::move(name)); }
  // The data is the record size followed by the record numbers wanted: {29, 1, 2} asks for records
  // 1 and 2 of 29 bytes. Control 15 is the plain read; with a small number there the same command
  // goes through a security module slot, with another data layout.
  Answer ReadRecords(uint8_t sfi, Bytes data, uint8_t control = 15) { return Do(132, sfi, std::move(data), control); }

  Scenario scenario_;
  std::unique_ptr<Field> field_;
  std::unique_ptr<ReaderModel> model_;
  // Milliseconds on the scenario's timeline, compared with enter_ms and leave_ms of the cards.
  uint64_t now_ms_ = 0;
};

TEST_F(ModelTest, SystemInformationSelectors) {
  // The parameter is the selector. Selector 0 joins the serial (4 bytes), the product id (4B) and
  // five configuration bytes; selector 4 gives the serial alone.
  auto s0 = Do(1, 0);
  EXPECT_EQ(s0.status, 0x9000);
  EXPECT_EQ(s0.data, (Bytes{0x12, 0x34, 0x56, 0x78, 0x4B, 0x05, 0x21, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Do(1, 4).data, (Bytes{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(Do(1, 8).data.size(), 8u);
  // The date is one 16-bit number, with the years since 2000 in the top 7 bits, the month in the
  // next 4 and the day in the low 5: 11 * 512 + 3 * 32 + 15 = 5743 = 0x166F. The code size is
  // 61440 = 0xF000.
  auto s128 = Do(1, 128);
  ASSERT_EQ(s128.data.size(), 16u);
  // Version 2.4.17, 61440 bytes of code, CRC 5A3C, 15/03/2011 packed as 16 6F.
  EXPECT_EQ(Bytes(s128.data.begin() + 7, s128.data.end()),
            (Bytes{0x02, 0x04, 0x11, 0xF0, 0x00, 0x5A, 0x3C, 0x16, 0x6F}));
  EXPECT_EQ(Do(1, 5).status, 0x6A86);
}

TEST_F(ModelTest, ReaderIdentityLayouts) {
  // With firmware_text, selector 128 answers in text form: 4 leading bytes, code size and CRC (2
  // each), 12 characters of version and 10 of date, 30 in all. The size 4660 is 0x1234, high byte
  // first. The version fills its field exactly, so a reader of it cannot count on a terminator.
  Load(R"({"reader": {"serial": "AB CD EF 01", "product_id": "4D", "config": "07 20 05 FF 10",
                      "firmware_text": {"code_size": 4660, "crc16": "ABCD", "version": "V1.05b-long!", "date": "15.03.2011"}}})");
  EXPECT_EQ(Do(1, 0).data, (Bytes{0xAB, 0xCD, 0xEF, 0x01, 0x4D, 0x07, 0x20, 0x05, 0xFF, 0x10}));
  EXPECT_EQ(Do(1, 4).data, (Bytes{0xAB, 0xCD, 0xEF, 0x01}));
  Bytes fw = Do(1, 128).data;
  ASSERT_EQ(fw.size(), 30u);
  EXPECT_EQ(Bytes(fw.begin() + 4, fw.begin() + 8), (Bytes{0x12, 0x34, 0xAB, 0xCD}));
  EXPECT_EQ(std::string(fw.begin() + 8, fw.begin() + 20), "V1.05b-long!");  // 12 characters, no NUL
  EXPECT_EQ(std::string(fw.begin() + 20, fw.end()), "15.03.2011");
  // A selector given outright is returned as written, so selector 0 has nine bytes here instead of
  // the ten put together from single fields.
  Load(R"({"reader": {"selector0": "12 34 56 78 4B 05 21 00 00", "selector128": ""}})");
  EXPECT_EQ(Do(1, 0).data.size(), 9u);  // an older reader
  EXPECT_TRUE(Do(1, 128).data.empty());
}

// Discovery reply of each technology, byte for byte.
struct DiscoveryCase {
  const char* card;
  Bytes reply;
};
// Shown by name when a case fails, instead of as raw bytes.
void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.card; }

// Type A puts the UID length before the UID, then the SAK, then the ATS when the card has one. The
// two FeliCa rows differ in number and length: the card with a system code answers 6 and carries
// those two bytes at the end, the other answers 5 without them.
const DiscoveryCase kDiscoveryCases[] = {
    {R"({"technology": "iso14443a", "uid": "04 A2 3B 91", "sak": "08"})", {1, 4, 0x04, 0xA2, 0x3B, 0x91, 0x08}},
    {R"({"technology": "iso14443a", "uid": "04 52 1F 3A 6B 2C 80", "sak": "20", "ats": "05 78 80 70 02"})",
     {1, 7, 0x04, 0x52, 0x1F, 0x3A, 0x6B, 0x2C, 0x80, 0x20, 0x05, 0x78, 0x80, 0x70, 0x02}},
    {R"({"technology": "iso14443b", "pupi": "1A 2B 3C 4D", "app_data": "00 11 22 01", "protocol_info": "00 81 71", "mbli_cid": "05"})",
     {2, 0x1A, 0x2B, 0x3C, 0x4D, 0x00, 0x11, 0x22, 0x01, 0x00, 0x81, 0x71, 0x05}},
    {R"({"technology": "iso14443bi", "serial": "0B 1C 2D 3E", "verlog": "04", "config": "01"})",
     {3,    0x0B, 0x1C, 0x2D, 0x3E, 0x04, 0x01, 0x3B, 0x6F, 0x00, 0x00, 0x80, 0x5A,
      0x08, 0x06, 0x08, 0x20, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x00}},
    {R"({"technology": "ask_cts", "serial": "5C 00 12 34"})", {4, 0x5C, 0x00, 0x12, 0x34}},
    {R"({"technology": "felica", "idm": "01 02 03 04 05 06 07 08", "pmm": "11 12 13 14 15 16 17 18", "rates": [212]})",
     {5, 1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18}},
    {R"({"technology": "felica", "idm": "01 02 03 04 05 06 07 08", "pmm": "11 12 13 14 15 16 17 18", "system_code": "88 B4"})",
     {6, 1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x88, 0xB4}},
    {R"({"technology": "st_sri", "uid": "D0 02 1A 55 66 77 88 99"})",
     {7, 0xD0, 0x02, 0x1A, 0x55, 0x66, 0x77, 0x88, 0x99}},
};

// ModelTest's SetUp still runs first and loads the default scenario; the test body then replaces
// it with the single card of the case.
class DiscoveryTest : public ModelTest, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(DiscoveryTest, ReplyLayout) {
  Load(std::string(R"({"cards": [)") + GetParam().card + "]}");
  auto a = Discover();
  EXPECT_EQ(a.status, 0x9000);
  EXPECT_EQ(a.data, GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(Technologies, DiscoveryTest, ::testing::ValuesIn(kDiscoveryCases));

TEST_F(ModelTest, DiscoveryFollowsThePollListOrder) {
  Load(R"({"cards": [{"name": "a", "technology": "iso14443a"}, {"name": "b", "technology": "iso14443b"},
                     {"name": "v", "technology": "iso15693"}]})");
  EXPECT_EQ(Discover().data[0], 1);
  // Both cards are present, so the order of the list alone decides: type B is listed first here
  // and answers 2, where kPollList starts with type A and gets 1.
  EXPECT_EQ(Discover({0x30, 0x50, 0x01, 0x02, 0x02, 0x01, 0x01, 0x00}).data[0], 2);
  // Nothing listed that is present: no data, 0x6400. Tags are not polled.
  auto none = Discover({0x30, 0x50, 0x01, 0x03, 0x03, 0x07, 0x07, 0x00});
  EXPECT_EQ(none.status, 0x6400);
  EXPECT_TRUE(none.data.empty());
  // A list with no entries is well formed and finds no card, hence 0x6400 and not the 0x6700 of a
  // malformed list.
  EXPECT_EQ(Discover({0x30, 0x50, 0x01, 0x00}).status, 0x6400);
}

// A reader answers "no card" only after polling the field for what the
// request asked: every technology of the poll list, or the one a request or
// an inventory names; an answer with a card, or any other, comes at once.
struct PollingCase {
  const char* name;
  const char* reader;             // the scenario's reader fields
  bool cards;                     // the default cards in the field, or none
  std::vector<Request> requests;  // the last one is measured
  uint32_t busy_us;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PollingCase.
void PrintTo(const PollingCase& c, std::ostream* os) { *os << c.name; }

class PollingTest : public ModelTest, public ::testing::WithParamInterface<PollingCase> {};

TEST_P(PollingTest, NoCardComesAfterThePollingTime) {
  const PollingCase& c = GetParam();
  Load(std::string(R"({"reader": )") + c.reader + R"(, "cards": [)" +
       (c.cards ? R"({"technology": "iso14443b"}, {"technology": "iso15693"})" : "") + "]}");
  Answer a;
  // Each answer overwrites the one before; what is left after the loop is the answer to the last
  // request.
  for (const Request& r : c.requests) a = model_->Handle(r, now_ms_);
  EXPECT_EQ(a.busy_us, c.busy_us);
}

// Seven entries but three technologies, since 2 and 3 come three times each. The case below
// expects 7 * 5000 us: repeated entries are polled, and paid for, again.
const Bytes kEngineList = {0x30, 0x50, 0x01, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03,
                           0x02, 0x02, 0x03, 0x03, 0x02, 0x02, 0x03, 0x03, 0x00};
// Gives 3 + 2 * entries + 1 bytes. ListOf(0) is the shortest valid list, 50 50 00 00; ListOf(40)
// would take 40 * 5000 = 200000 us if there were no cap.
Bytes ListOf(size_t entries) {
  Bytes list = {0x50, 0x50, 0x00};
  for (size_t k = 0; k < entries; ++k) list.insert(list.end(), {0x01, 0x01});
  list.push_back(0x00);
  return list;
}

// An entry costs 5 ms unless poll_entry_ms says otherwise. The cases with cards hold a type B card
// and a tag but no type A card, which is why the type A request waits 5000 us while type B and the
// inventory answer at once. Without Req(15, 8) the inventory is refused before any polling, at no
// cost.
const PollingCase kPollingCases[] = {
    {"demo_list_no_card", "{}", false, {Req(75, 0, kPollList)}, 7 * 5000},
    {"engine_list_no_card", "{}", false, {Req(75, 0, kEngineList)}, 7 * 5000},
    {"one_entry_no_card", "{}", false, {Req(75, 0, ListOf(1))}, 5000},
    {"long_list_is_capped", "{}", false, {Req(75, 0, ListOf(40))}, kMaxPollUs},
    {"empty_list_polls_nothing", "{}", false, {Req(75, 0, ListOf(0))}, 0},
    {"own_entry_time", R"({"poll_entry_ms": 2})", false, {Req(75, 0, kPollList)}, 7 * 2000},
    {"polling_off", R"({"poll_entry_ms": 0})", false, {Req(75, 0, kPollList)}, 0},
    {"card_found_at_once", "{}", true, {Req(75, 0, kPollList)}, 0},
    {"bad_list_at_once", "{}", false, {Req(75, 0, {0x50, 0x50, 0x00, 0x01})}, 0},
    {"type_a_request_no_card", "{}", true, {Req(16, 0)}, 5000},
    {"type_b_request_with_card", "{}", true, {Req(22, 0)}, 0},
    {"inventory_no_tag", "{}", false, {Req(15, 8), Req(32, 0, {0x00})}, 5000},
    {"inventory_with_tag", "{}", true, {Req(15, 8), Req(32, 0, {0x00})}, 0},
    {"inventory_outside_iso15693_at_once", "{}", false, {Req(32, 0, {0x00})}, 0},
    {"other_commands_at_once", "{}", false, {Req(15, 31)}, 0},
};
// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PollingTest, ::testing::ValuesIn(kPollingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelTest, MalformedPollListIsRefused) {
  // In turn: nothing at all, a header without the closing 0x00, a whole entry without it, and an
  // entry cut after its first byte.
  for (const Bytes& list :
       {Bytes{}, Bytes{0x50, 0x50, 0x00}, Bytes{0x50, 0x50, 0x00, 0x01, 0x01}, Bytes{0x50, 0x50, 0x00, 0x01}}) {
    auto a = Discover(list);
    EXPECT_EQ(a.status, 0x6700) << list.size();
    EXPECT_TRUE(a.data.empty());
  }
}

TEST_F(ModelTest, TimelineBringsCardsInAndOut) {
  // Both limits are tested at their exact value: at 500 ms the card is already there, at 1500 ms
  // it is already gone. The empty calypso object is enough to give the card an application that
  // kName selects.
  Load(R"({"cards": [{"name": "b", "technology": "iso14443b", "enter_ms": 500, "leave_ms": 1500, "calypso": {}}]})");
  EXPECT_EQ(Discover().status, 0x6400);
  now_ms_ = 500;
  EXPECT_EQ(Discover().status, 0x9000);
  EXPECT_EQ(SelectByName().status, 0x9000);
  now_ms_ = 1500;
  // Gone between two commands: the card no longer answers.
  EXPECT_EQ(SelectByName().status, 0x6581);
  EXPECT_EQ(Discover().status, 0x6400);
}

TEST_F(ModelTest, CardThatLeavesAndComesBackMustBeDiscoveredAgain) {
  ASSERT_EQ(Discover().status, 0x9000);
  ASSERT_EQ(SelectByName().status, 0x9000);
  auto i = field_->Find("transport");
  ASSERT_TRUE(i);
  // Removed and placed again with no command in between, so the card is present each time the
  // reader looks. The activation is lost all the same: the first command gets 0x6581, the next
  // 0x6400 because no card is active any more, until a new discovery.
  field_->Remove(*i);
  field_->Place(*i, now_ms_);
  EXPECT_EQ(ReadRecords(0x07, {29, 1}).status, 0x6581);
  EXPECT_EQ(SelectByName().status, 0x6400);
  EXPECT_EQ(Discover().status, 0x9000);
  EXPECT_EQ(SelectByName().status, 0x9000);
}

TEST_F(ModelTest, RfOffResetsTheCard) {
  ASSERT_EQ(Discover().status, 0x9000);
  // After this the reader itself holds no active card, so the selection gets 0x6400 and not the
  // 0x6581 of a card that stopped answering.
  EXPECT_EQ(Do(15, 31).status, 0x9000);
  EXPECT_EQ(SelectByName().status, 0x6400);
}

TEST_F(ModelTest, CalypsoFciCarriesSerialBufferIndicatorAndStartupKey) {
  ASSERT_EQ(Discover().status, 0x9000);
  auto a = SelectByName();
  EXPECT_EQ(a.status, 0x9000);
  // The lengths nest and must change together: 6F holds 0x22 = 34 bytes, made of the name (2 + 8)
  // and A5 (2 + 22); A5 holds BF 0C (3 + 19); that holds C7 with the 8-byte serial (10) and 53
  // with 7 bytes (9). The whole is 36 bytes.
  const Bytes expected = {0x6F, 0x22, 0x84, 0x08, '1',  'T',  'I',  'C',  '.',  'I',  'C',  'A',
                          0xA5, 0x16, 0xBF, 0x0C, 0x13, 0xC7, 0x08, 0x00, 0x00, 0x00, 0x00, 0x1A,
                          0x2B, 0x3C, 0x4D, 0x53, 0x07, 0x06, 0x29, 0x13, 0x08, 0x10, 0x11, 0x01};
  EXPECT_EQ(a.data, expected);
  // The start of the name selects too; the master file answers with the FCI.
  EXPECT_EQ(SelectByName({'1', 'T', 'I', 'C'}).status, 0x9000);
  auto mf = Do(128, 0x0000, {0x3F, 0x00});
  EXPECT_EQ(mf.status, 0x9000);
  EXPECT_EQ(mf.data, expected);
}

TEST_F(ModelTest, CalypsoSelectionRefusals) {
  ASSERT_EQ(Discover().status, 0x9000);
  EXPECT_EQ(SelectByName({'2', 'M', 'P', 'A'}).status, 0x6A82);
  // Matching by prefix works one way: a shorter name selects, a name one byte longer than the
  // card's does not.
  EXPECT_EQ(SelectByName({'1', 'T', 'I', 'C', '.', 'I', 'C', 'A', 'X'}).status, 0x6A82);
  EXPECT_EQ(Do(128, 0x0000, {0x20, 0x00}).status, 0x6A82);
  EXPECT_EQ(Do(128, 0x0000, {0x3F}).status, 0x6700);
  EXPECT_EQ(Do(128, 0x0200, {0x3F, 0x00}).status, 0x6A86);
}

TEST_F(ModelTest, CalypsoScenarioStatusWords) {
  // The two statuses are set apart from each other: select_status for selection by name,
  // master_status for the master file. The warning 0x6283 keeps the FCI, the error 0x6A82 drops
  // it.
  Load(R"({"cards": [{"technology": "iso14443b", "calypso": {"select_status": "6283", "master_status": "6A82"}}]})");
  ASSERT_EQ(Discover().status, 0x9000);
  auto warned = SelectByName();
  EXPECT_EQ(warned.status, 0x6283);
  EXPECT_EQ(warned.data.size(), 36u);  // an invalidated application still shows its FCI
  auto refused = Do(128, 0x0000, {0x3F, 0x00});
  EXPECT_EQ(refused.status, 0x6A82);
  EXPECT_TRUE(refused.data.empty());
}

TEST_F(ModelTest, CardsWithoutIso14443_4OrWithoutCalypso) {
  // SAK 08 lacks the 0x20 bit that announces ISO 14443-4, so the calypso object in the scenario
  // changes nothing. The type B card further down does take APDUs but has no application, which
  // gives 0x6A82 instead of 0x6581.
  Load(R"({"cards": [{"technology": "iso14443a", "sak": "08", "calypso": {}}]})");
  ASSERT_EQ(Discover().status, 0x9000);
  EXPECT_EQ(SelectByName().status, 0x6581);  // a MIFARE Classic card does not answer APDUs
  Load(R"({"cards": [{"technology": "iso14443b"}]})");
  ASSERT_EQ(Discover().status, 0x9000);
  EXPECT_EQ(SelectByName().status, 0x6A82);
  EXPECT_EQ(Do(128, 0x0000, {0x3F, 0x00}).status, 0x6A82);
}

TEST_F(ModelTest, ReadRecordsPlain) {
  ASSERT_EQ(Discover().status, 0x9000);
  EXPECT_EQ(ReadRecords(0x09, {29, 1}).status, 0x6985);  // nothing selected yet
  ASSERT_EQ(SelectByName().status, 0x9000);
  auto contracts = ReadRecords(0x09, {29, 1, 2, 3, 4});
  EXPECT_EQ(contracts.status, 0x9000);
  EXPECT_EQ(contracts.data.size(), 4u * 29u);
  const Card& card = field_->card(0);
  // Record numbers start at 1 and the vector at 0, so bytes 29 to 57 of the answer, the second
  // record, equal records[1].
  EXPECT_EQ(Bytes(contracts.data.begin() + 29, contracts.data.begin() + 58), card.calypso()->files[4].records[1]);
  // The record size cuts or pads.
  EXPECT_EQ(ReadRecords(0x09, {10, 2}).data,
            Bytes(card.calypso()->files[4].records[1].begin(), card.calypso()->files[4].records[1].begin() + 10));
  auto padded = ReadRecords(0x09, {40, 1});
  ASSERT_EQ(padded.data.size(), 40u);
  EXPECT_EQ(padded.data[39], 0x00);
  // A missing record stops the read with the records before it.
  auto partial = ReadRecords(0x08, {29, 1, 2, 3, 4});
  // The error status comes with data here: three records of 29 bytes, 87 in all, precede the
  // missing fourth. A caller that drops the data on any status but 0x9000 loses them.
  EXPECT_EQ(partial.status, 0x6A83);
  EXPECT_EQ(partial.data.size(), 3u * 29u);
  EXPECT_EQ(ReadRecords(0x08, {29, 0}).status, 0x6A83);
  EXPECT_EQ(ReadRecords(0x1F, {29, 1}).status, 0x6A82);
  EXPECT_EQ(ReadRecords(0x09, {29}).status, 0x6700);
}

TEST_F(ModelTest, AFileWithAFixedAnswerGivesItAsItIs) {
  Load(R"({"cards": [{"name": "c", "technology": "iso14443b", "pupi": "01020304",
          "calypso": {"name": "1TIC.ICA", "files": [{"sfi": "09", "answer": "0102030405"}]}}]})");
  ASSERT_EQ(Discover().status, 0x9000);
  ASSERT_EQ(SelectByName().status, 0x9000);
  // The size and the record numbers asked for play no part: 4 * 29 bytes or 29, the answer is the
  // same five bytes.
  for (const Bytes& asked : {Bytes{29, 1, 2, 3, 4}, Bytes{29, 1}}) {
    auto a = ReadRecords(0x09, asked);
    EXPECT_EQ(a.status, 0x9000);
    EXPECT_EQ(a.data, (Bytes{1, 2, 3, 4, 5}));
  }
}

TEST_F(ModelTest, ReadRecordsThroughTheSecurityModule) {
  ASSERT_EQ(Discover().status, 0x9000);
  ASSERT_EQ(SelectByName().status, 0x9000);
  // Shift binds tighter than |, so this is 0x0B00 | 13 = 0x0B0D. The low byte alone is refused
  // with 0x6A86 below.
  const uint16_t param = (0x03 | 0x08) << 8 | 13;
  // The data is now the last four bytes of the card's serial followed by the file's SFI, and
  // control is the module slot. The serial must be that of the selected card, or the read ends
  // with 0x6985.
  auto env = Do(132, param, {0x1A, 0x2B, 0x3C, 0x4D, 0x07}, 0);
  EXPECT_EQ(env.status, 0x9000);
  EXPECT_EQ(env.data, field_->card(0).calypso()->files[1].records[0]);
  EXPECT_EQ(Do(132, param, {0x1A, 0x2B, 0x3C, 0x4D, 0x07}, 1).status, 0x9000);
  EXPECT_EQ(Do(132, param, {0x1A, 0x2B, 0x3C, 0x4D, 0x07}, 2).status, 0x6F00);  // no module in slot 2
  EXPECT_EQ(Do(132, param, {0x99, 0x2B, 0x3C, 0x4D, 0x07}, 0).status, 0x6985);  // another card's serial
  EXPECT_EQ(Do(132, 13, {0x1A, 0x2B, 0x3C, 0x4D, 0x07}, 0).status, 0x6A86);
  EXPECT_EQ(Do(132, param, {0x1A, 0x2B, 0x3C, 0x4D, 0x17}, 0).status, 0x6A82);
  EXPECT_EQ(Do(132, param, {0x1A, 0x2B, 0x3C, 0x4D}, 0).status, 0x6700);
}

class TagTest : public ModelTest {
 protected:
  void SetUp() override {
    // The UIDs are written first byte first, with E0 at the end. They differ in the first byte
    // alone, 01 against FE, which is what the mask tests rely on.
    Load(R"({"cards": [
      {"name": "t1", "technology": "iso15693", "uid": "01 02 03 04 05 06 07 E0", "dsfid": "11", "block_count": 3},
      {"name": "t2", "technology": "iso15693", "uid": "FE 02 03 04 05 06 07 E0", "dsfid": "22", "block_count": 256}]})");
  }
  // The result of as<Iso15693Card>() is used unchecked, so k must be the index of a tag in the
  // loaded scenario.
  Bytes Uid(int k) { return field_->card(static_cast<size_t>(k)).as<Iso15693Card>()->uid; }
  // The bytes go out as an ISO 15693 request: flags, command code, then the command's own fields.
  Answer Frame(Bytes frame) { return Do(34, 4, std::move(frame)); }
  // An addressed Select (0x25) with all 8 UID bytes. Later frames with flag 0x10 set, such as
  // 0x13, reach the tag selected here without naming it.
  Answer Select(int k) {
    Bytes f = {0x23, 0x25};
    Bytes u = Uid(k);
    f.insert(f.end(), u.begin(), u.end());
    return Frame(f);
  }
};

TEST_F(TagTest, InventoryNeedsIso15693Operation) {
  EXPECT_EQ(Do(32, 32, {0x00}).status, 0x6400);
  ASSERT_EQ(Do(15, 8).status, 0x9000);
  auto inv = Do(32, 32, {0x00});
  EXPECT_EQ(inv.status, 0);
  // A tag takes 10 bytes: flags, DSFID and 8 bytes of UID. The second tag thus starts at 10 and
  // its DSFID is at 11. A good tag answer has status 0, not 0x9000.
  ASSERT_EQ(inv.data.size(), 20u);
  EXPECT_EQ(inv.data[0], 0x00);
  EXPECT_EQ(inv.data[1], 0x11);
  EXPECT_EQ(Bytes(inv.data.begin() + 2, inv.data.begin() + 10), Uid(0));
  EXPECT_EQ(inv.data[11], 0x22);
}

TEST_F(TagTest, InventoryMaskComparesFromTheFirstBit) {
  ASSERT_EQ(Do(15, 8).status, 0x9000);
  // 8 mask bits equal to the first UID byte pick one tag.
  auto one = Do(32, 32, {8, 0xFE});
  ASSERT_EQ(one.data.size(), 10u);
  EXPECT_EQ(one.data[1], 0x22);
  // The lowest bit is 1 in 0x01 and 0 in 0xFE, so t1 answers alone.
  EXPECT_EQ(Do(32, 32, {1, 0x01}).data.size(), 10u);  // the low bit alone
  // The low four bits of the two UIDs are 1 and E; neither equals F.
  EXPECT_EQ(Do(32, 32, {4, 0x0F}).status, 0x6400);
  EXPECT_EQ(Do(32, 32, {8}).status, 0x6700);  // mask byte missing
}

TEST_F(TagTest, SelectThenReadBlocksUntilTheLastOne) {
  ASSERT_EQ(Do(15, 8).status, 0x9000);
  EXPECT_EQ(Frame({0x13, 0x20, 0x00}).status, 0x6400);  // nothing selected yet
  auto sel = Select(0);
  EXPECT_EQ(sel.status, 0);
  EXPECT_EQ(sel.data, Bytes{0x00});
  // A block that was never written holds its number times 16, counting up: block 2 reads 20 21 22
  // 23 in hex.
  for (uint8_t b = 0; b < 3; ++b) {
    auto r = Frame({0x13, 0x20, b});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.data, (Bytes{0x00, static_cast<uint8_t>(b * 16), static_cast<uint8_t>(b * 16 + 1),
                             static_cast<uint8_t>(b * 16 + 2), static_cast<uint8_t>(b * 16 + 3)}));
  }
  // Three blocks means 0 to 2. The tag's error answer is passed on as data, error flag then code
  // 10, and the code is also the low byte of the status, 0x6F10.
  auto past = Frame({0x13, 0x20, 0x03});
  EXPECT_EQ(past.status, 0x6F10);
  EXPECT_EQ(past.data, (Bytes{0x01, 0x10}));
  // With the option flag the block security status comes first.
  EXPECT_EQ(Frame({0x53, 0x20, 0x01}).data.size(), 6u);
  // Selecting the other tag deselects the first; a large tag reads up to block 255.
  EXPECT_EQ(Select(1).status, 0);
  EXPECT_EQ(Frame({0x13, 0x20, 0xFF}).status, 0);
}

TEST_F(TagTest, AnswerLongerThanAFrameHoldsIsRefused) {
  ASSERT_EQ(Do(15, 8).status, 0x9000);
  ASSERT_EQ(Select(1).status, 0);
  // 127 blocks of 4 bytes and the flags byte fit in 512; all 256 blocks do not.
  EXPECT_EQ(Frame({0x13, 0x23, 0x00, 126}).data.size(), 509u);
  auto all = Frame({0x13, 0x23, 0x00, 255});
  EXPECT_EQ(all.status, 0x6700);
  EXPECT_TRUE(all.data.empty());
}

TEST_F(TagTest, WriteReadMultipleSystemInfoAndQuiet) {
  ASSERT_EQ(Do(15, 8).status, 0x9000);
  ASSERT_EQ(Select(0).status, 0);
  EXPECT_EQ(Frame({0x12, 0x21, 0x01, 0xDE, 0xAD, 0xBE, 0xEF}).status, 0);
  EXPECT_EQ(Frame({0x13, 0x20, 0x01}).data, (Bytes{0x00, 0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(Frame({0x13, 0x23, 0x00, 0x02}).data.size(), 1u + 12u);
  // Blocks 1 to 3 are asked for and 3 does not exist. The read fails as a whole, unlike
  // ReadRecords, which gives the records before the missing one.
  EXPECT_EQ(Frame({0x13, 0x23, 0x01, 0x02}).status, 0x6F10);
  auto info = Frame({0x12, 0x2B});
  ASSERT_EQ(info.data.size(), 15u);
  // Flags, information flags, 8 bytes of UID, DSFID and AFI come before it, which puts the block
  // count at index 12.
  EXPECT_EQ(info.data[12], 2);  // blocks - 1
  EXPECT_EQ(Frame({0x12, 0x99}).status, 0x6F01);
  // A quiet tag leaves the inventory until the field is reset.
  Bytes quiet = {0x22, 0x02};
  Bytes u = Uid(1);
  quiet.insert(quiet.end(), u.begin(), u.end());
  // A tag gives no answer to Stay Quiet, so "no card" is the expected result of a command that
  // worked; the inventory after it shows the effect.
  EXPECT_EQ(Frame(quiet).status, 0x6400);
  EXPECT_EQ(Do(32, 32, {0x00}).data.size(), 10u);
  EXPECT_EQ(Do(15, 31).status, 0x9000);
  EXPECT_EQ(Do(15, 8).status, 0x9000);
  EXPECT_EQ(Do(32, 32, {0x00}).data.size(), 20u);
}

TEST_F(ModelTest, LoopbackAndSystemCommands) {
  EXPECT_EQ(Do(18, 0, {1, 2, 3}).status, 0x6400) << "no card activated";
  Load(R"({"reader": {"loopback": true}})");
  EXPECT_EQ(Do(18, 0, {1, 2, 3}).data, (Bytes{1, 2, 3}));
  // FeliCa frames go to a discovered FeliCa card only (sim_felica_test).
  EXPECT_EQ(Do(30, 0, {9}).status, 0x6400);
  EXPECT_EQ(Do(8, 3).status, 0x9000);
  EXPECT_EQ(Do(3, 0).status, 0x6D00);  // a code without an export
  // Bit 0x20 of control asks for no answer at all; the same command without it is answered.
  EXPECT_TRUE(Do(9, 0, {}, 0x20).silent);
  EXPECT_FALSE(Do(9, 0).silent);
  // Firmware blocks are taken; the closing record is confirmed with the CRC
  // of what came (no bytes: 0xCAFE). The loader has tests of its own.
  EXPECT_EQ(Do(0, 0, Bytes(512, 0xAA)).status, 0);
  // The closing record goes with control 1 and carries the expected CRC in bytes 6 and 7, high
  // byte first.
  Bytes record(128, 0);
  record[6] = 0xCA;
  record[7] = 0xFE;
  auto closing = Do(0, 0, record, 1);
  EXPECT_EQ(closing.status, 0);
  EXPECT_EQ(closing.data, (Bytes{0xCA, 0xFE}));
}

TEST_F(ModelTest, TypeARequestAndAnticollision) {
  Load(R"({"cards": [{"technology": "iso14443a", "uid": "04 52 1F 3A 6B 2C 80"}]})");
  EXPECT_EQ(Do(16, 0x52).data, (Bytes{0x44, 0x00}));
  // A 7-byte UID does not fit in one cascade level, so the first level gives the cascade tag 0x88,
  // three UID bytes and their XOR: 88 ^ 04 ^ 52 ^ 1F = C1.
  EXPECT_EQ(Do(17, 0x93).data, (Bytes{0x88, 0x04, 0x52, 0x1F, static_cast<uint8_t>(0x88 ^ 0x04 ^ 0x52 ^ 0x1F)}));
  Load(R"({"cards": []})");
  EXPECT_EQ(Do(16, 0x52).status, 0x6400);
}

}  // namespace
}  // namespace corvane::sim
