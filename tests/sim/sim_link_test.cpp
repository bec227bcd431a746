// The reader's side of the link: framing, check bytes, keystream
// continuation, the repeat request, dropped requests and every fault kind.
#include <gtest/gtest.h>

#include <random>

#include "sim/reader/device.h"
#include "sim/scenario/scenario.h"
#include "testing/host_side.h"

namespace corvane::sim {
namespace {

using test::HostAnswer;
using test::HostSide;

// HostSide objects here are constructed from these four bytes, and the tests expect the reader to
// report them for code 1, parameter 4. They must therefore agree with the serial number of the
// reader in the built-in scenario.
const uint8_t kSerial[4] = {0x12, 0x34, 0x56, 0x78};
// Sent as the data of code 75. Its 18 bytes plus 10 bytes of framing make a 28-byte request, and
// the card found through it gives 13 data bytes in a 23-byte answer. Several expected sizes below
// rest on that 13.
const Bytes kPollList = {0x50, 0x50, 0x00, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03,
                         0x06, 0x06, 0x05, 0x05, 0x04, 0x04, 0x07, 0x07, 0x00};

// The built-in scenario on a reader in loopback, whose transceives hand
// their data back: requests of any length and content with a known answer.
Scenario LoopbackScenario() {
  Scenario s = DefaultScenario();
  s.reader.loopback = true;
  return s;
}

class LinkTest : public ::testing::Test {
 protected:
  LinkTest() : LinkTest(LoopbackScenario()) {}
  explicit LinkTest(const Scenario& s)
      : scenario_(s), field_(scenario_.cards), device_("SER1", scenario_.reader, field_), host_(kSerial) {}

  // Delivers bytes a while after the previous ones, as separate requests come.
  std::vector<Output> Line(const Bytes& bytes, uint64_t after_us = 100000) {
    // Time moves only when a test moves it. The default step of 100000 us is long enough for the
    // reader to treat the line as quiet, so each call starts on a fresh frame even if the previous
    // bytes were rejected; a test that wants no pause passes a small step.
    now_ += after_us;
    std::vector<Output> out;
    device_.OnBytes(bytes.data(), bytes.size(), now_, out);
    return out;
  }

  // One whole exchange; nullopt when the reader said nothing.
  std::optional<test::HostAnswer> Exchange(uint8_t lead, uint8_t control, uint8_t code, uint16_t parameter,
                                           const Bytes& data = {}) {
    // Request and Answer work as a pair: the host decodes the answer from the keystream position
    // its latest request left behind. Building another request on the same host before decoding
    // would lose that position.
    auto out = Line(host_.Request(lead, control, code, parameter, data));
    if (out.empty()) return std::nullopt;
    EXPECT_EQ(out.size(), 1u);
    return host_.Answer(out[0].bytes);
  }

  // Members are initialized in the order they are declared, whatever the initializer list says.
  // The field is built from the scenario's cards and the device from the scenario and the field,
  // so this order must stay.
  Scenario scenario_;
  Field field_;
  Device device_;
  test::HostSide host_;
  uint64_t now_ = 0;
};

// The bytes are written out instead of coming from HostSide, so a mistake shared by the host
// helper and the reader cannot cancel itself out here.
TEST_F(LinkTest, KnownScrambledExchange) {
  // RF driver 31 from lead 0x40, as in the known-answer exchange.
  const Bytes request = {0x40, 0xff, 0x11, 0xd3, 0x42, 0x36, 0xf2, 0x5f, 0x3d, 0xc3};
  auto out = Line(request);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes, (Bytes{0xc7, 0x4c, 0xb5, 0x21, 0xdb, 0xdc, 0x21, 0x27, 0xfa, 0xf3}));
  EXPECT_EQ(out[0].delay_us, 0u);
}

// Lead 0x02 marks a frame sent without the keystream, and the answer to it is clear as well and
// starts with 0x02 again.
TEST_F(LinkTest, SerialNumberQuestionIsAnsweredClear) {
  auto out = Line({0x02, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x03});
  ASSERT_EQ(out.size(), 1u);
  // Status 0x9000, 4 bytes, check = 90 ^ 04 ^ serial bytes ^ trailer 00.
  EXPECT_EQ(out[0].bytes, (Bytes{0x02, 0x00, 0x00, 0x90, 0x00, 0x00, 0x04, 0x12, 0x34, 0x56, 0x78, 0x00,
                                 static_cast<uint8_t>(0x90 ^ 0x04 ^ 0x12 ^ 0x34 ^ 0x56 ^ 0x78), 0x03}));
}

TEST_F(LinkTest, AnswersContinueTheKeystreamAfterTheRequest) {
  // Leads near the end of the table make request and answer wrap past 255.
  for (int lead : {0x03, 0x40, 0xE0, 0xF5, 0xFF}) {
    SCOPED_TRACE(lead);
    auto a = Exchange(static_cast<uint8_t>(lead), 0, 75, 0, kPollList);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->sound);
    EXPECT_EQ(a->status, 0x9000);
    ASSERT_EQ(a->data.size(), 13u);  // the type B transport card
    EXPECT_EQ(a->data[0], 2);
  }
}

