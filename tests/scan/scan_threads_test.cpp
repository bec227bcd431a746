// The two scan threads, run on the test thread against the scripted reader
// and a fake clock, with the messages they post collected from a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wince/fake/fake_wince.h"
#include "scan/card_reading.h"
#include "scan/scan_session.h"
#include "scan/scan_settings.h"
#include "tests/scan/fake_reader/fake_reader.h"
#include "tests/scan/test_support.h"
#include "wince/window.h"

namespace {

using corvane::test::Bytes;
using corvane::test::DumpLines;
using corvane::test::FreshCard;
using corvane::test::ReaderAnswer;
using corvane::test::Report;
using corvane::test::Sequence;

// The window only has to be a valid target for posted messages. The tests take them straight from
// its queue and never dispatch them, so no check depends on this procedure.
LRESULT IgnoreMessages(HWND, UINT, WPARAM, LPARAM) { return 0; }

// One message as taken from the queue. Comparing whole vectors of these checks the number and
// order of the messages as well as their contents.
struct Posted {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Posted&) const = default;
};

// The wParam prints in hex because it mostly carries a status word; std::dec then puts the stream
// back, so lParam and later numbers stay decimal. {1041, 0x6581, 0} prints as 1041(6581, 0).
std::ostream& operator<<(std::ostream& out, const Posted& p) {
  return out << p.message << "(" << std::hex << p.wParam << std::dec << ", " << p.lParam << ")";
}

// The thread functions are called directly, so whatever they post is already waiting in the
// window's queue when they return, and no test has to wait or synchronise.
class ScanThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are held outside the fixture, so they are reset here and again in TearDown;
    // otherwise a budget set by one test would carry over into the next.
    corvane::scan::StoreScanSettings(corvane::scan::kInitialScanSettings);
    window = CreateMessageWindow(&IgnoreMessages, nullptr);
    context.window = window;
    // The context only borrows the card; the fixture's unique_ptr keeps it alive for the whole
    // test.
    context.card = card.get();
    // Known start text: a test that finds it again afterwards proves that the thread left the
    // report alone.
    corvane::scan::AssignText(card->reportText, u"\r\n No card detected");
    // Each reader command takes 20 ms of the fake clock.
    reader.onCall = [this](const corvane::test::ReaderCall&) { clock.ticks += 20; };
  }
  void TearDown() override {
    DestroyWindow(window);
    corvane::scan::StoreScanSettings(corvane::scan::kInitialScanSettings);
  }

  // Starts from the initial settings each time, so only the scan time differs from them, whatever
  // was stored before. It may also be called from a reader callback while a thread is running.
  void SetBudget(uint32_t ms) {
    corvane::scan::ScanSettings s = corvane::scan::kInitialScanSettings;
    s.maxScanTimeMs = ms;
    corvane::scan::StoreScanSettings(s);
  }

  // Removes what it returns, so a second call yields only messages posted since the first. Call it
  // once and keep the result if several checks need it.
  std::vector<Posted> Messages() {
    std::vector<Posted> out;
    MSG msg;
    while (PeekMessage(&msg, window, 0, 0, PM_REMOVE)) out.push_back({msg.message, msg.wParam, msg.lParam});
    return out;
  }

  // The reader commands by name, in order, and the waits between them.
  std::vector<std::string> Trace() {
    std::vector<std::string> out;
    for (const auto& c : reader.Calls()) {
      // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about the
      // temporaries of a chained std::string sum here.
      std::string line = c.name;
      // Only RFDriver shows its parameter, because that tells the switch at the start of the ISO
      // 15693 thread (8) from the command that ends both threads (31).
      if (c.name == "RFDriver") line.append(" ").append(std::to_string(c.parameter));
      out.push_back(std::move(line));
    }
    return out;
  }

  corvane::wince::FakeWince clock;
  corvane::test::FakeReader reader;
  std::unique_ptr<corvane::scan::ScannedCard> card = FreshCard();
  HWND window = nullptr;
  corvane::scan::ScanThreadContext context;
};

// The first byte is the type code and the other four come out as the serial number, DEADBEEF.
// Answers using it give 5 as their result, the number of bytes.
const std::vector<uint8_t> kAskCts{4, 0xDE, 0xAD, 0xBE, 0xEF};
// Thirteen bytes with type code 2, which makes the thread send a Select after the Discover.
const std::vector<uint8_t> kTypeB{2, 0x11, 0x22, 0x33, 0x44, 0x00, 0xAB, 0xCD, 0x55, 0x66, 0x81, 0x77, 0x88};

