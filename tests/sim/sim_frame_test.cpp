// The reader's framing on its own: the check of a request frame against
// damaged frames, and the parser that is asked for what it found and says
// where in the bytes it found it.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>

#include "sim/reader/frame.h"
#include "testing/host_side.h"

namespace corvane::sim {
namespace {

const uint8_t kSerial[4] = {0x12, 0x34, 0x56, 0x78};

// A clear request from the test's own host end.
Bytes Clear(uint8_t control, uint8_t code, uint16_t parameter, const Bytes& data) {
  test::HostSide host(kSerial);
  return host.Request(protocol::frame::kClearLead, control, code, parameter, data);
}

struct Checked {
  const char* name;
  Bytes (*make)();
  std::optional<DropReason> expected;  // none: the reader takes it
};
void PrintTo(const Checked& c, std::ostream* os) { *os << c.name; }

const Checked kChecked[] = {
    {"whole, without data", [] { return Clear(0, 1, 4, {}); }, std::nullopt},
    {"whole, with data",
     [] {
       return Clear(0, 75, 0, {0x11, 0x22, 0x33});
     },
     std::nullopt},
    {"whole, the most data a request carries", [] { return Clear(0, 75, 0, Bytes(protocol::frame::kMaxData, 0xA5)); },
     std::nullopt},
    // The check starts at the code: the lead and the control are outside it.
    {"control byte changed",
     [] {
       Bytes f = Clear(0, 1, 4, {});
       f[protocol::frame::kControlOffset] ^= 0x20;
       return f;
     },
     std::nullopt},
    {"code changed",
     [] {
       Bytes f = Clear(0, 1, 4, {});
       f[protocol::frame::kCodeOffset] ^= 0x01;
       return f;
     },
     DropReason::kBadCheck},
    {"data byte changed",
     [] {
       Bytes f = Clear(0, 75, 0, {0x11, 0x22, 0x33});
       f[protocol::frame::kDataOffset + 2] ^= 0x80;
       return f;
     },
     DropReason::kBadCheck},
    {"sequence byte changed",
     [] {
       Bytes f = Clear(0, 75, 0, {0x11, 0x22, 0x33});
       f[protocol::frame::kDataOffset + 3] ^= 0x01;
       return f;
     },
     DropReason::kBadCheck},
    {"check byte changed",
     [] {
       Bytes f = Clear(0, 1, 4, {});
       f[protocol::frame::kDataOffset + 1] ^= 0x01;
       return f;
     },
     DropReason::kBadCheck},
    {"end byte changed",
     [] {
       Bytes f = Clear(0, 1, 4, {});
       f.back() = 0x04;
       return f;
     },
     DropReason::kBadEnd},
    {"end byte and check byte changed: the end is looked at first",
     [] {
       Bytes f = Clear(0, 1, 4, {});
       f.back() = 0x04;
       f[f.size() - 2] ^= 0x01;
       return f;
     },
     DropReason::kBadEnd},
    {"one data byte more than a request carries",
     [] { return Clear(0, 75, 0, Bytes(protocol::frame::kMaxData + 1, 0xA5)); }, DropReason::kImpossibleLength},
    {"fewer bytes than the header announces",
     [] {
       Bytes f = Clear(0, 75, 0, {0x11, 0x22, 0x33});
       f.erase(f.begin() + protocol::frame::kDataOffset);
       return f;
     },
     DropReason::kIncomplete},
    {"the header cut short", [] { return Bytes{0x02, 0x00, 0x01, 0x00, 0x04, 0x00}; }, DropReason::kIncomplete},
    {"bytes after the end",
     [] {
       Bytes f = Clear(0, 1, 4, {});
       f.push_back(0x55);
       return f;
     },
     std::nullopt},
};

class RequestCheck : public ::testing::TestWithParam<Checked> {};

TEST_P(RequestCheck, TakesOrRefusesTheFrame) {
  const Bytes f = GetParam().make();
  EXPECT_EQ(CheckRequest(f.data(), f.size()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(DamagedFrames, RequestCheck, ::testing::ValuesIn(kChecked),
                         [](const ::testing::TestParamInfo<Checked>& info) {
                           // The case's words run together, each capitalised.
                           std::string name;
                           bool word_start = true;
                           for (const char* c = info.param.name; *c; ++c) {
                             const auto ch = static_cast<unsigned char>(*c);
                             if (!std::isalnum(ch)) {
                               word_start = true;
                               continue;
                             }
                             name += static_cast<char>(word_start ? std::toupper(ch) : ch);
                             word_start = false;
                           }
                           return name;
                         });

class ParserTest : public ::testing::Test {
 protected:
  protocol::KeystreamTable keystream_{kSerial};
  RequestParser parser_{keystream_};
};

TEST_F(ParserTest, StopsAtEachRequestItFinds) {
  const Bytes first = Clear(0, 1, 4, {});
  const Bytes second = Clear(0, 75, 0, {0x11, 0x22});
  Bytes line = first;
  line.insert(line.end(), second.begin(), second.end());

  RequestParser::Taken t = parser_.Take(line.data(), line.size(), 0);
  EXPECT_EQ(t.count, first.size());
  ASSERT_EQ(t.found.kind, RequestParser::Found::Kind::kRequest);
  EXPECT_EQ(parser_.request().code, 1);
  EXPECT_EQ(parser_.request().frame, first);

  t = parser_.Take(line.data() + first.size(), line.size() - first.size(), 0);
  EXPECT_EQ(t.count, second.size());
  ASSERT_EQ(t.found.kind, RequestParser::Found::Kind::kRequest);
  EXPECT_EQ(parser_.request().code, 75);
  EXPECT_EQ(parser_.request().data, (Bytes{0x11, 0x22}));
  EXPECT_TRUE(parser_.Idle());
}

TEST_F(ParserTest, DropsAtTheHeaderAndGivesUpTheRestOnAQuietLine) {
  // A header announcing 0x0201 bytes, then what follows it on the line.
  const Bytes line = {0x02, 0x00, 0x01, 0x00, 0x04, 0x02, 0x01, 0xAA, 0xBB};
  RequestParser::Taken t = parser_.Take(line.data(), line.size(), 0);
  EXPECT_EQ(t.count, protocol::frame::kHeaderSize);
  ASSERT_EQ(t.found.kind, RequestParser::Found::Kind::kDrop);
  EXPECT_EQ(t.found.reason, DropReason::kImpossibleLength);
  EXPECT_EQ(parser_.dropped(), Bytes(line.begin(), line.begin() + protocol::frame::kHeaderSize));

  t = parser_.Take(line.data() + t.count, line.size() - t.count, 0);
  EXPECT_EQ(t.count, 2u);
  EXPECT_EQ(t.found.kind, RequestParser::Found::Kind::kNothing);

  EXPECT_EQ(parser_.Expire(kDefaultFrameGapUs - 1).kind, RequestParser::Found::Kind::kNothing);
  const RequestParser::Found quiet = parser_.Expire(kDefaultFrameGapUs);
  ASSERT_EQ(quiet.kind, RequestParser::Found::Kind::kDrop);
  EXPECT_EQ(quiet.reason, DropReason::kDiscarded);
  EXPECT_EQ(parser_.dropped(), (Bytes{0xAA, 0xBB}));
  EXPECT_TRUE(parser_.Idle());
}

}  // namespace
}  // namespace corvane::sim
