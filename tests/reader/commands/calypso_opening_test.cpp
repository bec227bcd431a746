// The Calypso card opening against a scripted reader: which requests go on
// the line, in what order with which sleeps, what comes back into the
// caller's outputs, and how the time budget is kept on the platform's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "platform/wince/fake/fake_wince.h"
#include "tests/reader/commands/exchange_recorder.h"
#include "wce_corvane.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ScriptedReader picks the answer queue by these command codes.
constexpr uint8_t kRfDriver = 0x0F;
constexpr uint8_t kDiscover = 0x4B;
constexpr uint8_t kSelect = 0x80;
// Byte 2 asks for type A and byte 1 for type B; type BI has an argument of its own.
constexpr uint32_t kPollAll = 0x00010100;  // type A and type B
const Bytes kAid = {'1', 'T', 'I', 'C', '.', 'I', 'C', 'A'};

// One answer of the scripted reader: the exchange's result, the status word
// and the reply bytes it writes.
using Answer = corvane::test::ExchangeAnswer;

// An empty field is a successful exchange that brings no bytes, not a failed one, so polling goes
// on after it.
Answer NoCard() { return {0, 0x6400, {}}; }
// The result repeats the number of reply bytes, as an exchange that delivered data reports it.
Answer Card(const Bytes& reply, uint16_t status = 0x9000) {
  return {static_cast<int32_t>(reply.size()), status, reply};
}

// Discovery replies of each kind.
const Bytes kTypeA4 = {0x01, 0x04, 0xA1, 0xA2, 0xA3, 0xA4, 0x20, 0x05, 0x78, 0x80, 0x70, 0x02};
// Byte 0 is the card type. For type A the identifier length follows, then the identifier and the
// SAK: here 7, seven bytes from 0x04 to 0x80, and 0x28. Bit 0x20 of the SAK announces ISO 14443-4.
const Bytes kTypeA7 = {0x01, 0x07, 0x04, 0x52, 0x1F, 0x3A, 0x6B, 0x2C, 0x80, 0x28};
// SAK 0x08 lacks bit 0x20, so this card can be discovered but not selected.
const Bytes kTypeANo4 = {0x01, 0x04, 0xA1, 0xA2, 0xA3, 0xA4, 0x08};
// Type B has no length byte: after the type come 11 bytes of the card's answer and a last byte
// that does not belong to the identity.
const Bytes kTypeB = {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0xD1, 0xD2, 0xD3, 0xD4, 0x00, 0x81, 0x71, 0x00};
// Differs from kTypeB in byte 10 alone, 0x80 instead of 0x81; the cleared low bit says that the
// card does not support ISO 14443-4.
const Bytes kTypeBNo4 = {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0xD1, 0xD2, 0xD3, 0xD4, 0x00, 0x80, 0x71, 0x00};
// One type byte and 25 identity bytes, 0xB0 to 0xC8, so a complete reply has 26 bytes.
const Bytes kTypeBI = [] {
  Bytes reply = {0x03};
  for (uint8_t i = 0; i < 25; ++i) reply.push_back(static_cast<uint8_t>(0xB0 + i));
  return reply;
}();

// Builds a 36-byte reply whose length byte 0x22 covers the 34 bytes after it. The seed makes
// replies of different tests distinguishable: Fci(3) goes on with 0x05, 0x06 and so forth.
Bytes Fci(uint8_t seed) {
  Bytes fci = {0x6F, 0x22};
  for (uint8_t i = 2; i < 36; ++i) fci.push_back(static_cast<uint8_t>(seed + i));
  return fci;
}

// One command as it reached the line. The tick is taken before the exchange's own duration is
// added, so it marks the start of the exchange.
struct Request {
  uint8_t control;
  uint8_t code;
  uint16_t parameter;
  Bytes data;
  uint16_t time;
  uint16_t limit;
  DWORD tick;  // the platform clock when the request went out
};

// Stands at the far end of the exchange: answers each command from its own
// queue (the last answer of a queue is kept for the requests after it) and
// writes a line per request into the fake platform's call log, so that
// sleeps and requests read in one order.
class ScriptedReader : public corvane::test::ExchangeScript {
 public:
  // The base receives a callback into Take before this class's own members are constructed, so no
  // exchange may run until construction is complete.
  explicit ScriptedReader(corvane::wince::FakeWince& platform)
      : ExchangeScript([this](const corvane::test::SentExchange& sent) { return Take(sent); }), platform_(platform) {}

  // By default the RF command succeeds, the field is empty and selection is refused with 0x6A82. A
  // queue must hold at least one answer when its command arrives, because Take reads the front
  // without checking.
  std::deque<Answer> rf_driver = {{0, 0x9000, {}}};
  std::deque<Answer> discover = {NoCard()};
  std::deque<Answer> select = {{0, 0x6A82, {}}};
  // Milliseconds each exchange takes on the platform clock.
  DWORD exchange_ms = 0;

  std::vector<Request> requests;
  // Adds the comparison's true as 1, so the sum is the number of requests with that code.
  size_t Count(uint8_t code) const {
    size_t n = 0;
    for (const auto& r : requests) n += r.code == code;
    return n;
  }