// --- discovery thread ----------------------------------------------------

TEST_F(ScanThreadTest, CardReadEndsTheRfSessionAndPosts1040) {
  // A result of 0 keeps the polling going. The 0xEE bytes are there to be left behind: the next
  // answer covers only indexes 0 to 4, so indexes 5 and 39 would still show 0xEE if the buffer
  // were not cleared between passes.
  reader.Queue("Discover", ReaderAnswer{0, 0x6581, std::vector<uint8_t>(40, 0xEE)});
  reader.Queue("Discover", ReaderAnswer{5, 0x0000, kAskCts});
  corvane::scan::DiscoveryThread(&context);

  // For a card read by this thread both parameters are zero, although the last discover returned
  // 5. The failure messages do carry a status and a result.
  EXPECT_EQ(Messages(), (std::vector<Posted>{{1040, 0, 0}}));
  EXPECT_EQ(Trace(), (std::vector<std::string>{"Discover", "Discover", "RFDriver 31"}));
  // A card read has only the first wait; the 1041 and 1042 endings have a further Sleep 50.
  EXPECT_EQ(clock.calls, (std::vector<std::string>{"Sleep 100"}));
  EXPECT_EQ(Report(*card), " ASK CTS\r\n S/N: ASK-CTS-DEADBEEF");
  // The reply was cleared before the second discover.
  EXPECT_EQ(card->discoverReply[5], 0);
  EXPECT_EQ(card->discoverReply[39], 0);

  const auto discover = reader.Calls("Discover").at(0);
  EXPECT_EQ(discover.control, 0);
  EXPECT_EQ(discover.parameter, 0);
  EXPECT_EQ(discover.data, std::vector<uint8_t>(corvane::scan::kPollList.begin(), corvane::scan::kPollList.end()));
  EXPECT_EQ(discover.time, 10);
  EXPECT_EQ(discover.limit, 64);
}

TEST_F(ScanThreadTest, BudgetRunsOutWith1041) {
  SetBudget(1000);
  // The fallback answers every discover, so nothing but the time budget can end this loop.
  reader.Fallback("Discover", ReaderAnswer{0, 0x6581, {}});
  corvane::scan::DiscoveryThread(&context);

  EXPECT_EQ(Messages(), (std::vector<Posted>{{1041, 0x6581, 0}}));
  // 20 ms per discover: the 50th call brings the clock to 1000 ms.
  EXPECT_EQ(reader.Count("Discover"), 50u);
  EXPECT_EQ(clock.calls, (std::vector<std::string>{"Sleep 100", "Sleep 50"}));
  EXPECT_EQ(Trace().back(), "RFDriver 31");
  EXPECT_EQ(Report(*card), "\r\n No card detected");
}

// The tenth discover brings the clock to 200 ms and cuts the budget to 100 ms, so the thread stops
// after that pass. Had it kept the 5000 ms read at the start, it would have gone on to 250 calls.
TEST_F(ScanThreadTest, BudgetIsReadAgainAtEachPass) {
  SetBudget(5000);
  int calls = 0;
  // This replaces the fixture's callback, so it has to advance the clock itself; with a standing
  // clock the budget would never run out and the thread would not return.
  reader.onCall = [&](const corvane::test::ReaderCall& call) {
    clock.ticks += 20;
    if (call.name == "Discover" && ++calls == 10) SetBudget(100);
  };
  reader.Fallback("Discover", ReaderAnswer{0, 0x0000, {}});
  corvane::scan::DiscoveryThread(&context);
  EXPECT_EQ(Messages(), (std::vector<Posted>{{1041, 0, 0}}));
  EXPECT_EQ(reader.Count("Discover"), 10u);
}

// The same kind of status with a result of 0 would mean another pass. Here the result is 3, which
// stops the polling at the first discover, and the message carries that status and length.
TEST_F(ScanThreadTest, NoCardStatusWithDataEndsAtOnce) {
  reader.Queue("Discover", ReaderAnswer{3, 0x6400, Bytes({1, 2, 3})});
  corvane::scan::DiscoveryThread(&context);
  EXPECT_EQ(Messages(), (std::vector<Posted>{{1041, 0x6400, 3}}));
  EXPECT_EQ(Trace(), (std::vector<std::string>{"Discover", "RFDriver 31"}));
}

