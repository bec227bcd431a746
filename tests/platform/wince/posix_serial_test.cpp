// The serial calls on real pseudo-terminals: the master side plays the far
// end of the line, the slave is reached through the device directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/wince/fake/system_call_log.h"
#include "tests/platform/wince/pty_support.h"
#include "wince/serial_io.h"
#include "wince/wince.h"
#include "wince/wince_backend.h"

namespace {

using corvane::test::DeviceDir;
using corvane::test::NowMs;
using corvane::test::Pty;

// Opens an existing device for reading and writing, with no sharing. Failure comes back as
// INVALID_HANDLE_VALUE and is left for the caller to check, since several tests expect it.
HANDLE OpenDevice(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The exclusive flag of a tty, asked through a descriptor of our own.
// nullopt when the tty refuses a second opener, which only exclusivity does.
std::optional<bool> ExclusiveFlag(const std::string& path) {
  // O_NOCTTY keeps the tty from becoming the controlling terminal of the test process, and
  // O_NONBLOCK keeps the open from waiting for a carrier.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // EBUSY is what an exclusive tty gives an ordinary opener. A privileged process gets in all
    // the same, which is why the flag is also asked for below. Any other error fails the test but
    // still returns nullopt.
    EXPECT_EQ(errno, EBUSY) << path;
    return std::nullopt;
  }
  int flag = 0;
  int rc = ::ioctl(fd, TIOCGEXCL, &flag);
  ::close(fd);
  EXPECT_EQ(rc, 0);
  return flag != 0;
}

// Each test starts with SER1 linked to a fresh pseudo-terminal and port_ open on it. A test that
// closes port_ itself must set it to INVALID_HANDLE_VALUE or to a new handle, or TearDown closes
// the old one a second time.
class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The link has to exist before the open, which finds the tty by this entry in the device
    // directory.
    dir_.Link("SER1", pty_.slave());
    port_ = OpenDevice(L"SER1:");
    ASSERT_NE(port_, INVALID_HANDLE_VALUE);
    // Failure is told by INVALID_HANDLE_VALUE alone, so null must not come back as if it were an
    // open port.
    ASSERT_NE(port_, nullptr);
  }
  void TearDown() override {
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
  }

  // Sets the read deadline to constant + multiplier * count milliseconds, with an optional limit
  // on the gap between bytes. The current values are fetched first so that the write timeouts stay
  // as they were. A failed ASSERT in here leaves only this helper; the test itself runs on.
  void SetReadTimeout(DWORD constant, DWORD multiplier = 0, DWORD interval = 0) {
    COMMTIMEOUTS t;
    ASSERT_TRUE(GetCommTimeouts(port_, &t));
    t.ReadIntervalTimeout = interval;
    t.ReadTotalTimeoutConstant = constant;
    t.ReadTotalTimeoutMultiplier = multiplier;
    ASSERT_TRUE(SetCommTimeouts(port_, &t));
  }
  // The counterpart for writes: the three read fields keep what the port already had.
  void SetWriteTimeout(DWORD constant, DWORD multiplier = 0) {
    COMMTIMEOUTS t;
    ASSERT_TRUE(GetCommTimeouts(port_, &t));
    t.WriteTotalTimeoutConstant = constant;
    t.WriteTotalTimeoutMultiplier = multiplier;
    ASSERT_TRUE(SetCommTimeouts(port_, &t));
  }
  // Waits until the port sees count bytes waiting (the pty delivers them
  // asynchronously).
  DWORD WaitQueued(DWORD count) {
    COMSTAT stat;
    // Starts at a nonzero value so that the check for 0 after the loop proves ClearCommError
    // stored something.
    DWORD errors = 1;
    int64_t end = NowMs() + 2000;
    // The port is looked at once before the count is compared, so WaitQueued(0) returns the
    // present count without sleeping. After 2 s the last count seen is returned, and the caller's
    // comparison reports the shortfall.
    do {
      EXPECT_TRUE(ClearCommError(port_, &errors, &stat));
      if (stat.cbInQue >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (NowMs() < end);
    EXPECT_EQ(errors, 0u);
    return stat.cbInQue;
  }

  // Built before SetUp runs, so CORVANE_DEVICES already points here when the port is opened.
  // Members are destroyed in reverse order: the pty's master closes first, then the directory
  // goes.
  DeviceDir dir_;
  Pty pty_;
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

TEST_F(SerialTest, BytesRoundTripBothWays) {
  SetReadTimeout(1000);
  const std::vector<uint8_t> request{0x02, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x03};
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(port_, request.data(), static_cast<DWORD>(request.size()), &written, nullptr));
  EXPECT_EQ(written, request.size());
  // Raw mode: no echo, no newline translation, every byte value passes.
  EXPECT_EQ(pty_.Receive(request.size()), request);

  std::vector<uint8_t> answer(256);
  // 256 bytes counting up from 0 end at 255, so each byte value occurs exactly once.
  std::iota(answer.begin(), answer.end(),
            0);  // includes \r, \n, ^C, ^S, ^Q, DEL
  pty_.Send(answer);
  std::vector<uint8_t> got(answer.size());
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(port_, got.data(), static_cast<DWORD>(got.size()), &read, nullptr));
  EXPECT_EQ(read, answer.size());
  EXPECT_EQ(got, answer);
  // An echo would show up at the master as bytes to read. Receive gives up after 50 ms, which
  // bounds the cost of waiting for something that should not come.
  EXPECT_TRUE(pty_.Receive(1, 50).empty()) << "nothing echoed back";
}

