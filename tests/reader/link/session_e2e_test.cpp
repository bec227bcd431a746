// The library against a scripted reader over a real pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "platform/wince/fake/system_call_log.h"
#include "testing/pty_reader.h"
#include "util/temp_dir.h"
#include "wce_corvane.h"

#include "tests/reader/link/allocation_counter.h"

namespace corvane::test {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class SessionEndToEnd : public ::testing::Test {
 protected:
  ~SessionEndToEnd() override { CV_Exit_Library(); }
  void Open() { ASSERT_EQ(CV_Init_Library(101, 0), 0); }

  // An answer of four data bytes with its check byte spoilt.
  static Bytes BadCheck(FarEnd& reader) {
    Bytes clear = FarEnd::ClearAnswer(0x9000, {1, 2, 3, 4});
    clear[12] ^= 0x5A;
    return reader.Scramble(clear);
  }

  PtyReader line;
};

TEST_F(SessionEndToEnd, OpensSer1AndExchangesScrambledFrames) {
  Open();
  uint16_t status = 0;
  EXPECT_EQ(CVTL_Transceive(0, 15, 31, 0, nullptr, 1, 0, nullptr, &status), 0);
  EXPECT_EQ(status, 0x9000);
  uint8_t data[301];
  for (int k = 0; k < 301; ++k) data[k] = static_cast<uint8_t>(k * 7);
  uint8_t reply[300];
  EXPECT_EQ(CVTL_Transceive(0, 0x22, 0x0102, 300, data, 5, sizeof reply, reply, &status), 300);
  EXPECT_EQ(std::memcmp(reply, data, 300), 0);
  EXPECT_EQ(line.requests(), 3);
  // A serial line has no network between.
  EXPECT_EQ(CV_Get_LinkRoundTrip(), 0);
}

// In steady state an exchange costs the calls that do the work: the purge,
// the write, one look at the transmit queue, one wait for the answer and one
// read that takes all of it; header, data and trailer are then served from
// what that read brought.
TEST_F(SessionEndToEnd, AnExchangeCostsFiveSystemCalls) {
  Open();
  for (size_t n : {0, 1, 14, 100}) {
    Bytes data(n + 1);
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(k * 13 + n);
    uint8_t reply[128];
    uint16_t status = 0;
    corvane::wince::SystemCallLog log;
    ASSERT_EQ(CVTL_Transceive(0, 0x22, 0, static_cast<uint32_t>(n), data.data(), 1, sizeof reply, reply, &status),
              static_cast<int32_t>(n));
    EXPECT_EQ(Bytes(reply, reply + n), Bytes(data.begin(), data.begin() + static_cast<long>(n))) << n;
    const std::vector<std::string> expected = {"tcflush TCIOFLUSH", "write " + std::to_string(n + 10), "ioctl TIOCOUTQ",
                                               "poll", "readv 7+1024"};
    EXPECT_EQ(log.Calls(), expected) << n << " data bytes";
  }
}

// A reader that sends more than its answer: what the read took beyond the
// answer is purged with the line before the next request, never taken for
// the next answer.
TEST_F(SessionEndToEnd, BytesBeyondAnAnswerNeverReachTheNextExchange) {
  Open();
  line.SetScript([](const Request& r, FarEnd& reader, int) -> Action {
    Bytes answer = reader.Answer(0x9000, r.data);
    // A stale copy of a header, as a reader repeating itself would send.
    answer.insert(answer.end(), answer.begin(), answer.begin() + 9);
    return {answer};
  });
  uint16_t status = 0;
  uint8_t reply[8];
  for (uint8_t k = 0; k < 5; ++k) {
    uint8_t data[3] = {k, static_cast<uint8_t>(k + 1), 0};
    ASSERT_EQ(CVTL_Transceive(0, 0x22, 0, 2, data, 1, sizeof reply, reply, &status), 2) << int(k);
    EXPECT_EQ(reply[0], k);
    EXPECT_EQ(reply[1], k + 1);
  }
}

// With the frame trace off and on (CORVANE_TRACE naming a text file or a
// capture).
struct TraceKind {
  const char* label;
  const char* file;  // "" = no trace
};
void PrintTo(const TraceKind& kind, std::ostream* os) { *os << kind.label; }

class ExchangeAllocations : public SessionEndToEnd, public ::testing::WithParamInterface<TraceKind> {
 protected:
  ~ExchangeAllocations() override { ::unsetenv("CORVANE_TRACE"); }
  util::TempDir folder{"corvane-allocations"};
};

// The frames a trace file holds: its lines, or a capture's packet blocks.
int TracedFrames(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int frames = 0;
  if (bytes.size() >= 4 && static_cast<uint8_t>(bytes[0]) == 0x0A && bytes[1] == 0x0D) {
    auto u32 = [&bytes](size_t at) {
      uint32_t v = 0;
      for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(k)]);
      return v;
    };
    for (size_t at = 0; at + 8 <= bytes.size();) {
      const uint32_t length = u32(at + 4);
      if (length < 12 || at + length > bytes.size()) return -1;  // a torn block
      if (u32(at) == 6) ++frames;
      at += length;
    }
    return frames;
  }
  for (char c : bytes) frames += c == '\n';
  return frames;
}

