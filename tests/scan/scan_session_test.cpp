// Starting a scan on a real thread, the result handling and the texts the
// report box shows for each result message.
#include "scan/scan_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/wince/fake/fake_wince.h"
#include "scan/card_reading.h"
#include "scan/scan_settings.h"
#include "tests/scan/fake_reader/fake_reader.h"
#include "tests/scan/test_support.h"
#include "util/temp_dir.h"
#include "wince/window.h"

namespace {

using corvane::test::FreshCard;
using corvane::test::ReaderAnswer;
using corvane::test::Report;

// The tests fetch results from the queue themselves, so no result needs handling here.
LRESULT IgnoreMessages(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Writes down what the scan shows, as the main dialog's controls would.
class RecordingView : public corvane::scan::ScanView {
 public:
  // Texts and busy changes go into one list, so a test can check their order and not only that
  // they happened.
  void ShowReport(std::u16string_view text) override { events.push_back("report:" + corvane::scan::ToUtf8(text)); }
  void ShowBusy(bool busy) override { events.push_back(busy ? "busy" : "idle"); }
  bool Iso15693Requested() override { return iso15693; }
  std::vector<std::string> events;
  bool iso15693 = false;
};

// Runs sessions against the scripted reader and a fake clock. Both are members while the sessions
// are locals of the tests, so a session's destructor can still wait for its thread and call the
// reader.
class ScanSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corvane::scan::StoreScanSettings(corvane::scan::kInitialScanSettings);
    window = CreateMessageWindow(&IgnoreMessages, nullptr);
    // A fallback and not a queued answer, so every scan finds the same card. The result 5 is the
    // length of the reply; its first byte, 4, is the type shown as ASK CTS, and the other four
    // become the serial number CAFE0001.
    reader.Fallback("Discover", ReaderAnswer{5, 0x0000, {4, 0xCA, 0xFE, 0x00, 0x01}});
  }
  void TearDown() override {
    DestroyWindow(window);
    corvane::scan::StoreScanSettings(corvane::scan::kInitialScanSettings);
  }

  // Takes the message off the queue, so a later PeekMessage sees only further ones. After a
  // timeout the returned MSG is all zeros and the test has already been marked as failed.
  MSG WaitResult() {
    MSG msg{};
    EXPECT_TRUE(WaitMessageTimeout(window, 10000));
    EXPECT_TRUE(PeekMessage(&msg, window, 0, 0, PM_REMOVE));
    return msg;
  }

  corvane::wince::FakeWince clock;  // no real waits in the threads
  corvane::test::FakeReader reader;
  std::unique_ptr<corvane::scan::ScannedCard> card = FreshCard();
  HWND window = nullptr;
  RecordingView view;
  // With no such directory, no card text file can take the place of the generated report.
  const std::filesystem::path noCardData = "/nonexistent-card-data";
};

TEST_F(ScanSessionTest, ScanRunsOnItsThreadAndPostsOneResult) {
  corvane::scan::ScanSession session(window, *card);
  ASSERT_EQ(session.Start(view), corvane::scan::StartResult::kStarted);
  EXPECT_TRUE(session.busy());
  EXPECT_TRUE(session.libraryReady());
  // The old report is cleared before the busy state shows, and the prompt comes last.
  EXPECT_EQ(view.events, (std::vector<std::string>{"report:", "busy", "report:\r\n Place card near reader..."}));

  // A tap while the scan runs is ignored without any message.
  EXPECT_EQ(session.Start(view), corvane::scan::StartResult::kIgnored);

  const MSG msg = WaitResult();
  EXPECT_EQ(msg.message, corvane::scan::kMsgCardRead);
  // Only once the thread has ended does an empty queue prove that the scan posted a single
  // message.
  ASSERT_TRUE(session.WaitForThread(10000));
  MSG extra;
  EXPECT_FALSE(PeekMessage(&extra, window, 0, 0, PM_REMOVE));

  view.events.clear();
  ASSERT_TRUE(session.HandleResult(msg.message, msg.wParam, msg.lParam, view, noCardData));
  EXPECT_FALSE(session.busy());
  // The busy state ends before the report is shown.
  EXPECT_EQ(view.events, (std::vector<std::string>{"idle", "report: ASK CTS\r\n S/N: ASK-CTS-CAFE0001"}));

  // The second scan does not open the library again.
  ASSERT_EQ(session.Start(view), corvane::scan::StartResult::kStarted);
  WaitResult();
  // Close is called with the second result fetched but never passed to HandleResult; the library
  // must be closed all the same.
  session.Close();
  EXPECT_EQ(reader.Count("Init"), 1u);
  EXPECT_EQ(reader.Calls("Init").at(0).parameter, 101);
  EXPECT_EQ(reader.Count("Exit"), 1u);
  // Closing again must not reach the library, so the count of Exit calls stays at 1.
  session.Close();
  EXPECT_EQ(reader.Count("Exit"), 1u);
}