TEST_F(SerialTest, SecondOpenerFailsUntilClosed) {
  EXPECT_EQ(OpenDevice(L"SER1:"), INVALID_HANDLE_VALUE);
  // The failed opener must not have lifted the first one's exclusivity.
  std::optional<bool> held = ExclusiveFlag(pty_.slave());
  // No value means that the probe was refused with EBUSY, which already proves exclusivity, so
  // only a flag that was really read is checked.
  if (held) {
    EXPECT_TRUE(*held);
  }

  ASSERT_TRUE(CloseHandle(port_));
  port_ = INVALID_HANDLE_VALUE;
  // The far end keeps the pty open, so the flag would outlive the close.
  std::optional<bool> after = ExclusiveFlag(pty_.slave());
  // Here a missing value is a failure, because it means the tty still turns openers away. The
  // ASSERT also guards the dereference on the next line.
  ASSERT_TRUE(after.has_value()) << "tty still exclusive after CloseHandle";
  EXPECT_FALSE(*after);

  port_ = OpenDevice(L"SER1:");
  EXPECT_NE(port_, INVALID_HANDLE_VALUE);
}

TEST_F(SerialTest, ReadReturnsShortWhenDeadlinePasses) {
  SetReadTimeout(50);
  pty_.Send({1, 2, 3});
  uint8_t buffer[7] = {};
  // 99 is a value the read cannot produce with a 7-byte buffer, so the later check shows that the
  // count was written.
  DWORD read = 99;
  int64_t start = NowMs();
  // Running out of time is not an error: the call returns TRUE and the count tells how much came,
  // here 3 of 7.
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &read, nullptr));
  int64_t took = NowMs() - start;
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(buffer[2], 3);
  // The bound is a little under 50 because NowMs cuts to whole milliseconds. The upper bound is
  // wide so that a busy machine does not fail the test.
  EXPECT_GE(took, 45);
  EXPECT_LT(took, 1000);
}

TEST_F(SerialTest, ReadDeadlineGrowsWithCount) {
  SetReadTimeout(10, 10);  // 10 + 7 * 10 = 80 ms for 7 bytes
  uint8_t buffer[7];
  DWORD read = 99;
  int64_t start = NowMs();
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &read, nullptr));
  int64_t took = NowMs() - start;
  // With nothing sent, the read still succeeds and reports 0 bytes, after the whole 80 ms.
  EXPECT_EQ(read, 0u);
  EXPECT_GE(took, 75);
  EXPECT_LT(took, 1000);
}

