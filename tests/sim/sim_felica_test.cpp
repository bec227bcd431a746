// FeliCa cards in the simulated reader's field: the plain FeliCa frames that
// code 30 carries (card-side framing: command code, IDm, parameters; the
// reply: response code, IDm, data), the status flags of refused block
// access, the crypto module of code 110, and the scenario fields.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "sim/reader/reader_model.h"
#include "sim/scenario/scenario.h"
#include "tests/sim/model_test_support.h"

namespace corvane::sim {
namespace {

constexpr uint8_t kTransceive = 30;
constexpr uint8_t kDispatch = 110;
// Passed as the control argument of Do, where it names the slot of the crypto module.
constexpr uint8_t kModuleSlot = 0x01;

// Has to equal the "idm" in kCard: Frame addresses the card with it and ReplyData expects it back.
// The same holds for kPmm and "pmm", which the authentication answers.
const Bytes kIdm = {0x01, 0x27, 0x00, 0x4A, 0x8C, 0x1E, 0x22, 0x33};
const Bytes kPmm = {0x03, 0x32, 0x42, 0x82, 0x82, 0x47, 0xAA, 0xFF};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Block(uint8_t fill) { return Bytes(16, fill); }

// Root area with two services, an area 1000-17FF with three more; 1048
// needs a key, 100B is read-only, 090F is a cyclic read-only log, 108D a
// cyclic log that takes plain writes.
const char* const kCard = R"({"cards": [{"name": "f", "technology": "felica",
    "idm": "01 27 00 4A 8C 1E 22 33", "pmm": "03 32 42 82 82 47 AA FF", "system_code": "00 03",
    "system_codes": ["00 03", "FE 00"], "mode": 0, "authentication_result": "5A C3",
    "areas": [{"code": "0000", "end": "FFFE", "key_version": "0010"},
              {"code": "1000", "end": "17FF", "key_version": "0102"}],
    "services": [
      {"code": "090F", "key_version": "0000", "blocks": ["0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F00",
                                                      "0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F01"]},
      {"code": "1009", "key_version": "0203", "block_count": 300},
      {"code": "100B", "key_version": "0204", "blocks": ["BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"]},
      {"code": "1048", "key_version": "0305", "blocks": ["48484848484848484848484848484848"]},
      {"code": "108D", "blocks": ["00000000000000000000000000000000", "11111111111111111111111111111111",
                                  "22222222222222222222222222222222"]}]}]})";

class FelicaModelTest : public ModelTest {
 protected:
  // Leaves the card discovered, so a test can send frames at once. A test that loads another
  // scenario has to discover again before its frames are answered.
  void SetUp() override {
    Load(kCard);
    ASSERT_EQ(Discover().status, 0x9000);
  }

  // The demo's FeliCa entries: 424 then 212 kbit/s.
  Answer Discover() { return Do(75, 0, {0x50, 0x50, 0x00, 0x06, 0x06, 0x05, 0x05, 0x00}); }
  // A plain frame to the card: command code, IDm, parameters.
  Answer Frame(uint8_t command, const Bytes& parameters, const Bytes& idm = kIdm) {
    // The IDm can be replaced, but it is always sent; frames without one have to go through Do
    // directly.
    return Do(kTransceive, 100, Concat({{command}, idm, parameters}));
  }
  // The reply data after response code and IDm, checking both.
  Bytes ReplyData(uint8_t command, const Bytes& parameters) {
    Answer a = Frame(command, parameters);
    // A refused block access also arrives with status 0000, because the card did answer. The
    // refusal stands in the flags of the returned data.
    EXPECT_EQ(a.status, 0x0000);
    // Nine bytes are the response code and the 8-byte IDm. A shorter reply is reported and given
    // back as empty, so that the lines below don't read past its end.
    if (a.data.size() < 9) {
      ADD_FAILURE() << "reply of " << a.data.size() << " bytes";
      return {};
    }
    // A response code is the command code plus one: 06 is answered by 07.
    EXPECT_EQ(a.data[0], command + 1);
    EXPECT_EQ(Bytes(a.data.begin() + 1, a.data.begin() + 9), kIdm);
    return Bytes(a.data.begin() + 9, a.data.end());
  }
  // Requests to the module carry no card frame; the parameter tells them apart, such as 0x0088 to
  // read and 0x008A to write.
  Answer Module(uint16_t parameter, Bytes data, uint8_t control = kModuleSlot) {
    return Do(kDispatch, parameter, std::move(data), control);
  }
  // The order matters: the module refuses an authentication with 6985 until IDm and PMm were
  // handed over. A failed ASSERT in here leaves this helper but not the test that called it.
  void HandOverAndAuthenticate() {
    ASSERT_EQ(Module(0x0080, Concat({kIdm, kPmm})).status, 0x0000);
    ASSERT_EQ(Module(0x0186, Concat({kIdm, {0x01, 0x02}})).status, 0x0000);
  }
};

