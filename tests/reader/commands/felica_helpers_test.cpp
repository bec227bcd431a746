// The FeliCa helpers over a scripted line: what each one puts on the line,
// how it checks what comes back, which arguments it refuses without sending
// anything, and when it hands the card over to the crypto module.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <ostream>
#include <vector>

#include "reader/commands/felica_card.h"
#include "tests/reader/commands/exchange_recorder.h"
#include "wce_corvane.h"

namespace {

using Bytes = std::vector<uint8_t>;
using corvane::commands::RememberedFelica;
using corvane::commands::RememberedFelicaCard;

constexpr uint8_t kFelicaTransceive = 0x1E;
constexpr uint8_t kModuleDispatch = 0x6E;
constexpr uint16_t kNoCardAnswer = 0x6581;

const Bytes kIdm = {0x01, 0x2E, 0x4C, 0x8B, 0x12, 0x34, 0x56, 0x78};
const Bytes kPmm = {0x03, 0x32, 0x42, 0x82, 0x82, 0x47, 0xAA, 0xFF};
const Bytes kOtherIdm = {0x01, 0x2E, 0x4C, 0x8B, 0x12, 0x34, 0x56, 0x79};

// Caller data with a recognisable pattern, longer than any helper takes.
std::array<uint8_t, 300> MakeData() {
  std::array<uint8_t, 300> data{};
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x40 + i * 3);
  return data;
}
const std::array<uint8_t, 300> kData = MakeData();

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes DataBytes(size_t n) { return Bytes(kData.begin(), kData.begin() + static_cast<std::ptrdiff_t>(n)); }
// n bytes counting up from first: a reply's payload that shows where it came from.
Bytes Counting(size_t n, uint8_t first) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

// What went on the line for one exchange, and what comes back: the
// exchange's result, the status word and reply bytes.
using Sent = corvane::test::SentExchange;
using Comeback = corvane::test::ExchangeAnswer;
Comeback Answer(Bytes reply) { return {static_cast<int32_t>(reply.size()), 0, std::move(reply)}; }
Comeback Refusal(uint16_t status) { return {0, status, {}}; }
Comeback Failure(int32_t result) { return {result, 0, {}}; }

// A card reply: response code, IDm, data.
Bytes CardReply(uint8_t response, const Bytes& data, const Bytes& idm = kIdm) {
  return Concat({{response}, idm, data});
}

// Stands in for the reader: takes the scripted comebacks in order and
// writes down every exchange; an exchange nobody scripted fails the test.
class ScriptedLine : public corvane::test::ExchangeScript {
 public:
  ScriptedLine() : ExchangeScript([this](const Sent& sent) { return Next(sent); }) {}

  void Then(Comeback comeback) { script_.push_back(std::move(comeback)); }

 private:
  Comeback Next(const Sent& sent) {
    if (script_.empty()) {
      ADD_FAILURE() << "an exchange that nobody scripted (code " << int{sent.code} << ")";
      return {CV_E_NO_ANSWER, 0, {}, false};
    }
    Comeback c = std::move(script_.front());
    script_.pop_front();
    return c;
  }

  std::deque<Comeback> script_;
};

class FelicaHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override { Remember(kIdm, kPmm, 0); }
  void TearDown() override { RememberedFelica() = RememberedFelicaCard{}; }

  static void Remember(const Bytes& idm, const Bytes& pmm, int32_t fresh) {
    RememberedFelicaCard& card = RememberedFelica();
    std::copy(idm.begin(), idm.end(), card.identifier);
    std::copy(pmm.begin(), pmm.end(), card.parameters);
    card.fresh = fresh;
  }

  ScriptedLine line_;
};

// A helper call with an output buffer and the status word.
using Call = std::function<int32_t(uint8_t* output, uint16_t* status)>;

