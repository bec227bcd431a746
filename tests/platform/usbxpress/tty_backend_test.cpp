// The USB driver calls over the tty entries USB0 ... USB8 of the device
// directory, on real pseudo-terminals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/usbxpress/fake/fake_usbxpress.h"
#include "tests/platform/wince/pty_support.h"
#include "usbxpress/si_usbxpress.h"
#include "wince/wince.h"

namespace {

using corvane::test::DeviceDir;
using corvane::test::NowMs;
using corvane::test::Pty;

// The entries are the numbers n of the USBn names to create for the case, and the label becomes
// part of the test's name.
struct CountCase {
  const char* label;
  std::vector<int> entries;
  DWORD expected;
};
// Shown by name when a case fails, instead of as raw bytes.
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.label; }

class DeviceCountTest : public ::testing::TestWithParam<CountCase> {
 protected:
  DeviceDir dir_;
};

TEST_P(DeviceCountTest, CountsFromUsb0ToTheFirstGap) {
  // Only the entries' presence counts, so they need not be ttys here.
  for (int n : GetParam().entries) dir_.Link("USB" + std::to_string(n), "/dev/null");
  dir_.Link("SER1", "/dev/null");  // other kinds of entry are not USB devices
  // Preset so that an expected count of 0 has to be written by the call and cannot be left over.
  DWORD count = 99;
  ASSERT_EQ(SI_GetNumDevices(&count), SI_SUCCESS);
  EXPECT_EQ(count, GetParam().expected);
}

// GapAfterTwo has USB0, USB1 and USB3, so counting stops at the missing USB2 and gives 2. NoUsb0
// has a gap at the very start and gives 0. NineAtMost links eleven names, USB0 to USB10, but the
// count ends with USB8.
INSTANTIATE_TEST_SUITE_P(Entries, DeviceCountTest,
                         ::testing::Values(CountCase{"None", {}, 0}, CountCase{"One", {0}, 1},
                                           CountCase{"Three", {0, 1, 2}, 3}, CountCase{"GapAfterTwo", {0, 1, 3}, 2},
                                           CountCase{"NoUsb0", {1, 2}, 0},
                                           CountCase{"NineAtMost", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 9}),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.label); });

TEST(DeviceCountNullTest, NullCountIsRefused) { EXPECT_EQ(SI_GetNumDevices(nullptr), SI_INVALID_PARAMETER); }