TEST_F(FelicaModelTest, RequestServiceGivesKeyVersionsLowByteFirst) {
  // Root area, service 090F, area 1000, a node the card lacks.
  EXPECT_EQ(ReplyData(0x02, {0x04, 0x00, 0x00, 0x0F, 0x09, 0x00, 0x10, 0x34, 0x12}),
            (Bytes{0x04, 0x10, 0x00, 0x00, 0x00, 0x02, 0x01, 0xFF, 0xFF}));
}

TEST_F(FelicaModelTest, RequestResponseAndSystemCodes) {
  // The one byte is the "mode" of kCard, 0.
  EXPECT_EQ(ReplyData(0x04, {}), Bytes{0x00});
  // A count, then the system codes high byte first, unlike the node codes and key versions.
  EXPECT_EQ(ReplyData(0x0C, {}), (Bytes{0x02, 0x00, 0x03, 0xFE, 0x00}));
}

// Areas and services share one numbering. An area answers code and end, four bytes, and a service
// its code alone: 1000-17FF gives 00 10 FF 17. The card has seven nodes, so index 7 is the first
// to answer FF FF.
TEST_F(FelicaModelTest, SearchServiceCodeWalksTheTreeInCodeOrder) {
  // clang-format off
  const std::vector<Bytes> expected = {
      {0x00, 0x00, 0xFE, 0xFF}, {0x0F, 0x09}, {0x00, 0x10, 0xFF, 0x17}, {0x09, 0x10},
      {0x0B, 0x10},             {0x48, 0x10}, {0x8D, 0x10},             {0xFF, 0xFF}};
  // clang-format on
  for (size_t index = 0; index < expected.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(ReplyData(0x0A, {static_cast<uint8_t>(index), 0x00}), expected[index]);
  }
  // Index 0x0100, low byte first. If the high byte were ignored, this would be index 0 and answer
  // the root area.
  EXPECT_EQ(ReplyData(0x0A, {0x00, 0x01}), (Bytes{0xFF, 0xFF}));
}

// Read Without Encryption parameters: service count, codes, block count,
// block list (2-byte elements 0x80|order, number; 3-byte: order, number LE).
TEST_F(FelicaModelTest, ReadWithoutEncryption) {
  // One service, 090F, and one block, number 1. The reply has two flags of 00, the block count and
  // the 16 bytes; the last byte, 01, shows that it is block 1 and not block 0.
  EXPECT_EQ(ReplyData(0x06, {0x01, 0x0F, 0x09, 0x01, 0x80, 0x01}),
            Concat({{0x00, 0x00, 0x01},
                    {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x01}}));
  // Two services, a 3-byte element for block 298 (the filler names the block).
  Bytes filler298(16, 0x00);
  // Blocks made by block_count begin with their own number, high byte first: 298 is 0x012A.
  filler298[0] = 0x01;
  filler298[1] = 0x2A;
  // Element 80 00 is block 0 of the first service listed, 100B. Element 01 2A 01 has bit 0x80
  // clear and so takes three bytes: service order 1, which is 1009, and block 0x012A = 298. The
  // blocks return in the order of the list.
  EXPECT_EQ(ReplyData(0x06, {0x02, 0x0B, 0x10, 0x09, 0x10, 0x02, 0x80, 0x00, 0x01, 0x2A, 0x01}),
            Concat({{0x00, 0x00, 0x02}, Block(0xBB), filler298}));
  // Twelve blocks in one request: 204 bytes with the header.
  Bytes twelve = {0x01, 0x09, 0x10, 0x0C};
  for (uint8_t b = 0; b < 12; ++b) twelve.insert(twelve.end(), {0x80, b});
  // Twelve is the largest count accepted. The 204 bytes are 9 of response code and IDm, 3 of flags
  // and count, and 12 * 16 = 192 of data.
  EXPECT_EQ(Frame(0x06, twelve).data.size(), 204u);
}

struct FlagsCase {
  const char* name;
  uint8_t command;
  Bytes parameters;
  // The first flag tells where the refusal lies: FF for the request as a whole, 01 for the first
  // block of the list, 02 for the second. The second flag is the reason.
  Bytes flags;
};
void PrintTo(const FlagsCase& c, std::ostream* os) { *os << c.name; }

class FelicaFlagsTest : public FelicaModelTest, public ::testing::WithParamInterface<FlagsCase> {};

