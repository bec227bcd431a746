#include <gtest/gtest.h>

#include <cstring>

#include "reader/link/exchange_hook.h"
#include "tests/reader/link/link_fixture.h"

namespace corvane::test {
namespace {

using link::Context;

TEST_F(SerialLink, SerialNumberRequestIsClearAndTouchesNoKeystream) {
  ASSERT_EQ(CV_Init_Library(101, 0), 0);
  ASSERT_FALSE(fake.writes.empty());
  // A frame is lead, control, code, parameter and length (high byte first), data, sequence, check
  // and end byte. The check here is 01 ^ 04 = 05.
  EXPECT_EQ(fake.writes[0], (Bytes{0x02, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x03}));
  fake.ClearLog();
  const int host = Context()->host()->position();
  const int reader_position = Context()->reader()->position();
  uint8_t reply[128];
  uint16_t status = 0;
  EXPECT_EQ(CVTL_Transceive(0, 1, 4, 0, nullptr, 3, 128, reply, &status), 4);
  EXPECT_EQ(Bytes(reply, reply + 4), reader.serial());
  EXPECT_EQ(fake.writes[0], (Bytes{0x02, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x03}));
  EXPECT_EQ(Context()->host()->position(), host);
  EXPECT_EQ(Context()->reader()->position(), reader_position);
}

TEST_F(SerialLink, ScrambledRequestStartsAtTheHostLeadByte) {
  Open();
  const uint8_t expected_lead = Context()->host()->table()[Context()->host()->position()];
  auto data = std::make_unique<uint8_t[]>(3);  // exactly the data: nothing after it is read
  data[0] = 0xA1;
  data[1] = 0xB2;
  data[2] = 0xC3;
  uint8_t reply[16];
  uint16_t status = 0;
  script = [](const Request& r, FarEnd& reader, int) { return reader.Answer(0x9000, r.data); };
  ASSERT_EQ(CVTL_Transceive(0x0F, 0x22, 0x1234, 3, data.get(), 5, sizeof reply, reply, &status), 3);
  EXPECT_EQ(status, 0x9000);
  EXPECT_EQ(Bytes(reply, reply + 3), (Bytes{0xA1, 0xB2, 0xC3}));
  ASSERT_EQ(requests.size(), 1u);
  const Request& r = requests[0];
  EXPECT_EQ(r.lead, expected_lead);
  EXPECT_NE(r.lead, 0x02);
  // The check is the XOR from the code to the sequence byte. The control byte 0x0F is left out,
  // and the sum comes to 0xD7.
  EXPECT_EQ(r.clear, (Bytes{expected_lead, 0x0F, 0x22, 0x12, 0x34, 0x00, 0x03, 0xA1, 0xB2, 0xC3, 0x00,
                            static_cast<uint8_t>(0x22 ^ 0x12 ^ 0x34 ^ 0x03 ^ 0xA1 ^ 0xB2 ^ 0xC3), 0x03}));
  EXPECT_NE(fake.writes[0], r.clear) << "the line carries the scrambled frame";
}

TEST_F(SerialLink, SequenceByteOfRequestsWithData) {
  Open();
  const uint8_t block[5] = {0x10, 0x20, 0x30, 0x40, 0x07};  // four bytes and the block counter
  uint16_t status = 0;
  // For code 0 the sequence byte is the fifth byte of block, one past the length of 4, whatever
  // the control byte. For code 20 it is 0xFF with control 0x20 and 0x00 with control 0.
  struct Case {
    uint8_t control;
    uint8_t code;
    uint8_t sequence;
  };
  // Only a firmware block carries a byte of the caller's after its data.
  for (const Case& c : {Case{0, 0, 0x07}, Case{0x20, 0, 0x07}, Case{0, 20, 0x00}, Case{0x20, 20, 0xFF}}) {
    requests.clear();
    CVTL_Transceive(c.control, c.code, 0, 4, block, 1, 0, nullptr, &status);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].sequence, c.sequence) << int(c.code);
    EXPECT_TRUE(requests[0].check_ok);
  }
}