TEST_F(ScanSessionTest, CheckBoxChoosesTheIso15693Thread) {
  view.iso15693 = true;
  corvane::scan::ScanSession session(window, *card);
  ASSERT_EQ(session.Start(view), corvane::scan::StartResult::kStarted);
  const MSG msg = WaitResult();
  // No answer is scripted for the inventory, so the default one, result 0 without data, ends the
  // scan as no tag found.
  EXPECT_EQ(msg.message, corvane::scan::kMsgIso15693NotFound);
  ASSERT_TRUE(session.WaitForThread(10000));
  EXPECT_EQ(reader.Calls("RFDriver").at(0).parameter, 8);
  // Shows that the ordinary card scan did not run as well.
  EXPECT_EQ(reader.Count("Discover"), 0u);
}

TEST_F(ScanSessionTest, FailedInitialisationShowsItAndIsTriedAgain) {
  // Queued once, so only the first Init fails; the second gets the default answer of 0 and
  // succeeds.
  reader.Queue("Init", ReaderAnswer{-100, 0, {}});
  corvane::scan::ScanSession session(window, *card);
  EXPECT_EQ(session.Start(view), corvane::scan::StartResult::kInitFailed);
  EXPECT_EQ(session.initResult(), -100);
  EXPECT_FALSE(session.busy());
  EXPECT_FALSE(session.libraryReady());
  // The list has no "busy" entry: the library is opened before the busy state is shown, so there
  // is nothing to undo.
  EXPECT_EQ(view.events, (std::vector<std::string>{"report:", "report:\r\n CV_Init_Library() failed!"}));

  EXPECT_EQ(session.Start(view), corvane::scan::StartResult::kStarted);
  EXPECT_EQ(reader.Count("Init"), 2u);
  WaitResult();
}

TEST_F(ScanSessionTest, FailedThreadCreationReturnsToIdle) {
  corvane::scan::ScanSession session(window, *card);
  // A null handle stands for a thread that could not be created.
  session.SetThreadStarter([](LPTHREAD_START_ROUTINE, void*) -> HTHREAD { return nullptr; });
  EXPECT_EQ(session.Start(view), corvane::scan::StartResult::kThreadFailed);
  EXPECT_FALSE(session.busy());
  EXPECT_EQ(view.events,
            (std::vector<std::string>{"report:", "busy", "idle", "report:\r\n Create discover thread failed!"}));
  // The failure text goes to the view alone and is not stored as the card's report.
  EXPECT_EQ(Report(*card), "\r\n No card detected");
}