// A refused block access answers its two status flags alone, and a refused
// write changes nothing.
TEST_P(FelicaFlagsTest, RefusedAccess) {
  const FlagsCase& c = GetParam();
  EXPECT_EQ(ReplyData(c.command, c.parameters), c.flags);
  // Runs after the read cases as well. Block 0 of 1009 starts as zeros, its own number, so a
  // partly executed write of kOnes would show here.
  EXPECT_EQ(ReplyData(0x06, {0x01, 0x09, 0x10, 0x01, 0x80, 0x00}), Concat({{0x00, 0x00, 0x01}, Bytes(16, 0x00)}))
      << "block 0 of 1009 unchanged";
}

// Data for the refused writes; it differs from the zeros that block 0 of 1009 holds.
const Bytes kOnes(16, 0x11);

// SeventeenServices and ThirteenBlocks send the count without a list, so the count has to be
// judged before the length. In ServiceOrderPastTheList, 81 names the second service of a list of
// one. Element 00 2C 01 is block 300, one past the last of the 300 blocks. WriteCyclicNotNewest
// aims at block 1, while a cyclic service takes writes at block 0 only.
INSTANTIATE_TEST_SUITE_P(
    Felica, FelicaFlagsTest,
    ::testing::Values(
        FlagsCase{"NoServices", 0x06, {0x00, 0x01, 0x80, 0x00}, {0xFF, 0xA1}},
        FlagsCase{"SeventeenServices", 0x06, {0x11}, {0xFF, 0xA1}},
        FlagsCase{"NoBlocks", 0x06, {0x01, 0x09, 0x10, 0x00}, {0xFF, 0xA2}},
        FlagsCase{"ThirteenBlocks", 0x06, {0x01, 0x09, 0x10, 0x0D}, {0xFF, 0xA2}},
        FlagsCase{"UnknownService", 0x06, {0x01, 0x0B, 0x20, 0x01, 0x80, 0x00}, {0xFF, 0xA6}},
        FlagsCase{"AreaInServiceList", 0x06, {0x01, 0x00, 0x10, 0x01, 0x80, 0x00}, {0xFF, 0xA6}},
        FlagsCase{"ServiceNeedsKey", 0x06, {0x01, 0x48, 0x10, 0x01, 0x80, 0x00}, {0xFF, 0xA5}},
        FlagsCase{"BlockPastTheEnd", 0x06, {0x01, 0x0B, 0x10, 0x02, 0x80, 0x00, 0x80, 0x01}, {0x02, 0xA8}},
        FlagsCase{"ServiceOrderPastTheList", 0x06, {0x01, 0x0B, 0x10, 0x01, 0x81, 0x00}, {0x01, 0xA3}},
        FlagsCase{"AccessMode", 0x06, {0x01, 0x0B, 0x10, 0x01, 0x90, 0x00}, {0x01, 0xA7}},
        FlagsCase{"WriteReadOnly", 0x08, Concat({{0x01, 0x0B, 0x10, 0x01, 0x80, 0x00}, kOnes}), {0xFF, 0xA4}},
        FlagsCase{"WriteNeedsKey", 0x08, Concat({{0x01, 0x48, 0x10, 0x01, 0x80, 0x00}, kOnes}), {0xFF, 0xA5}},
        FlagsCase{
            "WriteDataShort", 0x08, Concat({{0x01, 0x09, 0x10, 0x01, 0x80, 0x00}, Bytes(15, 0x11)}), {0xFF, 0xA2}},
        // The second block is past the end: the first is not written either.
        FlagsCase{"WriteSecondBlockBad",
                  0x08,
                  Concat({{0x01, 0x09, 0x10, 0x02, 0x80, 0x00, 0x00, 0x2C, 0x01}, kOnes, kOnes}),
                  {0x02, 0xA8}},
        FlagsCase{"WriteCyclicNotNewest", 0x08, Concat({{0x01, 0x8D, 0x10, 0x01, 0x80, 0x01}, kOnes}), {0x01, 0xA8}}),
    [](const ::testing::TestParamInfo<FlagsCase>& info) { return info.param.name; });

TEST_F(FelicaModelTest, WriteWithoutEncryptionThenReadBack) {
  // The header serves both requests, as a write is the same service and block list followed by the
  // data. 00 2B 01 is block 0x012B = 299, the last one of the service.
  const Bytes header = {0x01, 0x09, 0x10, 0x02, 0x80, 0x05, 0x00, 0x2B, 0x01};  // blocks 5 and 299
  EXPECT_EQ(ReplyData(0x08, Concat({header, Block(0x55), Block(0x99)})), (Bytes{0x00, 0x00}));
  EXPECT_EQ(ReplyData(0x06, header), Concat({{0x00, 0x00, 0x02}, Block(0x55), Block(0x99)}));
}