// The sequence byte sits between the data and the check byte and takes part in the XOR. A stop
// request with sequence ff, for instance, has check 09 ^ ff = f6. The reader has to accept
// whatever value the host puts there as long as the check fits.
TEST_F(LinkTest, SequenceByteIsCoveredButCarriesNoMeaning) {
  for (int sequence : {0x00, 0x5A, 0xFF}) {
    auto out = Line(host_.Request(0x21, 0, 75, 0, kPollList, static_cast<uint8_t>(sequence)));
    ASSERT_EQ(out.size(), 1u) << sequence;
    EXPECT_TRUE(host_.Answer(out[0].bytes)->sound);
  }
}

// Input that is not a request: no answer, and a request after a pause works.
struct BadInput {
  // The maker receives the fixture's host so that a damaged frame starts out as a correct one with
  // the right keystream. A plain function pointer is enough because the lambdas capture nothing.
  const char* name;
  Bytes (*make)(test::HostSide& host);
};
// Shown by name when a case fails, instead of as raw bytes.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

// Each row must leave the reader silent. The "impossible length" row carries 02 01 in its length
// bytes, which is 513, one more than the 512 data bytes that RequestOfMaximumLengthIsTaken sends.
const BadInput kBadInputs[] = {
    {"bad check byte",
     [](test::HostSide& h) {
       Bytes f = h.Request(0x02, 0, 1, 4, {});
       // A request without data is ten bytes: lead, control, code, two of parameter, two of
       // length, sequence, check, end. Index 8 is thus the check byte, the XOR of everything from
       // the code up to the sequence: 01 ^ 04 = 05 here, and 04 after the flip. Lead and control
       // are not covered.
       f[8] ^= 0x01;
       return f;
     }},
    {"bad check byte, scrambled",
     [](test::HostSide& h) {
       Bytes f = h.Request(0x33, 0, 15, 31, {});
       // The bit is flipped after scrambling, so the reader can notice the damage only once it has
       // undone the keystream.
       f[8] ^= 0x40;
       return f;
     }},
    {"bad end byte",
     [](test::HostSide& h) {
       Bytes f = h.Request(0x02, 0, 1, 4, {});
       // The check byte stays correct here; the frame is refused for its last byte alone, which
       // has to be 03.
       f[9] = 0x04;
       return f;
     }},
    {"impossible length",
     [](test::HostSide&) { return Bytes{0x02, 0x00, 0x01, 0x00, 0x04, 0x02, 0x01, 0xAA, 0xBB, 0xCC, 0xDD}; }},
    {"garbage before a request",
     [](test::HostSide& h) {
       Bytes f = {0x7E, 0x00, 0x55};
       Bytes r = h.Request(0x02, 0, 1, 4, {});
       // The good request is lost together with the noise. Both arrive in one delivery, with no
       // pause to tell the reader where a frame starts.
       f.insert(f.end(), r.begin(), r.end());
       return f;
     }},
    {"incomplete frame",
     [](test::HostSide&) {
       return Bytes{0x02, 0x00, 0x01, 0x00};
     }},
    {"a frame cut before its trailer",
     [](test::HostSide& h) {
       Bytes f = h.Request(0x50, 0, 75, 0, kPollList);
       // Removes the check and end bytes, leaving 26 of 28. Nothing received so far is wrong, so
       // the reader keeps waiting until the line has been quiet for long enough.
       f.resize(f.size() - 2);
       return f;
     }},
};

class BadInputTest : public LinkTest, public ::testing::WithParamInterface<BadInput> {};