Call RequestService(uint32_t length) {
  return [length](uint8_t* out, uint16_t* st) { return CV_FELICA_RequestService(length, kData.data(), out, st); };
}
Call RequestResponse() {
  return [](uint8_t* out, uint16_t* st) { return CV_FELICA_RequestResponse(out, st); };
}
Call Authenticate(uint16_t key_information, uint32_t length, uint8_t control = 0x01) {
  return [=](uint8_t* out, uint16_t* st) {
    return CV_FELICA_MutualAuthentication(control, key_information, length, kData.data(), out, st);
  };
}
Call ReadBlock(uint8_t control, uint32_t length) {
  return [=](uint8_t* out, uint16_t* st) { return CV_FELICA_ReadBlock(control, length, kData.data(), out, st); };
}
Call WriteBlock(uint8_t control, uint32_t length) {
  return [=](uint8_t* out, uint16_t* st) { return CV_FELICA_WriteBlock(control, length, kData.data(), out, st); };
}
Call RequestSystemCode() {
  return [](uint8_t* out, uint16_t* st) { return CV_FELICA_RequestSystemCode(out, st); };
}
Call SearchServiceCode(Bytes index) {
  return [index](uint8_t* out, uint16_t* st) { return CV_FELICA_SearchServiceCode(index.data(), out, st); };
}

constexpr uint8_t kPlain = CV_FELICA_PLAIN;
constexpr uint8_t kModule = 0x01;  // the crypto module in slot 1
// Larger than every helper's largest output, so that writing past it shows.
constexpr size_t kOutputSize = 240;
constexpr uint8_t kUntouched = 0xEE;

// ---------------------------------------------------------------------------
// Argument refusals: result 0, the helper's status word, nothing on the line.

struct RefusalCase {
  const char* name;
  Call call;
  uint16_t status;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public FelicaHelpersTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, NothingIsSent) {
  std::array<uint8_t, kOutputSize> output;
  output.fill(kUntouched);
  uint16_t status = 0x7777;

  EXPECT_EQ(GetParam().call(output.data(), &status), 0);
  EXPECT_EQ(status, GetParam().status);
  EXPECT_TRUE(line_.sent().empty());
  for (uint8_t b : output) ASSERT_EQ(b, kUntouched) << "output written";
}

Call WithoutOutput(std::function<int32_t(uint16_t*)> call) {
  return [call](uint8_t*, uint16_t* st) { return call(st); };
}