TEST_F(FelicaModelTest, CyclicWriteBecomesTheNewestRecord) {
  EXPECT_EQ(ReplyData(0x08, Concat({{0x01, 0x8D, 0x10, 0x01, 0x80, 0x00}, Block(0x33)})), (Bytes{0x00, 0x00}));
  // The log held 00, 11, 22, newest first. The write at block 0 puts 33 in front, moves the others
  // back by one and drops the oldest, 22, so the length stays three.
  EXPECT_EQ(ReplyData(0x06, {0x01, 0x8D, 0x10, 0x03, 0x80, 0x00, 0x80, 0x01, 0x80, 0x02}),
            Concat({{0x00, 0x00, 0x03}, Block(0x33), Block(0x00), Block(0x11)}));
}

struct SilentCase {
  const char* name;
  // Complete with command code and IDm, because some cases leave out or change exactly these.
  Bytes frame;  // the whole code 30 data
};
void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class FelicaSilentTest : public FelicaModelTest, public ::testing::WithParamInterface<SilentCase> {};

// Frames the card does not answer: the reader reports a mute card.
TEST_P(FelicaSilentTest, CardStaysSilent) {
  // Goes through Do and not through Frame, which would add the IDm.
  Answer a = Do(kTransceive, 100, GetParam().frame);
  EXPECT_EQ(a.status, 0x6581);
  EXPECT_TRUE(a.data.empty());
}

// These frames are addressed wrongly, unknown or of the wrong length; a well-formed request for
// something forbidden gets flags instead. RequestServiceCountDisagrees announces two nodes and
// brings one. ReadBlockListCut announces two blocks, but its second element, 00, needs two more
// bytes. ReadWithTrailingByte is a whole request with one byte too many.
INSTANTIATE_TEST_SUITE_P(
    Felica, FelicaSilentTest,
    ::testing::Values(
        SilentCase{"OtherIdm", {0x04, 0x01, 0x27, 0x00, 0x4A, 0x8C, 0x1E, 0x22, 0x34}},
        SilentCase{"NoIdm", {0x04, 0x01, 0x27}}, SilentCase{"Empty", {}},
        SilentCase{"UnknownCommand", Concat({{0x10}, kIdm})},
        SilentCase{"ResponseCodeAsCommand", Concat({{0x05}, kIdm})},
        SilentCase{"RequestResponseWithExtraByte", Concat({{0x04}, kIdm, {0x00}})},
        SilentCase{"RequestServiceCountDisagrees", Concat({{0x02}, kIdm, {0x02, 0x00, 0x00}})},
        SilentCase{"SearchIndexOneByte", Concat({{0x0A}, kIdm, {0x00}})},
        SilentCase{"ReadBlockListCut", Concat({{0x06}, kIdm, {0x01, 0x09, 0x10, 0x02, 0x80, 0x00, 0x00}})},
        SilentCase{"ReadWithTrailingByte", Concat({{0x06}, kIdm, {0x01, 0x09, 0x10, 0x01, 0x80, 0x00, 0x00}})}),
    [](const ::testing::TestParamInfo<SilentCase>& info) { return info.param.name; });

TEST_F(FelicaModelTest, FramesNeedTheDiscoveredFelicaCard) {
  // Replaces the card that SetUp discovered, so the new FeliCa card starts undiscovered.
  Load(R"({"cards": [{"name": "b", "technology": "iso14443b"},
                     {"name": "f", "technology": "felica", "idm": "01 27 00 4A 8C 1E 22 33"}]})");
  const Bytes request_response = Concat({{0x04}, kIdm});
  EXPECT_EQ(Do(kTransceive, 100, request_response).status, 0x6400) << "never discovered";
  // The reader now talks to the type B card. That the FeliCa card is in the field as well doesn't
  // help it: 6400 means that no FeliCa card is the current one.
  ASSERT_EQ(Do(75, 0, {0x50, 0x50, 0x00, 0x02, 0x02, 0x00}).data[0], 2);
  EXPECT_EQ(Do(kTransceive, 100, request_response).status, 0x6400) << "the reader talks to a type B card";
  ASSERT_EQ(Discover().data[0], 6);
  EXPECT_EQ(Do(kTransceive, 100, request_response).status, 0x0000);
  // Switches the field off, which ends the session with the card.
  Do(15, 31, {});
  EXPECT_EQ(Do(kTransceive, 100, request_response).status, 0x6400) << "field off";
  ASSERT_EQ(Discover().status, 0x9000);
  // Index 1 is the FeliCa card, the second in the scenario. The status changes from 6400 to 6581:
  // the reader still counts on its card, but the card is mute.
  field_->Remove(1);
  EXPECT_EQ(Do(kTransceive, 100, request_response).status, 0x6581) << "left the field";
  // A card that was away has lost its state, so its return alone doesn't resume the session.
  field_->Place(1, now_ms_);
  EXPECT_EQ(Do(kTransceive, 100, request_response).status, 0x6581) << "back, but not discovered again";
}