// Recovery is tried twice, with a clear request and then a scrambled one, so leftover bytes or a
// stale keystream position would show in one of them.
TEST_P(BadInputTest, GetsNoAnswerAndDoesNotUpsetTheNextRequest) {
  EXPECT_TRUE(Line(GetParam().make(host_)).empty());
  // Quiet line: the parser gives up whatever it held.
  now_ += 2 * kDefaultFrameGapUs;
  // An unfinished frame is given up by the passing of time, not by the arrival of bytes, so the
  // reader needs a tick after the pause.
  device_.OnTick(now_);
  auto a = Exchange(0x02, 0, 1, 4);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->sound);
  EXPECT_EQ(a->data, (Bytes{0x12, 0x34, 0x56, 0x78}));
  auto b = Exchange(0x61, 0, 15, 31);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->status, 0x9000);
}

// GoogleTest accepts only letters, digits and underscores in parameter names, and they must be
// unique within the suite. "bad check byte, scrambled" becomes bad_check_byte__scrambled, with one
// underscore for the comma and one for the space.
INSTANTIATE_TEST_SUITE_P(Kinds, BadInputTest, ::testing::ValuesIn(kBadInputs), [](const auto& info) {
  std::string n = info.param.name;
  for (auto& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

// The three deliveries differ in their pauses. The good request 1000 us after the bad one is
// swallowed, while the same request after the default 100000 us is answered.
TEST_F(LinkTest, BytesRightAfterABadFrameAreDroppedUntilTheLineIsQuiet) {
  Bytes bad = host_.Request(0x02, 0, 1, 4, {});
  bad[8] ^= 0x01;
  EXPECT_TRUE(Line(bad).empty());
  // Without a pause the reader cannot tell where a frame starts.
  EXPECT_TRUE(Line(host_.Request(0x02, 0, 1, 4, {}), 1000).empty());
  EXPECT_TRUE(Exchange(0x02, 0, 1, 4).has_value());
}

TEST_F(LinkTest, RequestsArrivingTogetherAreEachAnsweredAfterTheirOwnBytes) {
  // A host that writes its next request before reading: each answer still
  // continues the keystream where its own request stopped.
  test::HostSide second(kSerial);
  // Two hosts are needed because each remembers the keystream position of one request. With no
  // pause between the frames, the reader has to find the end of the first from its length field.
  Bytes both = host_.Request(0x20, 0, 18, 0, {0xA1, 0xA2, 0xA3});
  Bytes next = second.Request(0x90, 0, 75, 0, kPollList);
  both.insert(both.end(), next.begin(), next.end());
  auto out = Line(both);
  ASSERT_EQ(out.size(), 2u);
  auto a = host_.Answer(out[0].bytes);
  auto b = second.Answer(out[1].bytes);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->sound);
  EXPECT_EQ(a->data, (Bytes{0xA1, 0xA2, 0xA3}));
  EXPECT_TRUE(b->sound);
  EXPECT_EQ(b->status, 0x9000);
}

TEST_F(LinkTest, RandomNoiseNeverCrashesAndIsForgotten) {
  // The fixed seed makes a failure repeatable. Deliveries run from 0 to 699 bytes, so some are
  // longer than the largest request of 522 bytes, and the short or long pause decides at random
  // whether pieces follow closely on each other.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    Bytes noise(rng() % 700);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    Line(noise, rng() % 2 ? 10 : 80000);
  }
  // Whatever the last round left in the parser has to be gone before the real request, or its
  // bytes would be read as part of the noise.
  now_ += 2 * kDefaultFrameGapUs;
  device_.OnTick(now_);
  auto a = Exchange(0x99, 0, 15, 31);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->sound);
}

TEST_F(LinkTest, RequestOfMaximumLengthIsTaken) {
  // 512 data bytes go through; the transceive echo sends them back.
  Bytes data(512);
  // Multiplying by 7 modulo 256 gives 256 different values before the pattern repeats, so a lost,
  // doubled or shifted byte shows up in the comparison.
  for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(k * 7);
  auto a = Exchange(0x10, 0, 18, 0, data);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->sound);
  EXPECT_EQ(a->data, data);
}

// A repeat is code 14 with parameter 0xBED0 and the pass number in the control byte. Its lead
// differs from the first request's, so the reader must scramble the stored answer afresh;
// resending the old line bytes would not decode.
TEST_F(LinkTest, RepeatRequestSendsThePreviousAnswerAgainAtTheNewPosition) {
  auto first = Exchange(0x10, 0, 75, 0, kPollList);
  ASSERT_TRUE(first);
  for (uint8_t pass : {1, 2}) {
    auto again = Exchange(static_cast<uint8_t>(0x80 + pass), pass, 14, 0xBED0);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->sound);
    EXPECT_EQ(again->status, first->status);
    EXPECT_EQ(again->data, first->data);
  }
}

