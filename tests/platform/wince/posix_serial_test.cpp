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
#include <numeric>
#include <thread>
#include <vector>

#include "pty_support.h"
#include "wince/backend.h"
#include "wince/wince.h"

namespace {

using corvane::test::DeviceDir;
using corvane::test::NowMs;
using corvane::test::Pty;

HANDLE OpenDevice(const wchar_t *name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The exclusive flag of a tty, asked through a descriptor of our own.
// nullopt when the tty refuses a second opener, which only exclusivity does.
std::optional<bool> ExclusiveFlag(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    EXPECT_EQ(errno, EBUSY) << path;
    return std::nullopt;
  }
  int flag = 0;
  int rc = ::ioctl(fd, TIOCGEXCL, &flag);
  ::close(fd);
  EXPECT_EQ(rc, 0);
  return flag != 0;
}

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Link("SER1", pty_.slave());
    port_ = OpenDevice(L"SER1:");
    ASSERT_NE(port_, INVALID_HANDLE_VALUE);
    ASSERT_NE(port_, nullptr);
  }
  void TearDown() override {
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
  }

  void SetReadTimeout(DWORD constant, DWORD multiplier = 0, DWORD interval = 0) {
    COMMTIMEOUTS t;
    ASSERT_TRUE(GetCommTimeouts(port_, &t));
    t.ReadIntervalTimeout = interval;
    t.ReadTotalTimeoutConstant = constant;
    t.ReadTotalTimeoutMultiplier = multiplier;
    ASSERT_TRUE(SetCommTimeouts(port_, &t));
  }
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
    DWORD errors = 1;
    int64_t end = NowMs() + 2000;
    do {
      EXPECT_TRUE(ClearCommError(port_, &errors, &stat));
      if (stat.cbInQue >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (NowMs() < end);
    EXPECT_EQ(errors, 0u);
    return stat.cbInQue;
  }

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
  std::iota(answer.begin(), answer.end(),
            0);  // includes \r, \n, ^C, ^S, ^Q, DEL
  pty_.Send(answer);
  std::vector<uint8_t> got(answer.size());
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(port_, got.data(), static_cast<DWORD>(got.size()), &read, nullptr));
  EXPECT_EQ(read, answer.size());
  EXPECT_EQ(got, answer);
  EXPECT_TRUE(pty_.Receive(1, 50).empty()) << "nothing echoed back";
}

TEST_F(SerialTest, SecondOpenerFailsUntilClosed) {
  EXPECT_EQ(OpenDevice(L"SER1:"), INVALID_HANDLE_VALUE);
  // The failed opener must not have lifted the first one's exclusivity.
  std::optional<bool> held = ExclusiveFlag(pty_.slave());
  if (held) {
    EXPECT_TRUE(*held);
  }

  ASSERT_TRUE(CloseHandle(port_));
  port_ = INVALID_HANDLE_VALUE;
  // The far end keeps the pty open, so the flag would outlive the close.
  std::optional<bool> after = ExclusiveFlag(pty_.slave());
  ASSERT_TRUE(after.has_value()) << "tty still exclusive after CloseHandle";
  EXPECT_FALSE(*after);

  port_ = OpenDevice(L"SER1:");
  EXPECT_NE(port_, INVALID_HANDLE_VALUE);
}

TEST_F(SerialTest, ReadReturnsShortWhenDeadlinePasses) {
  SetReadTimeout(50);
  pty_.Send({1, 2, 3});
  uint8_t buffer[7] = {};
  DWORD read = 99;
  int64_t start = NowMs();
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &read, nullptr));
  int64_t took = NowMs() - start;
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(buffer[2], 3);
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
  EXPECT_EQ(read, 0u);
  EXPECT_GE(took, 75);
  EXPECT_LT(took, 1000);
}