TEST_F(FelicaModelTest, RatesDecideWhichPollEntryFindsTheCard) {
  Load(R"({"cards": [{"technology": "felica", "rates": [212]}]})");
  // Entry 06 polls at 424 kbit/s and 05 at 212, so a card that knows only 212 is missed by the
  // first list and found by the second.
  EXPECT_EQ(Do(75, 0, {0x50, 0x50, 0x00, 0x06, 0x06, 0x00}).status, 0x6400);
  EXPECT_EQ(Do(75, 0, {0x50, 0x50, 0x00, 0x05, 0x05, 0x00}).data[0], 5);
}

// A block that cannot be read refuses every read that names it, at its
// place in the block list, or makes the reader answer a status word alone;
// the blocks before it still read, one request at a time.
TEST_F(FelicaModelTest, ABlockThatCannotBeRead) {
  // The two forms of read_fault: block 2 of 1009 refuses with a flag, block 1 of 1048 makes the
  // reader answer a status word.
  Load(R"({"cards": [{"technology": "felica", "idm": "01 27 00 4A 8C 1E 22 33", "pmm": "03 32 42 82 82 47 AA FF",
    "services": [{"code": "1009", "block_count": 4, "read_fault": {"block": 2, "flag2": "70"}},
                 {"code": "1048", "block_count": 2, "read_fault": {"block": 1, "status": "6581"}}]}]})");
  ASSERT_EQ(Discover().status, 0x9000);
  Bytes filler1(16, 0x00);
  // The filler of block 1 is its number, high byte first: 00 01.
  filler1[1] = 0x01;
  EXPECT_EQ(ReplyData(0x06, {0x01, 0x09, 0x10, 0x02, 0x80, 0x00, 0x80, 0x01}),
            Concat({{0x00, 0x00, 0x02}, Bytes(16, 0x00), filler1}));
  // Blocks 1, 2 and 3 are asked for and block 2 is the second of them, hence first flag 02. No
  // data comes back, not even that of the readable block 1.
  EXPECT_EQ(ReplyData(0x06, {0x01, 0x09, 0x10, 0x03, 0x80, 0x01, 0x80, 0x02, 0x80, 0x03}), (Bytes{0x02, 0x70}));
  // Block 3 lies behind the faulty block and reads well when it is asked for alone.
  EXPECT_EQ(ReplyData(0x06, {0x01, 0x09, 0x10, 0x01, 0x80, 0x03}),
            Concat({{0x00, 0x00, 0x01}, Bytes{0x00, 0x03}, Bytes(14, 0x00)}));
  // Writes are not hindered.
  EXPECT_EQ(ReplyData(0x08, Concat({{0x01, 0x09, 0x10, 0x01, 0x80, 0x02}, Block(0x22)})), (Bytes{0x00, 0x00}));
  // Through the crypto module the same: a service with a key, a status word.
  HandOverAndAuthenticate();
  EXPECT_EQ(Module(0x0088, {0x01, 0x48, 0x10, 0x01, 0x80, 0x00}).data, Concat({{0x00, 0x00, 0x01}, Bytes(16, 0x00)}));
  // Block 0 could be read, but one faulty block in the list takes the whole answer, flags
  // included.
  const Answer quiet = Module(0x0088, {0x01, 0x48, 0x10, 0x02, 0x80, 0x00, 0x80, 0x01});
  EXPECT_EQ(quiet.status, 0x6581);
  EXPECT_TRUE(quiet.data.empty());
  // The write succeeded, yet the block still refuses: the fault belongs to the reading of the
  // block and not to its contents. As the only block listed it now gives first flag 01.
  EXPECT_EQ(ReplyData(0x06, {0x01, 0x09, 0x10, 0x01, 0x80, 0x02}), (Bytes{0x01, 0x70})) << "after the write too";
}

// ---------------------------------------------------------------------------
// The crypto module.