INSTANTIATE_TEST_SUITE_P(
    Felica, RefusalTest,
    ::testing::Values(
        RefusalCase{"RequestServiceOddLength", RequestService(3), CV_SW_FELICA_ARGUMENTS},
        RefusalCase{"RequestServiceOver64", RequestService(66), CV_SW_FELICA_ARGUMENTS},
        RefusalCase{"PlainRead228", ReadBlock(kPlain, 228), CV_SW_FELICA_ARGUMENTS},
        RefusalCase{"PlainRead255", ReadBlock(kPlain, 255), CV_SW_FELICA_ARGUMENTS},
        RefusalCase{"PlainWrite228", WriteBlock(kPlain, 228), CV_SW_FELICA_ARGUMENTS},
        RefusalCase{"ModuleRead237", ReadBlock(kModule, 237), CV_SW_FELICA_DATA_LENGTH},
        RefusalCase{"ModuleWrite237", WriteBlock(kModule, 237), CV_SW_FELICA_DATA_LENGTH},
        // The card was handed over already, so nothing at all goes out.
        RefusalCase{"AuthenticationWithKey227", Authenticate(0x0301, 227), CV_SW_FELICA_DATA_LENGTH},
        RefusalCase{"AuthenticationWithoutKey229", Authenticate(0x0300, 229), CV_SW_FELICA_DATA_LENGTH},
        RefusalCase{"RequestServiceNoOutput",
                    WithoutOutput([](uint16_t* st) { return CV_FELICA_RequestService(2, kData.data(), nullptr, st); }),
                    CV_SW_FELICA_ARGUMENTS},
        RefusalCase{"RequestServiceNoNodes",
                    [](uint8_t* out, uint16_t* st) { return CV_FELICA_RequestService(2, nullptr, out, st); },
                    CV_SW_FELICA_ARGUMENTS},
        RefusalCase{"RequestResponseNoOutput",
                    WithoutOutput([](uint16_t* st) { return CV_FELICA_RequestResponse(nullptr, st); }),
                    CV_SW_FELICA_ARGUMENTS},
        RefusalCase{"ModuleReadNoOutput", WithoutOutput([](uint16_t* st) {
                      return CV_FELICA_ReadBlock(kModule, 4, kData.data(), nullptr, st);
                    }),
                    CV_SW_FELICA_ARGUMENTS},
        RefusalCase{"PlainWriteNoData",
                    [](uint8_t* out, uint16_t* st) { return CV_FELICA_WriteBlock(kPlain, 4, nullptr, out, st); },
                    CV_SW_FELICA_ARGUMENTS},
        RefusalCase{"SystemCodesNoOutput",
                    WithoutOutput([](uint16_t* st) { return CV_FELICA_RequestSystemCode(nullptr, st); }),
                    CV_SW_FELICA_ARGUMENTS},
        RefusalCase{"SearchNoIndex",
                    [](uint8_t* out, uint16_t* st) { return CV_FELICA_SearchServiceCode(nullptr, out, st); },
                    CV_SW_FELICA_ARGUMENTS},
        RefusalCase{"AuthenticationNoResult", WithoutOutput([](uint16_t* st) {
                      return CV_FELICA_MutualAuthentication(kModule, 0x0300, 4, kData.data(), nullptr, st);
                    }),
                    CV_SW_FELICA_ARGUMENTS}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The step order of mutual authentication: a pending hand-over goes out
// before the data length is looked at.
TEST_F(FelicaHelpersTest, PendingHandOverIsSentBeforeTheLengthIsRefused) {
  Remember(kIdm, kPmm, 1);
  line_.Then(Answer({}));
  uint8_t result[2] = {kUntouched, kUntouched};
  uint16_t status = 0;

  EXPECT_EQ(CV_FELICA_MutualAuthentication(kModule, 0x0301, 227, kData.data(), result, &status), 0);

  EXPECT_EQ(status, CV_SW_FELICA_DATA_LENGTH);
  ASSERT_EQ(line_.sent().size(), 1u);
  EXPECT_EQ(line_.sent()[0].parameter, 0x0080);
  EXPECT_EQ(line_.sent()[0].data, Concat({kIdm, kPmm}));
  EXPECT_EQ(RememberedFelica().fresh, 0) << "the hand-over itself went through";
}

// ---------------------------------------------------------------------------
// What goes on the line. Each exchange is answered with a card or module
// refusal, which the helper returns as 0 with that status word in place.

struct FrameCase {
  const char* name;
  Call call;
  Sent expected;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

Sent Plain(uint16_t parameter, uint16_t time, Bytes data) {
  return Sent{0, kFelicaTransceive, parameter, std::move(data), time, 236};
}
Sent Module(uint16_t parameter, Bytes data) {
  return Sent{kModule, kModuleDispatch, parameter, std::move(data), 100, 236};
}

class FrameTest : public FelicaHelpersTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameTest, RequestOnTheLine) {
  line_.Then(Refusal(kNoCardAnswer));
  std::array<uint8_t, kOutputSize> output;
  output.fill(kUntouched);
  uint16_t status = 0;

  EXPECT_EQ(GetParam().call(output.data(), &status), 0);
  EXPECT_EQ(status, kNoCardAnswer);
  ASSERT_EQ(line_.sent().size(), 1u);
  const Sent& sent = line_.sent()[0];
  const Sent& expected = GetParam().expected;
  EXPECT_EQ(sent.control, expected.control);
  EXPECT_EQ(sent.code, expected.code);
  EXPECT_EQ(sent.parameter, expected.parameter);
  EXPECT_EQ(sent.time, expected.time);
  EXPECT_EQ(sent.limit, expected.limit);
  EXPECT_EQ(sent.data.size(), expected.data.size());
  EXPECT_EQ(sent.data, expected.data);
  for (uint8_t b : output) ASSERT_EQ(b, kUntouched) << "output written";
}

Bytes NodeRequest(size_t bytes) { return Concat({{0x02}, kIdm, {static_cast<uint8_t>(bytes / 2)}, DataBytes(bytes)}); }

INSTANTIATE_TEST_SUITE_P(
    Felica, FrameTest,
    ::testing::Values(
        FrameCase{"RequestServiceOneNode", RequestService(2), Plain(800, 12, NodeRequest(2))},
        // 64 node bytes: 74 bytes with node count 32.
        FrameCase{"RequestService64", RequestService(64), Plain(800, 12, NodeRequest(64))},
        FrameCase{"RequestResponse", RequestResponse(), Plain(100, 2, Concat({{0x04}, kIdm}))},
        FrameCase{"PlainRead", ReadBlock(kPlain, 6), Plain(2000, 30, Concat({{0x06}, kIdm, DataBytes(6)}))},
        // 227 parameter bytes fill the 236-byte frame.
        FrameCase{"PlainRead227", ReadBlock(kPlain, 227), Plain(2000, 30, Concat({{0x06}, kIdm, DataBytes(227)}))},
        FrameCase{"PlainWrite227", WriteBlock(kPlain, 227), Plain(4000, 60, Concat({{0x08}, kIdm, DataBytes(227)}))},
        FrameCase{"SearchServiceCode", SearchServiceCode({0x05, 0x01}),
                  Plain(100, 2, Concat({{0x0A}, kIdm, {0x05, 0x01}}))},
        FrameCase{"RequestSystemCode", RequestSystemCode(), Plain(100, 2, Concat({{0x0C}, kIdm}))},
        // The module takes the caller's data unchanged, up to 236 bytes.
        FrameCase{"ModuleRead", ReadBlock(kModule, 7), Module(0x0088, DataBytes(7))},
        FrameCase{"ModuleRead236", ReadBlock(kModule, 236), Module(0x0088, DataBytes(236))},
        FrameCase{"ModuleWrite236", WriteBlock(kModule, 236), Module(0x008A, DataBytes(236))},
        // Key information low byte 0: IDm and data; otherwise IDm, both key
        // information bytes, data.
        FrameCase{"Authentication0300", Authenticate(0x0300, 5), Module(0x0186, Concat({kIdm, DataBytes(5)}))},
        FrameCase{"Authentication0301", Authenticate(0x0301, 5),
                  Module(0x01E2, Concat({kIdm, {0x03, 0x01}, DataBytes(5)}))},
        FrameCase{"Authentication0001", Authenticate(0x0001, 0), Module(0x01E2, Concat({kIdm, {0x00, 0x01}}))},
        FrameCase{"AuthenticationWithKey226", Authenticate(0x0301, 226),
                  Module(0x01E2, Concat({kIdm, {0x03, 0x01}, DataBytes(226)}))},
        FrameCase{"AuthenticationWithoutKey228", Authenticate(0x0300, 228),
                  Module(0x0186, Concat({kIdm, DataBytes(228)}))}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

TEST_F(FelicaHelpersTest, BeforeAnyDiscoveryTheHelpersAddressIdmZero) {
  RememberedFelica() = RememberedFelicaCard{};
  line_.Then(Answer(CardReply(0x05, {0x00}, Bytes(8, 0))));
  uint8_t mode = kUntouched;
  uint16_t status = 0x7777;

  EXPECT_EQ(CV_FELICA_RequestResponse(&mode, &status), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(mode, 0);
  ASSERT_EQ(line_.sent().size(), 1u);
  EXPECT_EQ(line_.sent()[0].data, Concat({{0x04}, Bytes(8, 0)}));
}

// ---------------------------------------------------------------------------
// Reply checks, in order: length, response code, IDm, counts. Each reply is
// built to fail exactly one check (or none).

struct ReplyCase {
  const char* name;
  Call call;
  Comeback comeback;
  int32_t result;
  uint16_t status;
  Bytes output;  // what the output buffer must start with; the rest untouched
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyTest : public FelicaHelpersTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTest, ResultStatusAndOutput) {
  const ReplyCase& c = GetParam();
  line_.Then(c.comeback);
  std::array<uint8_t, kOutputSize> output;
  output.fill(kUntouched);
  uint16_t status = 0x7777;

  EXPECT_EQ(c.call(output.data(), &status), c.result);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(Bytes(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(c.output.size())), c.output);
  for (size_t i = c.output.size(); i < output.size(); ++i) ASSERT_EQ(output[i], kUntouched) << "byte " << i;
  EXPECT_EQ(line_.sent().size(), 1u);
}

const Bytes kKeyVersions = {0x10, 0x00, 0xFF, 0xFF};
const Bytes kBlock = Counting(16, 0xB0);
const Bytes kTwelveBlocks = Counting(12 * 16, 0x20);

// Cases for one command: a reply of the right shape with one thing changed.
std::vector<ReplyCase> ReplyCases() {
  std::vector<ReplyCase> cases = {
      // Request Service, two nodes: 03, IDm, count 2, two key versions.
      {"ServiceKeyVersions", RequestService(4), Answer(CardReply(0x03, Concat({{0x02}, kKeyVersions}))), 4, 0,
       kKeyVersions},
      // clang-format off
      {"ServiceReplyShort", RequestService(4), Answer(CardReply(0x03, {0x02, 0x10, 0x00, 0xFF})), 0,
       CV_SW_FELICA_REPLY_LENGTH, {}},
      {"ServiceWrongCode", RequestService(4), Answer(CardReply(0x02, Concat({{0x02}, kKeyVersions}))), 0,
       CV_SW_FELICA_RESPONSE_CODE, {}},
      {"ServiceOtherCard", RequestService(4), Answer(CardReply(0x03, Concat({{0x02}, kKeyVersions}), kOtherIdm)), 0,
       CV_SW_FELICA_IDM, {}},
      {"ServiceNodeCount", RequestService(4), Answer(CardReply(0x03, Concat({{0x01}, kKeyVersions}))), 0,
       CV_SW_FELICA_COUNT, {}},
      // clang-format on
      {"ServiceNoAnswer", RequestService(4), Failure(CV_E_NO_ANSWER), CV_E_NO_ANSWER, 0, {}},
      {"ServiceCardRefused", RequestService(4), Refusal(kNoCardAnswer), 0, kNoCardAnswer, {}},

      // Request Response: 05, IDm, mode.
      {"ResponseMode", RequestResponse(), Answer(CardReply(0x05, {0x02})), 1, 0, {0x02}},
      {"ResponseLong", RequestResponse(), Answer(CardReply(0x05, {0x02, 0x00})), 0, CV_SW_FELICA_REPLY_LENGTH, {}},
      {"ResponseWrongCode", RequestResponse(), Answer(CardReply(0x07, {0x02})), 0, CV_SW_FELICA_RESPONSE_CODE, {}},
      {"ResponseOtherCard", RequestResponse(), Answer(CardReply(0x05, {0x02}, kOtherIdm)), 0, CV_SW_FELICA_IDM, {}},
      {"ResponseCheckError", RequestResponse(), Failure(CV_E_CHECK), CV_E_CHECK, 0, {}},

      // Request System Code: 0D, IDm, count, codes.
      {"SystemCodesOne", RequestSystemCode(), Answer(CardReply(0x0D, {0x01, 0x88, 0xB4})), 2, 0, {0x88, 0xB4}},
      // clang-format off
      {"SystemCodesTwo", RequestSystemCode(), Answer(CardReply(0x0D, {0x02, 0x88, 0xB4, 0xFE, 0x00})), 4, 0,
       {0x88, 0xB4, 0xFE, 0x00}},
      // clang-format on
      {"SystemCodesSixteen", RequestSystemCode(), Answer(CardReply(0x0D, Concat({{0x10}, Counting(32, 1)}))), 32, 0,
       Counting(32, 1)},
      // clang-format off
      {"SystemCodesCountOneIn14", RequestSystemCode(), Answer(CardReply(0x0D, {0x01, 0x88, 0xB4, 0xFE, 0x00})), 0,
       CV_SW_FELICA_COUNT, {}},
      // 129 systems do not pass for one, though 2 x 129 wraps to 2 in a byte.
      {"SystemCodesCount129", RequestSystemCode(), Answer(CardReply(0x0D, {0x81, 0x88, 0xB4})), 0,
       CV_SW_FELICA_COUNT, {}},
      {"SystemCodesShort", RequestSystemCode(), Answer(CardReply(0x0D, {0x00, 0x88})), 0,
       CV_SW_FELICA_REPLY_LENGTH, {}},
      {"SystemCodesLong", RequestSystemCode(), Answer(CardReply(0x0D, Concat({{0x10}, Counting(33, 1)}))), 0,
       CV_SW_FELICA_REPLY_LENGTH, {}},
      {"SystemCodesWrongCode", RequestSystemCode(), Answer(CardReply(0x0C, {0x01, 0x88, 0xB4})), 0,
       CV_SW_FELICA_RESPONSE_CODE, {}},
      {"SystemCodesOtherCard", RequestSystemCode(), Answer(CardReply(0x0D, {0x01, 0x88, 0xB4}, kOtherIdm)), 0,
       CV_SW_FELICA_IDM, {}},
      // clang-format on

      // Search Service Code: 0B, IDm, a service (2) or an area (4).
      {"SearchService", SearchServiceCode({0x01, 0x00}), Answer(CardReply(0x0B, {0x0B, 0x10})), 2, 0, {0x0B, 0x10}},
      // clang-format off
      {"SearchArea", SearchServiceCode({0x00, 0x00}), Answer(CardReply(0x0B, {0x00, 0x00, 0xFE, 0xFF})), 4, 0,
       {0x00, 0x00, 0xFE, 0xFF}},
      {"SearchThreeBytes", SearchServiceCode({0x00, 0x00}), Answer(CardReply(0x0B, {0x00, 0x00, 0xFE})), 0,
       CV_SW_FELICA_COUNT, {}},
      {"SearchNoData", SearchServiceCode({0x00, 0x00}), Answer(CardReply(0x0B, {0x00})), 0,
       CV_SW_FELICA_REPLY_LENGTH, {}},
      {"SearchFiveBytes", SearchServiceCode({0x00, 0x00}), Answer(CardReply(0x0B, {0, 0, 0xFE, 0xFF, 0})), 0,
       CV_SW_FELICA_REPLY_LENGTH, {}},
      {"SearchWrongCode", SearchServiceCode({0x00, 0x00}), Answer(CardReply(0x0A, {0x0B, 0x10})), 0,
       CV_SW_FELICA_RESPONSE_CODE, {}},
      {"SearchOtherCard", SearchServiceCode({0x00, 0x00}), Answer(CardReply(0x0B, {0x0B, 0x10}, kOtherIdm)), 0,
       CV_SW_FELICA_IDM, {}},
      // clang-format on

      // Read Without Encryption: 07, IDm, status flags, count, blocks.
      {"PlainReadOneBlock", ReadBlock(kPlain, 6), Answer(CardReply(0x07, Concat({{0x00, 0x00, 0x01}, kBlock}))), 19, 0,
       Concat({{0x00, 0x00, 0x01}, kBlock})},
      {"PlainReadTwelveBlocks", ReadBlock(kPlain, 6),
       Answer(CardReply(0x07, Concat({{0x00, 0x00, 0x0C}, kTwelveBlocks}))), 195, 0,
       Concat({{0x00, 0x00, 0x0C}, kTwelveBlocks})},
      {"PlainReadCardRefusesBlock", ReadBlock(kPlain, 6), Answer(CardReply(0x07, {0x01, 0xA8})), 2, 0, {0x01, 0xA8}},
      {"PlainReadTenBytes", ReadBlock(kPlain, 6), Answer(CardReply(0x07, {0x01})), 0, CV_SW_FELICA_REPLY_LENGTH, {}},
      {"PlainRead205Bytes",
       ReadBlock(kPlain, 6),
       Answer(CardReply(0x07, Concat({{0x00, 0x00, 0x0C}, kTwelveBlocks, {0x00}}))),
       0,
       CV_SW_FELICA_REPLY_LENGTH,
       {}},
      // clang-format off
      {"PlainReadWrongCode", ReadBlock(kPlain, 6), Answer(CardReply(0x09, {0x00, 0x00})), 0,
       CV_SW_FELICA_RESPONSE_CODE, {}},
      {"PlainReadOtherCard", ReadBlock(kPlain, 6),
       Answer(CardReply(0x07, Concat({{0x00, 0x00, 0x01}, kBlock}), kOtherIdm)), 0, CV_SW_FELICA_IDM, {}},
      // clang-format on

      // Write Without Encryption: 09, IDm, status flags.
      {"PlainWriteFlags", WriteBlock(kPlain, 22), Answer(CardReply(0x09, {0x00, 0x00})), 2, 0, {0x00, 0x00}},
      {"PlainWriteCardRefuses", WriteBlock(kPlain, 22), Answer(CardReply(0x09, {0x01, 0xA6})), 2, 0, {0x01, 0xA6}},
      // clang-format off
      {"PlainWrite12Bytes", WriteBlock(kPlain, 22), Answer(CardReply(0x09, {0x00, 0x00, 0x00})), 0,
       CV_SW_FELICA_REPLY_LENGTH, {}},
      {"PlainWriteWrongCode", WriteBlock(kPlain, 22), Answer(CardReply(0x07, {0x00, 0x00})), 0,
       CV_SW_FELICA_RESPONSE_CODE, {}},
      {"PlainWriteOtherCard", WriteBlock(kPlain, 22), Answer(CardReply(0x09, {0x00, 0x00}, kOtherIdm)), 0,
       CV_SW_FELICA_IDM, {}},
      // clang-format on

      // Through the module: its reply as it came, within its lengths.
      {"ModuleRead2", ReadBlock(kModule, 8), Answer({0x00, 0x00}), 2, 0, {0x00, 0x00}},
      {"ModuleRead200", ReadBlock(kModule, 8), Answer(Counting(200, 3)), 200, 0, Counting(200, 3)},
      {"ModuleRead1", ReadBlock(kModule, 8), Answer({0x00}), 0, CV_SW_FELICA_MODULE_REPLY, {}},
      {"ModuleRead201", ReadBlock(kModule, 8), Answer(Counting(201, 3)), 0, CV_SW_FELICA_MODULE_REPLY, {}},
      {"ModuleReadRefused", ReadBlock(kModule, 8), Refusal(0x6F00), 0, 0x6F00, {}},
      {"ModuleReadNoAnswer", ReadBlock(kModule, 8), Failure(CV_E_NO_ANSWER), CV_E_NO_ANSWER, 0, {}},
      {"ModuleWrite2", WriteBlock(kModule, 8), Answer({0x00, 0x00}), 2, 0, {0x00, 0x00}},
      {"ModuleWrite8", WriteBlock(kModule, 8), Answer(Counting(8, 0x71)), 2, 0, {0x71, 0x72}},
      {"ModuleWrite9", WriteBlock(kModule, 8), Answer(Counting(9, 0x71)), 0, CV_SW_FELICA_MODULE_REPLY, {}},
      {"ModuleWrite0", WriteBlock(kModule, 8), Answer({}), 0, CV_SW_FELICA_MODULE_REPLY, {}},

      // Mutual authentication: the result is bytes 17 and 18 of the reply.
      {"Authentication19", Authenticate(0x0300, 4), Answer(Counting(19, 0x80)), 2, 0, {0x91, 0x92}},
      {"Authentication40", Authenticate(0x0301, 4), Answer(Counting(40, 0x80)), 2, 0, {0x91, 0x92}},
      {"Authentication18", Authenticate(0x0300, 4), Answer(Counting(18, 0x80)), 0, CV_SW_FELICA_MODULE_REPLY, {}},
      {"AuthenticationRefused", Authenticate(0x0300, 4), Refusal(0x6985), 0, 0x6985, {}},
      {"AuthenticationPortError", Authenticate(0x0300, 4), Failure(CV_E_PORT), CV_E_PORT, 0, {}},
  };
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Felica, ReplyTest, ::testing::ValuesIn(ReplyCases()),
                         [](const ::testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The hand-over of the remembered card to the crypto module.

class HandOverTest : public FelicaHelpersTest {
 protected:
  // A FeliCa discovery through CV_SCARD_Discover, as a client makes it.
  void Discover(uint8_t type, const Bytes& idm, const Bytes& pmm) {
    line_.Then(Answer(Concat({{type}, idm, pmm, {0x88, 0xB4}})));
    const uint8_t poll[] = {0x50, 0x50, 0x00, 6, 6, 5, 5, 0x00};
    uint8_t reply[64];
    uint16_t status = 0;
    ASSERT_EQ(CV_SCARD_Discover(0, 0, sizeof poll, poll, 10, sizeof reply, reply, &status), 19);
  }
  int32_t Authenticate(uint16_t* status) {
    return CV_FELICA_MutualAuthentication(kModule, 0x0300, 3, kData.data(), result_, status);
  }
  // The parameters of the exchanges from the nth on.
  std::vector<uint16_t> ParametersFrom(size_t first) const {
    std::vector<uint16_t> out;
    for (size_t i = first; i < line_.sent().size(); ++i) out.push_back(line_.sent()[i].parameter);
    return out;
  }

  uint8_t result_[2] = {};
};

TEST_F(HandOverTest, OncePerDiscovery) {
  const Bytes second_idm = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};
  const Bytes second_pmm = {0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x09, 0x08};
  uint16_t status = 0;

  Discover(6, kIdm, kPmm);
  line_.Then(Answer({}));
  line_.Then(Answer(Counting(19, 0)));
  EXPECT_EQ(Authenticate(&status), 2);
  ASSERT_EQ(ParametersFrom(1), (std::vector<uint16_t>{0x0080, 0x0186}));
  const Sent& hand_over = line_.sent()[1];
  EXPECT_EQ(hand_over.control, kModule);
  EXPECT_EQ(hand_over.code, kModuleDispatch);
  EXPECT_EQ(hand_over.data, Concat({kIdm, kPmm}));
  EXPECT_EQ(hand_over.time, 10);
  EXPECT_EQ(hand_over.limit, 0);

  // The module has the card: the second call sends the request alone.
  line_.Then(Answer(Counting(19, 0)));
  EXPECT_EQ(Authenticate(&status), 2);
  EXPECT_EQ(ParametersFrom(3), (std::vector<uint16_t>{0x0186}));

  // A new discovery makes the card fresh again, with its new identity.
  Discover(5, second_idm, second_pmm);
  line_.Then(Answer({}));
  line_.Then(Answer(Counting(19, 0)));
  EXPECT_EQ(Authenticate(&status), 2);
  EXPECT_EQ(ParametersFrom(5), (std::vector<uint16_t>{0x0080, 0x0186}));
  EXPECT_EQ(line_.sent()[5].data, Concat({second_idm, second_pmm}));
  EXPECT_EQ(line_.sent()[6].data, Concat({second_idm, DataBytes(3)}));
}

TEST_F(HandOverTest, RefusedHandOverStaysPending) {
  uint16_t status = 0;
  Discover(6, kIdm, kPmm);

  // The module refuses: the helper stops there and the card stays fresh.
  line_.Then(Refusal(0x6F00));
  EXPECT_EQ(Authenticate(&status), 0);
  EXPECT_EQ(status, 0x6F00);
  EXPECT_EQ(ParametersFrom(1), (std::vector<uint16_t>{0x0080}));
  EXPECT_EQ(RememberedFelica().fresh, 1);

  // A failed exchange does the same and is returned as it came.
  line_.Then(Failure(CV_E_NO_ANSWER));
  EXPECT_EQ(Authenticate(&status), CV_E_NO_ANSWER);
  EXPECT_EQ(ParametersFrom(2), (std::vector<uint16_t>{0x0080}));
  EXPECT_EQ(RememberedFelica().fresh, 1);

  // The next call hands the card over again, then authenticates.
  line_.Then(Answer({}));
  line_.Then(Answer(Counting(19, 0x40)));
  EXPECT_EQ(Authenticate(&status), 2);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ParametersFrom(3), (std::vector<uint16_t>{0x0080, 0x0186}));
  EXPECT_EQ(result_[0], 0x51);
  EXPECT_EQ(result_[1], 0x52);
  EXPECT_EQ(RememberedFelica().fresh, 0);
}

// Only mutual authentication hands the card over; the other helpers leave
// it pending.
TEST_F(HandOverTest, OtherHelpersLeaveTheHandOverPending) {
  uint16_t status = 0;
  uint8_t output[kOutputSize];
  Discover(6, kIdm, kPmm);

  line_.Then(Answer({0x00, 0x00}));
  EXPECT_EQ(CV_FELICA_ReadBlock(kModule, 4, kData.data(), output, &status), 2);
  line_.Then(Answer(CardReply(0x05, {0x00})));
  EXPECT_EQ(CV_FELICA_RequestResponse(output, &status), 1);

  EXPECT_EQ(ParametersFrom(1), (std::vector<uint16_t>{0x0088, 100}));
  EXPECT_EQ(RememberedFelica().fresh, 1);
}

}  // namespace