TEST_F(SerialTest, TricklingBytesAreAllCollected) {
  SetReadTimeout(3000);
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
  far_end.join();
  ASSERT_TRUE(ok);
  ASSERT_EQ(read, static_cast<DWORD>(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(buffer[i], 0xA0 + i) << i;
  EXPECT_LT(took, 2500) << "returned on the count, not the deadline";
}

TEST_F(SerialTest, HugeTimeoutsDoNotWrapIntoThePast) {
  SetReadTimeout(MAXDWORD - 1, MAXDWORD);
  std::thread far_end([&] {
    pty_.Send({1, 2});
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
  SetReadTimeout(0, 0, MAXDWORD);
  uint8_t buffer[4];
  DWORD read = 99;
  int64_t start = NowMs();
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(read, 0u);
  pty_.Send({5, 6});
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
  EXPECT_FALSE(ReadFile(port_, buffer, sizeof buffer, &read, nullptr));
  EXPECT_LT(NowMs() - start, 1000);
  EXPECT_EQ(read, 0u);
  // And keeps failing at once: no busy wait, no hang.
  start = NowMs();
  EXPECT_FALSE(ReadFile(port_, buffer, sizeof buffer, &read, nullptr));
  EXPECT_LT(NowMs() - start, 1000);
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(port_, buffer, sizeof buffer, &written, nullptr));
}

TEST_F(SerialTest, FarEndClosingDuringReadEndsIt) {
  SetReadTimeout(5000);
  std::thread far_end([&] {
    pty_.Send({1, 2});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty_.CloseMaster();
  });
  uint8_t buffer[7];
  DWORD read = 0;
  int64_t start = NowMs();
  BOOL ok = ReadFile(port_, buffer, sizeof buffer, &read, nullptr);
  int64_t took = NowMs() - start;
  far_end.join();
  EXPECT_FALSE(ok);
  EXPECT_LT(took, 1000);
}

TEST_F(SerialTest, LargeWriteCompletesAgainstSlowReader) {
  SetWriteTimeout(20000);
  std::vector<uint8_t> data(64 * 1024);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  std::vector<uint8_t> received;
  std::thread far_end([&] {
    // Slower than the writer, so that the pty fills and writes come back
    // partial or would-block.
    while (received.size() < data.size()) {
      std::vector<uint8_t> chunk = pty_.Receive(std::min<size_t>(2048, data.size() - received.size()), 5000);
      if (chunk.empty()) break;
      received.insert(received.end(), chunk.begin(), chunk.end());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  DWORD written = 0;
  BOOL ok = WriteFile(port_, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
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
  EXPECT_EQ(WaitQueued(0), 0u);
  SetReadTimeout(20);
  uint8_t buffer[5];
  DWORD read = 99;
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
  EXPECT_EQ(WaitQueued(3), 3u);
  ASSERT_TRUE(PurgeComm(port_, PURGE_TXABORT | PURGE_TXCLEAR));
  EXPECT_EQ(WaitQueued(3), 3u);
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
  EXPECT_LT(NowMs() - start, 3000);
}

TEST_F(SerialTest, WaitCommEventWithoutTransmitEventRefuses) {
  ASSERT_TRUE(SetCommMask(port_, 0));
  DWORD mask = 0;
  EXPECT_FALSE(WaitCommEvent(port_, &mask, nullptr));
  ASSERT_TRUE(SetCommMask(port_, EV_TXEMPTY));
  EXPECT_FALSE(WaitCommEvent(port_, nullptr, nullptr));
}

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
    const char *what;
    void (*spoil)(DCB &);
  };
  const Bad cases[] = {
      {"rate 14400", [](DCB &d) { d.BaudRate = 14400; }},
      {"rate 123456", [](DCB &d) { d.BaudRate = 123456; }},
      {"rate 0", [](DCB &d) { d.BaudRate = 0; }},
      {"9 data bits", [](DCB &d) { d.ByteSize = 9; }},
      {"4 data bits", [](DCB &d) { d.ByteSize = 4; }},
      {"parity 5", [](DCB &d) { d.Parity = 5; }},
      {"1.5 stop bits with 8-bit bytes", [](DCB &d) { d.StopBits = ONE5STOPBITS; }},
      {"stop bits 3", [](DCB &d) { d.StopBits = 3; }},
      {"RTS toggle", [](DCB &d) { d.fRtsControl = RTS_CONTROL_TOGGLE; }},
      {"DTR handshake", [](DCB &d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; }},
  };
  for (const Bad &c : cases) {
    DCB dcb = good;
    c.spoil(dcb);
    EXPECT_FALSE(SetCommState(port_, &dcb)) << c.what;
    DCB now;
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
    DCB before;
    ASSERT_TRUE(GetCommState(port_, &before));
    DCB dcb = before;
    dcb.ByteSize = f.size;
    dcb.Parity = f.parity;
    dcb.StopBits = f.stop;
    BOOL taken = SetCommState(port_, &dcb);
    DCB back;
    ASSERT_TRUE(GetCommState(port_, &back));
    const DCB &expected = taken ? dcb : before;
    EXPECT_EQ(back.ByteSize, expected.ByteSize) << int(f.size);
    EXPECT_EQ(back.Parity, expected.Parity) << int(f.size);
    EXPECT_EQ(back.StopBits, expected.StopBits) << int(f.size);
  }
}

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
      EXPECT_EQ(back.fRtsControl, rts);
      EXPECT_EQ(back.fDtrControl, dtr);
      EXPECT_TRUE(back.fNull);
    }
  }
  // The port still carries bytes afterwards.
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  ASSERT_TRUE(SetCommState(port_, &dcb));
  DWORD written = 0;
  const uint8_t byte = 0x42;
  ASSERT_TRUE(WriteFile(port_, &byte, 1, &written, nullptr));
  EXPECT_EQ(pty_.Receive(1), std::vector<uint8_t>{0x42});
}

TEST_F(SerialTest, SettingsAreKeptPerHandle) {
  ASSERT_TRUE(SetupComm(port_, 522, 522));
  COMMTIMEOUTS t;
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
  port_ = INVALID_HANDLE_VALUE;
  for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, static_cast<HANDLE>(&not_a_port),
                   reinterpret_cast<HANDLE>(uintptr_t{3}), stale}) {
    uint8_t buffer[4] = {};
    DWORD count = 77;
    DCB dcb;
    COMMTIMEOUTS t;
    COMSTAT stat;
    DWORD mask = 0;
    EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, &count, nullptr));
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
  EXPECT_EQ(not_a_port, 0);
}