TEST_F(FelicaModelTest, MutualAuthenticationAnswersNineteenBytes) {
  ASSERT_EQ(Module(0x0080, Concat({kIdm, kPmm})).status, 0x0000);
  // Both authentication requests have to give the same answer.
  for (uint16_t parameter : {uint16_t{0x0186}, uint16_t{0x01E2}}) {
    SCOPED_TRACE(parameter);
    Answer a = Module(parameter, Concat({kIdm, {0x03, 0x01, 0xAA}}));
    EXPECT_EQ(a.status, 0x0000);
    // 8 bytes of IDm, 8 of PMm, a 00, and the two bytes that kCard sets as
    // "authentication_result": 19 in all.
    EXPECT_EQ(a.data, Concat({kIdm, kPmm, {0x00, 0x5A, 0xC3}}));
  }
}

TEST_F(FelicaModelTest, ModuleReadsAndWritesAfterAuthentication) {
  // One block list for four uses: the reads through the module, the head of the write, the status
  // before authentication and the plain read at the end.
  const Bytes read_1048 = {0x01, 0x48, 0x10, 0x01, 0x80, 0x00};
  EXPECT_EQ(Module(0x0088, read_1048).status, 0x6985) << "not authenticated";
  HandOverAndAuthenticate();
  // Through the module a service with a key is open; the answer is what a
  // plain read answers after the IDm.
  Answer read = Module(0x0088, read_1048);
  EXPECT_EQ(read.status, 0x0000);
  EXPECT_EQ(read.data, Concat({{0x00, 0x00, 0x01}, Block(0x48)}));
  EXPECT_EQ(Module(0x008A, Concat({read_1048, Block(0x77)})).data, (Bytes{0x00, 0x00}));
  EXPECT_EQ(Module(0x0088, read_1048).data, Concat({{0x00, 0x00, 0x01}, Block(0x77)}));
  // Service 1048 has one block, so block 9 is refused. The module passes on the card's flags as
  // data and doesn't turn them into a status word.
  EXPECT_EQ(Module(0x0088, {0x01, 0x48, 0x10, 0x01, 0x80, 0x09}).data, (Bytes{0x01, 0xA8}));
  // A cut request is answered by the module itself with 6700, where a plain frame of the wrong
  // length meets a silent card.
  EXPECT_EQ(Module(0x0088, {0x01}).status, 0x6700) << "not a block request";
  // Still closed to plain reads.
  EXPECT_EQ(ReplyData(0x06, read_1048), (Bytes{0xFF, 0xA5}));
}

// Declared ahead because the two need each other: ModuleCase holds functions that take the
// fixture, and the fixture takes ModuleCase as its parameter.
class FelicaModuleRefusalTest;

struct ModuleCase {
  const char* name;
  // Brings reader and module into the state of the case; null when the state after SetUp is the
  // right one.
  std::function<void(FelicaModuleRefusalTest&)> before;
  uint8_t control;
  uint16_t parameter;
  Bytes data;
  uint16_t status;
};
void PrintTo(const ModuleCase& c, std::ostream* os) { *os << c.name; }

// The steps are public because the cases call them from outside the class, where the inherited
// helpers and field_ are protected.
class FelicaModuleRefusalTest : public FelicaModelTest, public ::testing::WithParamInterface<ModuleCase> {
 public:
  void HandOver() { Module(0x0080, Concat({kIdm, kPmm})); }
  void Authenticated() { HandOverAndAuthenticate(); }
  void FieldOff() { Do(15, 31, {}); }
  void Rediscover() { Discover(); }
  // Index 0 is the only card of kCard.
  void CardLeaves() { field_->Remove(0); }
  void ModuleExit() { Do(108, 0, {}, kModuleSlot); }
};

TEST_P(FelicaModuleRefusalTest, StatusWithoutData) {
  const ModuleCase& c = GetParam();
  // Calling an empty std::function throws, so the cases without preparation must skip it.
  if (c.before) c.before(*this);
  // Do instead of Module, although the request is the same: the slot comes from the case, and here
  // it may be one without a module.
  Answer a = Do(kDispatch, c.parameter, c.data, c.control);
  EXPECT_EQ(a.status, c.status);
  EXPECT_TRUE(a.data.empty());
}

// Reads block 0 of 1048, the service that needs a key, so only an authenticated module can
// succeed.
const Bytes kRead = {0x01, 0x48, 0x10, 0x01, 0x80, 0x00};
using Steps = std::function<void(FelicaModuleRefusalTest&)>;
// Joins two steps into one that runs them in order, and can be nested for three. The lambda copies
// both, since it outlives the arguments.
Steps Then(Steps first, Steps second) {
  return [first, second](FelicaModuleRefusalTest& t) {
    first(t);
    second(t);
  };
}
// A std::function made from a pointer to a member function calls it on the fixture it is given.
const Steps kHandOver = &FelicaModuleRefusalTest::HandOver;
const Steps kAuthenticated = &FelicaModuleRefusalTest::Authenticated;