// With control 0x20 silence counts as success: the result is 0 and the status is set to 0, not
// left at 0x1234. The check is 09 ^ FF = F6.
TEST_F(SerialLink, StopRequestToASilentReader) {
  Open();
  script = [](const Request&, FarEnd&, int) { return std::nullopt; };
  uint16_t status = 0x1234;
  EXPECT_EQ(CVTL_Transceive(0x20, 9, 0, 0, nullptr, 1, 0, nullptr, &status), 0);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].sequence, 0xFF);
  EXPECT_EQ(requests[0].check, 0xF6);
  EXPECT_TRUE(requests[0].check_ok);
}

TEST_F(SerialLink, RequestLengthLimit) {
  Open();
  std::vector<uint8_t> data(514, 0x5A);
  uint16_t status = 0x4242;
  // Answering with the last data byte shows that all 512 arrived. The frame puts ten bytes around
  // them, hence the 522 below.
  script = [](const Request& r, FarEnd& reader, int) { return reader.Answer(0x9000, Bytes{r.data[511]}); };
  uint8_t reply[4];
  EXPECT_EQ(CVTL_Transceive(0, 20, 0, 512, data.data(), 1, sizeof reply, reply, &status), 1);
  ASSERT_EQ(fake.writes.size(), 1u);
  EXPECT_EQ(fake.writes[0].size(), 522u);
  fake.ClearLog();
  status = 0x4242;
  EXPECT_EQ(CVTL_Transceive(0, 20, 0, 513, data.data(), 1, sizeof reply, reply, &status), CV_E_LENGTH);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(status, 0x4242) << "nothing reached the reader, so no status word";
  EXPECT_EQ(CVTL_Transceive(0, 20, 0, 4, nullptr, 1, sizeof reply, reply, &status), CV_E_LENGTH);
  EXPECT_TRUE(fake.calls.empty()) << "data promised but not given";
}

// One damage a reader's answer can suffer.
enum class Damage { kNone, kCheck, kHeader3, kSilent, kData, kTrailer, kTooLong, kUnavailable };

Bytes Damaged(Damage damage, FarEnd& reader) {
  const Bytes data = {0xD0, 0xD1, 0xD2, 0xD3};
  Bytes clear = FarEnd::ClearAnswer(0x9000, data);
  switch (damage) {
    case Damage::kNone: break;
    case Damage::kCheck: clear[7 + data.size() + 1] ^= 0x01; break;
    case Damage::kHeader3: clear.resize(3); break;
    case Damage::kSilent: return {};
    case Damage::kData: clear.resize(7 + 2); break;
    case Damage::kTrailer: clear.resize(7 + data.size() + 1); break;
    case Damage::kTooLong: clear = FarEnd::ClearAnswer(0x9000, Bytes(9, 0xEE)); break;
    case Damage::kUnavailable: clear = FarEnd::ClearAnswer(0x0103, {}); break;
  }
  return reader.Scramble(clear);
}

struct ExchangeCase {
  const char* name;
  uint8_t code;
  std::vector<Damage> passes;  // what the reader does in pass 0, 1, 2
  int32_t result;
  size_t writes;
  uint16_t status;
};
// Shown by name when a case fails, instead of as raw bytes.
void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

class DamagedAnswers : public SerialLink, public ::testing::WithParamInterface<ExchangeCase> {};

// Codes below 14 get one pass; from 14 on, a damaged answer is asked for again, up to three passes
// in all. Silence in the first pass is not followed by a repeat. The caller gets the result of the
// last pass, except that after 0x0103 to a repeat request the error that led to the repeat stands.
TEST_P(DamagedAnswers, RepeatRequestsOnlyFromCodeFourteen) {
  const ExchangeCase& c = GetParam();
  Open();
  script = [&](const Request&, FarEnd& r, int index) -> std::optional<Bytes> {
    Damage d = index < static_cast<int>(c.passes.size()) ? c.passes[index] : Damage::kNone;
    Bytes answer = Damaged(d, r);
    if (answer.empty()) return std::nullopt;
    return answer;
  };
  uint8_t reply[8 + 8];
  // The second eight bytes are a guard zone past the limit of 8 and must keep their 0xAA.
  std::memset(reply, 0xAA, sizeof reply);
  uint16_t status = 0x7777;
  EXPECT_EQ(CVTL_Transceive(0, c.code, 0, 0, nullptr, 1, 8, reply, &status), c.result);
  EXPECT_EQ(fake.writes.size(), c.writes);
  // The status is set once a whole header has arrived, even if the rest is damaged; without one it
  // stays 0x7777.
  EXPECT_EQ(status, c.status);
  for (size_t k = 8; k < sizeof reply; ++k) ASSERT_EQ(reply[k], 0xAA) << "written past the reply limit";
  if (c.result == 4) {
    EXPECT_EQ(Bytes(reply, reply + 4), (Bytes{0xD0, 0xD1, 0xD2, 0xD3}));
  }
  // In a repeat request the control byte is the pass number. It is not part of the check, which is
  // therefore 0E ^ BE ^ D0 = 60 in each pass.
  for (size_t k = 1; k < requests.size(); ++k) {
    const Bytes& clear = requests[k].clear;
    ASSERT_EQ(clear.size(), 10u);
    EXPECT_EQ(Bytes(clear.begin() + 1, clear.end()),
              (Bytes{static_cast<uint8_t>(k), 0x0E, 0xBE, 0xD0, 0x00, 0x00, 0x00, 0x60, 0x03}));
    EXPECT_NE(requests[k].lead, requests[k - 1].lead) << "each pass takes a new lead byte";
  }
}