TEST_F(SerialTest, HandleOfAClosedPortNeverReachesALaterOne) {
  HANDLE stale = port_;
  ASSERT_TRUE(CloseHandle(port_));
  port_ = OpenDevice(L"SER1:");
  ASSERT_NE(port_, INVALID_HANDLE_VALUE);
  EXPECT_NE(port_, stale);
  DCB dcb;
  EXPECT_FALSE(GetCommState(stale, &dcb));
  EXPECT_FALSE(CloseHandle(stale));
  EXPECT_TRUE(GetCommState(port_, &dcb));
}

TEST_F(SerialTest, NullArgumentsAreRefused) {
  EXPECT_FALSE(GetCommState(port_, nullptr));
  EXPECT_FALSE(SetCommState(port_, nullptr));
  EXPECT_FALSE(GetCommTimeouts(port_, nullptr));
  EXPECT_FALSE(SetCommTimeouts(port_, nullptr));
  DWORD count = 0;
  EXPECT_FALSE(ReadFile(port_, nullptr, 4, &count, nullptr));
  EXPECT_FALSE(WriteFile(port_, nullptr, 4, &count, nullptr));
  // Zero-length transfers are fine and need no buffer.
  EXPECT_TRUE(ReadFile(port_, nullptr, 0, &count, nullptr));
  EXPECT_TRUE(WriteFile(port_, nullptr, 0, &count, nullptr));
  EXPECT_TRUE(ClearCommError(port_, nullptr, nullptr));
}

// Descriptors above 1023 are where select() breaks; the waits must not care.
TEST_F(SerialTest, WorksOnDescriptorsAbove1023) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur < 1100) {
    rlimit raised = limit;
    raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1200);
    if (raised.rlim_cur < 1100 || ::setrlimit(RLIMIT_NOFILE, &raised) != 0)
      GTEST_SKIP() << "cannot raise the descriptor limit";
  }
  // Fill the low descriptors so that the port lands on a high one.
  std::vector<int> fillers;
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
  EXPECT_GE(NowMs() - start, 45);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

class OpenFailureTest : public ::testing::Test {
 protected:
  DeviceDir dir_;
};

TEST_F(OpenFailureTest, NamesThatReachNoTtyGiveInvalidHandle) {
  char file_pattern[] = "/tmp/corvane-not-a-tty-XXXXXX";
  int file = ::mkstemp(file_pattern);
  ASSERT_GE(file, 0);
  ::close(file);
  dir_.Link("SER3", file_pattern);
  dir_.Link("SER4", dir_.Entry("nowhere"));
  for (const wchar_t *name : {L"SER2:", L"SER3:", L"SER4:", L"", L"bogus"})
    EXPECT_EQ(OpenDevice(name), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  ::unlink(file_pattern);
}

TEST_F(OpenFailureTest, DevicesAreNeverCreated) {
  Pty pty;
  dir_.Link("SER1", pty.slave());
  constexpr DWORD kCreateAlways = 2;
  EXPECT_EQ(CreateFileW(L"SER1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, kCreateAlways, 0, nullptr),
            INVALID_HANDLE_VALUE);
  HANDLE h = OpenDevice(L"SER1:");
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(OpenFailureTest, TwoPortsAreIndependent) {
  Pty first;
  Pty second;
  dir_.Link("SER1", first.slave());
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
  EXPECT_EQ(first.Receive(1), std::vector<uint8_t>{'a'});
  EXPECT_EQ(second.Receive(1), std::vector<uint8_t>{'b'});
  EXPECT_TRUE(CloseHandle(a));
  // Closing one leaves the other working.
  ASSERT_TRUE(WriteFile(b, &y, 1, &written, nullptr));
  EXPECT_EQ(second.Receive(1), std::vector<uint8_t>{'b'});
  EXPECT_TRUE(CloseHandle(b));
}

}  // namespace