// A negative result is a failure of the command itself: there is no second try, and both the
// status and the result go into the message.
TEST_F(ScanThreadTest, DiscoverFailureEndsWith1042) {
  reader.Queue("Discover", ReaderAnswer{-101, 0x1234, {}});
  corvane::scan::DiscoveryThread(&context);
  EXPECT_EQ(Messages(), (std::vector<Posted>{{1042, 0x1234, -101}}));
  EXPECT_EQ(Trace(), (std::vector<std::string>{"Discover", "RFDriver 31"}));
  EXPECT_EQ(clock.calls, (std::vector<std::string>{"Sleep 100", "Sleep 50"}));
}

// The 35 bytes are as many as a successful select returns, so it is the status 0x6283 that makes
// this a refusal. The message carries the discover's 0x9000 instead of that status, and -99
// instead of 35.
TEST_F(ScanThreadTest, RefusedSelectEndsWith1042AndTheDiscoverStatus) {
  reader.Queue("Discover", ReaderAnswer{13, 0x9000, kTypeB});
  reader.Queue("Select", ReaderAnswer{35, 0x6283, Sequence(35)});
  corvane::scan::DiscoveryThread(&context);
  EXPECT_EQ(Messages(), (std::vector<Posted>{{1042, 0x9000, -99}}));
  EXPECT_EQ(Trace(), (std::vector<std::string>{"Discover", "Select", "RFDriver 31"}));
}

TEST_F(ScanThreadTest, SelectAnsweringNoCardKeepsPolling) {
  SetBudget(200);
  reader.Fallback("Discover", ReaderAnswer{13, 0x0000, kTypeB});
  reader.Fallback("Select", ReaderAnswer{0, 0x6581, {}});
  corvane::scan::DiscoveryThread(&context);
  // Both values differ from the last answers: the wParam is the discover's status, not the
  // select's 0x6581, and the lParam is 0 although the discover returned 13.
  EXPECT_EQ(Messages(), (std::vector<Posted>{{1041, 0x0000, 0}}));
  // Discover and select take 40 ms a pass.
  EXPECT_EQ(reader.Count("Discover"), 5u);
  EXPECT_EQ(reader.Count("Select"), 5u);
  EXPECT_EQ(reader.Count("ReadRecords"), 0u);
}

// The first select finds no card, so the thread goes back to Discover instead of repeating the
// select. The second select succeeds and the records are read.
TEST_F(ScanThreadTest, PollingCanFindTheCardAfterANoCardSelect) {
  reader.Fallback("Discover", ReaderAnswer{13, 0x0000, kTypeB});
  reader.Queue("Select", ReaderAnswer{0, 0x6400, {}});
  reader.Queue("Select", ReaderAnswer{35, 0x9000, Sequence(35)});
  corvane::scan::DiscoveryThread(&context);
  EXPECT_EQ(Messages(), (std::vector<Posted>{{1040, 0, 0}}));
  EXPECT_EQ(reader.Count("Discover"), 2u);
  // The record reads have no scripted answers here, yet 11 are sent and the card still counts as
  // read.
  EXPECT_EQ(reader.Count("ReadRecords"), 11u);
}

// Type code 9 adds nothing to the report, but a result above 0 with status 0 is enough for 1040. A
// receiver of 1040 can therefore meet a card that still holds the start text.
TEST_F(ScanThreadTest, UnknownTypeCodeIsACardReadWithTheStartText) {
  reader.Queue("Discover", ReaderAnswer{4, 0x0000, Bytes({9, 1, 2, 3})});
  corvane::scan::DiscoveryThread(&context);
  EXPECT_EQ(Messages(), (std::vector<Posted>{{1040, 0, 0}}));
  EXPECT_EQ(Report(*card), "\r\n No card detected");
}

// Every outcome of both threads: nothing is posted before the last reader
// command (the RF session's end) has returned, and exactly one message after.
struct PostOrderCase {
  const char* name;
  bool iso15693;
  // Queued by command name in this order, so two Transceive entries answer the first and the
  // second Transceive.
  std::vector<std::pair<std::string, ReaderAnswer>> answers;
  UINT message;
};

// Without this, GoogleTest would describe a failing case by the raw bytes of the struct.
void PrintTo(const PostOrderCase& c, std::ostream* out) { *out << c.name; }