TEST_F(SerialTest, TricklingBytesAreAllCollected) {
  SetReadTimeout(3000);
  // Twenty bytes about 3 ms apart take some 60 ms, far inside the 3000 ms deadline, so a read that
  // ends early must have ended on its count.
  constexpr int kCount = 20;
  std::thread far_end([&] {
    for (int i = 0; i < kCount; ++i) {
      pty_.Send({static_cast<uint8_t>(0xA0 + i)});
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  uint8_t buffer[kCount] = {};
  DWORD read = 0;
  int64_t start = NowMs();
  BOOL ok = ReadFile(port_, buffer, kCount, &read, nullptr);
  int64_t took = NowMs() - start;
  // The join comes before any ASSERT, since a failed one returns from the test, and destroying a
  // thread that is still joinable terminates the process.
  far_end.join();
  ASSERT_TRUE(ok);
  ASSERT_EQ(read, static_cast<DWORD>(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(buffer[i], 0xA0 + i) << i;
  EXPECT_LT(took, 2500) << "returned on the count, not the deadline";
}

TEST_F(SerialTest, HugeTimeoutsDoNotWrapIntoThePast) {
  // For 4 bytes the deadline is 4294967294 + 4 * 4294967295 = 21474836474 ms, more than 32 bits
  // hold; cut to a signed 32-bit number it would be -6, a time already past.
  SetReadTimeout(MAXDWORD - 1, MAXDWORD);
  std::thread far_end([&] {
    pty_.Send({1, 2});
    // The gap makes the read wait a second time. With a deadline that had wrapped, it would return
    // before the last two bytes arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pty_.Send({3, 4});
  });
  uint8_t buffer[4] = {};
  DWORD read = 0;
  BOOL ok = ReadFile(port_, buffer, sizeof buffer, &read, nullptr);
  far_end.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(buffer[3], 4);
}

TEST_F(SerialTest, IntervalTimeoutEndsReadAfterLastByte) {
  // The total allows 5 s, but a silence of 30 ms after the last byte ends the read. The bound of
  // 1000 ms below tells the two apart.
  SetReadTimeout(5000, 0, 30);
  pty_.Send({7, 8});
  uint8_t buffer[10];
  DWORD read = 0;
  int64_t start = NowMs();
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(read, 2u);
  EXPECT_LT(NowMs() - start, 1000);
}

TEST_F(SerialTest, MaxIntervalWithoutTotalTakesWhatIsWaiting) {
  // MAXDWORD as the interval with both totals 0 is the special combination that means no waiting:
  // the read returns at once with whatever is there, even if that is nothing.
  SetReadTimeout(0, 0, MAXDWORD);
  uint8_t buffer[4];
  DWORD read = 99;
  int64_t start = NowMs();
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(read, 0u);
  pty_.Send({5, 6});
  // This kind of read does not wait, so the bytes must have reached the port first; otherwise it
  // could return 0 just because it came too early.
  WaitQueued(2);
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(read, 2u);
  EXPECT_LT(NowMs() - start, 1000);
}

TEST_F(SerialTest, FarEndClosedBeforeReadFailsAtOnce) {
  SetReadTimeout(5000);
  pty_.CloseMaster();
  uint8_t buffer[7];
  DWORD read = 99;
  int64_t start = NowMs();
  // A hangup is an error, unlike a deadline that passes: the call returns FALSE and the count goes
  // from 99 to 0, well before the 5 s are over.
  EXPECT_FALSE(ReadFile(port_, buffer, sizeof buffer, &read, nullptr));
  EXPECT_LT(NowMs() - start, 1000);
  EXPECT_EQ(read, 0u);
  // And keeps failing at once: no busy wait, no hang.
  start = NowMs();
  EXPECT_FALSE(ReadFile(port_, buffer, sizeof buffer, &read, nullptr));
  EXPECT_LT(NowMs() - start, 1000);
  DWORD written = 0;
  // Writing to a line whose far end is gone fails as well, rather than reporting bytes as sent.
  EXPECT_FALSE(WriteFile(port_, buffer, sizeof buffer, &written, nullptr));
}

TEST_F(SerialTest, FarEndClosingDuringReadEndsIt) {
  SetReadTimeout(5000);
  std::thread far_end([&] {
    pty_.Send({1, 2});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The master is closed on this thread, so the join further down must come before the fixture
    // destroys pty_, which looks at the same descriptor.
    pty_.CloseMaster();
  });
  uint8_t buffer[7];
  DWORD read = 0;
  int64_t start = NowMs();
  BOOL ok = ReadFile(port_, buffer, sizeof buffer, &read, nullptr);
  int64_t took = NowMs() - start;
  far_end.join();
  // The two bytes that came before the hangup do not turn the result into a success: a read cut
  // off before its count by a closed line returns FALSE.
  EXPECT_FALSE(ok);
  EXPECT_LT(took, 1000);
}

TEST_F(SerialTest, LargeWriteCompletesAgainstSlowReader) {
  SetWriteTimeout(20000);
  std::vector<uint8_t> data(64 * 1024);
  // i * 7 alone repeats every 256 bytes. Adding i >> 8 shifts each block by one, so byte 0 is 0
  // and byte 256 is 1, and a lost, doubled or swapped block shows in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  std::vector<uint8_t> received;
  std::thread far_end([&] {
    // Slower than the writer, so that the pty fills and writes come back
    // partial or would-block.
    while (received.size() < data.size()) {
      // Asks for at most 2048 bytes and no more than are still missing, so the loop ends exactly
      // at the data's size.
      std::vector<uint8_t> chunk = pty_.Receive(std::min<size_t>(2048, data.size() - received.size()), 5000);
      // Nothing for 5 s means that the writer has stopped. Leaving the loop lets the join return,
      // and the size comparison then fails instead of the test hanging.
      if (chunk.empty()) break;
      received.insert(received.end(), chunk.begin(), chunk.end());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  DWORD written = 0;
  BOOL ok = WriteFile(port_, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  // Only the far_end thread touches received until here, so the vector needs no lock and may be
  // compared after the join.
  far_end.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(written, data.size());
  EXPECT_EQ(received, data);
}

TEST_F(SerialTest, WriteTimeoutGivesShortCount) {
  SetWriteTimeout(100);
  std::vector<uint8_t> data(1 << 20);  // far more than a pty holds; nobody reads
  DWORD written = 0;
  int64_t start = NowMs();
  // A write that runs out of time succeeds with a short count, just as a read does. The caller has
  // to compare the count with what it asked for.
  EXPECT_TRUE(WriteFile(port_, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
  int64_t took = NowMs() - start;
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, data.size());
  EXPECT_GE(took, 95);
  EXPECT_LT(took, 1000);
}

TEST_F(SerialTest, ClearCommErrorCountsAndPurgeDiscards) {
  EXPECT_EQ(WaitQueued(0), 0u);
  pty_.Send({1, 2, 3, 4, 5});
  EXPECT_EQ(WaitQueued(5), 5u);
  ASSERT_TRUE(PurgeComm(port_, PURGE_TXCLEAR | PURGE_RXCLEAR));
  // A count of 0 asks for a single look, so this sees the queue as the purge left it.
  EXPECT_EQ(WaitQueued(0), 0u);
  SetReadTimeout(20);
  uint8_t buffer[5];
  DWORD read = 99;
  // The count alone could be wrong while the bytes are still there, so a read with a short
  // deadline confirms that they are gone.
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(read, 0u);
  // The purge leaves the line usable.
  pty_.Send({9});
  SetReadTimeout(1000);
  ASSERT_TRUE(ReadFile(port_, buffer, 1, &read, nullptr));
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(buffer[0], 9);
}

TEST_F(SerialTest, PurgeOfOutputOnlyKeepsInput) {
  pty_.Send({1, 2, 3});
  // The bytes must have arrived before the purge, or the count after it would say nothing about
  // what the purge left alone.
  EXPECT_EQ(WaitQueued(3), 3u);
  ASSERT_TRUE(PurgeComm(port_, PURGE_TXABORT | PURGE_TXCLEAR));
  EXPECT_EQ(WaitQueued(3), 3u);
}

// An answer that has arrived whole is taken off the line with one wait and
// one read, however many parts its reader asks for: what came beyond the
// first read's count is there for the next reads without another call.
TEST_F(SerialTest, BytesBeyondAReadsCountWaitForTheNextRead) {
  SetReadTimeout(1000);
  pty_.Send({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  WaitQueued(12);
  // Made after the wait above so that the calls WaitQueued needed are not in the log, which is
  // compared as a whole.
  corvane::wince::SystemCallLog log;
  uint8_t header[7] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(port_, header, sizeof header, &read, nullptr));
  EXPECT_EQ(read, 7u);
  EXPECT_EQ(std::vector<uint8_t>(header, header + 7), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));
  // One readv fills two places: the 7 bytes asked for, and up to 1024 more that are kept for later
  // reads.
  EXPECT_EQ(log.Calls(), (std::vector<std::string>{"poll", "readv 7+1024"})) << "waits first, then one read";
  // 12 sent less 7 returned leaves 5. These are no longer in the kernel's queue, so ClearCommError
  // must add what the port holds itself.
  EXPECT_EQ(WaitQueued(5), 5u) << "what the read took beyond its count is waiting";
  // Drops the first read's calls and whatever WaitQueued caused, so that the log covers just the
  // two reads below.
  log.Clear();
  uint8_t data[2] = {};
  uint8_t trailer[3] = {};
  ASSERT_TRUE(ReadFile(port_, data, sizeof data, &read, nullptr));
  EXPECT_EQ(read, 2u);
  ASSERT_TRUE(ReadFile(port_, trailer, sizeof trailer, &read, nullptr));
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 2), (std::vector<uint8_t>{8, 9}));
  EXPECT_EQ(std::vector<uint8_t>(trailer, trailer + 3), (std::vector<uint8_t>{10, 11, 12}));
  // The 2 and 3 bytes use up exactly the 5 held back. One byte more would have needed the line
  // again.
  EXPECT_TRUE(log.Calls().empty()) << "served without a system call";
}

// Bytes that come later: the read waits for them first instead of reading
// an empty line, and takes the rest of a short count with the next wait.
TEST_F(SerialTest, AReadWaitsBeforeItReads) {
  SetReadTimeout(3000);
  corvane::wince::SystemCallLog log;
  std::thread far_end([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pty_.Send({1, 2, 3});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pty_.Send({4, 5, 6, 7, 8});
  });
  uint8_t buffer[7] = {};
  DWORD read = 0;
  BOOL ok = ReadFile(port_, buffer, sizeof buffer, &read, nullptr);
  far_end.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(read, 7u);
  EXPECT_EQ(buffer[6], 7);
  // Whether the two pieces came apart is up to the scheduler; each read is
  // made only after a wait saw bytes.
  std::vector<std::string> calls = log.Calls();
  // Two calls mean that both pieces were there by the time of the first read; four mean one wait
  // and one read for each piece.
  ASSERT_TRUE(calls.size() == 2 || calls.size() == 4) << ::testing::PrintToString(calls);
  // Comparing four letters accepts both read and readv, whose sizes depend on how the pieces
  // arrived.
  for (size_t k = 0; k < calls.size(); ++k) EXPECT_EQ(calls[k].substr(0, 4), k % 2 == 0 ? "poll" : "read") << k;
  uint8_t last = 0;
  // Eight bytes were sent and seven asked for, so the last one was taken ahead and is handed out
  // here.
  ASSERT_TRUE(ReadFile(port_, &last, 1, &read, nullptr));
  EXPECT_EQ(last, 8) << "the byte beyond the first read's count";
}

// A purge of the input clears what reads took beyond their counts, as it
// clears the kernel's queue; a purge of the output alone keeps both.
struct PurgeCase {
  const char* name;
  DWORD flags;
  // The bytes a later read must still return, in this order; empty when the purge covers the
  // input.
  std::vector<uint8_t> kept;
};
// Found by googletest through the parameter's namespace, so a failing case prints its name instead
// of raw bytes.
void PrintTo(const PurgeCase& c, std::ostream* os) { *os << c.name; }

class PurgeTest : public SerialTest, public ::testing::WithParamInterface<PurgeCase> {};

TEST_P(PurgeTest, ClearsWhatReadsTookAheadWithTheInput) {
  pty_.Send({1, 2, 3, 4, 5, 6});
  WaitQueued(6);
  SetReadTimeout(1000);
  uint8_t first[2];
  DWORD read = 0;
  // All six bytes are waiting, so this read takes 3 to 6 along with the two it returns. They are
  // what the purge then has to clear or keep.
  ASSERT_TRUE(ReadFile(port_, first, sizeof first, &read, nullptr));
  ASSERT_EQ(read, 2u);
  ASSERT_TRUE(PurgeComm(port_, GetParam().flags));
  COMSTAT stat;
  ASSERT_TRUE(ClearCommError(port_, nullptr, &stat));
  EXPECT_EQ(stat.cbInQue, GetParam().kept.size());
  // Short, because the cases that keep nothing run to the deadline. The case that keeps four bytes
  // fills the buffer and returns on its count.
  SetReadTimeout(20);
  uint8_t rest[4] = {};
  ASSERT_TRUE(ReadFile(port_, rest, sizeof rest, &read, nullptr));
  // Only the first read bytes of rest are compared, so the zeros behind them cannot pass for data.
  EXPECT_EQ(std::vector<uint8_t>(rest, rest + read), GetParam().kept);
}

// The case names become part of the test names, which is why they consist of letters and
// underscores. Either input flag alone must be enough to clear the input.
INSTANTIATE_TEST_SUITE_P(Flags, PurgeTest,
                         ::testing::Values(PurgeCase{"output_only", PURGE_TXABORT | PURGE_TXCLEAR, {3, 4, 5, 6}},
                                           PurgeCase{"input_clear", PURGE_RXCLEAR, {}},
                                           PurgeCase{"input_abort", PURGE_RXABORT, {}},
                                           PurgeCase{"both", PURGE_TXCLEAR | PURGE_RXCLEAR, {}}),
                         [](const ::testing::TestParamInfo<PurgeCase>& info) { return std::string(info.param.name); });

// A driver whose transmit queue empties at a rate of its own (0: never, as
// on a line held by flow control), on a clock that moves only when slept
// on, so that the transmit wait is seen exactly.
class DrainingDriver : public corvane::wince::SystemCallLog {
 public:
  DrainingDriver(int queued, uint32_t drain_baud) : queued_(queued), drain_baud_(drain_baud) {}

  // Only the transmit queue is simulated; other requests go on to the base class. The override
  // notes its call itself, because the test counts these entries.
  int Queued(int fd, unsigned long request, int* count) override {
    if (request != TIOCOUTQ) return SystemCallLog::Queued(fd, request, count);
    Note("ioctl TIOCOUTQ");
    // Ten bits a byte, rounded down, so a byte partly sent still counts as queued: with 522 bytes
    // at 115200 baud, 45312 us leave one byte and 45313 us leave none. The product soon passes 32
    // bits, hence int64_t. A rate of 0 sends nothing.
    int64_t sent = static_cast<int64_t>(now_us_) * drain_baud_ / 10 / 1000000;
    *count = static_cast<int>(std::max<int64_t>(queued_ - sent, 0));
    return 0;
  }
  // Moves the clock by exactly the time asked for without really sleeping, so even the 2 s case
  // finishes at once and the bounds can be exact.
  void Pause(int64_t microseconds) override {
    Note("pause " + std::to_string(microseconds));
    now_us_ += microseconds;
  }
  int64_t MonotonicUs() override { return now_us_; }
  int64_t slept_us() const { return now_us_; }

 private:
  int queued_;
  uint32_t drain_baud_;
  int64_t now_us_ = 0;
};

struct DrainCase {
  const char* name;
  int queued;           // bytes in the transmit queue when the wait starts
  uint32_t line_baud;   // the port's rate
  uint32_t drain_baud;  // the rate the driver empties its queue at; 0 never
  int64_t min_slept_us;
  int64_t max_slept_us;
  // Bounds the number of sleeps, so that a wait made of many tiny steps fails even if its total is
  // right.
  size_t max_pauses;
};
void PrintTo(const DrainCase& c, std::ostream* os) { *os << c.name; }

// The port is still a real pseudo-terminal from the fixture; just its transmit queue and the clock
// are played by the driver.
class TransmitWaitTest : public SerialTest, public ::testing::WithParamInterface<DrainCase> {};

TEST_P(TransmitWaitTest, SleepsTheLineTimeOfWhatIsQueued) {
  const DrainCase& c = GetParam();
  ASSERT_TRUE(SetCommMask(port_, EV_TXEMPTY));
  DCB dcb;
  ASSERT_TRUE(GetCommState(port_, &dcb));
  dcb.BaudRate = c.line_baud;
  ASSERT_TRUE(SetCommState(port_, &dcb));
  // Created after the settings are made and destroyed at the end of the test body, so it stands in
  // for the wait alone and its clock starts at 0.
  DrainingDriver driver(c.queued, c.drain_baud);
  DWORD mask = 0;
  ASSERT_TRUE(WaitCommEvent(port_, &mask, nullptr));
  // Holds for the held queues too: a wait that gives up still succeeds and reports EV_TXEMPTY.
  EXPECT_EQ(mask, EV_TXEMPTY);
  EXPECT_GE(driver.slept_us(), c.min_slept_us) << "returned before the queue was empty";
  EXPECT_LE(driver.slept_us(), c.max_slept_us) << "slept past the queue's end";
  EXPECT_LE(driver.Count("pause"), c.max_pauses);
  EXPECT_EQ(driver.Count("ioctl TIOCOUTQ"), driver.Count("pause") + 1) << "one look, then one after each sleep";
}

// In the half-rate case the line time of 100 bytes is 8681 us, in which the driver sends only 50,
// so one sleep is not enough. Its upper bound allows one last step of a millisecond. The held
// 65536 bytes would need about 68 s at 9600 baud, so there the 2 s limit decides.
INSTANTIATE_TEST_SUITE_P(Queues, TransmitWaitTest,
                         ::testing::Values(
                             // A pseudo-terminal's queue: one look, no sleep.
                             DrainCase{"empty", 0, 115200, 115200, 0, 0, 0},
                             // 522 bytes at 115200 baud take 45 313 us: one sleep of exactly that.
                             DrainCase{"frame_at_115200", 522, 115200, 115200, 45313, 45313, 1},
                             DrainCase{"ten_bytes_at_9600", 10, 9600, 9600, 10417, 10417, 1},
                             // A driver behind its line is looked at again, in steps of at least
                             // a millisecond, until it is empty (17 361 us here).
                             DrainCase{"driver_at_half_the_rate", 100, 115200, 57600, 17361, 17361 + 1000, 6},
                             // Held by flow control: given up after the line time plus 200 ms.
                             DrainCase{"held_frame", 522, 115200, 0, 245313, 245313, 6},
                             // However long the queue, 2 s at most.
                             DrainCase{"held_64_kib_at_9600", 65536, 9600, 0, 2000000, 2000000, 1}),
                         [](const ::testing::TestParamInfo<DrainCase>& info) { return std::string(info.param.name); });

// One byte at 115200 baud is 10 / 115200 s = 86.8 us, given as 87; 12 bytes at 9600 are exactly
// 12500 and stay so. Rounding down would wake the waiter before the last bit is out. A rate of 0
// must not be divided by and counts as 115200.
TEST(LineTime, TenBitTimesPerByteRoundedUp) {
  EXPECT_EQ(corvane::wince::serial::LineTimeUs(1, 115200), 87);
  EXPECT_EQ(corvane::wince::serial::LineTimeUs(522, 115200), 45313);
  EXPECT_EQ(corvane::wince::serial::LineTimeUs(12, 9600), 12500);
  EXPECT_EQ(corvane::wince::serial::LineTimeUs(0, 9600), 0);
  EXPECT_EQ(corvane::wince::serial::LineTimeUs(522, 0), 45313) << "the line's own rate when none is known";
}

TEST_F(SerialTest, WaitCommEventReportsTransmitEmpty) {
  ASSERT_TRUE(SetCommMask(port_, EV_TXEMPTY));
  std::vector<uint8_t> frame(522, 0x55);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(port_, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr));
  DWORD mask = 0;
  int64_t start = NowMs();
  ASSERT_TRUE(WaitCommEvent(port_, &mask, nullptr));
  EXPECT_EQ(mask, EV_TXEMPTY);
  // Above the 2 s at which the wait gives up, so this catches a hang and does not depend on the
  // machine's speed.
  EXPECT_LT(NowMs() - start, 3000);
}

TEST_F(SerialTest, WaitCommEventWithoutTransmitEventRefuses) {
  ASSERT_TRUE(SetCommMask(port_, 0));
  DWORD mask = 0;
  // With no event selected there is nothing that could end the wait, so the call fails instead of
  // blocking.
  EXPECT_FALSE(WaitCommEvent(port_, &mask, nullptr));
  ASSERT_TRUE(SetCommMask(port_, EV_TXEMPTY));
  // The event is selected again first, so that the null mask pointer is the only reason left to
  // refuse.
  EXPECT_FALSE(WaitCommEvent(port_, nullptr, nullptr));
}

// Nothing is set beforehand: these are the values the open itself puts on the line.
TEST_F(SerialTest, OpensRaw115200EightNoneOne) {
  DCB dcb;
  ASSERT_TRUE(GetCommState(port_, &dcb));
  EXPECT_EQ(dcb.BaudRate, 115200u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_FALSE(dcb.fOutxCtsFlow);
}

class BaudTest : public SerialTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(BaudTest, RoundTripsThroughCommState) {
  DCB dcb;
  ASSERT_TRUE(GetCommState(port_, &dcb));
  // Only the rate changes in the settings just read, so the check of ByteSize below shows that a
  // new rate leaves the framing alone.
  dcb.BaudRate = GetParam();
  ASSERT_TRUE(SetCommState(port_, &dcb));
  DCB back;
  ASSERT_TRUE(GetCommState(port_, &back));
  EXPECT_EQ(back.BaudRate, GetParam());
  EXPECT_EQ(back.ByteSize, 8);
}

INSTANTIATE_TEST_SUITE_P(Rates, BaudTest, ::testing::Values(9600u, 19200u, 38400u, 57600u, 115200u, 230400u, 460800u));

TEST_F(SerialTest, UnsupportedSettingsAreRefusedAndChangeNothing) {
  DCB good;
  ASSERT_TRUE(GetCommState(port_, &good));
  struct Bad {
    const char* what;
    void (*spoil)(DCB&);
  };
  // Each entry spoils one field. 1.5 stop bits are refused here because of the 8-bit bytes; the
  // framing test below pairs them with 5-bit ones.
  const Bad cases[] = {
      {"rate 14400", [](DCB& d) { d.BaudRate = 14400; }},
      {"rate 123456", [](DCB& d) { d.BaudRate = 123456; }},
      {"rate 0", [](DCB& d) { d.BaudRate = 0; }},
      {"9 data bits", [](DCB& d) { d.ByteSize = 9; }},
      {"4 data bits", [](DCB& d) { d.ByteSize = 4; }},
      {"parity 5", [](DCB& d) { d.Parity = 5; }},
      {"1.5 stop bits with 8-bit bytes", [](DCB& d) { d.StopBits = ONE5STOPBITS; }},
      {"stop bits 3", [](DCB& d) { d.StopBits = 3; }},
      {"RTS toggle", [](DCB& d) { d.fRtsControl = RTS_CONTROL_TOGGLE; }},
      {"DTR handshake", [](DCB& d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; }},
  };
  for (const Bad& c : cases) {
    // A fresh copy for each case, so the bad field of one case cannot be what gets the next one
    // refused.
    DCB dcb = good;
    c.spoil(dcb);
    EXPECT_FALSE(SetCommState(port_, &dcb)) << c.what;
    DCB now;
    // Asks the port again rather than trusting the return value: a refusal must not leave part of
    // the request in force.
    ASSERT_TRUE(GetCommState(port_, &now));
    EXPECT_EQ(now.BaudRate, good.BaudRate) << c.what;
    EXPECT_EQ(now.ByteSize, good.ByteSize) << c.what;
    EXPECT_EQ(now.Parity, good.Parity) << c.what;
    EXPECT_EQ(now.StopBits, good.StopBits) << c.what;
  }
}

TEST_F(SerialTest, FramingSettingsRoundTripOrAreRefusedWhole) {
  struct Framing {
    BYTE size, parity, stop;
  };
  // A pseudo-terminal may insist on 8 bits without parity (recent kernels
  // do): then the change is refused and nothing of it sticks.
  for (Framing f :
       {Framing{8, NOPARITY, TWOSTOPBITS}, Framing{7, EVENPARITY, TWOSTOPBITS}, Framing{5, ODDPARITY, ONE5STOPBITS},
        Framing{8, MARKPARITY, ONESTOPBIT}, Framing{8, NOPARITY, ONESTOPBIT}}) {
    // Read anew in each round, because a framing that was accepted is the starting point of the
    // next one.
    DCB before;
    ASSERT_TRUE(GetCommState(port_, &before));
    DCB dcb = before;
    dcb.ByteSize = f.size;
    dcb.Parity = f.parity;
    dcb.StopBits = f.stop;
    BOOL taken = SetCommState(port_, &dcb);
    DCB back;
    ASSERT_TRUE(GetCommState(port_, &back));
    // Either all three fields are the new ones or all three are the old ones; a mixture fails in
    // both cases.
    const DCB& expected = taken ? dcb : before;
    EXPECT_EQ(back.ByteSize, expected.ByteSize) << int(f.size);
    EXPECT_EQ(back.Parity, expected.Parity) << int(f.size);
    EXPECT_EQ(back.StopBits, expected.StopBits) << int(f.size);
  }
}

// Unlike the framing test, this one requires the change to be taken: with 8 bits and no parity,
// both stop bit settings must work on a pseudo-terminal.
TEST_F(SerialTest, StopBitsRoundTrip) {
  DCB dcb;
  ASSERT_TRUE(GetCommState(port_, &dcb));
  dcb.StopBits = TWOSTOPBITS;
  ASSERT_TRUE(SetCommState(port_, &dcb));
  DCB back;
  ASSERT_TRUE(GetCommState(port_, &back));
  EXPECT_EQ(back.StopBits, TWOSTOPBITS);
  dcb.StopBits = ONESTOPBIT;
  ASSERT_TRUE(SetCommState(port_, &dcb));
  ASSERT_TRUE(GetCommState(port_, &back));
  EXPECT_EQ(back.StopBits, ONESTOPBIT);
}

TEST_F(SerialTest, ModemLineControlOnPtyIsTolerated) {
  // A pseudo-terminal has no RTS or DTR line and refuses the ioctls.
  DCB dcb;
  ASSERT_TRUE(GetCommState(port_, &dcb));
  for (DWORD rts : {RTS_CONTROL_DISABLE, RTS_CONTROL_ENABLE, RTS_CONTROL_HANDSHAKE}) {
    for (DWORD dtr : {DTR_CONTROL_DISABLE, DTR_CONTROL_ENABLE}) {
      dcb.fRtsControl = rts;
      dcb.fDtrControl = dtr;
      dcb.fNull = TRUE;
      EXPECT_TRUE(SetCommState(port_, &dcb)) << rts << " " << dtr;
      DCB back;
      ASSERT_TRUE(GetCommState(port_, &back));
      // The control modes are reported back as they were set, even though this line has no such
      // signals to drive.
      EXPECT_EQ(back.fRtsControl, rts);
      EXPECT_EQ(back.fDtrControl, dtr);
      EXPECT_TRUE(back.fNull);
    }
  }
  // The port still carries bytes afterwards.
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  // The loop ends with RTS_CONTROL_HANDSHAKE, so RTS is taken out of the handshake before a byte
  // is sent. fNull is still set and does not concern the 0x42.
  ASSERT_TRUE(SetCommState(port_, &dcb));
  DWORD written = 0;
  const uint8_t byte = 0x42;
  ASSERT_TRUE(WriteFile(port_, &byte, 1, &written, nullptr));
  EXPECT_EQ(pty_.Receive(1), std::vector<uint8_t>{0x42});
}

TEST_F(SerialTest, SettingsAreKeptPerHandle) {
  ASSERT_TRUE(SetupComm(port_, 522, 522));
  COMMTIMEOUTS t;
  // The structure starts uninitialised, so all five fields are filled before it is handed over.
  // With these values a 7-byte read would have 330 + 7 * 2 = 344 ms.
  t.ReadIntervalTimeout = 1;
  t.ReadTotalTimeoutMultiplier = 2;
  t.ReadTotalTimeoutConstant = 330;
  t.WriteTotalTimeoutMultiplier = 1;
  t.WriteTotalTimeoutConstant = 100;
  ASSERT_TRUE(SetCommTimeouts(port_, &t));
  COMMTIMEOUTS back;
  ASSERT_TRUE(GetCommTimeouts(port_, &back));
  EXPECT_EQ(back.ReadIntervalTimeout, 1u);
  EXPECT_EQ(back.ReadTotalTimeoutMultiplier, 2u);
  EXPECT_EQ(back.ReadTotalTimeoutConstant, 330u);
  EXPECT_EQ(back.WriteTotalTimeoutMultiplier, 1u);
  EXPECT_EQ(back.WriteTotalTimeoutConstant, 100u);
}

// Every call on a handle that is not an open port fails without touching
// memory behind it.
TEST_F(SerialTest, BadHandlesAreRefused) {
  int not_a_port = 0;
  ASSERT_TRUE(CloseHandle(port_));
  HANDLE stale = port_;
  // The port is already closed, so TearDown must not see the old handle.
  port_ = INVALID_HANDLE_VALUE;
  // Null, the failure value, a pointer to memory that is no port, a small number that is no valid
  // address, and a handle already closed: a handle has to be recognised before anything behind it
  // is used.
  for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, static_cast<HANDLE>(&not_a_port),
                   reinterpret_cast<HANDLE>(uintptr_t{3}), stale}) {
    uint8_t buffer[4] = {};
    DWORD count = 77;
    DCB dcb;
    COMMTIMEOUTS t;
    COMSTAT stat;
    DWORD mask = 0;
    EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, &count, nullptr));
    // The count goes from 77 to 0, so a caller that ignores the result does not take old bytes for
    // new ones.
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(WriteFile(h, buffer, sizeof buffer, &count, nullptr));
    EXPECT_FALSE(SetupComm(h, 522, 522));
    EXPECT_FALSE(GetCommState(h, &dcb));
    EXPECT_FALSE(SetCommState(h, &dcb));
    EXPECT_FALSE(GetCommTimeouts(h, &t));
    EXPECT_FALSE(SetCommTimeouts(h, &t));
    EXPECT_FALSE(SetCommMask(h, EV_TXEMPTY));
    EXPECT_FALSE(WaitCommEvent(h, &mask, nullptr));
    EXPECT_FALSE(PurgeComm(h, PURGE_RXCLEAR));
    EXPECT_FALSE(ClearCommError(h, &count, &stat));
    EXPECT_FALSE(CloseHandle(h));
  }
  // The address of this variable was passed as a handle to each call, so an unchanged value shows
  // that none of them wrote through it.
  EXPECT_EQ(not_a_port, 0);
}

TEST_F(SerialTest, HandleOfAClosedPortNeverReachesALaterOne) {
  HANDLE stale = port_;
  ASSERT_TRUE(CloseHandle(port_));
  port_ = OpenDevice(L"SER1:");
  ASSERT_NE(port_, INVALID_HANDLE_VALUE);
  // The same device gets a different handle value after being reopened. If the value were reused
  // at once, the old handle would work on the new port.
  EXPECT_NE(port_, stale);
  DCB dcb;
  EXPECT_FALSE(GetCommState(stale, &dcb));
  EXPECT_FALSE(CloseHandle(stale));
  // The refused CloseHandle on the old handle must not have closed the new port.
  EXPECT_TRUE(GetCommState(port_, &dcb));
}

TEST_F(SerialTest, NullArgumentsAreRefused) {
  EXPECT_FALSE(GetCommState(port_, nullptr));
  EXPECT_FALSE(SetCommState(port_, nullptr));
  EXPECT_FALSE(GetCommTimeouts(port_, nullptr));
  EXPECT_FALSE(SetCommTimeouts(port_, nullptr));
  DWORD count = 0;
  // The buffer may be null only when no bytes are asked for; with a count of 4 the call fails
  // before any transfer.
  EXPECT_FALSE(ReadFile(port_, nullptr, 4, &count, nullptr));
  EXPECT_FALSE(WriteFile(port_, nullptr, 4, &count, nullptr));
  // Zero-length transfers are fine and need no buffer.
  EXPECT_TRUE(ReadFile(port_, nullptr, 0, &count, nullptr));
  EXPECT_TRUE(WriteFile(port_, nullptr, 0, &count, nullptr));
  // Both outputs are optional here, unlike the structures of the calls above.
  EXPECT_TRUE(ClearCommError(port_, nullptr, nullptr));
}

// Descriptors above 1023 are where select() breaks; the waits must not care.
TEST_F(SerialTest, WorksOnDescriptorsAbove1023) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // 1100 leaves some room above the 1050 at which the filling below stops.
  if (limit.rlim_cur < 1100) {
    rlimit raised = limit;
    // A process may raise its soft limit up to the hard one without privileges. If the hard limit
    // is too low, the test is skipped rather than failed.
    raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1200);
    if (raised.rlim_cur < 1100 || ::setrlimit(RLIMIT_NOFILE, &raised) != 0)
      GTEST_SKIP() << "cannot raise the descriptor limit";
  }
  // Fill the low descriptors so that the port lands on a high one.
  std::vector<int> fillers;
  // open hands out the lowest free descriptor, so repeating it fills the gaps from below. The loop
  // also ends when an open fails.
  for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0; fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    fillers.push_back(fd);
    if (fd >= 1050) break;
  }
  CloseHandle(port_);
  port_ = OpenDevice(L"SER1:");
  for (int fd : fillers) ::close(fd);
  ASSERT_NE(port_, INVALID_HANDLE_VALUE);
  SetReadTimeout(50);
  pty_.Send({1, 2});
  uint8_t buffer[3];
  DWORD read = 0;
  int64_t start = NowMs();
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(read, 2u);
  // The third byte never comes, so the read must last its 50 ms. Returning sooner would mean that
  // the wait failed or did not sleep.
  EXPECT_GE(NowMs() - start, 45);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Sets up the device directory only, with no pty and no open port, so each test makes the entries
// it needs and closes what it opens.
class OpenFailureTest : public ::testing::Test {
 protected:
  DeviceDir dir_;
};

TEST_F(OpenFailureTest, NamesThatReachNoTtyGiveInvalidHandle) {
  // A plain file beside the entries: it opens, but is no tty.
  const std::string plain_file = dir_.Entry("not-a-tty");
  int file = ::open(plain_file.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
  ASSERT_GE(file, 0) << plain_file << ": " << std::strerror(errno);
  ::close(file);
  // SER3 leads to a file that is no tty and SER4 to nothing, while SER2 has no entry at all: three
  // different ways for an open to fail, with one result.
  dir_.Link("SER3", plain_file);
  dir_.Link("SER4", dir_.Entry("nowhere"));
  for (const wchar_t* name : {L"SER2:", L"SER3:", L"SER4:", L"", L"bogus"})
    EXPECT_EQ(OpenDevice(name), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
}

TEST_F(OpenFailureTest, DevicesAreNeverCreated) {
  Pty pty;
  dir_.Link("SER1", pty.slave());
  constexpr DWORD kCreateAlways = 2;
  // The device exists and could be opened, so it is the creation mode alone that gets this call
  // refused.
  EXPECT_EQ(CreateFileW(L"SER1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, kCreateAlways, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // The same name opens with OPEN_EXISTING, which shows that the entry was good and that the
  // refused call did not leave the tty locked.
  HANDLE h = OpenDevice(L"SER1:");
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(OpenFailureTest, TwoPortsAreIndependent) {
  Pty first;
  Pty second;
  dir_.Link("SER1", first.slave());
  // The entry is named without the colon that the caller writes, and names other than SER work the
  // same way.
  dir_.Link("COM9", second.slave());
  HANDLE a = OpenDevice(L"SER1:");
  HANDLE b = OpenDevice(L"COM9:");
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  EXPECT_NE(a, b);
  DWORD written = 0;
  const uint8_t x = 'a';
  const uint8_t y = 'b';
  ASSERT_TRUE(WriteFile(a, &x, 1, &written, nullptr));
  ASSERT_TRUE(WriteFile(b, &y, 1, &written, nullptr));
  // Each far end receives its own byte, so the two handles do not share a descriptor or mix up
  // their data.
  EXPECT_EQ(first.Receive(1), std::vector<uint8_t>{'a'});
  EXPECT_EQ(second.Receive(1), std::vector<uint8_t>{'b'});
  EXPECT_TRUE(CloseHandle(a));
  // Closing one leaves the other working.
  ASSERT_TRUE(WriteFile(b, &y, 1, &written, nullptr));
  EXPECT_EQ(second.Receive(1), std::vector<uint8_t>{'b'});
  EXPECT_TRUE(CloseHandle(b));
}

}  // namespace