// The status tells which condition failed. With the field off there is no card to talk to, 6400; a
// card that left is mute, 6581; with a card present but the authentication gone it is 6985. The
// authentication goes with the RF session and with the module's exit, and a new discovery doesn't
// restore it. AuthenticationOfAnotherCard differs from the IDm handed over in its last byte only.
INSTANTIATE_TEST_SUITE_P(
    Felica, FelicaModuleRefusalTest,
    ::testing::Values(ModuleCase{"NoModuleInSlot", nullptr, 0x05, 0x0080, Concat({kIdm, kPmm}), 0x6F00},
                      ModuleCase{"HandOverShort", nullptr, kModuleSlot, 0x0080, kIdm, 0x6700},
                      ModuleCase{"AuthenticationBeforeHandOver", nullptr, kModuleSlot, 0x0186, kIdm, 0x6985},
                      ModuleCase{"AuthenticationOfAnotherCard",
                                 kHandOver,
                                 kModuleSlot,
                                 0x0186,
                                 {0x01, 0x27, 0x00, 0x4A, 0x8C, 0x1E, 0x22, 0x34},
                                 0x6985},
                      ModuleCase{"AuthenticationWithoutKeyBytes", kHandOver, kModuleSlot, 0x01E2, kIdm, 0x6700},
                      ModuleCase{"UnknownRequest", kHandOver, kModuleSlot, 0x0099, {}, 0x6A86},
                      ModuleCase{"ReadAfterFieldOff", Then(kAuthenticated, &FelicaModuleRefusalTest::FieldOff),
                                 kModuleSlot, 0x0088, kRead, 0x6400},
                      // A new RF session needs a new authentication.
                      ModuleCase{"ReadInTheNextSession",
                                 Then(Then(kAuthenticated, &FelicaModuleRefusalTest::FieldOff),
                                      &FelicaModuleRefusalTest::Rediscover),
                                 kModuleSlot, 0x0088, kRead, 0x6985},
                      ModuleCase{"ReadAfterTheCardLeft", Then(kAuthenticated, &FelicaModuleRefusalTest::CardLeaves),
                                 kModuleSlot, 0x0088, kRead, 0x6581},
                      ModuleCase{"ReadAfterModuleExit", Then(kAuthenticated, &FelicaModuleRefusalTest::ModuleExit),
                                 kModuleSlot, 0x0088, kRead, 0x6985}),
    [](const ::testing::TestParamInfo<ModuleCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Scenario fields.

TEST(FelicaScenario, DefaultsAreTheRootAreaAndTheDiscoverySystem) {
  Scenario s = ParseScenario(R"({"cards": [{"technology": "felica", "system_code": "88 B4"},
                                           {"technology": "felica"}]})",
                             "s.json");
  // Both casts must succeed before the pointers are followed below.
  ASSERT_TRUE(s.cards[0].as<FelicaCard>() && s.cards[1].as<FelicaCard>());
  const FelicaContents& with = s.cards[0].as<FelicaCard>()->contents;
  // With no "system_codes" list, the card carries the one code it is discovered with; the second
  // card names none and gets FE00.
  EXPECT_EQ(with.system_codes, std::vector<uint16_t>{0x88B4});
  // Without "areas" the root area covers 0000 to FFFE, so services can be listed without declaring
  // an area.
  ASSERT_EQ(with.areas.size(), 1u);
  EXPECT_EQ(with.areas[0].code, 0x0000);
  EXPECT_EQ(with.areas[0].end, 0xFFFE);
  EXPECT_TRUE(with.services.empty());
  EXPECT_EQ(s.cards[1].as<FelicaCard>()->contents.system_codes, std::vector<uint16_t>{0xFE00});
}

struct BadFelica {
  const char* card;  // the fields after "technology": "felica"
  // Only the beginning of the message has to match, so a case may leave out its end.
  const char* message;
};
// The cases have no names, so the JSON fields themselves identify one in the output.
void PrintTo(const BadFelica& c, std::ostream* os) { *os << c.card; }

class BadFelicaScenarioTest : public ::testing::TestWithParam<BadFelica> {};

TEST_P(BadFelicaScenarioTest, IsRefusedNamingTheField) {
  const std::string json = std::string(R"({"cards": [{"technology": "felica", )") + GetParam().card + "}]}";
  const std::string refusal = ScenarioRefusal(json);
  // An empty refusal means the scenario was accepted; the output then says "taken".
  EXPECT_TRUE(refusal.starts_with(GetParam().message)) << json << ": " << (refusal.empty() ? "taken" : refusal);
}