// ScanThreadTest already derives from Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PostOrderTest : public ScanThreadTest, public ::testing::WithParamInterface<PostOrderCase> {};

TEST_P(PostOrderTest, PostsOnceAfterTheLastCommand) {
  const PostOrderCase& c = GetParam();
  // Enough for five discovers of 20 ms each, which keeps the case that runs out of time short.
  SetBudget(100);
  for (const auto& [name, answer] : c.answers) reader.Queue(name, answer);
  // Used when a case queues no discover of its own, as BudgetOver does.
  reader.Fallback("Discover", ReaderAnswer{0, 0x6400, {}});
  std::vector<size_t> waitingAtEachCall;
  reader.onCall = [&](const corvane::test::ReaderCall&) {
    clock.ticks += 20;
    MSG msg;
    // PM_NOREMOVE leaves a message that came too early in the queue, so the count further down
    // still sees it.
    waitingAtEachCall.push_back(PeekMessage(&msg, window, 0, 0, PM_NOREMOVE) ? 1 : 0);
  };
  if (c.iso15693) {
    corvane::scan::Iso15693Thread(&context);
  } else {
    corvane::scan::DiscoveryThread(&context);
  }
  // Compared entry by entry rather than as a sum, so a failure shows at which command a message
  // was already waiting.
  EXPECT_EQ(waitingAtEachCall, std::vector<size_t>(waitingAtEachCall.size(), 0));
  EXPECT_EQ(Trace().back(), "RFDriver 31");
  const auto posted = Messages();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, c.message);
}

// In TagRead the first Transceive answers the select and the second the read of block 0; that read
// fails, which ends the block list but not the success. SelectFailed fails the first one instead.
// SwitchFailed queues a single RFDriver answer, which the opening switch uses up before the
// closing command is sent.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PostOrderTest,
    ::testing::Values(
        PostOrderCase{"CardRead", false, {{"Discover", ReaderAnswer{5, 0, kAskCts}}}, 1040},
        PostOrderCase{"BudgetOver", false, {}, 1041},
        PostOrderCase{"NoCardWithData", false, {{"Discover", ReaderAnswer{2, 0x6581, Bytes({1, 2})}}}, 1041},
        PostOrderCase{"DiscoverFailed", false, {{"Discover", ReaderAnswer{-103, 0, {}}}}, 1042},
        PostOrderCase{"SelectRefused",
                      false,
                      {{"Discover", ReaderAnswer{13, 0, kTypeB}}, {"Select", ReaderAnswer{0, 0x6A82, {}}}},
                      1042},
        PostOrderCase{"TagRead",
                      true,
                      {{"Inventory", ReaderAnswer{10, 0, Bytes({0, 0, 1, 2, 3, 4, 5, 6, 7, 8})}},
                       {"Transceive", ReaderAnswer{1, 0, Bytes({0})}},
                       {"Transceive", ReaderAnswer{0, 0x6F10, {}}}},
                      1040},
        PostOrderCase{"SwitchFailed", true, {{"RFDriver", ReaderAnswer{-101, 0, {}}}}, 1043},
        PostOrderCase{"NoTag", true, {{"Inventory", ReaderAnswer{0, 0x6400, {}}}}, 1044},
        PostOrderCase{"SelectFailed",
                      true,
                      {{"Inventory", ReaderAnswer{10, 0, Bytes({0, 0, 1, 2, 3, 4, 5, 6, 7, 8})}},
                       {"Transceive", ReaderAnswer{-101, 0, {}}}},
                      1045}),
    [](const auto& info) { return std::string(info.param.name); });

// --- ISO 15693 thread ----------------------------------------------------