TEST_P(ExchangeAllocations, ExchangesAllocateNothing) {
  const TraceKind& kind = GetParam();
  const bool traced = *kind.file != '\0';
  const std::string trace = (folder.path() / (traced ? kind.file : "none")).string();
  if (traced) ::setenv("CORVANE_TRACE", trace.c_str(), 1);
  Open();
  uint8_t data[64] = {};
  uint8_t reply[64];
  uint16_t status = 0;
  line.SetScript([](const Request& r, FarEnd& reader, int index) -> Action {
    if (index % 3 == 0) return {BadCheck(reader)};  // repeat requests too
    return {reader.Answer(0x9000, r.data)};
  });
  {
    AllocationCounter counter;
    for (int k = 0; k < 30; ++k) CVTL_Transceive(0, 20, 0, 40, data, 1, sizeof reply, reply, &status);
    EXPECT_EQ(counter.count(), 0);
  }
  // The trace did see them: a line or packet for each request on the line
  // and one for its answer, the opening's included.
  EXPECT_GT(line.requests(), 30);
  EXPECT_EQ(traced ? TracedFrames(trace) : 0, traced ? 2 * line.requests() : 0);
}

INSTANTIATE_TEST_SUITE_P(Trace, ExchangeAllocations,
                         ::testing::Values(TraceKind{"TraceOff", ""}, TraceKind{"TextTrace", "trace.txt"},
                                           TraceKind{"PcapngTrace", "trace.pcapng"}),
                         [](const ::testing::TestParamInfo<TraceKind>& info) { return std::string(info.param.label); });

TEST_F(SessionEndToEnd, DamagedAnswersAreAskedForAgainFromCodeFourteen) {
  Open();
  uint8_t reply[8];
  uint16_t status = 0;
  line.SetScript([](const Request& r, FarEnd& reader, int index) -> Action {
    if (r.code == 20 && index == 1) return {BadCheck(reader)};
    return {reader.Answer(0x9000, {9, 8, 7})};
  });
  EXPECT_EQ(CVTL_Transceive(0, 20, 0, 0, nullptr, 1, sizeof reply, reply, &status), 3);
  EXPECT_EQ(reply[0], 9);
  EXPECT_EQ(line.requests(), 3) << "one request and one repeat";

  line.SetScript([](const Request&, FarEnd& reader, int) -> Action { return {BadCheck(reader)}; });
  EXPECT_EQ(CVTL_Transceive(0, 8, 0, 0, nullptr, 1, sizeof reply, reply, &status), CV_E_CHECK);
  EXPECT_EQ(line.requests(), 4) << "no repeat below code 14";

  line.SetScript([](const Request&, FarEnd& reader, int index) -> Action {
    if (index == 6) {
      Bytes clear = FarEnd::ClearAnswer(0x9000, {1, 2, 3, 4});
      clear.resize(12);  // trailer cut short
      return {reader.Scramble(clear)};
    }
    return {BadCheck(reader)};
  });
  EXPECT_EQ(CVTL_Transceive(0, 20, 0, 0, nullptr, 1, sizeof reply, reply, &status), CV_E_TRAILER);
  EXPECT_EQ(line.requests(), 7) << "three passes";

  // The link is still in step afterwards.
  line.SetScript(nullptr);
  EXPECT_EQ(CVTL_Transceive(0, 15, 31, 0, nullptr, 1, 0, nullptr, &status), 0);
}