 private:
  // Records the request, logs it, and only then lets the clock advance. This order makes the
  // recorded tick the start time, and keeps the log in step with the sleeps that the fake platform
  // writes to the same list.
  corvane::test::ExchangeAnswer Take(const corvane::test::SentExchange& sent) {
    requests.push_back({sent.control, sent.code, sent.parameter, sent.data, sent.time, sent.limit, platform_.ticks});
    std::deque<Answer>* queue = sent.code == kRfDriver   ? &rf_driver
                                : sent.code == kDiscover ? &discover
                                : sent.code == kSelect   ? &select
                                                         : nullptr;
    // An unplanned command marks the test as failed but still gets an error answer, so the library
    // call can return instead of leaving the test in mid-exchange.
    if (queue == nullptr) {
      ADD_FAILURE() << "unexpected command " << int{sent.code};
      return {CV_E_NO_ANSWER, 0, {}, false};
    }
    switch (sent.code) {
      case kRfDriver: platform_.calls.push_back("RFDriver " + std::to_string(sent.parameter)); break;
      case kDiscover: platform_.calls.push_back("Discover"); break;
      // Both selections share one command code and are told apart by the parameter: 0x0400 selects
      // by name, and any other value is logged as the master file.
      default: platform_.calls.push_back(sent.parameter == 0x0400 ? "SelectName" : "SelectMaster"); break;
    }
    const Answer answer = queue->front();
    // Keeping the last answer lets a one-element queue serve an endless poll. With two answers, A
    // then B, the requests get A, B, B, B.
    if (queue->size() > 1) queue->pop_front();
    platform_.ticks += exchange_ms;
    return answer;
  }

  corvane::wince::FakeWince& platform_;
};

// The caller's outputs, filled with marks so that "untouched" shows.
struct Outputs {
  // Marks such as 0xEE differ from the values the tests expect to be written, so a skipped output
  // can be told from one set to zero.
  uint32_t card_kind = 0xEEEEEEEE;
  uint16_t select_status = 0xEEEE;
  std::array<uint8_t, 255> select_reply;
  uint8_t select_reply_length = 0xEE;
  uint16_t discover_status = 0xEEEE;
  std::array<uint8_t, 25> identity;
  uint8_t identity_length = 0xEE;

  Outputs() {
    select_reply.fill(0xEE);
    identity.fill(0xEE);
  }
  // Compares with a freshly marked object, so a write anywhere in the arrays shows, even past the
  // reported length.
  bool Untouched() const { return Outputs{} == *this; }
  bool operator==(const Outputs& o) const {
    return card_kind == o.card_kind && select_status == o.select_status && select_reply == o.select_reply &&
           select_reply_length == o.select_reply_length && discover_status == o.discover_status &&
           identity == o.identity && identity_length == o.identity_length;
  }
  // An unwritten identity_length is 0xEE, or 238; without the limit of 25 the copy would run past
  // the array.
  Bytes Identity() const { return Bytes(identity.begin(), identity.begin() + std::min<size_t>(identity_length, 25)); }
  // No limit is needed here, because a one-byte length cannot exceed the array's 255 bytes.
  Bytes SelectReply() const { return Bytes(select_reply.begin(), select_reply.begin() + select_reply_length); }
};

// The defaults ask for all three card types for one second (100 units of 10 ms), with a 7 ms pause
// and a name. A null aid means discovery without selection.
struct Call {
  uint32_t technologies = kPollAll;
  uint8_t type_bi = 1;
  uint32_t budget = 100;
  uint32_t pause = 7;
  const Bytes* aid = &kAid;
};

int32_t Open(const Call& c, Outputs& out) {
  return CVSL_CALYPSO_OpenCard(c.technologies, c.type_bi, c.budget, c.pause, c.aid ? c.aid->data() : nullptr,
                               c.aid ? static_cast<uint8_t>(c.aid->size()) : 0, &out.card_kind, &out.select_status,
                               out.select_reply.data(), &out.select_reply_length, &out.discover_status,
                               out.identity.data(), &out.identity_length);
}

// The platform is declared before the reader because the reader keeps a reference to it; members
// are constructed in this order and destroyed in the reverse one.
class OpeningTest : public ::testing::Test {
 protected:
  corvane::wince::FakeWince platform_;
  ScriptedReader reader_{platform_};
  Outputs out_;
};

using Calls = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Arguments