const std::vector<uint8_t> kUid{0xE0, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

// The head bytes followed by the UID, one byte at a time: inserting the UID
// as a range into a short vector makes GCC 12 see out-of-bounds copies that
// cannot happen (-Warray-bounds).
std::vector<uint8_t> WithUid(std::initializer_list<uint8_t> head) {
  std::vector<uint8_t> r(head);
  for (uint8_t b : kUid) r.push_back(b);
  return r;
}

// Flags, DSFID and the eight UID bytes make the ten bytes that the inventory answers give as their
// result.
std::vector<uint8_t> Inventory(uint8_t flags = 0x00, uint8_t dsfid = 0x3A) { return WithUid({flags, dsfid}); }

// The contents depend on the block number, so blocks read twice or listed out of order show up in
// the report. Block(3) is 00 03 04 A0 B0.
std::vector<uint8_t> Block(uint8_t n) { return {0x00, n, static_cast<uint8_t>(n + 1), 0xA0, 0xB0}; }

class Iso15693ThreadTest : public ScanThreadTest {
 protected:
  // A tag of the given number of blocks behind the select.
  void Tag(int blocks) {
    // The queue order has to match the thread's: the select is a Transceive too, so its answer
    // must go in before those of the blocks.
    reader.Queue("Inventory", ReaderAnswer{10, 0x0000, Inventory()});
    reader.Queue("Transceive", ReaderAnswer{1, 0x0000, Bytes({0x00})});
    for (int b = 0; b < blocks && b < 64; ++b) {
      reader.Queue("Transceive", ReaderAnswer{5, 0x0000, Block(static_cast<uint8_t>(b))});
    }
    // Answers every read past the last queued block with an error flag and status 0x000F.
    reader.Fallback("Transceive", ReaderAnswer{1, 0x000F, Bytes({0x01})});
  }
};

TEST_F(Iso15693ThreadTest, TagOf28BlocksListsThemAndTheNotFoundLine) {
  Tag(28);
  corvane::scan::Iso15693Thread(&context);

  // In this thread 1040 carries the status and result of the last block read, here the failed read
  // of block 28.
  EXPECT_EQ(Messages(), (std::vector<Posted>{{1040, 0x000F, 1}}));
  std::string expected =
      " ISO 15693\r\n S/N: ISO15693-E007010203040506\r\n DFID: 3A\r\n Select Rsp" + DumpLines({0x00});
  for (int b = 0; b < 28; ++b) {
    expected += "\r\n Block[" + std::to_string(b) + "] 5 bytes" + DumpLines(Block(static_cast<uint8_t>(b)));
  }
  expected += "\r\n Block[28] Not found\r\n   Result=1, Status=000F";
  EXPECT_EQ(Report(*card), expected);
  EXPECT_EQ(corvane::test::Serial(*card), "ISO15693-E007010203040506");
  EXPECT_EQ(card->cardType(), 0x3A);
  // The serial pointer refers to the card's own buffer, so it is valid only as long as the card.
  // The UID starts at index 2 of the inventory answer but at index 1 here.
  EXPECT_EQ(card->serialBytes, &card->discoverReply[1]);
  EXPECT_EQ(std::vector<uint8_t>(card->discoverReply + 1, card->discoverReply + 9), kUid);

  // Waits, then the commands with their bytes.
  EXPECT_EQ(clock.calls, (std::vector<std::string>{"Sleep 100", "Sleep 500"}));
  const auto calls = reader.Calls();
  // The switch, the inventory, the select, 28 good reads plus the one that fails, and the end of
  // the RF session: 33 commands.
  ASSERT_EQ(calls.size(), 1u + 1u + 1u + 29u + 1u);
  EXPECT_EQ(calls[0].name, "RFDriver");
  EXPECT_EQ(calls[0].parameter, 8);
  EXPECT_EQ(calls[1].name, "Inventory");
  EXPECT_EQ(calls[1].parameter, 32);
  EXPECT_EQ(calls[1].data, Bytes({0x00}));
  const std::vector<uint8_t> select = WithUid({0x23, 0x25});
  EXPECT_EQ(calls[2].data, select);
  // Runs from the select up to the last command but one. Block reads start at call 3, so the block
  // number is i - 3: call 3 asks for block 0 and call 31 for block 28.
  for (size_t i = 2; i < calls.size() - 1; ++i) {
    EXPECT_EQ(calls[i].name, "Transceive");
    EXPECT_EQ(calls[i].control, 0);
    EXPECT_EQ(calls[i].parameter, 4);
    EXPECT_EQ(calls[i].time, 2);
    EXPECT_EQ(calls[i].limit, 512);
    if (i > 2) {
      EXPECT_EQ(calls[i].data, Bytes({0x13, 0x20, static_cast<int>(i - 3)}));
    }
  }
  EXPECT_EQ(calls.back().name, "RFDriver");
  EXPECT_EQ(calls.back().parameter, 31);
}

// The thread stops at its own limit of 64 blocks, not at a failed read, so there is no "Not found"
// line and the message carries the 5 bytes of block 63. The 65 Transceives are the select and 64
// reads.
TEST_F(Iso15693ThreadTest, TagOf70BlocksReadsExactly64) {
  Tag(70);
  corvane::scan::Iso15693Thread(&context);
  EXPECT_EQ(Messages(), (std::vector<Posted>{{1040, 0x0000, 5}}));
  EXPECT_EQ(reader.Count("Transceive"), 65u);
  EXPECT_EQ(reader.Calls().size(), 68u);
  EXPECT_NE(Report(*card).find("Block[63] 5 bytes"), std::string::npos);
  EXPECT_EQ(Report(*card).find("Not found"), std::string::npos);
}

// A read without bytes ends the list even when its status reports no error. The select had
// succeeded, so the tag still counts as read.
TEST_F(Iso15693ThreadTest, EmptyBlockWithStatusZeroIsNotFound) {
  reader.Queue("Inventory", ReaderAnswer{10, 0x0000, Inventory()});
  reader.Queue("Transceive", ReaderAnswer{1, 0x0000, Bytes({0x00})});
  reader.Queue("Transceive", ReaderAnswer{0, 0x0000, {}});
  corvane::scan::Iso15693Thread(&context);
  EXPECT_EQ(Messages(), (std::vector<Posted>{{1040, 0, 0}}));
  EXPECT_TRUE(Report(*card).ends_with("\r\n Block[0] Not found\r\n   Result=0, Status=0000"));
}

struct NoTagCase {
  const char* name;
  ReaderAnswer inventory;
  Posted expected;
};

void PrintTo(const NoTagCase& c, std::ostream* out) { *out << c.name; }

class Iso15693NoTagTest : public Iso15693ThreadTest, public ::testing::WithParamInterface<NoTagCase> {};

// The wParam holds the inventory's flags above its 16-bit status: flags 0x01 with status 0x0001
// give 0x010001. When no byte came back the flags read as 0xFF, which gives 0xFF0000.
TEST_P(Iso15693NoTagTest, Posts1044WithStatusAndFlags) {
  // A text that no scan writes, so finding it again shows that the report was neither cleared nor
  // extended.
  corvane::scan::AssignText(card->reportText, u"before");
  reader.Queue("Inventory", GetParam().inventory);
  corvane::scan::Iso15693Thread(&context);
  EXPECT_EQ(Messages(), (std::vector<Posted>{GetParam().expected}));
  EXPECT_EQ(Trace(), (std::vector<std::string>{"RFDriver 8", "Inventory", "RFDriver 31"}));
  EXPECT_EQ(Report(*card), "before");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Iso15693NoTagTest,
    ::testing::Values(NoTagCase{"NothingReturned", ReaderAnswer{0, 0x0000, {}}, {1044, 0xFF0000, 0}},
                      NoTagCase{"ErrorFlags", ReaderAnswer{1, 0x0001, Bytes({0x01})}, {1044, 0x010001, 1}},
                      NoTagCase{"LinkFailure", ReaderAnswer{-101, 0x0000, {}}, {1044, 0xFF0000, -101}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Iso15693ThreadTest, FailedSwitchPosts1043AndStillEndsTheRfSession) {
  // The queued answer goes to the opening switch, the first RFDriver command. The closing one is
  // sent all the same.
  reader.Queue("RFDriver", ReaderAnswer{-113, 0x0042, {}});
  corvane::scan::Iso15693Thread(&context);
  EXPECT_EQ(Messages(), (std::vector<Posted>{{1043, 0x0042, -113}}));
  EXPECT_EQ(Trace(), (std::vector<std::string>{"RFDriver 8", "RFDriver 31"}));
  // The 500 ms wait of a complete run is not reached when the switch fails.
  EXPECT_EQ(clock.calls, (std::vector<std::string>{"Sleep 100"}));
}

TEST_F(Iso15693ThreadTest, FailedSelectPosts1045) {
  reader.Queue("Inventory", ReaderAnswer{10, 0x0000, Inventory()});
  // Differs from a good select in its status and its flag byte, not in its length. No block is
  // read afterwards, so the trace has just one Transceive.
  reader.Queue("Transceive", ReaderAnswer{1, 0x0002, Bytes({0x01})});
  corvane::scan::Iso15693Thread(&context);
  EXPECT_EQ(Messages(), (std::vector<Posted>{{1045, 0x0002, 1}}));
  EXPECT_EQ(Trace(), (std::vector<std::string>{"RFDriver 8", "Inventory", "Transceive", "RFDriver 31"}));
}

}  // namespace