// The reader is new and has nothing stored. It still answers, with status 0x0103 and no data, and
// does not stay silent.
TEST_F(LinkTest, RepeatRequestWithoutAPreviousAnswerGets0103) {
  auto a = Exchange(0x44, 1, 14, 0xBED0);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->sound);
  EXPECT_EQ(a->status, 0x0103);
  EXPECT_TRUE(a->data.empty());
}

// Control bit 0x20 is the host's permission to give no answer. The first and third requests share
// code 9 and differ in that bit, which shows that the silence depends on it and not on the code
// alone.
TEST_F(LinkTest, StopAndResetMayStaySilentOnlyWhenAllowed) {
  EXPECT_FALSE(Exchange(0x30, 0x20, 9, 0));
  EXPECT_FALSE(Exchange(0x31, 0x20, 10, 0));
  auto answered = Exchange(0x32, 0x00, 9, 0);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 0x9000);
}

// With no card present the reader reports 0x6400 after 7 * 5000 = 35000 us. The repeat has the
// same status with no delay, since the stored answer needs no second polling.
TEST(LinkPolling, NoCardAnswerWaitsForThePollingAndItsRepeatDoesNot) {
  Scenario s = ParseScenario(R"({"cards": [{"technology": "iso14443b", "present": false}]})", "test");
  Field field(s.cards);
  Device device("SER1", s.reader, field);
  test::HostSide host(kSerial);
  std::vector<Output> out;
  const Bytes discover = host.Request(0x51, 0, 75, 0, kPollList);
  device.OnBytes(discover.data(), discover.size(), 1000000, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(host.Answer(out[0].bytes)->status, 0x6400);
  EXPECT_EQ(out[0].delay_us, 7u * 5000);
  EXPECT_FALSE(out[0].late);  // a request that follows waits for it, as on a busy reader
  // Emptied so that the size check below counts the repeat's answer alone.
  out.clear();
  const Bytes repeat = host.Request(0x52, 1, 14, 0xBED0, {});
  device.OnBytes(repeat.data(), repeat.size(), 2000000, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(host.Answer(out[0].bytes)->status, 0x6400);
  EXPECT_EQ(out[0].delay_us, 0u);
}

// The counterpart of StopAndResetMayStaySilentOnlyWhenAllowed: the same code 9 with control 0x20,
// but the scenario setting makes the reader answer despite the permission.
TEST(LinkSilence, ReaderThatAlwaysAnswersAnswersStopRequests) {
  Scenario s = ParseScenario(R"({"reader": {"silent_when_allowed": false}})", "test");
  Field field(s.cards);
  Device device("SER1", s.reader, field);
  test::HostSide host(kSerial);
  Bytes f = host.Request(0x30, 0x20, 9, 0, {});
  std::vector<Output> out;
  device.OnBytes(f.data(), f.size(), 1000, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(host.Answer(out[0].bytes)->status, 0x9000);
}

// What each fault does to an answer on the line.
struct FaultCase {
  // A fault as ParseFaultWords takes it, with its words separated by spaces. Options left out fall
  // back to defaults, and several rows pin those defaults.
  const char* words;
  uint8_t code;
  uint16_t parameter;
  // Besides choosing the request's data, this tells the test how much the repeat must bring back:
  // 13 bytes with the poll list, none without.
  bool with_poll_list;
  // Gets the raw output, because some faults leave no answer or one too short to decode as a
  // frame. The host still holds the keystream position of the request just sent.
  void (*check)(test::HostSide& host, const std::vector<Output>& out);
};
// Shown by name when a case fails, instead of as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.words; }

// Sizes follow from an answer's layout of 7 header bytes, the data and 3 trailer bytes. Code 75
// gives 7 + 13 + 3 = 23 bytes and code 15, which returns no data, gives 10.
const FaultCase kFaultCases[] = {
    {"bad_check", 75, 0, true,
     [](test::HostSide& h, const std::vector<Output>& out) {
       ASSERT_EQ(out.size(), 1u);
       auto a = h.Answer(out[0].bytes);
       ASSERT_TRUE(a);
       EXPECT_FALSE(a->sound);
       // The length and the data are intact, so the frame is still complete and the wrong check is
       // the only sign of damage.
       EXPECT_EQ(a->data.size(), 13u);
     }},
    {"truncate_header", 75, 0, true,
     [](test::HostSide&, const std::vector<Output>& out) {
       ASSERT_EQ(out.size(), 1u);
       // Three bytes is the default cut. The next row asks for 6, one short of a full header, so
       // the length field is incomplete.
       EXPECT_EQ(out[0].bytes.size(), 3u);
     }},
    {"truncate_header bytes=6", 15, 31, false,
     [](test::HostSide&, const std::vector<Output>& out) {
       ASSERT_EQ(out.size(), 1u);
       EXPECT_EQ(out[0].bytes.size(), 6u);
     }},
    {"truncate_data", 75, 0, true,
     [](test::HostSide& h, const std::vector<Output>& out) {
       ASSERT_EQ(out.size(), 1u);
       // Only the keystream is removed here, since the cut answer has no trailer to verify.
       Bytes a = h.Unscramble(out[0].bytes);
       ASSERT_EQ(a.size(), 7u + 6u);  // half of the 13 data bytes
       // The header still announces 13 bytes although 6 follow, so a host that trusts the length
       // waits for the rest.
       EXPECT_EQ(a[6], 13);
     }},
    {"truncate_data", 15, 31, false,
     [](test::HostSide& h, const std::vector<Output>& out) {
       // An answer without data: the header promises data that never comes.
       ASSERT_EQ(out.size(), 1u);
       Bytes a = h.Unscramble(out[0].bytes);
       ASSERT_EQ(a.size(), 7u);
       EXPECT_GT(a[6], 0);
     }},
    {"truncate_trailer", 75, 0, true,
     [](test::HostSide&, const std::vector<Output>& out) {
       ASSERT_EQ(out.size(), 1u);
       EXPECT_EQ(out[0].bytes.size(), 7u + 13u + 1u);
     }},
    {"truncate_trailer bytes=2", 15, 31, false,
     [](test::HostSide&, const std::vector<Output>& out) {
       ASSERT_EQ(out.size(), 1u);
       // No data, so 7 + 2 = 9: the check byte arrives and the end byte is missing.
       EXPECT_EQ(out[0].bytes.size(), 9u);
     }},
    {"truncate_trailer bytes=0", 75, 0, true,
     [](test::HostSide&, const std::vector<Output>& out) {
       // The answer stops right after its data.
       ASSERT_EQ(out.size(), 1u);
       EXPECT_EQ(out[0].bytes.size(), 7u + 13u);
     }},
    {"silence", 75, 0, true, [](test::HostSide&, const std::vector<Output>& out) { EXPECT_TRUE(out.empty()); }},
    {"garbage bytes=4", 15, 31, false,
     [](test::HostSide&, const std::vector<Output>& out) {
       ASSERT_EQ(out.size(), 1u);
       EXPECT_EQ(out[0].bytes.size(), 14u);  // noise, then the 10-byte answer
     }},
    {"late delay_ms=750", 15, 31, false,
     [](test::HostSide& h, const std::vector<Output>& out) {
       ASSERT_EQ(out.size(), 1u);
       EXPECT_EQ(out[0].delay_us, 750000u);
       EXPECT_TRUE(h.Answer(out[0].bytes)->sound);
     }},
    {"oversize", 15, 31, false,
     [](test::HostSide& h, const std::vector<Output>& out) {
       ASSERT_EQ(out.size(), 1u);
       auto a = h.Answer(out[0].bytes);
       ASSERT_TRUE(a);
       EXPECT_TRUE(a->sound);
       // Without a length word the fault uses 600, more than the 512 bytes a request was shown to
       // carry. The check fits the enlarged answer, so only its size gives it away.
       EXPECT_EQ(a->data.size(), 600u);
     }},
    {"oversize length=257", 75, 0, true,
     [](test::HostSide& h, const std::vector<Output>& out) {
       ASSERT_EQ(out.size(), 1u);
       auto a = h.Answer(out[0].bytes);
       ASSERT_TRUE(a);
       EXPECT_EQ(a->data.size(), 257u);
       EXPECT_EQ(a->data[0], 2);  // the real answer first
     }},
};

class FaultTest : public LinkTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, DamagesTheAnswerAndTheRepeatRecoversIt) {
  const FaultCase& c = GetParam();
  std::vector<std::string> words;
  // Reading the last word reaches the end of the text without failing, so the loop runs once more.
  // The test on the extraction keeps that extra round from adding an empty word.
  for (std::istringstream in(c.words); in;) {
    std::string w;
    if (in >> w) words.push_back(w);
  }
  device_.AddFault(ParseFaultWords(words));
  const Bytes data = c.with_poll_list ? kPollList : Bytes{};
  // Line is used instead of Exchange because the checks need the delay and the undecoded bytes,
  // and some rows expect no output.
  auto out = Line(host_.Request(0x5C, 0, c.code, c.parameter, data));
  c.check(host_, out);
  // The fault is used up, and the reader still knows the sound answer.
  auto again = Exchange(0x9D, 1, 14, 0xBED0);
  // Holds for the "silence" row too: the reader stores the sound answer even when the fault kept
  // it off the line.
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->sound);
  EXPECT_EQ(again->status, 0x9000);
  EXPECT_EQ(again->data.size(), c.with_poll_list ? 13u : 0u);
}

// The index keeps names unique, as "truncate_data" appears twice: they become 3_truncate_data and
// 4_truncate_data.
INSTANTIATE_TEST_SUITE_P(Kinds, FaultTest, ::testing::ValuesIn(kFaultCases), [](const auto& info) {
  std::string n = std::to_string(info.index) + "_" + info.param.words;
  for (auto& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST_F(LinkTest, GarbageComesBeforeTheSoundAnswer) {
  device_.AddFault(ParseFaultWords({"garbage", "bytes=4"}));
  auto out = Line(host_.Request(0x5C, 0, 15, 31, {}));
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].bytes.size(), 14u);
  // The noise takes no keystream. The answer decodes from the position right after the request
  // once the four extra bytes are skipped.
  auto a = host_.Answer(Bytes(out[0].bytes.begin() + 4, out[0].bytes.end()));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->sound);
}

// The parameter of code 1 is the selector, and the fault applies to selector 4. The question with
// selector 0 comes first and must not use the fault up, or the next answer would have 4 bytes
// instead of 10.
TEST_F(LinkTest, SerialLengthFaultChangesOnlyTheSerialNumberAnswer) {
  device_.AddFault(ParseFaultWords({"serial_length", "length=10"}));
  auto sel0 = Exchange(0x02, 0, 1, 0);
  ASSERT_TRUE(sel0);
  EXPECT_EQ(sel0->data.size(), 10u);  // selector 0 is 10 bytes anyway
  auto sel4 = Exchange(0x02, 0, 1, 4);
  ASSERT_TRUE(sel4);
  ASSERT_EQ(sel4->data.size(), 10u);
  EXPECT_TRUE(sel4->sound);
  EXPECT_EQ(Bytes(sel4->data.begin(), sel4->data.begin() + 4), (Bytes{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(Exchange(0x02, 0, 1, 4)->data.size(), 4u);  // fired once
  device_.AddFault(ParseFaultWords({"serial_length", "length=3"}));
  // A length below 4 cuts the serial number, where the longer one above kept it whole and added
  // bytes behind it.
  EXPECT_EQ(Exchange(0x02, 0, 1, 4)->data, (Bytes{0x12, 0x34, 0x56}));
}

TEST_F(LinkTest, FaultOnTheNthRequestOnly) {
  device_.AddFault(ParseFaultWords({"bad_check", "request=3"}));
  EXPECT_TRUE(Exchange(0x11, 0, 15, 31)->sound);
  EXPECT_TRUE(Exchange(0x12, 0, 15, 31)->sound);
  EXPECT_FALSE(Exchange(0x13, 0, 15, 31)->sound);
  EXPECT_TRUE(Exchange(0x14, 0, 15, 31)->sound);
  EXPECT_EQ(device_.RequestCount(), 4u);
}

// The leading code 15 request neither triggers the fault nor lowers its count. Codes may be given
// in decimal or hexadecimal (0x0F is 15), and a count of 0 means no limit, so that fault lasts
// until ClearFaults.
TEST_F(LinkTest, FaultOnACodeWithCountAndEveryTime) {
  device_.AddFault(ParseFaultWords({"bad_check", "code=75", "count=2"}));
  EXPECT_TRUE(Exchange(0x11, 0, 15, 31)->sound);
  EXPECT_FALSE(Exchange(0x12, 0, 75, 0, kPollList)->sound);
  EXPECT_FALSE(Exchange(0x13, 0, 75, 0, kPollList)->sound);
  EXPECT_TRUE(Exchange(0x14, 0, 75, 0, kPollList)->sound);
  device_.AddFault(ParseFaultWords({"bad_check", "code=0x0F", "count=0"}));
  for (int k = 0; k < 5; ++k) EXPECT_FALSE(Exchange(static_cast<uint8_t>(0x20 + k), 0, 15, 31)->sound);
  device_.ClearFaults();
  EXPECT_TRUE(Exchange(0x30, 0, 15, 31)->sound);
}

// Without "repeats" a used-up fault leaves the repeat sound, as FaultTest shows. With it, the
// damage stays with the answer through both passes, although those requests carry code 14 and not
// 75.
TEST_F(LinkTest, RepeatsFlagDamagesTheRepeatedAnswersToo) {
  device_.AddFault(ParseFaultWords({"bad_check", "code=75", "repeats"}));
  EXPECT_FALSE(Exchange(0x11, 0, 75, 0, kPollList)->sound);
  EXPECT_FALSE(Exchange(0x12, 1, 14, 0xBED0)->sound);
  EXPECT_FALSE(Exchange(0x13, 2, 14, 0xBED0)->sound);
  // A new request ends it.
  EXPECT_TRUE(Exchange(0x14, 0, 75, 0, kPollList)->sound);
  EXPECT_TRUE(Exchange(0x15, 1, 14, 0xBED0)->sound);
}

// The code filter looks at the command being repeated, not at code 14. Neither the repeat of code
// 15 nor the plain code 75 request uses the fault up.
TEST_F(LinkTest, RefuseRepeatAnswers0103ToTheRepeatOnly) {
  device_.AddFault(ParseFaultWords({"refuse_repeat", "code=75"}));
  auto first = Exchange(0x11, 0, 15, 31);
  EXPECT_TRUE(Exchange(0x12, 1, 14, 0xBED0)->sound);  // repeats an RF driver answer: not code 75
  EXPECT_EQ(Exchange(0x13, 0, 75, 0, kPollList)->status, 0x9000);
  auto refused = Exchange(0x14, 1, 14, 0xBED0);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->sound);
  EXPECT_EQ(refused->status, 0x0103);
  EXPECT_TRUE(refused->data.empty());
  // The 0103 refusal did not replace the stored answer, so the second pass still delivers the card
  // data.
  EXPECT_EQ(Exchange(0x15, 2, 14, 0xBED0)->data.size(), 13u);
}

TEST_F(LinkTest, FaultsForAnotherDeviceAreIgnored) {
  FaultRule f = ParseFaultWords({"silence", "device=USB1"});
  device_.AddFault(f);
  // A rule naming another device is dropped when it is added, so it never counts as pending.
  EXPECT_EQ(device_.PendingFaults(), 0u);
  EXPECT_TRUE(Exchange(0x11, 0, 15, 31));
}

TEST(LinkTrace, EachFrameIsOneLineWithNameAndStatus) {
  Scenario s = DefaultScenario();
  Field field(s.cards);
  Device device("SER1", s.reader, field);
  std::vector<std::string> lines;
  device.SetTrace([&](const std::string& l) { lines.push_back(l); });
  test::HostSide host(kSerial);
  std::vector<Output> out;
  Bytes r = host.Request(0x40, 0, 15, 31, {});
  device.OnBytes(r.data(), r.size(), 1234567, out);
  ASSERT_EQ(lines.size(), 2u);
  // The time is in seconds and cut, not rounded: 1234567 us prints as 1.234. The frame appears in
  // the clear although lead 0x40 means it was scrambled on the line.
  EXPECT_EQ(lines[0], "     1.234 SER1 host> CV_Set_RFDriver ctl=00 param=001f len=0 | 40 00 0f 00 1f 00 00 00 10 03");
  EXPECT_EQ(lines[1], "     1.234 SER1 <rdr CV_Set_RFDriver status=9000 len=0 | 00 00 00 90 00 00 00 00 90 03");
  Bytes bad = {0x02, 0x00, 0x01};
  device.OnBytes(bad.data(), bad.size(), 2000000, out);
  device.OnTick(3000000);
  ASSERT_EQ(lines.size(), 3u);
  // Stamped with the time of the tick that gave the bytes up, not with their arrival at 2.000. The
  // three bytes produced no line until then.
  EXPECT_EQ(lines[2], "     3.000 SER1 drop incomplete frame | 02 00 01");
  // A repeat's answer names the command it repeats; an allowed silence its command.
  r = host.Request(0x41, 1, 14, 0xBED0, {});
  device.OnBytes(r.data(), r.size(), 4000000, out);
  r = host.Request(0x42, 0x20, 9, 0, {});
  device.OnBytes(r.data(), r.size(), 5000000, out);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[4],
            "     4.000 SER1 <rdr CV_Set_RFDriver (repeated) status=9000 len=0 | 00 00 00 90 00 00 00 00 90 03");
  EXPECT_EQ(lines[6], "     5.000 SER1 <rdr CV_Stop_Reader no answer (allowed)");
}

// The same frames as packets of a capture: each with the pass, the command
// it serves, the flags and the bytes in the clear.
TEST(LinkCapture, EachFrameIsOnePacketWithItsPassAndFlags) {
  // Turns each packet into one line of text, so the whole conversation can be compared as a list.
  // A nonzero direction means reader to host and prints as "<".
  struct Recorder final : FrameCapture {
    void Packet(const std::string&, const protocol::capture::PacketInfo& info, const uint8_t* bytes,
                size_t size) override {
      char text[96];
      std::snprintf(text, sizeof text, "%s pass=%d flags=%02x cmd=%02x result=%d |", info.direction ? "<" : ">",
                    info.pass, info.flags, info.command, static_cast<int>(info.result));
      // Appended piece by piece: GCC 12 takes the one-expression form for an overlapping copy.
      std::string line = text;
      // An allowed silence is a packet without bytes; its line ends at the bar with no trailing
      // space.
      if (size != 0) {
        line += ' ';
        line += FormatHex(bytes, size);
      }
      packets.push_back(std::move(line));
    }
    std::vector<std::string> packets;
  } capture;
  Scenario s = DefaultScenario();
  Field field(s.cards);
  Device device("SER1", s.reader, field);
  // The recorder is declared before the device and so is destroyed after it, which keeps the
  // pointer valid for the device's whole life.
  device.SetCapture(&capture);
  test::HostSide host(kSerial);
  std::vector<Output> out;
  auto send = [&](const Bytes& r, uint64_t at_us) { device.OnBytes(r.data(), r.size(), at_us, out); };
  device.AddFault(ParseFaultWords({"bad_check", "request=1"}));
  send(host.Request(0x40, 0, 15, 31, {}), 1000000);
  send(host.Request(0x41, 1, 14, 0xBED0, {}), 2000000);
  // Request numbers count from the device's start, not from AddFault, and repeats count as well.
  // This is the third request after one command and one repeat, so the fault hits it.
  device.AddFault(ParseFaultWords({"truncate_header", "request=3"}));
  send(host.Request(0x42, 0, 15, 8, {}), 3000000);
  send(host.Request(0x43, 0x20, 9, 0, {}), 4000000);
  send({0x02, 0x00, 0x01}, 5000000);
  device.OnTick(6000000);
  // The clear system-information exchange; an answer with data still leaves
  // the library's result at 0.
  send(host.Request(0x02, 0, 1, 4, {}), 7000000);
  // A repeat is listed under the command it serves, cmd=0f with pass=1, though its own code is 0e.
  // In the flags, scrambled frames have 01 and clear ones do not, faulted answers add 02, the
  // allowed silence adds 08 and the dropped fragment adds 42. Faulted answers are recorded as
  // sent: check 6f instead of 90, or just three bytes.
  EXPECT_EQ(capture.packets, (std::vector<std::string>{
                                 "> pass=0 flags=21 cmd=0f result=0 | 40 00 0f 00 1f 00 00 00 10 03",
                                 "< pass=0 flags=23 cmd=0f result=0 | 00 00 00 90 00 00 00 00 6f 03",
                                 "> pass=1 flags=21 cmd=0f result=0 | 41 01 0e be d0 00 00 00 60 03",
                                 "< pass=1 flags=21 cmd=0f result=0 | 00 00 00 90 00 00 00 00 90 03",
                                 "> pass=0 flags=21 cmd=0f result=0 | 42 00 0f 00 08 00 00 00 07 03",
                                 "< pass=0 flags=23 cmd=0f result=0 | 00 00 00",
                                 "> pass=0 flags=21 cmd=09 result=0 | 43 20 09 00 00 00 00 ff f6 03",
                                 "< pass=0 flags=29 cmd=09 result=0 |",
                                 "> pass=0 flags=62 cmd=00 result=0 | 02 00 01",
                                 "> pass=0 flags=20 cmd=01 result=0 | 02 00 01 00 04 00 00 00 05 03",
                                 "< pass=0 flags=20 cmd=01 result=0 | 02 00 00 90 00 00 04 12 34 56 78 00 9c 03",
                             }));
}

}  // namespace
}  // namespace corvane::sim
