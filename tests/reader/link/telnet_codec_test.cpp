// The Telnet COM port codec on its own: what it puts on the wire, and what
// it makes of the server's bytes however they are cut into pieces.
#include "reader/link/telnet_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::link::telnet {
namespace {

using Bytes = std::vector<uint8_t>;

std::string Hex(const Bytes& bytes) {
  std::string text;
  char byte[4];
  for (uint8_t b : bytes) {
    std::snprintf(byte, sizeof byte, "%02X ", b);
    text += byte;
  }
  return text;
}

TEST(TelnetEncoding, DataDoublesEveryIac) {
  const Bytes data = {0x02, 0xFF, 0x00, 0xFF, 0xFF, 0x03};
  Bytes out(2 * data.size());
  out.resize(Escape(data.data(), data.size(), out.data()));
  EXPECT_EQ(Hex(out), Hex({0x02, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x03}));
}

// A rate of 0x0001C2FF has an IAC among its value bytes.
TEST(TelnetEncoding, ComPortCommandsDoubleIacInTheirValue) {
  Bytes out(kMaxCommand);
  out.resize(ComPortCommand(kSetBaudRate, 0x0001C2FF, 4, out.data()));
  EXPECT_EQ(Hex(out), Hex({kIac, kSb, kComPortOption, kSetBaudRate, 0x00, 0x01, 0xC2, 0xFF, 0xFF, kIac, kSe}));
  out.assign(kMaxCommand, 0);
  out.resize(ComPortCommand(kPurgeData, kPurgeBoth, 1, out.data()));
  EXPECT_EQ(Hex(out), Hex({kIac, kSb, kComPortOption, kPurgeData, 3, kIac, kSe}));
}

TEST(TelnetEncoding, OpeningAsksTheOptionsThen8N1AndAPurge) {
  ComPortClient client;
  Bytes out(ComPortClient::kOpeningCapacity);
  out.resize(client.Opening(115200, out.data()));
  // clang-format off
  const Bytes expected = {
      kIac, kWill, kBinary, kIac, kDo, kBinary,
      kIac, kWill, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead,
      kIac, kWill, kComPortOption,
      kIac, kSb, kComPortOption, kSetBaudRate, 0x00, 0x01, 0xC2, 0x00, kIac, kSe,
      kIac, kSb, kComPortOption, kSetDataSize, 8, kIac, kSe,
      kIac, kSb, kComPortOption, kSetParity, kParityNone, kIac, kSe,
      kIac, kSb, kComPortOption, kSetStopSize, kStopOne, kIac, kSe,
      kIac, kSb, kComPortOption, kPurgeData, kPurgeBoth, kIac, kSe,
  };
  // clang-format on
  EXPECT_EQ(Hex(out), Hex(expected));
}

// What the server sends after the opening, and what must come of it.
struct FeedCase {
  const char* name;
  Bytes in;
  Bytes data;   // the data bytes
  Bytes reply;  // what goes back to the server
  uint32_t baud_answers = 0;
  uint32_t last_baud = 0;
  int data_size = -1;
  uint32_t purges = 0;
  uint32_t notifications = 0;
  const char* refusal = nullptr;
};
void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const FeedCase kFeedCases[] = {
    {"PlainData", {0x02, 0x00, 0x0D, 0x0A, 0x03}, {0x02, 0x00, 0x0D, 0x0A, 0x03}, {}},
    {"DoubledIacIsOneDataByte", {0x01, kIac, kIac, 0x02, kIac, kIac}, {0x01, 0xFF, 0x02, 0xFF}, {}},
    // ser2net's greeting: acknowledgements need no answer; WILL ECHO is
    // declined; a DONT of what is off needs none either.
    {"AcknowledgementsNeedNoAnswer",
     {kIac, kWill, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead, kIac, kWill, kEcho, kIac, kDont, kEcho,
      kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, kDo, kComPortOption},
     {}, {kIac, kDont, kEcho}},
    {"UnknownOptionsAreDeclined", {kIac, kDo, 24, kIac, kWill, 31}, {}, {kIac, kWont, 24, kIac, kDont, 31}},
    {"AServerOfferingTheComPortOptionIsDeclined", {kIac, kWill, kComPortOption}, {},
     {kIac, kDont, kComPortOption}},
    {"AnswersToTheLineSettings",
     {kIac, kSb, kComPortOption, 101, 0x00, 0x01, 0xC2, 0x00, kIac, kSe,
      kIac, kSb, kComPortOption, 102, 8, kIac, kSe,
      kIac, kSb, kComPortOption, 112, 3, kIac, kSe},
     {}, {}, 1, 115200, 8, 1},
    {"ARateWithAnIacInItsAnswer", {kIac, kSb, kComPortOption, 101, 0x00, 0x01, 0xC2, 0xFF, 0xFF, kIac, kSe}, {}, {},
     1, 0x0001C2FF},
    {"NotificationsBetweenDataBytesArePassedOver",
     {0x10, kIac, kSb, kComPortOption, 106, 0x60, kIac, kSe, 0x11, kIac, kSb, kComPortOption, 107, 0xB0, kIac, kSe,
      0x12},
     {0x10, 0x11, 0x12}, {}, 0, 0, -1, 0, 2},
    {"OtherCommandsArePassedOver", {0x20, kIac, 241, 0x21, kIac, 249, kIac, kSe, 0x22}, {0x20, 0x21, 0x22}, {}},
    // A signature longer than what is kept is read to its end.
    {"ALongSubnegotiationIsReadToItsEnd",
     {kIac, kSb, kComPortOption, 100, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p',
      'q', 'r', kIac, kSe, 0x33},
     {0x33}, {}},
    {"ACommandInsideASubnegotiationEndsIt", {kIac, kSb, kComPortOption, 112, kIac, kWill, kEcho, 0x44}, {0x44},
     {kIac, kDont, kEcho}},
    {"RefusingTheComPortOption", {kIac, kDont, kComPortOption}, {}, {}, 0, 0, -1, 0, 0, "the COM port option"},
    {"RefusingBinaryTransmission", {kIac, kWont, kBinary}, {}, {}, 0, 0, -1, 0, 0, "binary transmission"},
};
// clang-format on

class TelnetFeed : public ::testing::TestWithParam<FeedCase> {
 protected:
  TelnetFeed() {
    uint8_t opening[ComPortClient::kOpeningCapacity];
    client.Opening(115200, opening);
  }

