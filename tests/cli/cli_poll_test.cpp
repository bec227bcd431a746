// RunPoll against the scripted reader: which events a run of discovery
// answers makes, and how a poll ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/poll_command.h"
#include "tests/scan/fake_reader/fake_reader.h"

namespace {

using corvane::test::ReaderAnswer;

// Thirteen bytes, the result the answers below give with it: the first, 2, tells type B, and the
// next four are the serial shown as 1A2B3C4D.
const std::vector<uint8_t> kTypeB{2, 0x1A, 0x2B, 0x3C, 0x4D, 0, 0, 0, 0, 0, 0x81, 0x71, 0};
const std::vector<uint8_t> kAskCts{4, 0xDE, 0xAD, 0xBE, 0xEF};
const ReaderAnswer kNoCard{0, 0x6400, {}};

// RunPoll takes only the options and two callbacks, so a test scripts the reader first, then calls
// Run and looks at lines and at the reader's calls.
class PollTest : public ::testing::Test {
 protected:
  // Polls through the queued discovery answers, one wait after each.
  corvane::cli::PollOutcome Run(size_t polls) {
    // The wait callback returns false on the call numbered polls, which ends the poll: with 3, two
    // waits let it go on and the third stops it.
    size_t waited = 0;
    return corvane::cli::RunPoll(
        options,
        [this](const std::string& line) {
          // The line is kept before writable is returned, so a line whose write fails is in lines
          // too.
          lines.push_back(line);
          return writable;
        },
        [&waited, polls](uint32_t) { return ++waited < polls; });
  }

  corvane::test::FakeReader reader;
  corvane::cli::PollOptions options;
  std::vector<std::string> lines;
  bool writable = true;
};

TEST_F(PollTest, EachCardPlacedAndRemovedOnce) {
  for (const ReaderAnswer& answer :
       {ReaderAnswer{13, 0x9000, kTypeB}, ReaderAnswer{13, 0x9000, kTypeB}, kNoCard, kNoCard,
        ReaderAnswer{13, 0x9000, kTypeB}, ReaderAnswer{5, 0x9000, kAskCts}, ReaderAnswer{1, 0x9000, {2}}, kNoCard}) {
    reader.Queue("Discover", answer);
  }
  // One wait for each of the eight answers. Answers 1, 3, 5 and 8 make one event each, 6 and 7
  // make two, and the repeats 2 and 4 make none: eight lines. Five answers hold a card, which with
  // the end makes the six RFDriver calls below.
  const auto outcome = Run(8);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "placed ISOB-1A2B3C4D (ISO/IEC 14443 Type B)\n",
                       "removed ISOB-1A2B3C4D (ISO/IEC 14443 Type B)\n",
                       "placed ISOB-1A2B3C4D (ISO/IEC 14443 Type B)\n",
                       // Another card in its place without a poll between.
                       "removed ISOB-1A2B3C4D (ISO/IEC 14443 Type B)\n",
                       "placed ASK-CTS-DEADBEEF (ASK CTS)\n",
                       "removed ASK-CTS-DEADBEEF (ASK CTS)\n",
                       // A short answer has no S/N: its bytes stand in.
                       "placed 02 (ISO/IEC 14443 Type B, unknown card data format)\n",
                       "removed 02 (ISO/IEC 14443 Type B, unknown card data format)\n",
                   }));
  // The field goes off after each card found, and at the end.
  EXPECT_EQ(reader.Count("RFDriver"), 6u);
  EXPECT_EQ(reader.Count("Exit"), 1u);
}

TEST_F(PollTest, JsonLinesNameTheCard) {
  options.json = true;
  reader.Queue("Discover", ReaderAnswer{13, 0x9000, kTypeB});
  // A type A card: its SAK names it.
  reader.Queue("Discover", ReaderAnswer{7, 0x9000, {1, 4, 0x04, 0xA2, 0x3B, 0x91, 0x08}});
  Run(2);
  // Two answers make three lines, as the second card replaces the first: placed, removed, placed.
  // The assert guards lines[2].
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[2].find("\"technology\":\"iso14443a\",\"card\":\"MIFARE Classic 1K\",\"identifier\":\"04A23B91\""),
            std::string::npos)
      << lines[2];
  EXPECT_EQ(lines[0],
            "{\"event\":\"placed\",\"technology\":\"iso14443b\",\"card\":null,\"identifier\":\"1A2B3C4D\","
            "\"identifier_order\":"
            "\"most significant byte first\",\"serial_text\":\"ISOB-1A2B3C4D\",\"discovery\":"
            "\"021A2B3C4D0000000000817100\"}\n");
}

TEST_F(PollTest, FailedWriteEndsThePollWithTheReaderClosed) {
  writable = false;
  // Each discovery would find the card and 100 waits are allowed, so the single Discover shows
  // that the failed write ended the poll.
  reader.Fallback("Discover", ReaderAnswer{13, 0x9000, kTypeB});
  const auto outcome = Run(100);
  EXPECT_EQ(outcome.exit_status, 2);
  EXPECT_EQ(reader.Count("Discover"), 1u);
  EXPECT_EQ(reader.Calls().back().name, "Exit");
}

TEST_F(PollTest, ReaderFailureEndsThePoll) {
  reader.Queue("Discover", kNoCard);
  reader.Queue("Discover", ReaderAnswer{-103, 0, {}});
  const auto outcome = Run(100);
  EXPECT_EQ(outcome.exit_status, 2);
  EXPECT_EQ(outcome.error, "corvane: the discovery on SER1 failed: fake error (-103), status 0000");
  EXPECT_EQ(reader.Count("Exit"), 1u);
}

TEST_F(PollTest, TagsByInventory) {
  options.iso15693 = true;
  // The last eight bytes are the tag's number, shown in the order received: 78 56 34 12 01 16 04
  // E0 becomes 78563412011604E0.
  reader.Queue("Inventory", ReaderAnswer{10, 0, {0x00, 0x00, 0x78, 0x56, 0x34, 0x12, 0x01, 0x16, 0x04, 0xE0}});
  reader.Queue("Inventory", ReaderAnswer{0, 0x6400, {}});
  const auto outcome = Run(3);  // the wait after the switch, then two polls
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"placed ISO15693-78563412011604E0 (ISO 15693)\n",
                                             "removed ISO15693-78563412011604E0 (ISO 15693)\n"}));
  // The first RFDriver call switches the reader to ISO 15693, the last turns the field off.
  EXPECT_EQ(reader.Calls("RFDriver").front().parameter, 8);
  EXPECT_EQ(reader.Calls("RFDriver").back().parameter, 31);
}

}  // namespace