using D = Damage;
// Codes 13 and 14 sit on either side of the repeat limit. In RepeatUnanswered the status is still
// the 0x9000 of the first pass, since the silent second one brought no header.
INSTANTIATE_TEST_SUITE_P(
    Link, DamagedAnswers,
    ::testing::Values(
        ExchangeCase{"Sound", 20, {D::kNone}, 4, 1, 0x9000},
        ExchangeCase{"CheckBelow14", 8, {D::kCheck}, CV_E_CHECK, 1, 0x9000},
        ExchangeCase{"CheckRecovered", 20, {D::kCheck, D::kNone}, 4, 2, 0x9000},
        ExchangeCase{"CheckThirdPass", 14, {D::kCheck, D::kCheck, D::kNone}, 4, 3, 0x9000},
        ExchangeCase{"ThreeDamaged", 20, {D::kCheck, D::kData, D::kTrailer}, CV_E_TRAILER, 3, 0x9000},
        ExchangeCase{"Header3Below14", 13, {D::kHeader3}, CV_E_HEADER, 1, 0x7777},
        ExchangeCase{"Header3Always", 75, {D::kHeader3, D::kHeader3, D::kHeader3}, CV_E_HEADER, 3, 0x7777},
        ExchangeCase{"DataBelow14", 8, {D::kData}, CV_E_DATA, 1, 0x9000},
        ExchangeCase{"TrailerRecovered", 32, {D::kTrailer, D::kNone}, 4, 2, 0x9000},
        ExchangeCase{"TooLongBelow14", 8, {D::kTooLong}, CV_E_LENGTH, 1, 0x9000},
        ExchangeCase{"TooLongRepeated", 20, {D::kTooLong, D::kTooLong, D::kTooLong}, CV_E_LENGTH, 3, 0x9000},
        ExchangeCase{"RepeatUnanswered", 20, {D::kCheck, D::kSilent}, CV_E_NO_ANSWER, 2, 0x9000},
        ExchangeCase{"RepeatUnavailable", 20, {D::kCheck, D::kUnavailable}, CV_E_CHECK, 2, 0x0103},
        ExchangeCase{"Silent", 20, {D::kSilent}, CV_E_NO_ANSWER, 1, 0x7777}),
    [](const ::testing::TestParamInfo<ExchangeCase>& info) { return std::string(info.param.name); });

TEST_F(SerialLink, AnswerDataUpToTheReplyLimit) {
  Open();
  // An answer of exactly the limit is taken, one byte more is refused. The refused request uses
  // code 8, which is not repeated, hence the single write.
  for (uint16_t limit : {0, 1, 5, 128}) {
    script = [&](const Request&, FarEnd& r, int) { return r.Answer(0x9000, Bytes(limit, 0x42)); };
    std::vector<uint8_t> reply(limit);
    uint16_t status = 0;
    EXPECT_EQ(CVTL_Transceive(0, 20, 0, 0, nullptr, 1, limit, reply.data(), &status), limit);
    script = [&](const Request&, FarEnd& r, int) { return r.Answer(0x9000, Bytes(limit + 1, 0x42)); };
    fake.ClearLog();
    EXPECT_EQ(CVTL_Transceive(0, 8, 0, 0, nullptr, 1, limit, reply.data(), &status), CV_E_LENGTH);
    EXPECT_EQ(fake.writes.size(), 1u);
  }
}