// One device USB0 on a pty, opened and set up as the port layer does.
class UsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Link("USB0", pty_.slave());
    ASSERT_EQ(SI_Open(0, &device_), SI_SUCCESS);
    ASSERT_NE(device_, nullptr);
    ASSERT_EQ(SI_SetBaudRate(device_, 115200), SI_SUCCESS);
    ASSERT_EQ(SI_SetLineControl(device_, SI_LINE_8N1), SI_SUCCESS);
    ASSERT_EQ(SI_SetFlowControl(device_, SI_STATUS_INPUT, SI_FIRMWARE_CONTROLLED, SI_STATUS_INPUT, SI_STATUS_INPUT,
                                SI_STATUS_INPUT, FALSE),
              SI_SUCCESS);
    // The read timeout comes first, then the write timeout, both in milliseconds. The call takes
    // no handle, so the values are not tied to one device, and setting them here gives each test
    // the same start.
    ASSERT_EQ(SI_SetTimeouts(1000, 1000), SI_SUCCESS);
  }
  void TearDown() override {
    // A test that closes the device itself sets the handle to null, so that it is not closed
    // twice. This runs before the members are destroyed, so the device closes while its pty still
    // exists.
    if (device_ != nullptr) SI_Close(device_);
  }
  // Bytes sent from the far end may take a moment to show up, so the queue is polled until it
  // holds at least count bytes or two seconds have passed. It returns the last number seen, which
  // can be smaller or larger than count. With a count of 0 it asks exactly once.
  DWORD WaitQueued(DWORD count, DWORD* queue_status) {
    DWORD queued = 0;
    int64_t end = NowMs() + 2000;
    do {
      EXPECT_EQ(SI_CheckRXQueue(device_, &queued, queue_status), SI_SUCCESS);
      if (queued >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (NowMs() < end);
    return queued;
  }

  DeviceDir dir_;
  Pty pty_;
  HANDLE device_ = nullptr;
};

TEST_F(UsbTest, BytesRoundTripBothWays) {
  const std::vector<uint8_t> request{0x02, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x03};
  DWORD written = 0;
  ASSERT_EQ(SI_Write(device_, request.data(), static_cast<DWORD>(request.size()), &written, nullptr), SI_SUCCESS);
  EXPECT_EQ(written, request.size());
  EXPECT_EQ(pty_.Receive(request.size()), request);

  // Several of these are control characters, which a terminal in its usual mode would translate,
  // act on or swallow. Getting them back unchanged shows that the line passes raw bytes.
  const std::vector<uint8_t> answer{0x02, 0x11, 0x0D, 0x0A, 0x00, 0x13, 0xFF};
  pty_.Send(answer);
  std::vector<uint8_t> got(answer.size());
  DWORD read = 0;
  ASSERT_EQ(SI_Read(device_, got.data(), static_cast<DWORD>(got.size()), &read, nullptr), SI_SUCCESS);
  EXPECT_EQ(read, answer.size());
  EXPECT_EQ(got, answer);
}

TEST_F(UsbTest, ReadTimesOutWithTheBytesSoFar) {
  // Three of the seven bytes wanted are sent, so the read can end only through its 50 ms limit. It
  // must still hand over the three and count them.
  ASSERT_EQ(SI_SetTimeouts(50, 100), SI_SUCCESS);
  pty_.Send({1, 2, 3});
  uint8_t buffer[7] = {};
  DWORD read = 99;
  int64_t start = NowMs();
  EXPECT_EQ(SI_Read(device_, buffer, sizeof buffer, &read, nullptr), SI_READ_TIMED_OUT);
  int64_t took = NowMs() - start;
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(buffer[2], 3);
  // A little under 50 ms, to allow for the clocks' granularity; the upper bound is wide enough for
  // a busy machine.
  EXPECT_GE(took, 45);
  EXPECT_LT(took, 1000);
}

TEST_F(UsbTest, TricklingBytesAreAllCollected) {
  // Twelve bytes 3 ms apart take at least about 33 ms, far below the 3000 ms limit. The read
  // therefore has to go on collecting after the first bytes arrive.
  ASSERT_EQ(SI_SetTimeouts(3000, 100), SI_SUCCESS);
  constexpr int kCount = 12;
  std::thread far_end([&] {
    for (int i = 0; i < kCount; ++i) {
      pty_.Send({static_cast<uint8_t>(i)});
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  uint8_t buffer[kCount] = {};
  DWORD read = 0;
  SI_STATUS status = SI_Read(device_, buffer, kCount, &read, nullptr);
  // Joined before any check that can leave the test, because destroying a thread that is still
  // joinable ends the whole program.
  far_end.join();
  EXPECT_EQ(status, SI_SUCCESS);
  ASSERT_EQ(read, static_cast<DWORD>(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(buffer[i], i);
}

TEST_F(UsbTest, FarEndClosedIsAReadErrorAtOnce) {
  // With a limit of 5 seconds, a result within one second must come from the far end closing,
  // about 30 ms in, and not from the timeout.
  ASSERT_EQ(SI_SetTimeouts(5000, 5000), SI_SUCCESS);
  std::thread far_end([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pty_.CloseMaster();
  });
  uint8_t buffer[7];
  DWORD read = 0;
  int64_t start = NowMs();
  SI_STATUS status = SI_Read(device_, buffer, sizeof buffer, &read, nullptr);
  int64_t took = NowMs() - start;
  far_end.join();
  EXPECT_EQ(status, SI_READ_ERROR);
  EXPECT_LT(took, 1000);
  DWORD written = 0;
  // The failure lasts: a write after the far end has gone reports an error as well.
  EXPECT_EQ(SI_Write(device_, buffer, sizeof buffer, &written, nullptr), SI_WRITE_ERROR);
}

TEST_F(UsbTest, WriteTimeoutIsReportedWithTheShortCount) {
  ASSERT_EQ(SI_SetTimeouts(100, 100), SI_SUCCESS);
  std::vector<uint8_t> data(1 << 20);  // more than a pty holds; nobody reads
  DWORD written = 0;
  int64_t start = NowMs();
  EXPECT_EQ(SI_Write(device_, data.data(), static_cast<DWORD>(data.size()), &written, nullptr), SI_WRITE_TIMED_OUT);
  // The count tells how much was accepted before the line filled up, so that a caller can know
  // what is left of the 1048576 bytes.
  EXPECT_LT(written, data.size());
  EXPECT_LT(NowMs() - start, 1000);
}

TEST_F(UsbTest, ReceiveQueueCountAndFlush) {
  DWORD queue_status = 99;
  // Nothing has been sent yet, so a single look has to report an empty queue and replace the
  // preset status.
  EXPECT_EQ(WaitQueued(0, &queue_status), 0u);
  EXPECT_EQ(queue_status, SI_RX_EMPTY);
  pty_.Send({1, 2, 3, 4});
  EXPECT_EQ(WaitQueued(4, &queue_status), 4u);
  EXPECT_EQ(queue_status, SI_RX_READY);
  // Flushing the transmit side alone keeps what was received.
  ASSERT_EQ(SI_FlushBuffers(device_, 1, 0), SI_SUCCESS);
  EXPECT_EQ(WaitQueued(4, &queue_status), 4u);
  // The second argument stands for the transmit side and the third for the receive side; with both
  // set, the four received bytes go.
  ASSERT_EQ(SI_FlushBuffers(device_, 1, 1), SI_SUCCESS);
  EXPECT_EQ(WaitQueued(0, &queue_status), 0u);
  EXPECT_EQ(queue_status, SI_RX_EMPTY);
}

// What a read took off the line beyond its count is the driver's: the next
// read gets it, the queue count includes it, a flush of the input clears it.
TEST_F(UsbTest, BytesBeyondAReadsCountAreQueuedUntilFlushed) {
  pty_.Send({1, 2, 3, 4, 5, 6, 7, 8});
  DWORD queue_status = 0;
  // All eight bytes must have arrived before the first read, or the counts that follow would
  // depend on timing.
  ASSERT_EQ(WaitQueued(8, &queue_status), 8u);
  uint8_t buffer[3] = {};
  DWORD read = 0;
  ASSERT_EQ(SI_Read(device_, buffer, sizeof buffer, &read, nullptr), SI_SUCCESS);
  EXPECT_EQ(buffer[2], 3);
  // Eight received less three read leaves five, wherever the driver keeps them.
  EXPECT_EQ(WaitQueued(5, &queue_status), 5u);
  EXPECT_EQ(queue_status, SI_RX_READY);
  ASSERT_EQ(SI_Read(device_, buffer, 2, &read, nullptr), SI_SUCCESS);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(buffer[1], 5);
  ASSERT_EQ(SI_FlushBuffers(device_, 1, 0), SI_SUCCESS);
  // Reading two more took bytes 4 and 5, so 6, 7 and 8 are left.
  EXPECT_EQ(WaitQueued(3, &queue_status), 3u) << "a flush of the output keeps them";
  ASSERT_EQ(SI_FlushBuffers(device_, 0, 1), SI_SUCCESS);
  EXPECT_EQ(WaitQueued(0, &queue_status), 0u);
  // A short limit, as the next read has nothing to find and must run into it. The count goes from
  // 2 back to 0, which shows that no byte survived the flush.
  ASSERT_EQ(SI_SetTimeouts(20, 1000), SI_SUCCESS);
  EXPECT_EQ(SI_Read(device_, buffer, 1, &read, nullptr), SI_READ_TIMED_OUT);
  EXPECT_EQ(read, 0u);
}

TEST_F(UsbTest, ModemStatusOnPtyIsTolerated) {
  // 0xEE has both bits of 0x0C set, so the check below fails unless the call writes the whole
  // byte.
  BYTE status = 0xEE;
  // A pseudo-terminal has no modem lines to ask, and the call must still succeed.
  EXPECT_EQ(SI_GetModemStatus(device_, &status), SI_SUCCESS);
  // Whatever the device reports, only defined bits are set.
  EXPECT_EQ(status & 0x0C, 0);
  EXPECT_EQ(SI_GetModemStatus(device_, nullptr), SI_INVALID_PARAMETER);
}

TEST_F(UsbTest, SecondOpenOfTheSameDeviceFailsUntilClosed) {
  // Preset to something other than null, to see that a failed open clears the caller's handle.
  HANDLE second = reinterpret_cast<HANDLE>(1);
  EXPECT_NE(SI_Open(0, &second), SI_SUCCESS);
  EXPECT_EQ(second, nullptr);
  ASSERT_EQ(SI_Close(device_), SI_SUCCESS);
  EXPECT_EQ(SI_Close(device_), SI_INVALID_HANDLE);
  HANDLE stale = device_;
  // Set to null before opening again, so that TearDown does not close the old handle if the open
  // fails.
  device_ = nullptr;
  ASSERT_EQ(SI_Open(0, &device_), SI_SUCCESS);
  // The old handle does not reach the device opened since.
  EXPECT_NE(device_, stale);
  EXPECT_EQ(SI_FlushBuffers(stale, 1, 1), SI_INVALID_HANDLE);
}

// The fake driver of the unit tests keeps to the same rule, so that they see
// what a second opening of a device does on the real one.
TEST(FakeUsbTest, RefusesASecondOpenAsTheDriverDoes) {
  corvane::usbxpress::FakeUsb usb(2);
  HANDLE first = nullptr;
  ASSERT_EQ(SI_Open(0, &first), SI_SUCCESS);
  HANDLE second = reinterpret_cast<HANDLE>(1);
  EXPECT_NE(SI_Open(0, &second), SI_SUCCESS);
  EXPECT_EQ(second, nullptr);
  usb.busy[1] = true;  // held by another program
  HANDLE other = reinterpret_cast<HANDLE>(1);
  EXPECT_NE(SI_Open(1, &other), SI_SUCCESS);
  EXPECT_EQ(other, nullptr);
  ASSERT_EQ(SI_Close(first), SI_SUCCESS);
  EXPECT_EQ(SI_Open(0, &second), SI_SUCCESS);
  EXPECT_NE(second, nullptr);
}

TEST_F(UsbTest, AbsentDevicesAreNotFound) {
  HANDLE h = nullptr;
  // Just USB0 exists. Index 1 is a legal number without an entry, 9 is beyond the last name USB8,
  // and 0xFFFFFFFF would turn into -1 if it were taken as a signed number.
  EXPECT_EQ(SI_Open(1, &h), SI_DEVICE_NOT_FOUND);
  EXPECT_EQ(SI_Open(9, &h), SI_DEVICE_NOT_FOUND);
  EXPECT_EQ(SI_Open(0xFFFFFFFFu, &h), SI_DEVICE_NOT_FOUND);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(SI_Open(0, nullptr), SI_INVALID_PARAMETER);
}

TEST_F(UsbTest, OutOfRangeSettingsAreRefused) {
  EXPECT_EQ(SI_SetBaudRate(device_, 12345), SI_INVALID_PARAMETER);
  EXPECT_EQ(SI_SetBaudRate(device_, 0), SI_INVALID_PARAMETER);
  // The word holds the data bits in its high byte, then the parity and the stop code in four bits
  // each. So 0x0850 means 8 data bits, parity 5 and stop code 0, and each refused word here has
  // one field out of range.
  EXPECT_EQ(SI_SetLineControl(device_, 0x0900), SI_INVALID_PARAMETER);  // 9 data bits
  EXPECT_EQ(SI_SetLineControl(device_, 0x0400), SI_INVALID_PARAMETER);  // 4 data bits
  EXPECT_EQ(SI_SetLineControl(device_, 0x0850), SI_INVALID_PARAMETER);  // parity 5
  EXPECT_EQ(SI_SetLineControl(device_, 0x0803), SI_INVALID_PARAMETER);  // stop code 3
  // Here the first mode, for CTS, is out of range; in the next call it is the second, for RTS.
  EXPECT_EQ(SI_SetFlowControl(device_, 4, 0, 0, 0, 0, FALSE), SI_INVALID_PARAMETER);
  EXPECT_EQ(SI_SetFlowControl(device_, 0, 9, 0, 0, 0, FALSE), SI_INVALID_PARAMETER);
  // Still usable at its old settings.
  EXPECT_EQ(SI_SetBaudRate(device_, 9600), SI_SUCCESS);
  EXPECT_EQ(SI_SetLineControl(device_, 0x0802), SI_SUCCESS);  // 8N2
  DWORD written = 0;
  const uint8_t byte = 0x7E;
  // Sending a byte shows that the refused calls did not leave the line unusable.
  ASSERT_EQ(SI_Write(device_, &byte, 1, &written, nullptr), SI_SUCCESS);
  EXPECT_EQ(pty_.Receive(1), std::vector<uint8_t>{0x7E});
}

TEST_F(UsbTest, FlowControlModesOnPtyAreAccepted) {
  // Four RTS modes with two CTS modes make eight combinations; the failure text gives both numbers
  // to tell them apart.
  for (BYTE rts : {SI_STATUS_INPUT, SI_HANDSHAKE_LINE, SI_HELD_ACTIVE, SI_FIRMWARE_CONTROLLED})
    for (BYTE cts : {SI_STATUS_INPUT, SI_HANDSHAKE_LINE})
      EXPECT_EQ(SI_SetFlowControl(device_, cts, rts, SI_HELD_ACTIVE, SI_STATUS_INPUT, SI_STATUS_INPUT, FALSE),
                SI_SUCCESS)
          << int(rts) << " " << int(cts);
}

TEST_F(UsbTest, NullArgumentsAreRefused) {
  uint8_t buffer[4];
  DWORD count = 0;
  // The device is open and the other arguments are valid, so the null pointer is the one reason to
  // refuse.
  EXPECT_EQ(SI_Read(device_, buffer, sizeof buffer, nullptr, nullptr), SI_INVALID_PARAMETER);
  EXPECT_EQ(SI_Read(device_, nullptr, sizeof buffer, &count, nullptr), SI_INVALID_PARAMETER);
  EXPECT_EQ(SI_Write(device_, buffer, sizeof buffer, nullptr, nullptr), SI_INVALID_PARAMETER);
  EXPECT_EQ(SI_Write(device_, nullptr, sizeof buffer, &count, nullptr), SI_INVALID_PARAMETER);
  EXPECT_EQ(SI_CheckRXQueue(device_, nullptr, &count), SI_INVALID_PARAMETER);
  EXPECT_EQ(SI_CheckRXQueue(device_, &count, nullptr), SI_INVALID_PARAMETER);
}

TEST_F(UsbTest, BadHandlesAreRefused) {
  int not_a_device = 0;
  // A serial port's handle is not a USB device either.
  Pty serial_pty;
  dir_.Link("SER1", serial_pty.slave());
  // A real, open handle of another kind, so the driver must tell its own handles from others and
  // not merely test for null.
  HANDLE serial = CreateFileW(L"SER1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(serial, INVALID_HANDLE_VALUE);
  ASSERT_EQ(SI_Close(device_), SI_SUCCESS);
  HANDLE stale = device_;
  device_ = nullptr;
  // Five kinds of bad handle: null, the invalid value, the address of an unrelated variable, a
  // device already closed and the serial port. A driver that treated them as pointers to its own
  // data would read or write foreign memory.
  for (HANDLE h :
       {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, static_cast<HANDLE>(&not_a_device), stale, serial}) {
    uint8_t buffer[4] = {};
    DWORD count = 0;
    DWORD queue_status = 0;
    BYTE modem = 0;
    EXPECT_EQ(SI_Close(h), SI_INVALID_HANDLE);
    EXPECT_EQ(SI_SetBaudRate(h, 115200), SI_INVALID_HANDLE);
    EXPECT_EQ(SI_SetLineControl(h, SI_LINE_8N1), SI_INVALID_HANDLE);
    EXPECT_EQ(SI_SetFlowControl(h, 0, 3, 0, 0, 0, FALSE), SI_INVALID_HANDLE);
    EXPECT_EQ(SI_Write(h, buffer, sizeof buffer, &count, nullptr), SI_INVALID_HANDLE);
    EXPECT_EQ(SI_Read(h, buffer, sizeof buffer, &count, nullptr), SI_INVALID_HANDLE);
    EXPECT_EQ(SI_CheckRXQueue(h, &count, &queue_status), SI_INVALID_HANDLE);
    EXPECT_EQ(SI_FlushBuffers(h, 1, 1), SI_INVALID_HANDLE);
    EXPECT_EQ(SI_GetModemStatus(h, &modem), SI_INVALID_HANDLE);
  }
  // Shows that no call wrote through the address it was given as a handle.
  EXPECT_EQ(not_a_device, 0);
  // The serial handle still closes normally, so SI_Close did not close it behind its owner's back.
  EXPECT_TRUE(CloseHandle(serial));
}

// Three devices as the port layer opens them: each its own line.
TEST(UsbDevicesTest, ThreeDevicesOpenAndCarryTheirOwnBytes) {
  DeviceDir dir;
  // Held by pointer, so a Pty stays where it is while the vector grows.
  std::vector<std::unique_ptr<Pty>> ptys;
  for (int i = 0; i < 3; ++i) {
    ptys.push_back(std::make_unique<Pty>());
    dir.Link("USB" + std::to_string(i), ptys.back()->slave());
  }
  DWORD count = 0;
  ASSERT_EQ(SI_GetNumDevices(&count), SI_SUCCESS);
  ASSERT_EQ(count, 3u);
  std::vector<HANDLE> handles(count, nullptr);
  for (DWORD i = 0; i < count; ++i) ASSERT_EQ(SI_Open(i, &handles[i]), SI_SUCCESS) << i;
  for (DWORD i = 0; i < count; ++i) {
    // Each device gets a byte of its own, 0x30, 0x31 and 0x32, so two lines mixed up would show in
    // what the far ends receive.
    const uint8_t byte = static_cast<uint8_t>(0x30 + i);
    DWORD written = 0;
    ASSERT_EQ(SI_Write(handles[i], &byte, 1, &written, nullptr), SI_SUCCESS);
    EXPECT_EQ(ptys[i]->Receive(1), std::vector<uint8_t>{byte}) << i;
  }
  for (HANDLE h : handles) EXPECT_EQ(SI_Close(h), SI_SUCCESS);
}

}  // namespace