  // Feeds the bytes in pieces of piece bytes.
  void FeedInPieces(const Bytes& in, size_t piece) {
    for (size_t at = 0; at < in.size(); at += piece) {
      const size_t n = std::min(piece, in.size() - at);
      Bytes part_data(n);
      Bytes part_reply(n + ComPortClient::kReplySlack);
      const ComPortClient::Fed fed = client.Feed(in.data() + at, n, part_data.data(), part_reply.data());
      ASSERT_LE(fed.data, n);
      ASSERT_LE(fed.reply, n + ComPortClient::kReplySlack);
      data.insert(data.end(), part_data.begin(), part_data.begin() + static_cast<long>(fed.data));
      reply.insert(reply.end(), part_reply.begin(), part_reply.begin() + static_cast<long>(fed.reply));
    }
  }

  ComPortClient client;
  Bytes data;
  Bytes reply;
};

TEST_P(TelnetFeed, TheSameWhereverTheBytesAreCut) {
  const FeedCase& c = GetParam();
  for (size_t piece : {c.in.size(), size_t{1}, size_t{2}, size_t{3}, size_t{5}}) {
    client = ComPortClient{};
    uint8_t opening[ComPortClient::kOpeningCapacity];
    client.Opening(115200, opening);
    data.clear();
    reply.clear();
    FeedInPieces(c.in, piece);
    EXPECT_EQ(Hex(data), Hex(c.data)) << "pieces of " << piece;
    EXPECT_EQ(Hex(reply), Hex(c.reply)) << "pieces of " << piece;
    EXPECT_EQ(client.baud_answers(), c.baud_answers) << "pieces of " << piece;
    EXPECT_EQ(client.last_baud(), c.last_baud) << "pieces of " << piece;
    EXPECT_EQ(client.data_size(), c.data_size) << "pieces of " << piece;
    EXPECT_EQ(client.purge_answers(), c.purges) << "pieces of " << piece;
    EXPECT_EQ(client.notifications(), c.notifications) << "pieces of " << piece;
    EXPECT_STREQ(client.refusal(), c.refusal) << "pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(ServerBytes, TelnetFeed, ::testing::ValuesIn(kFeedCases),
                         [](const ::testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

// Two sides that each answered every request would talk for ever: an
// option asked again once in force gets no second answer.
TEST(TelnetNegotiation, ARepeatedRequestIsAnsweredOnce) {
  ComPortClient client;
  const Bytes in = {kIac, kDo, kBinary, kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, kWill, kBinary};
  Bytes data(in.size());
  Bytes reply(in.size() + ComPortClient::kReplySlack);
  const ComPortClient::Fed fed = client.Feed(in.data(), in.size(), data.data(), reply.data());
  reply.resize(fed.reply);
  // Asked before the opening: each side agrees once.
  EXPECT_EQ(Hex(reply), Hex({kIac, kWill, kBinary, kIac, kDo, kBinary}));
  EXPECT_TRUE(client.heard());
}

}  // namespace
}  // namespace corvane::link::telnet