TEST_F(ScanSessionTest, ClosingWaitsForTheScanThread) {
  corvane::scan::ScanSettings s = corvane::scan::kInitialScanSettings;
  s.maxScanTimeMs = 300;
  corvane::scan::StoreScanSettings(s);
  // Result 0 with this status means no card, so the scan keeps polling and is still at work when
  // the session is destroyed, or has just used up its budget.
  reader.Fallback("Discover", ReaderAnswer{0, 0x6581, {}});
  // Called on whichever thread uses the reader. Each call moves the fake clock on by one tick, so
  // polling alone brings the scan to the end of its 300 ms.
  reader.onCall = [this](const corvane::test::ReaderCall&) { clock.ticks += 1; };
  {
    corvane::scan::ScanSession session(window, *card);
    ASSERT_EQ(session.Start(view), corvane::scan::StartResult::kStarted);
  }  // the destructor waits and closes the library
  const auto calls = reader.Calls();
  ASSERT_FALSE(calls.empty());
  // The scan's last call, RFDriver, must come before Exit. The other order would mean that the
  // library was closed under a running scan.
  EXPECT_EQ(calls.back().name, "Exit");
  EXPECT_EQ(calls[calls.size() - 2].name, "RFDriver");
  MSG msg;
  // Nobody fetched the result while the session closed, so it is still waiting in the window's
  // queue.
  ASSERT_TRUE(PeekMessage(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, corvane::scan::kMsgNoCard);
}

// Results are the numbers 1040 to 1045. The test tries the neighbours on both sides and expects
// neither a text nor a change of the busy state.
TEST_F(ScanSessionTest, OtherMessagesAreNotResults) {
  corvane::scan::ScanSession session(window, *card);
  EXPECT_FALSE(session.HandleResult(1039, 0, 0, view, noCardData));
  EXPECT_FALSE(session.HandleResult(1046, 0, 0, view, noCardData));
  EXPECT_FALSE(session.HandleResult(1047, 0, 0, view, noCardData));
  EXPECT_TRUE(view.events.empty());
}

struct ResultTextCase {
  const char* name;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::string text;
};

void PrintTo(const ResultTextCase& c, std::ostream* out) { *out << c.name; }

// The status is the low 16 bits of wParam as four hex digits, and lParam is printed as a signed
// decimal. For 1044 the next eight bits follow after a slash: 0x01ABCD gives ABCD/01 and 0xFF0000
// gives 0000/FF. The 1040 row has arbitrary parameters, 7 and 9, to show that they leave the
// report alone.
const ResultTextCase kResultTexts[] = {
    {"NoCard", 1041, 0x6581, 0, "\r\n No card detected"},
    {"DiscoverFailed", 1042, 0x9000, -99, "\r\n Discover returned -99, status=9000"},
    {"LinkFailed", 1042, 0x0000, -101, "\r\n Discover returned -101, status=0000"},
    {"SwitchFailed", 1043, 0x6F00, -113, "\r\n Enable ISO 15693 failed.\r\n Result = -113, Status = 6F00"},
    {"NoTag", 1044, 0xFF0000, 0, "\r\n No ISO 15693 detected.\r\n Result = 0, Status = 0000/FF"},
    {"NoTagFlags", 1044, 0x01ABCD, 1, "\r\n No ISO 15693 detected.\r\n Result = 1, Status = ABCD/01"},
    {"SelectFailed", 1045, 0x0002, 1, "\r\n ISO 15693 select failed.\r\n Result = 1, Status = 0002"},
    {"CardRead", 1040, 7, 9, "generated"},
};

class ResultTextTest : public ::testing::TestWithParam<ResultTextCase> {};

TEST_P(ResultTextTest, ShowsTheMessagesText) {
  const ResultTextCase& c = GetParam();
  auto card = FreshCard();
  // Put there beforehand, so the 1040 case can show that the text comes from the card and the
  // other cases that theirs replaces it.
  corvane::scan::AssignText(card->reportText, u"generated");
  const auto text = corvane::scan::ScanResultText(*card, c.message, c.wParam, c.lParam, true, "/nonexistent");
  EXPECT_EQ(corvane::scan::ToUtf8(text), c.text);
  // The text is returned and also stored as the card's report; only the return value is checked
  // for 1041.
  if (c.message != 1041) {
    EXPECT_EQ(Report(*card), c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(Messages, ResultTextTest, ::testing::ValuesIn(kResultTexts),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers the text files that can replace a generated report. The file is looked up in the given
// directory as the card's S/N text with ".txt" added, so the default name in Write matches the
// serial number set here.
class CardTextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code error;
    dir = corvane::util::MakeTempDir("tapora-cards", error);
    ASSERT_FALSE(dir.empty()) << error.message();
    corvane::scan::AssignText(card->serialText, u"ISOB-11223344");
    // Set by hand, because most of these tests never call IdentifyCard.
    card->serialTextCurrent = true;
    corvane::scan::AssignText(card->reportText, u"generated");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void Write(const std::string& bytes, const std::string& name = "ISOB-11223344.txt") {
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
    // statement, so the file is complete before Shown reads it.
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  std::string Shown(bool raw) {
    return corvane::scan::ToUtf8(corvane::scan::ScanResultText(*card, corvane::scan::kMsgCardRead, 0, 0, raw, dir));
  }
  std::filesystem::path dir;
  std::unique_ptr<corvane::scan::ScannedCard> card = FreshCard();
};

// Three bytes is the shortest file that counts, as the next test shows with two.
TEST_F(CardTextFileTest, ThreeBytesReplaceTheReport) {
  Write("abc");
  EXPECT_EQ(Shown(false), "abc");
}

TEST_F(CardTextFileTest, TwoBytesOrNoFileKeepTheGeneratedReport) {
  EXPECT_EQ(Shown(false), "generated");
  Write("ab");
  EXPECT_EQ(Shown(false), "generated");
}

TEST_F(CardTextFileTest, LongFileShowsItsFirst8191Bytes) {
  std::string bytes(10000, 'q');
  // Index 8190 is byte 8191, the last one shown, and the X after it is the first one cut. The two
  // marks catch a limit that is off by one.
  bytes[8190] = 'E';
  bytes[8191] = 'X';
  Write(bytes);
  const std::string shown = Shown(false);
  ASSERT_EQ(shown.size(), 8191u);
  EXPECT_EQ(shown.back(), 'E');
}

TEST_F(CardTextFileTest, RawDisplayIgnoresTheFile) {
  Write("card file text");
  EXPECT_EQ(Shown(true), "generated");
}

// The file is there but under another serial number, so having some file in the directory is not
// enough.
TEST_F(CardTextFileTest, FileOfAnotherCardIsNotShown) {
  Write("other card", "ISOB-99999999.txt");
  EXPECT_EQ(Shown(false), "generated");
}

TEST_F(CardTextFileTest, NoSerialTextLooksForNoFile) {
  Write("nameless", ".txt");
  corvane::scan::AssignText(card->serialText, u"");
  EXPECT_EQ(Shown(false), "generated");
}

// A card whose answer is too short for its technology keeps the previous
// card's S/N text; that card's file is not this card's report.
TEST_F(CardTextFileTest, CardOfUnknownFormatIsNotShownAsThePreviousCard) {
  Write("the previous card's pass");
  // Type code 2 followed by the four serial bytes 11 22 33 44, which give the text ISOB-11223344
  // and so the name of the file just written.
  const std::vector<uint8_t> previous{2, 0x11, 0x22, 0x33, 0x44, 0, 0xAB, 0xCD, 0x55, 0x66, 0x80, 0x77, 0x88};
  std::copy(previous.begin(), previous.end(), card->discoverReply);
  ASSERT_EQ(corvane::scan::IdentifyCard(*card, static_cast<int32_t>(previous.size())), 1);
  // Makes sure that the file really is found for the first card; otherwise the checks below would
  // prove nothing.
  ASSERT_EQ(Shown(false), "the previous card's pass");

  // Clears the first card's answer, so the second card is judged by its type code alone.
  std::memset(card->discoverReply, 0, sizeof card->discoverReply);
  card->discoverReply[0] = 2;
  // A length of 1 leaves no room for a serial number, yet the return value is the same 1 as for a
  // good card. The caller can't tell the two apart by it.
  ASSERT_EQ(corvane::scan::IdentifyCard(*card, 1), 1);
  EXPECT_EQ(Shown(false), " ISO/IEC 14443 Type B\r\n Unknown card data format");
  // An unknown type code writes nothing, the S/N text included.
  card->discoverReply[0] = 9;
  // Sets the text a scan begins with. As type code 9 writes nothing, the same text must come back,
  // and not the first card's file.
  corvane::scan::AssignText(card->reportText, u"\r\n No card detected");
  ASSERT_EQ(corvane::scan::IdentifyCard(*card, 4), 1);
  EXPECT_EQ(Shown(false), "\r\n No card detected");
}

TEST_F(CardTextFileTest, UsesTheSettingsRawFlagThroughTheSession) {
  Write("from file");
  HWND window = CreateMessageWindow(&IgnoreMessages, nullptr);
  {
    corvane::scan::ScanSession session(window, *card);
    RecordingView view;
    corvane::scan::StoreScanSettings(corvane::scan::kInitialScanSettings);
    // No scan has been started: the message is handled all the same, with the raw flag taken from
    // the stored settings, where it is off at first.
    session.HandleResult(corvane::scan::kMsgCardRead, 0, 0, view, dir);
    EXPECT_EQ(view.events.back(), "report:from file");
  }
  DestroyWindow(window);
}

// The settings are global, so this holds only while every test that stores others puts the initial
// ones back.
TEST(ScanSettingsTest, StartWithTheirInitialValues) {
  const corvane::scan::ScanSettings s = corvane::scan::CurrentScanSettings();
  EXPECT_EQ(s.maxScanTimeMs, 5000u);
  EXPECT_TRUE(s.assumeRev2);
  EXPECT_STREQ(s.calypsoAid, "1TIC.ICA");
  EXPECT_EQ(s.samSelection, 0);
  EXPECT_FALSE(s.displayRawData);
}

TEST(ScanSettingsTest, StoredNameIsAlwaysTerminated) {
  corvane::scan::ScanSettings s = corvane::scan::kInitialScanSettings;
  // Fills the whole array and leaves no terminator, so reading it as a string would run past the
  // end. Storing must give up the last character for one.
  std::memset(s.calypsoAid, 'Z', sizeof s.calypsoAid);
  corvane::scan::StoreScanSettings(s);
  EXPECT_STREQ(corvane::scan::CurrentScanSettings().calypsoAid, "ZZZZZZZZZZZZZZZ");
  corvane::scan::StoreScanSettings(corvane::scan::kInitialScanSettings);
}

}  // namespace