struct RangeCase {
  // A budget in units of 10 ms and a pause in milliseconds, with the verdict expected on the pair.
  const char* name;
  uint32_t budget;
  uint32_t pause;
  bool accepted;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class BudgetRangeTest : public OpeningTest, public ::testing::WithParamInterface<RangeCase> {};

// A selectable card is waiting, so an accepted pair finishes on its first discovery and a refused
// one can be recognised by the absence of traffic.
TEST_P(BudgetRangeTest, OutOfRangeIsRefusedBeforeAnyReaderTraffic) {
  const RangeCase& c = GetParam();
  reader_.discover = {Card(kTypeB)};
  reader_.select = {Card(Fci(0))};
  const int32_t result = Open(Call{kPollAll, 1, c.budget, c.pause}, out_);
  if (c.accepted) {
    EXPECT_EQ(result, 0);
    // Holds for budget 0 as well: the time limit is inclusive, so one discovery is still made at
    // elapsed time 0.
    EXPECT_EQ(reader_.Count(kDiscover), 1u);
  } else {
    EXPECT_EQ(result, CV_E_BUDGET_RANGE);
    EXPECT_TRUE(reader_.requests.empty());
    // The platform log is checked too, since a sleep would not appear among the requests.
    EXPECT_TRUE(platform_.calls.empty());
    EXPECT_TRUE(out_.Untouched());
  }
}

// Budget and pause may each be at most 1000, and the pause may not exceed the budget: budget 5 is
// 50 ms, so 50 passes and 51 fails. Budget 429496730 times 10 is 4294967300, which wraps to 4 in
// 32 bits, so the limit has to hold for the value before it is multiplied.
INSTANTIATE_TEST_SUITE_P(
    Cases, BudgetRangeTest,
    ::testing::Values(RangeCase{"Budget1001", 1001, 0, false}, RangeCase{"Pause1001", 1000, 1001, false},
                      RangeCase{"Pause600Budget5", 5, 600, false}, RangeCase{"Pause51Budget5", 5, 51, false},
                      RangeCase{"BudgetThatWouldWrap", 429496730, 0, false},
                      RangeCase{"Budget1000Pause1000", 1000, 1000, true}, RangeCase{"Pause50Budget5", 5, 50, true},
                      RangeCase{"Budget0Pause0", 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Names one output pointer to drop and says whether the opening must refuse the call.
struct NullCase {
  const char* name;
  int which;  // the output given as null, in argument order 7 to 13
  bool with_aid;
  bool refused;
};

void PrintTo(const NullCase& c, std::ostream* os) { *os << c.name; }

class NullOutputTest : public OpeningTest, public ::testing::WithParamInterface<NullCase> {};

TEST_P(NullOutputTest, NullOutputIsRefusedBeforeAnyReaderTraffic) {
  const NullCase& c = GetParam();
  reader_.discover = {Card(kTypeB)};
  reader_.select = {Card(Fci(0))};
  // Replaces the pointer at the chosen argument position by null and passes the others through;
  // the generic lambda serves all the output types.
  auto pick = [&](int n, auto* p) { return n == c.which ? nullptr : p; };
  // The name's length is passed even when the name is null, so the accepted rows also show that a
  // length without a name does not start a selection.
  const int32_t result =
      CVSL_CALYPSO_OpenCard(kPollAll, 1, 100, 0, c.with_aid ? kAid.data() : nullptr, static_cast<uint8_t>(kAid.size()),
                            pick(7, &out_.card_kind), pick(8, &out_.select_status), pick(9, out_.select_reply.data()),
                            pick(10, &out_.select_reply_length), pick(11, &out_.discover_status),
                            pick(12, out_.identity.data()), pick(13, &out_.identity_length));
  if (c.refused) {
    EXPECT_EQ(result, CV_E_NULL_OUTPUT);
    EXPECT_TRUE(reader_.requests.empty());
    EXPECT_TRUE(out_.Untouched());
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out_.card_kind, uint32_t{CV_CALYPSO_KIND_B});
  }
}

// Card kind, discovery status, identity and identity length are required even without a name. The
// three selection outputs are required only with one, since nothing is written to them otherwise.
INSTANTIATE_TEST_SUITE_P(
    Cases, NullOutputTest,
    ::testing::Values(NullCase{"CardKind", 7, false, true}, NullCase{"DiscoverStatus", 11, false, true},
                      NullCase{"Identity", 12, false, true}, NullCase{"IdentityLength", 13, false, true},
                      NullCase{"SelectStatus", 8, true, true}, NullCase{"SelectReply", 9, true, true},
                      NullCase{"SelectReplyLength", 10, true, true},
                      NullCase{"SelectStatusWithoutName", 8, false, false},
                      NullCase{"SelectReplyWithoutName", 9, false, false},
                      NullCase{"SelectReplyLengthWithoutName", 10, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The time budget, in units of 10 ms on the platform's tick count

struct BudgetCase {
  // The clock's starting value, the duration of an exchange and the pause between discoveries.
  const char* name;
  DWORD start_tick;
  DWORD exchange_ms;
  uint32_t pause;
};

void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class BudgetTest : public OpeningTest, public ::testing::WithParamInterface<BudgetCase> {};

// With 30 ms exchanges and a 20 ms pause, the RF off ends at 30 and discoveries start at 30, 80
// and so on up to 980. The next would start at 1030, past the limit, so there are (1000 - 30) / 50
// + 1 = 20 of them.
TEST_P(BudgetTest, Budget100PollsForOneSecond) {
  const BudgetCase& c = GetParam();
  platform_.ticks = c.start_tick;
  reader_.exchange_ms = c.exchange_ms;
  EXPECT_EQ(Open(Call{kPollAll, 1, 100, c.pause}, out_), CV_E_TIME_BUDGET);
  // Stops here if polling hardly took place, as the checks below need a last request that is a
  // discovery.
  ASSERT_GE(reader_.Count(kDiscover), 2u);
  // Every discovery starts within the second; the next one would not have.
  const DWORD cycle = c.exchange_ms + c.pause;
  for (const Request& r : reader_.requests) {
    if (r.code == kDiscover) {
      // Subtracting in unsigned 32-bit arithmetic gives the elapsed time even when the tick count
      // has wrapped in between.
      EXPECT_LE(DWORD(r.tick - c.start_tick), 1000u);
    }
  }
  // The last request is a discovery because nothing is sent once the time is up.
  const DWORD last = reader_.requests.back().tick - c.start_tick;
  EXPECT_GT(last + cycle, 1000u);
  // The final discovery still gets its whole exchange and pause; the time is checked afterwards,
  // so the call may end later than the budget says.
  EXPECT_EQ(DWORD(platform_.ticks - c.start_tick), last + cycle);
  // The RF off before the first discovery takes one exchange's time too.
  EXPECT_EQ(reader_.Count(kDiscover), (1000 - c.exchange_ms) / cycle + 1);
  // Each empty discovery is followed by the pause; the budget's end sends no
  // RF off (only the one before the first discovery).
  EXPECT_EQ(platform_.Count("Sleep " + std::to_string(c.pause)), reader_.Count(kDiscover));
  EXPECT_EQ(reader_.Count(kRfDriver), 1u);
  EXPECT_TRUE(out_.Untouched());
}

// The first row starts its last discovery at exactly 1000 ms, which shows that the limit is
// inclusive. The third starts 512 ms before the tick count wraps, so about half of its second lies
// on each side.
INSTANTIATE_TEST_SUITE_P(Cases, BudgetTest,
                         ::testing::Values(BudgetCase{"PauseOnly", 0, 0, 10}, BudgetCase{"SlowExchanges", 5000, 30, 20},
                                           BudgetCase{"ClockWrapsMidway", 0xFFFFFE00u, 7, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The poll list

struct PollCase {
  // The two technology arguments and the exact bytes that the discovery must carry.
  const char* name;
  uint32_t technologies;
  uint8_t type_bi;
  Bytes list;
};

void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }

class PollListTest : public OpeningTest, public ::testing::WithParamInterface<PollCase> {};

// The scripted reader answers with a type B card whatever the list asks for, so one discovery is
// enough even in rows that do not poll type B.
TEST_P(PollListTest, ListOnTheLine) {
  const PollCase& c = GetParam();
  reader_.discover = {Card(kTypeB)};
  // Passing no name keeps selection off the line and leaves exactly two requests to inspect.
  ASSERT_EQ(Open(Call{c.technologies, c.type_bi, 100, 0, nullptr}, out_), 0);
  ASSERT_EQ(reader_.requests.size(), 2u);
  const Request& rf = reader_.requests[0];
  EXPECT_EQ(rf.code, kRfDriver);
  EXPECT_EQ(rf.parameter, 31);
  const Request& d = reader_.requests[1];
  EXPECT_EQ(d.code, kDiscover);
  EXPECT_EQ(d.control, 0);
  EXPECT_EQ(d.parameter, 0);
  EXPECT_EQ(d.time, 660);
  // The reply may take at most 40 bytes, the bound that the oversized type A replies further down
  // are measured against.
  EXPECT_EQ(d.limit, 40);
  EXPECT_EQ(d.data, c.list);
}

const Bytes kB3 = {0x02, 0x02, 0x02, 0x02, 0x02, 0x02};
// The same three bytes open each list and 0x00 closes it. Type A appears once, as a pair of 0x01,
// while the pairs for B (0x02) and BI (0x03) are repeated three times, alternating if both are
// wanted. The longest list thus has 3 + 2 + 12 + 1 = 18 bytes. Any nonzero value in byte 2, byte 1
// or type_bi switches its type on; bytes 0 and 3 have no effect.
INSTANTIATE_TEST_SUITE_P(
    Cases, PollListTest,
    ::testing::Values(
        PollCase{"None", 0, 0, {0x30, 0x50, 0x01, 0x00}},
        PollCase{"OnlyBytes0And3", 0xFF0000FF, 0, {0x30, 0x50, 0x01, 0x00}},
        PollCase{"A", 0x00010000, 0, {0x30, 0x50, 0x01, 0x01, 0x01, 0x00}},
        PollCase{"AFromAnyByte2Value", 0x80800000 | 0x00800000, 0, {0x30, 0x50, 0x01, 0x01, 0x01, 0x00}},
        PollCase{"B", 0x00000100, 0, {0x30, 0x50, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x00}},
        PollCase{"BI", 0, 1, {0x30, 0x50, 0x01, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x00}},
        PollCase{"AB", 0x00014200, 0, {0x30, 0x50, 0x01, 0x01, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x00}},
        PollCase{"ABI", 0x00FF0000, 0x80, {0x30, 0x50, 0x01, 0x01, 0x01, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x00}},
        PollCase{"BBI",
                 0x00000100,
                 1,
                 {0x30, 0x50, 0x01, 0x02, 0x02, 0x03, 0x03, 0x02, 0x02, 0x03, 0x03, 0x02, 0x02, 0x03, 0x03, 0x00}},
        PollCase{"All",
                 0x00FFFF00,
                 0xFF,
                 {0x30, 0x50, 0x01, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x02, 0x02, 0x03, 0x03, 0x02, 0x02, 0x03, 0x03,
                  0x00}},
        PollCase{"AllWithBytes0And3",
                 0xFFFFFFFF,
                 1,
                 {0x30, 0x50, 0x01, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x02, 0x02, 0x03, 0x03, 0x02, 0x02, 0x03, 0x03,
                  0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Cards found

struct KindCase {
  // A discovery reply with the kind and the identity bytes it must be turned into.
  const char* name;
  Bytes reply;
  uint32_t kind;
  Bytes identity;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class CardKindTest : public OpeningTest, public ::testing::WithParamInterface<KindCase> {};

// An empty discovery comes first, so the status 0x6400 it leaves behind must be replaced by that
// of the discovery which found the card.
TEST_P(CardKindTest, IdentityBytesAndKind) {
  const KindCase& c = GetParam();
  // A status found nowhere else in this test, so it would stand out if the RF command's status
  // reached an output.
  reader_.rf_driver = {{0, 0x1111, {}}};
  reader_.discover = {NoCard(), Card(c.reply, 0x9000)};
  reader_.select = {Card(Fci(3), 0x6283)};
  ASSERT_EQ(Open(Call{}, out_), 0);
  EXPECT_EQ(out_.card_kind, c.kind);
  EXPECT_EQ(out_.Identity(), c.identity);
  // Checked separately because Identity() cuts the length at 25 and would hide a larger value.
  EXPECT_EQ(out_.identity_length, c.identity.size());
  // Bytes past the identity are the caller's.
  for (size_t i = c.identity.size(); i < out_.identity.size(); ++i) EXPECT_EQ(out_.identity[i], 0xEE) << i;
  // The discovery's own status word, not a later exchange's.
  EXPECT_EQ(out_.discover_status, 0x9000);
  EXPECT_EQ(out_.select_status, 0x6283);
  EXPECT_EQ(out_.SelectReply(), Fci(3));
}

// The identity keeps 12 bytes: 0x00 takes the place of the type byte 0x02, the next 11 bytes
// follow unchanged, and the reply's thirteenth byte is dropped.
const Bytes kTypeBIdentity = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xD1, 0xD2, 0xD3, 0xD4, 0x00, 0x81, 0x71};
// Type A drops the type and length bytes and keeps the identifier and SAK, so kTypeA4 yields 4 + 1
// = 5 bytes and what follows the SAK is ignored. Type BI drops just the type byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, CardKindTest,
    ::testing::Values(KindCase{"TypeA4", kTypeA4, CV_CALYPSO_KIND_A, {0xA1, 0xA2, 0xA3, 0xA4, 0x20}},
                      KindCase{"TypeA7", kTypeA7, CV_CALYPSO_KIND_A, {0x04, 0x52, 0x1F, 0x3A, 0x6B, 0x2C, 0x80, 0x28}},
                      KindCase{"TypeB", kTypeB, CV_CALYPSO_KIND_B, kTypeBIdentity},
                      // A reader that sends no MBLI_CID: the 12 bytes are the whole card.
                      KindCase{"TypeBWithoutMbliCid", Bytes(kTypeB.begin(), kTypeB.begin() + 12), CV_CALYPSO_KIND_B,
                               kTypeBIdentity},
                      KindCase{"TypeBI", kTypeBI, CV_CALYPSO_KIND_BI, Bytes(kTypeBI.begin() + 1, kTypeBI.end())},
                      // The longest identifier that still fits the 25 identity bytes.
                      KindCase{"TypeA24",
                               [] {
                                 // The reply has 2 + 24 + 1 = 27 bytes, and the identifier with
                                 // its SAK fills all 25 identity bytes; one more would be refused,
                                 // as the FailureTest rows show.
                                 Bytes r = {0x01, 24};
                                 for (uint8_t i = 0; i < 24; ++i) r.push_back(i);
                                 r.push_back(0x20);
                                 return r;
                               }(),
                               CV_CALYPSO_KIND_A,
                               [] {
                                 Bytes id;
                                 for (uint8_t i = 0; i < 24; ++i) id.push_back(i);
                                 id.push_back(0x20);
                                 return id;
                               }()}),
    [](const auto& info) { return std::string(info.param.name); });

// ISO 14443-4 matters only for selection, so a call without a name accepts cards that lack it.
TEST_F(OpeningTest, WithoutANameTheFirstCardIsReturnedAtOnceEvenWithoutIso14443_4) {
  for (const Bytes& reply : {kTypeANo4, kTypeBNo4, kTypeB}) {
    SCOPED_TRACE(testing::PrintToString(reply));
    // The three replies share one fixture, so requests, log and outputs are reset before each
    // round.
    reader_.requests.clear();
    platform_.ClearLog();
    reader_.discover = {NoCard(), NoCard(), Card(reply)};
    out_ = Outputs{};
    ASSERT_EQ(Open(Call{kPollAll, 1, 100, 7, nullptr}, out_), 0);
    // No RF command follows the successful discovery, so the field is left as it is for the
    // caller.
    EXPECT_EQ(platform_.calls, (Calls{"RFDriver 31", "Discover", "Sleep 7", "Discover", "Sleep 7", "Discover"}));
    // The selection outputs are not written.
    EXPECT_EQ(out_.select_status, 0xEEEE);
    EXPECT_EQ(out_.select_reply_length, 0xEE);
    EXPECT_EQ(out_.select_reply[0], 0xEE);
  }
}

// With a name to select, a card that cannot take commands ends the call at once rather than being
// polled again until the budget is spent.
TEST_F(OpeningTest, CardWithoutIso14443_4IsRefusedWithItsOutputsFilled) {
  for (const Bytes& reply : {kTypeANo4, kTypeBNo4}) {
    SCOPED_TRACE(testing::PrintToString(reply));
    platform_.ClearLog();
    reader_.discover = {Card(reply, 0x9000)};
    out_ = Outputs{};
    EXPECT_EQ(Open(Call{}, out_), CV_E_NOT_ISO14443_4);
    // The field is switched off straight away; the 50 ms sleep belongs to failed exchanges, and
    // this one succeeded.
    EXPECT_EQ(platform_.calls, (Calls{"RFDriver 31", "Discover", "RFDriver 31"}));
    // Kind and identity are written before the support check, so the caller learns which card was
    // refused.
    EXPECT_NE(out_.card_kind, 0xEEEEEEEEu);
    EXPECT_EQ(out_.discover_status, 0x9000);
    // Five bytes are a 4-byte identifier and its SAK; twelve are the type B identity.
    EXPECT_EQ(out_.identity_length, reply[0] == 0x01 ? 5 : 12);
    EXPECT_EQ(out_.select_status, 0xEEEE);
  }
}

// ---------------------------------------------------------------------------
// Selection

TEST_F(OpeningTest, InvalidatedApplicationIsAcceptedWithoutTheMasterFile) {
  reader_.discover = {Card(kTypeB)};
  // Status 0x6283 reports a selected but invalidated application. It counts as success, so the
  // master file is not tried.
  reader_.select = {Card(Fci(9), 0x6283)};
  ASSERT_EQ(Open(Call{}, out_), 0);
  EXPECT_EQ(platform_.calls, (Calls{"RFDriver 31", "Discover", "SelectName"}));
  const Request& s = reader_.requests.back();
  EXPECT_EQ(s.control, 0);
  // In ISO 7816-4 terms this is P1 0x04, select by name, with P2 0x00.
  EXPECT_EQ(s.parameter, 0x0400);
  EXPECT_EQ(s.data, kAid);
  EXPECT_EQ(s.time, 660);
  // The limit equals the caller's 255-byte reply array, so the reply cannot outgrow it.
  EXPECT_EQ(s.limit, 255);
  EXPECT_EQ(out_.select_status, 0x6283);
  EXPECT_EQ(out_.select_reply_length, 36);
  EXPECT_EQ(out_.SelectReply(), Fci(9));
}

// Runs once with 0x9000 and once with 0x6283, because the fallback accepts the same two statuses
// as the selection by name.
TEST_F(OpeningTest, RefusedNameFallsBackToTheMasterFile) {
  for (uint16_t master_status : {uint16_t{0x9000}, uint16_t{0x6283}}) {
    SCOPED_TRACE(master_status);
    platform_.ClearLog();
    reader_.requests.clear();
    reader_.discover = {Card(kTypeA4)};
    const Bytes master = {0x85, 0x17, 0x00, 0x01, 0x02, 0x03};
    // The exchange itself succeeds with result 0; the status 0x6A82 is what makes it a refusal and
    // leads to the second selection.
    reader_.select = {{0, 0x6A82, {}}, Card(master, master_status)};
    out_ = Outputs{};
    ASSERT_EQ(Open(Call{}, out_), 0);
    EXPECT_EQ(platform_.calls, (Calls{"RFDriver 31", "Discover", "SelectName", "SelectMaster"}));
    const Request& s = reader_.requests.back();
    EXPECT_EQ(s.control, 0);
    EXPECT_EQ(s.parameter, 0x0000);
    // 3F00 is the file identifier that ISO 7816-4 reserves for the master file.
    EXPECT_EQ(s.data, (Bytes{0x3F, 0x00}));
    EXPECT_EQ(s.limit, 255);
    EXPECT_EQ(out_.select_status, master_status);
    // The outputs hold the master file's reply; the refused name leaves no trace in them.
    EXPECT_EQ(out_.SelectReply(), master);
  }
}

// A refusal by status is no failure: the card is given up, the field is switched off, and
// discovery starts again while time remains.
TEST_F(OpeningTest, CardRefusingBothSelectionsIsPolledUntilTheBudgetRunsOut) {
  reader_.exchange_ms = 4;
  // Status 0x9001 shows that a card is recognised by its reply bytes and that the status is handed
  // on as received.
  reader_.discover = {Card(kTypeB, 0x9001)};
  // The first round gets 0x6A82 and then 0x6D00; since the last answer stays, both selections of
  // the later rounds get 0x6D00. Either status counts as a refusal.
  reader_.select = {{0, 0x6A82, {}}, {0, 0x6D00, {}}};
  EXPECT_EQ(Open(Call{kPollAll, 1, 10, 7}, out_), CV_E_TIME_BUDGET);
  // One round: discovery, both selections, RF off and 10 ms, never the pause.
  const Calls round = {"Discover", "SelectName", "SelectMaster", "RFDriver 31", "Sleep 10"};
  Calls expected = {"RFDriver 31"};
  // A budget of 10 is 100 ms, which leaves room for four rounds.
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), round.begin(), round.end());
  EXPECT_EQ(platform_.calls, expected);
  // Rounds of 26 ms after the first RF off: discoveries at 4, 30, 56, 82;
  // at 108 the 100 ms are over.
  for (const Request& r : reader_.requests) {
    if (r.code == kDiscover) {
      EXPECT_LE(r.tick, 100u);
    }
  }
  // One 4 ms RF off, then four rounds of four exchanges and a 10 ms sleep: 4 + 4 * (16 + 10) =
  // 108.
  EXPECT_EQ(platform_.ticks, 108u);
  // The last card that answered, without a selection.
  EXPECT_EQ(out_.card_kind, uint32_t{CV_CALYPSO_KIND_B});
  // The card outputs are kept although the call ends with CV_E_TIME_BUDGET, so card_kind alone
  // does not tell the caller that the opening succeeded.
  EXPECT_EQ(out_.discover_status, 0x9001);
  EXPECT_EQ(out_.select_status, 0xEEEE);
  EXPECT_EQ(out_.select_reply_length, 0xEE);
}

// ---------------------------------------------------------------------------
// Failures

struct FailureCase {
  // Scripted answers with the expected result and the complete log. An empty select queue is
  // allowed only in rows that end before a selection, since Take needs an answer to read.
  const char* name;
  std::deque<Answer> discover;
  std::deque<Answer> select;
  int32_t result;
  Calls calls;
  bool card_outputs;  // the card outputs hold the card
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public OpeningTest, public ::testing::WithParamInterface<FailureCase> {};

// A failed exchange is followed by a 50 ms sleep and RF off, whereas a reply that arrived but
// cannot be used goes straight to RF off. None of these cases is retried.
TEST_P(FailureTest, ResultRequestsAndPauses) {
  const FailureCase& c = GetParam();
  reader_.discover = c.discover;
  reader_.select = c.select;
  EXPECT_EQ(Open(Call{}, out_), c.result);
  EXPECT_EQ(platform_.calls, c.calls);
  // Once discovery has recognised the card, its outputs stay filled even if a selection fails; the
  // selection outputs are still untouched then.
  if (c.card_outputs) {
    EXPECT_NE(out_.card_kind, 0xEEEEEEEEu);
    EXPECT_EQ(out_.select_reply_length, 0xEE);
    EXPECT_EQ(out_.select_status, 0xEEEE);
  } else {
    EXPECT_TRUE(out_.Untouched());
  }
}

// Claims an identifier of n bytes but makes the whole reply as long as sent, so that claim and
// content can disagree.
Bytes TypeA(uint8_t n, size_t sent) {
  Bytes reply = {0x01, n};
  while (reply.size() < sent) reply.push_back(0x20);
  return reply;
}

// A type A reply needs 2 + n + 1 bytes: TypeA(8, 7) needs 11 and has 7, TypeA(200, 40) needs 203.
// TypeA(25, 30) is complete with 28, but its identity would take 26 bytes where 25 fit. Types B
// and BI need at least 12 and 26 bytes, and their rows stop one short. In DiscoveryDamaged and
// NameSelectionFails the error result outweighs the status 0x9000.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailureTest,
    // clang-format off
    ::testing::Values(
        FailureCase{"UnknownType", {Card({0x04, 0x5C, 0x00, 0x12, 0x34})}, {},
                    CV_E_CARD_TYPE, {"RFDriver 31", "Discover", "RFDriver 31"}, false},
        FailureCase{"DiscoveryFails", {NoCard(), {CV_E_NO_ANSWER, 0, {}}}, {}, CV_E_DISCOVERY,
                    {"RFDriver 31", "Discover", "Sleep 7", "Discover", "Sleep 50", "RFDriver 31"}, false},
        FailureCase{"DiscoveryDamaged", {{CV_E_CHECK, 0x9000, {}}}, {}, CV_E_DISCOVERY,
                    {"RFDriver 31", "Discover", "Sleep 50", "RFDriver 31"}, false},
        FailureCase{"NameSelectionFails", {Card(kTypeB)}, {{CV_E_TRAILER, 0x9000, {}}}, CV_E_SELECTION,
                    {"RFDriver 31", "Discover", "SelectName", "Sleep 50", "RFDriver 31"}, true},
        FailureCase{"MasterSelectionFails", {Card(kTypeB)}, {{0, 0x6A82, {}}, {CV_E_NO_ANSWER, 0x6A82, {}}},
                    CV_E_SELECTION, {"RFDriver 31", "Discover", "SelectName", "SelectMaster", "Sleep 50",
                                     "RFDriver 31"}, true},
        // Type A identifier lengths that do not fit what arrived or the
        // identity output; nothing outside a buffer is touched.
        FailureCase{"TypeALengthPastTheReply", {Card(TypeA(8, 7))}, {}, CV_E_CARD_TYPE,
                    {"RFDriver 31", "Discover", "RFDriver 31"}, false},
        FailureCase{"TypeALengthPastTheBuffer", {Card(TypeA(200, 40))}, {}, CV_E_CARD_TYPE,
                    {"RFDriver 31", "Discover", "RFDriver 31"}, false},
        FailureCase{"TypeALengthPastTheIdentity", {Card(TypeA(25, 30))}, {}, CV_E_CARD_TYPE,
                    {"RFDriver 31", "Discover", "RFDriver 31"}, false},
        FailureCase{"TypeACodeOnly", {Card({0x01})}, {}, CV_E_CARD_TYPE, {"RFDriver 31", "Discover", "RFDriver 31"},
                    false},
        FailureCase{"TypeBShort", {Card(Bytes(kTypeB.begin(), kTypeB.begin() + 11))}, {}, CV_E_CARD_TYPE,
                    {"RFDriver 31", "Discover", "RFDriver 31"}, false},
        FailureCase{"TypeBIShort", {Card(Bytes(kTypeBI.begin(), kTypeBI.end() - 1))}, {}, CV_E_CARD_TYPE,
                    {"RFDriver 31", "Discover", "RFDriver 31"}, false}),
    // clang-format on
    [](const auto& info) { return std::string(info.param.name); });

// An identifier of 38 bytes puts the SAK at index 40, so the reply would need 41 bytes. Measured
// against the claimed 60 that would fit; measured against the buffer it does not. The 39 identity
// bytes would also exceed the output's 25.
TEST_F(OpeningTest, ReplyClaimingMoreThanTheBufferReadsOnlyTheBuffer) {
  // An exchange that returned more than its limit (it never should): the
  // identifier length reaches past the 40 bytes, so the card is unknown.
  reader_.discover = {{60, 0x9000, TypeA(38, 40)}};
  EXPECT_EQ(Open(Call{}, out_), CV_E_CARD_TYPE);
  EXPECT_TRUE(out_.Untouched());
}

// ---------------------------------------------------------------------------
// The twin with two ignored arguments

struct TwinCase {
  // A scripted reader and a call that both entry points are run with.
  const char* name;
  std::deque<Answer> discover;
  std::deque<Answer> select;
  Call call;
};

void PrintTo(const TwinCase& c, std::ostream* os) { *os << c.name; }

// Runs the two entry points under equal conditions and compares everything that can be observed:
// result, outputs, log and requests.
class TwinTest : public ::testing::TestWithParam<TwinCase> {
 protected:
  // Holds copies, because the platform and the reader of a run are gone when RunWith returns.
  struct Run {
    int32_t result;
    Outputs out;
    std::vector<std::string> calls;
    std::vector<Request> requests;
  };

  // Takes the entry point as a callable, so Open and the lambda with the extra arguments go
  // through the same steps. A new platform and reader for each run start both from the same clock
  // and full queues.
  template <typename Opener>
  static Run RunWith(const TwinCase& c, Opener open) {
    corvane::wince::FakeWince platform;
    ScriptedReader reader(platform);
    // Exchanges that take time make the recorded ticks differ, so comparing them also compares the
    // timing.
    reader.exchange_ms = 3;
    reader.discover = c.discover;
    reader.select = c.select;
    Run run;
    run.result = open(c.call, run.out);
    run.calls = platform.calls;
    run.requests = reader.requests;
    return run;
  }
};

TEST_P(TwinTest, BehavesExactlyAsTheOpening) {
  const TwinCase& c = GetParam();
  const Run opened = RunWith(c, Open);
  // The pairs include zero, small and very large numbers. 1001 would be refused if it were taken
  // for a budget, so mixing up the arguments would change the result.
  for (const auto& junk : {std::pair<uint32_t, uint32_t>{0xDEADBEEF, 0xFFFFFFFF}, {0, 1}, {1001, 0x80000000}}) {
    const Run tracked = RunWith(c, [&](const Call& call, Outputs& out) {
      return CV_TAG_genericCardTracking(call.technologies, call.type_bi, call.budget, call.pause, junk.first,
                                        junk.second, call.aid ? call.aid->data() : nullptr,
                                        call.aid ? static_cast<uint8_t>(call.aid->size()) : 0, &out.card_kind,
                                        &out.select_status, out.select_reply.data(), &out.select_reply_length,
                                        &out.discover_status, out.identity.data(), &out.identity_length);
    });
    EXPECT_EQ(tracked.result, opened.result);
    EXPECT_TRUE(tracked.out == opened.out);
    EXPECT_EQ(tracked.calls, opened.calls);
    // Has to stop the test on a mismatch, because the loop below indexes both lists by the same
    // count.
    ASSERT_EQ(tracked.requests.size(), opened.requests.size());
    for (size_t i = 0; i < tracked.requests.size(); ++i) {
      EXPECT_EQ(tracked.requests[i].code, opened.requests[i].code);
      EXPECT_EQ(tracked.requests[i].parameter, opened.requests[i].parameter);
      EXPECT_EQ(tracked.requests[i].data, opened.requests[i].data);
      // Equal ticks show that sleeps and exchanges fell at the same moments, not just in the same
      // order.
      EXPECT_EQ(tracked.requests[i].tick, opened.requests[i].tick);
    }
  }
}

// The rows end in different ways: fallback to the master file, discovery alone, time running out,
// refused arguments and an unsupported card. In BudgetRunsOut the limit is 30 ms and a round takes
// 4 * 3 + 10 = 22, so discoveries start at 3 and 25, and at 47 the time is over.
INSTANTIATE_TEST_SUITE_P(
    Cases, TwinTest,
    ::testing::Values(TwinCase{"MasterFile", {NoCard(), Card(kTypeA7)}, {{0, 0x6A82, {}}, Card(Fci(1))}, Call{}},
                      TwinCase{"DiscoverOnly", {Card(kTypeBI)}, {}, Call{0, 1, 50, 0, nullptr}},
                      TwinCase{"BudgetRunsOut", {Card(kTypeB)}, {{0, 0x6A82, {}}}, Call{0x00000100, 0, 3, 5}},
                      TwinCase{"OutOfRange", {Card(kTypeB)}, {}, Call{kPollAll, 1, 5, 600}},
                      TwinCase{"NotIso14443_4", {Card(kTypeANo4)}, {}, Call{0x00010000, 0, 100, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