// The low 6 bits tell areas from services: 1008 gives 08, too high for an area, 1000 gives 00, too
// low for a service, and 1018 gives 18, just above the limit. Service 0909 lies in no area because
// the listed area 1000-17FF replaces the default root. Block 2 of a service with 2 blocks is one
// past the end, as blocks count from 0. The tests are named by index, since JSON text can't serve
// as a test name.
INSTANTIATE_TEST_SUITE_P(
    Felica, BadFelicaScenarioTest,
    ::testing::Values(
        BadFelica{R"("system_codes": [])", "s.json: cards[0].system_codes: a FeliCa card has 1 to 16 system codes"},
        BadFelica{R"("system_codes": ["0003", "0003", "0003", "0003", "0003", "0003", "0003", "0003", "0003",
                                      "0003", "0003", "0003", "0003", "0003", "0003", "0003", "0003"])",
                  "s.json: cards[0].system_codes: a FeliCa card has 1 to 16"},
        BadFelica{R"("system_codes": ["00 03 00"])", "s.json: cards[0].system_codes[0]: expected 2 bytes, got 3"},
        BadFelica{R"("areas": [{"code": "1008", "end": "17FF"}])",
                  "s.json: cards[0].areas[0].code: an area code's low 6 bits are 0 or 1"},
        BadFelica{R"("areas": [{"code": "1000"}])", "s.json: cards[0].areas[0]: an area needs \"code\" and \"end\""},
        BadFelica{R"("areas": [{"code": "1000", "end": "0FFF"}])",
                  "s.json: cards[0].areas[0].end: must not be below the area code"},
        BadFelica{R"("areas": [{"code": "0000", "end": "FFFE", "keys": 1}])",
                  "s.json: cards[0].areas[0].keys: unknown field"},
        BadFelica{R"("services": [{"code": "1000"}])",
                  "s.json: cards[0].services[0].code: a service code's low 6 bits are 08 to 17"},
        BadFelica{R"("services": [{"code": "1018"}])",
                  "s.json: cards[0].services[0].code: a service code's low 6 bits are 08 to 17"},
        BadFelica{R"("services": [{"code": "1009"}, {"code": "1009"}])",
                  "s.json: cards[0].services[1].code: the same node code appears twice"},
        BadFelica{R"("areas": [{"code": "1000", "end": "17FF"}], "services": [{"code": "0909"}])",
                  "s.json: cards[0].services[0].code: the service lies in no area"},
        BadFelica{R"("services": [{"code": "1009", "blocks": ["00 11"]}])",
                  "s.json: cards[0].services[0].blocks[0]: expected 16 bytes, got 2"},
        BadFelica{R"("services": [{"code": "1009", "blocks": [], "block_count": 2}])",
                  "s.json: cards[0].services[0]: give blocks or block_count, not both"},
        BadFelica{R"("services": [{"code": "1009", "block_count": 1025}])",
                  "s.json: cards[0].services[0].block_count: must be at most 1024"},
        BadFelica{R"("services": [{"blocks": []}])", "s.json: cards[0].services[0]: missing field \"code\""},
        BadFelica{R"("authentication_result": "01")",
                  "s.json: cards[0].authentication_result: expected 2 bytes, got 1"},
        BadFelica{R"("mode": 256)", "s.json: cards[0].mode: must be at most 255"},
        BadFelica{R"("services": [{"code": "1009", "read_fault": {"flag2": "70"}}])",
                  "s.json: cards[0].services[0].read_fault: missing field \"block\""},
        BadFelica{R"("services": [{"code": "1009", "read_fault": {"block": 0}}])",
                  "s.json: cards[0].services[0].read_fault: give flag2 or status, one of them"},
        BadFelica{R"("services": [{"code": "1009", "read_fault": {"block": 0, "flag2": "70", "status": "6581"}}])",
                  "s.json: cards[0].services[0].read_fault: give flag2 or status, one of them"},
        BadFelica{R"("services": [{"code": "1009", "block_count": 2, "read_fault": {"block": 2, "flag2": "70"}}])",
                  "s.json: cards[0].services[0].read_fault.block: the service has 2 blocks"},
        BadFelica{R"("services": [{"code": "1009", "read_fault": {"block": 0, "flag2": 0}}])",
                  "s.json: cards[0].services[0].read_fault.flag2: a refusal's flag 2 is not 00"},
        BadFelica{R"("services": [{"code": "1009", "read_fault": {"block": 0, "status": "0000"}}])",
                  "s.json: cards[0].services[0].read_fault.status: a status word other than 0000"},
        BadFelica{R"("services": [{"code": "1009", "read_fault": {"block": 0, "flags": "0170"}}])",
                  "s.json: cards[0].services[0].read_fault.flags: unknown field"}),
    [](const ::testing::TestParamInfo<BadFelica>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace corvane::sim