TEST_F(SerialLink, PortErrorsAndShortWrites) {
  Open();
  uint16_t status = 0x5555;
  fake.fail_write = true;
  EXPECT_EQ(CVTL_Transceive(0, 20, 0, 0, nullptr, 1, 0, nullptr, &status), CV_E_PORT);
  fake.fail_write = false;
  fake.short_write = 9;
  EXPECT_EQ(CVTL_Transceive(0, 20, 0, 0, nullptr, 1, 0, nullptr, &status), CV_E_WRITE_SHORT);
  fake.short_write = -1;
  fake.fail_read = true;
  EXPECT_EQ(CVTL_Transceive(0, 20, 0, 0, nullptr, 1, 0, nullptr, &status), CV_E_PORT);
  EXPECT_EQ(status, 0x5555) << "no header arrived, so no status word";
}

TEST_F(SerialLink, GarbageFromTheLineNeverOverrunsTheReply) {
  Open();
  // The fixed seed gives the same junk in each run. Sizes go from 0 to 39, and codes 8 and 30 take
  // turns so that both single and repeated passes meet it.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  for (int round = 0; round < 300; ++round) {
    size_t size = next() % 40;
    script = [&](const Request&, FarEnd&, int) {
      Bytes junk(size);
      for (auto& b : junk) b = next();
      return std::optional<Bytes>(junk);
    };
    auto reply = std::make_unique<uint8_t[]>(16);  // exactly the limit, so ASan sees any overrun
    uint16_t status = 0;
    uint8_t code = round % 2 == 0 ? 8 : 30;
    int32_t r = CVTL_Transceive(0, code, 0, 0, nullptr, 1, 16, reply.get(), &status);
    EXPECT_TRUE(r < 0 || r <= 16) << r;
  }
}

TEST(LinkWithoutSession, ExportsRefuseAndTouchNothing) {
  corvane::wince::FakeWince fake;
  CV_Exit_Library();
  fake.ClearLog();
  uint8_t reply[4];
  uint16_t status = 0x1111;
  EXPECT_EQ(CVTL_Transceive(0, 20, 0, 0, nullptr, 1, 4, reply, &status), CV_E_NOT_OPEN);
  EXPECT_EQ(CVTL_Transceive(0, 1, 4, 0, nullptr, 3, 4, reply, &status), CV_E_NOT_OPEN);
  EXPECT_EQ(status, 0x1111);
  EXPECT_EQ(CV_Change_HostBaud(9600), CV_E_BAUD);
  EXPECT_EQ(CV_Set_DeviceID(0, 0), CV_E_DEVICE_INDEX);
  EXPECT_EQ(CV_Exit_Library(), 0);
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(SerialLink, ExchangeHookTakesTheArguments) {
  struct Seen {
    link::ExchangeRequest request{};
    int calls = 0;
  } seen;
  link::SetExchangeHook(
      [](const link::ExchangeRequest& r, void* user) -> int32_t {
        auto* s = static_cast<Seen*>(user);
        s->request = r;
        ++s->calls;
        *r.status = 0x9000;
        return 7;
      },
      &seen);
  uint8_t data[3] = {1, 2, 3};
  uint8_t reply[9];
  uint16_t status = 0;
  EXPECT_EQ(CVTL_Transceive(0x2F, 128, 0x0102, 2, data, 33, 9, reply, &status), 7);
  // The length is checked before the hook is called, so calls stays at 1.
  EXPECT_EQ(CVTL_Transceive(0, 20, 0, 513, data, 1, 9, reply, &status), CV_E_LENGTH);
  // Taken out before the checks, because the hook points at seen, which is local to this test.
  link::SetExchangeHook(nullptr, nullptr);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.request.control, 0x2F);
  EXPECT_EQ(seen.request.code, 128);
  EXPECT_EQ(seen.request.parameter, 0x0102);
  EXPECT_EQ(seen.request.length, 2u);
  EXPECT_EQ(seen.request.time, 33);
  EXPECT_EQ(seen.request.limit, 9);
  EXPECT_EQ(status, 0x9000);
  EXPECT_TRUE(fake.calls.empty());
}

}  // namespace
}  // namespace corvane::test