TEST_F(SessionEndToEnd, ASilentReaderGivesNoAnswer) {
  line.SetScript([](const Request&, FarEnd&, int) -> Action { return {}; });
  auto start = Clock::now();
  EXPECT_EQ(CV_Init_Library(101, 0), CV_E_NO_ANSWER);
  EXPECT_GE(SecondsSince(start), 0.3) << "the header deadline is 330 ms";
  EXPECT_LT(SecondsSince(start), 3.0);
}

TEST_F(SessionEndToEnd, AFarEndThatHangsUpIsAPortErrorAtOnce) {
  Open();
  line.SetScript([](const Request&, FarEnd&, int) -> Action { return {{}, 0, true}; });
  uint16_t status = 0;
  auto start = Clock::now();
  EXPECT_EQ(CVTL_Transceive(0, 20, 0, 0, nullptr, 500, 0, nullptr, &status), CV_E_PORT);
  EXPECT_LT(SecondsSince(start), 2.0) << "a 5.3 s deadline must not be waited out";
}

TEST_F(SessionEndToEnd, BytesTricklingInOneAtATimeAreCollected) {
  Open();
  line.SetScript([](const Request& r, FarEnd& reader, int) -> Action { return {reader.Answer(0x9000, r.data), 1000}; });
  uint8_t data[41];
  for (int k = 0; k < 41; ++k) data[k] = static_cast<uint8_t>(0xC0 + k);
  uint8_t reply[40];
  uint16_t status = 0;
  EXPECT_EQ(CVTL_Transceive(0, 30, 0, 40, data, 1, sizeof reply, reply, &status), 40);
  EXPECT_EQ(std::memcmp(reply, data, 40), 0);
}

TEST_F(SessionEndToEnd, BadInputFromTheLine) {
  Open();
  uint16_t status = 0;
  // A header that claims far more data than the reply limit.
  line.SetScript([](const Request&, FarEnd& reader, int) -> Action {
    Bytes clear = FarEnd::ClearAnswer(0x9000, {});
    clear[5] = 0x04;
    return {reader.Scramble(clear)};
  });
  auto reply = std::make_unique<uint8_t[]>(16);
  EXPECT_EQ(CVTL_Transceive(0, 8, 0, 0, nullptr, 1, 16, reply.get(), &status), CV_E_LENGTH);

  // Garbage, slowly, answering every request: each read ends at its deadline.
  line.SetScript([](const Request&, FarEnd&, int index) -> Action {
    Bytes junk(60);
    for (size_t k = 0; k < junk.size(); ++k) junk[k] = static_cast<uint8_t>(index * 31 + k * 17);
    return {junk, 2000};
  });
  auto start = Clock::now();
  int32_t r = CVTL_Transceive(0, 20, 0, 0, nullptr, 1, 16, reply.get(), &status);
  EXPECT_LT(r, 0);
  EXPECT_LT(SecondsSince(start), 8.0) << "three passes of bounded reads";
}

}  // namespace
}  // namespace corvane::test
