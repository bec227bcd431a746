#include "reader/link/port_layer.h"

#include <gtest/gtest.h>

#include "tests/reader/link/link_fixture.h"

namespace corvane::test {
namespace {

using link::Port;

// Three name forms meet at the edges tested here: 9 is the last plain COM name, 10 to 100 take the
// device prefix that Windows needs for two or more digits, and from 101 the number less 100 gives
// the SER device, so 109 is SER9.
TEST_F(SerialLink, DeviceNamesByPortNumber) {
  const std::pair<int, const char*> cases[] = {
      {1, "COM1:"}, {9, "COM9:"}, {10, "\\\\.\\COM10:"}, {100, "\\\\.\\COM100:"}, {101, "SER1:"}, {109, "SER9:"},
  };
  for (const auto& [port, name] : cases) {
    // Without this, calls[0] would still be the CreateFile of the first port in the table.
    fake.ClearLog();
    EXPECT_EQ(CV_Init_Library(port, 0), 0) << port;
    ASSERT_FALSE(fake.calls.empty());
    EXPECT_EQ(fake.calls[0], std::string("CreateFile ") + name);
    EXPECT_EQ(Port().port_number, port);
    CV_Exit_Library();
  }
}

// Numbers just past the SER range, far past it and below zero are refused on the number alone, so
// the log stays empty: not even CreateFile is tried.
TEST_F(SerialLink, PortNumbersWithoutADeviceFailBeforeAnyPlatformCall) {
  for (int port : {110, 200, 255, -1}) {
    fake.ClearLog();
    EXPECT_EQ(CV_Init_Library(port, 0), CV_E_PORT_OPEN) << port;
    EXPECT_TRUE(fake.calls.empty()) << port;
  }
}

TEST_F(SerialLink, OpenSetsTheLineUpAndKeepsOtherSettings) {
  // Each field starts at a value the opening must replace, so a setting it forgot would show up in
  // the SetCommState line. fOutxCtsFlow is the exception: it is not among the link's own settings
  // and must come through unchanged, which shows that the opening edits the state it read instead
  // of building a new one.
  fake.state.BaudRate = 9600;
  fake.state.ByteSize = 7;
  fake.state.Parity = EVENPARITY;
  fake.state.StopBits = TWOSTOPBITS;
  fake.state.fNull = TRUE;
  fake.state.fRtsControl = RTS_CONTROL_ENABLE;
  fake.state.fOutxCtsFlow = TRUE;
  ASSERT_EQ(CV_Init_Library(101, 0), 0);
  // The order matters: the state is read before it is written back, and the event mask is set
  // before any frame is sent, because the transmit wait of every exchange relies on it (4 is the
  // transmit-empty event).
  const std::vector<std::string> expected = {
      "CreateFile SER1:",
      "SetupComm 522 522",
      "GetCommState",
      "SetCommState baud=115200 bits=8 parity=0 stop=0 rts=0 null=0",
      "SetCommTimeouts 0 0 0 1 100",
      "SetCommMask 4",
      "Sleep 100",
  };
  ASSERT_GE(fake.calls.size(), expected.size());
  // Only the first seven calls are compared, since the frame exchange of the opening adds its own
  // calls after them.
  EXPECT_EQ(std::vector<std::string>(fake.calls.begin(), fake.calls.begin() + 7), expected);
  EXPECT_TRUE(fake.state.fOutxCtsFlow);
  EXPECT_EQ(Port().byte_time_factor, 10);
}

// A line that refuses one of the settings of the opening is no link at 115200
// 8N1: the opening fails, the handle is closed again and nothing is sent.
class RefusedLineSetting : public SerialLink, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedLineSetting, FailsTheOpenAndClosesTheHandle) {
  fake.fail_call = GetParam();
  EXPECT_EQ(CV_Init_Library(101, 0), CV_E_PORT_OPEN);
  // One call means the opening stopped at the refusal. For SetCommTimeouts this also rules out a
  // later read, which would have set its own deadline.
  EXPECT_EQ(fake.Count(GetParam()), 1u);
  EXPECT_EQ(fake.Count("CloseHandle"), 1u);
  EXPECT_FALSE(fake.open());
  EXPECT_EQ(Port().serial, nullptr);
  EXPECT_FALSE(link::PortIsOpen());
  EXPECT_TRUE(fake.writes.empty()) << "no frame goes on a line that did not open";
  EXPECT_EQ(CV_Exit_Library(), 0) << "nothing is left open to close";
  // The text is fetched after CV_Exit_Library, so the diagnostic has to outlive the close. It
  // names the refusing call, as in ": the line refused its settings (SetupComm: ".
  char text[512];
  CV_Get_PortDiagnostic(text, sizeof text);
  EXPECT_NE(std::string(text).find(std::string(": the line refused its settings (") + GetParam() + ": "),
            std::string::npos)
      << text;
}

// Each string serves as the call to fail, the log entry to count and the test's name, so it has to
// be a bare function name: googletest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Opening, RefusedLineSetting,
                         ::testing::Values("SetupComm", "GetCommState", "SetCommState", "SetCommTimeouts",
                                           "SetCommMask"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_F(SerialLink, OnlySerDevicesPauseAfterOpening) {
  ASSERT_EQ(CV_Init_Library(9, 0), 0);
  EXPECT_EQ(fake.Count("Sleep"), 0u);
}

// CreateFile reports failure with INVALID_HANDLE_VALUE, not null, so the record must be reset to
// null for the port to count as closed. With no handle obtained, no CloseHandle may follow either.
TEST_F(SerialLink, AFailedCreateClearsTheHandle) {
  fake.fail_open = true;
  EXPECT_EQ(CV_Init_Library(101, 0), CV_E_PORT_OPEN);
  EXPECT_EQ(Port().serial, nullptr);
  EXPECT_EQ(fake.calls, std::vector<std::string>{"CreateFile SER1:"});
}

TEST_F(SerialLink, SerialReadDeadlines) {
  struct Case {
    uint16_t count;
    uint16_t time;
    uint16_t factor;
    uint32_t ms;
  };
  // The results fit 300 + 10 * time + count / factor in whole milliseconds, the division rounding
  // down: 7 bytes at factor 10 add nothing, giving 300 + 30 + 0 = 330, while 100 bytes at factor
  // 19 add 5, giving 315.
  const Case cases[] = {{7, 3, 10, 330}, {100, 1, 10, 320}, {3, 1, 10, 310}, {512, 0, 1, 812}, {100, 1, 19, 315}};
  for (const auto& c : cases) EXPECT_EQ(link::SerialReadDeadline(c.count, c.time, c.factor), c.ms);
  // USB drops the fixed 300 ms and takes no factor: 7 bytes with time 3 give 30 + 0, and 100 bytes
  // with time 1 give 10 + 10.
  EXPECT_EQ(link::UsbReadDeadline(7, 3), 30u);
  EXPECT_EQ(link::UsbReadDeadline(100, 1), 20u);
}

TEST_F(SerialLink, ReadsUseTheDeadlinesOfHeaderDataAndTrailer) {
  Open();
  script = [](const Request&, FarEnd& r, int) { return r.Answer(0x9000, Bytes(100, 0x55)); };
  uint8_t reply[128];
  uint16_t status = 0;
  ASSERT_EQ(CVTL_Transceive(0, 20, 0, 0, nullptr, 3, sizeof reply, reply, &status), 100);
  // The header's 330 ms start once the request's 10 bytes can have left the
  // line: 0.87 ms at 115200 baud, one tick of the clock (which the fake
  // never moves).
  EXPECT_EQ(fake.read_deadlines, (std::vector<DWORD>{331, 320, 310}));
}

// The port calls of one exchange, in the order the frame exchange makes
// them: the purge, the write, the transmit wait, then three reads (header,
// data, trailer), each with its own deadline set just before it (the
// header's after the request's line time).
TEST_F(SerialLink, AnExchangeMakesItsPortCallsInOrder) {
  Open();
  script = [](const Request&, FarEnd& r, int) { return r.Answer(0x9000, Bytes(14, 0x5A)); };
  uint8_t reply[32];
  uint16_t status = 0;
  ASSERT_EQ(CVTL_Transceive(0, 20, 0, 0, nullptr, 3, sizeof reply, reply, &status), 14);
  const std::vector<std::string> expected = {
      "PurgeComm 12",
      "Write 10",
      "WaitCommEvent",
      "GetCommTimeouts",
      "SetCommTimeouts 0 0 331 1 100",
      "Read 7",
      "GetCommTimeouts",
      "SetCommTimeouts 0 0 311 1 100",
      "Read 14",
      "GetCommTimeouts",
      "SetCommTimeouts 0 0 310 1 100",
      "Read 3",
  };
  EXPECT_EQ(fake.calls, expected);
}

// The header's deadline starts no earlier than the moment the request's
// last byte can have left the line at the host's rate (the time of the
// write and its bytes' line time, ten bit times a byte): a pseudo-terminal,
// and many USB bridges, report their transmit queue empty while the bytes
// are still going out. What the line has taken by the read is not added.
struct LineTimeCase {
  const char* name;
  uint32_t baud;    // the host's rate, through CV_Change_HostBaud
  uint16_t length;  // request data bytes, a firmware block
  DWORD write_ms;   // the clock's move while the bytes are written
  DWORD header_ms;  // the header read's deadline
};

void PrintTo(const LineTimeCase& c, std::ostream* os) { *os << c.name; }

class LineTime : public SerialLink, public ::testing::WithParamInterface<LineTimeCase> {};

TEST_P(LineTime, HeaderDeadlineStartsWhenTheRequestCanHaveLeftTheLine) {
  const LineTimeCase& c = GetParam();
  Open();
  if (c.baud != 115200) {
    ASSERT_EQ(CV_Change_HostBaud(c.baud), 0);
  }
  script = [this, &c](const Request&, FarEnd& r, int) {
    fake.ticks += c.write_ms;
    return r.Answer(0x0000);
  };
  fake.ClearLog();
  std::vector<uint8_t> block(c.length + 1u, 0x5A);
  uint16_t status = 0xFFFF;
  ASSERT_EQ(CVTL_Transceive(0, 0, 0, c.length, block.data(), 10, 0, nullptr, &status), 0);
  ASSERT_EQ(fake.read_deadlines.size(), 2u);
  EXPECT_EQ(fake.read_deadlines[0], c.header_ms);
  // The trailer comes after the header: the request has left by then.
  EXPECT_EQ(fake.read_deadlines[1], link::SerialReadDeadline(3, 1, Port().byte_time_factor));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, LineTime,
    ::testing::Values(
        // 522 bytes at 9600 baud take 543.75 ms; the deadline of 407 ms (7 / 1 + 100 + 300) starts after them.
        LineTimeCase{"BlockAt9600QueueEmptyAtOnce", 9600, 512, 0, 544 + 407},
        LineTimeCase{"BlockAt9600HalfSentByTheRead", 9600, 512, 272, 272 + 407},
        LineTimeCase{"BlockAt9600SentByTheRead", 9600, 512, 600, 407},
        LineTimeCase{"BlockAt19200", 19200, 512, 0, 272 + 7 / 2 + 400},
        // 45.3 ms at 115200 baud.
        LineTimeCase{"BlockAt115200", 115200, 512, 0, 46 + 400},
        // Ten bytes: 0.87 ms.
        LineTimeCase{"NoDataAt115200", 115200, 0, 0, 1 + 400}),
    [](const ::testing::TestParamInfo<LineTimeCase>& info) { return std::string(info.param.name); });

// The factor is the divisor of the read deadline, so it has to follow the baud rate: a stale 10 at
// 9600 baud would allow a long answer too little time.
TEST_F(SerialLink, HostBaudChangesTheByteTimeFactor) {
  Open();
  const std::pair<uint32_t, uint16_t> cases[] = {{9600, 1}, {57600, 5}, {115200, 10}, {230400, 19}};
  for (const auto& [baud, factor] : cases) {
    EXPECT_EQ(CV_Change_HostBaud(baud), 0);
    EXPECT_EQ(Port().byte_time_factor, factor) << baud;
    EXPECT_EQ(fake.state.BaudRate, baud);
  }
  // The refused change must leave the factor at 19, the value for 230400, because the line still
  // runs at that rate. The factor may therefore change only once SetCommState has succeeded.
  fake.fail_set_state = true;
  EXPECT_EQ(CV_Change_HostBaud(9600), CV_E_BAUD);
  EXPECT_EQ(Port().byte_time_factor, 19);
}

// The stored delay is a single byte, 300 - 256 = 44, yet the call returns the full value it was
// given.
TEST_F(SerialLink, RtsDelayKeepsTheLowByte) {
  EXPECT_EQ(CVDL_SetRTSDelay(300), 300u);
  EXPECT_EQ(Port().rts_delay, 44);
  EXPECT_EQ(CVDL_SetRTSDelay(7), 7u);
  EXPECT_EQ(Port().rts_delay, 7);
}

TEST_F(SerialLink, WaitQuietEndsWhenTheQueueStopsGrowing) {
  Open();
  link::PortWaitQuiet();
  EXPECT_EQ(fake.Count("Sleep 10"), 1u) << "an empty queue ends the wait after one pause";

  fake.ClearLog();
  fake.incoming.assign(4, 0);
  link::PortWaitQuiet();
  // The first look finds 4 bytes where none were counted before, so the queue has grown; the
  // second finds 4 again and ends the wait.
  EXPECT_EQ(fake.Count("ClearCommError"), 2u) << "a still queue ends the wait on the second look";
  EXPECT_EQ(Port().receive_queue_count, 4u);

  // A reader that never stops sending cannot hold the wait forever.
  fake.ClearLog();
  // Every look at the queue adds a byte, so two looks never agree and only the limit on the number
  // of looks can end the wait.
  fake.on_queue_poll = [this] { fake.incoming.push_back(0); };
  link::PortWaitQuiet();
  EXPECT_LE(fake.Count("ClearCommError"), 100u);
  fake.on_queue_poll = nullptr;
}

class UsbPort : public UsbLink {
 protected:
  UsbPort() : UsbLink(3) {}
};

// USB too: the bridge's 115200 baud line takes 45.3 ms for a 522-byte
// block, of which the 5 ms transmit wait has passed by the read.
TEST_F(UsbPort, HeaderDeadlineStartsWhenTheBlockCanHaveLeftTheLine) {
  ASSERT_EQ(CV_Init_Library(0, 0), 0);
  usb.calls.clear();
  std::vector<uint8_t> block(513, 0x5A);
  uint16_t status = 0;
  CVTL_Transceive(0, 0, 0, 512, block.data(), 10, 0, nullptr, &status);
  std::vector<std::string> timeouts;
  for (const std::string& call : usb.calls)
    if (call.rfind("SI_SetTimeouts", 0) == 0) timeouts.push_back(call);
  ASSERT_GE(timeouts.size(), 2u);
  EXPECT_EQ(timeouts[0], "SI_SetTimeouts " + std::to_string(41 + 100) + " 100");
  EXPECT_EQ(timeouts[1], "SI_SetTimeouts 10 100");
}

TEST_F(UsbPort, ThreeDevicesAreOpenedAndSetUp) {
  ASSERT_EQ(CV_Init_Library(0, 0), 0);
  EXPECT_EQ(CVDL_GetDeviceNUM(), 3);
  EXPECT_EQ(CVDL_GetDeviceID(), 0);
  // One device count, four calls for each of three devices and one time-out call make 14; what
  // follows belongs to the opening's exchange. SI_SetTimeouts takes no device, so it comes once,
  // after the loop.
  std::vector<std::string> opening(usb.calls.begin(), usb.calls.begin() + 14);
  std::vector<std::string> expected = {"SI_GetNumDevices"};
  for (int d = 0; d < 3; ++d) {
    std::string n = std::to_string(d);
    expected.push_back("SI_Open " + n);
    expected.push_back("SI_SetBaudRate " + n + " 115200");
    expected.push_back("SI_SetLineControl " + n + " 0x0800");
    expected.push_back("SI_SetFlowControl " + n + " 0 3 0 0 0 0");
  }
  expected.push_back("SI_SetTimeouts 100 100");
  EXPECT_EQ(opening, expected);
  EXPECT_EQ(CV_Exit_Library(), 0);
  EXPECT_EQ(CVDL_GetDeviceID(), -1);
  EXPECT_EQ(CVDL_GetDeviceNUM(), 0);
  EXPECT_EQ(usb.Count("SI_Close"), 3u);
}

// A device that fails to close makes the whole close fail, whichever device
// it is; every device is still closed and the record cleared.
struct UsbCloseCase {
  // Also the end of the test's name, which failing_call could not be because it contains a space.
  const char* name;
  const char* failing_call;  // "" = every close succeeds
  int32_t result;
};
// Shown by name when a case fails, instead of as raw bytes.
void PrintTo(const UsbCloseCase& c, std::ostream* os) { *os << c.name; }

class UsbClose : public UsbPort, public ::testing::WithParamInterface<UsbCloseCase> {};

TEST_P(UsbClose, AnyFailedDeviceCloseIsAPortError) {
  ASSERT_EQ(CV_Init_Library(0, 0), 0);
  // Armed only after the opening has succeeded, so the failure can strike nothing but the close.
  usb.fail_call = GetParam().failing_call;
  EXPECT_EQ(CV_Exit_Library(), GetParam().result);
  EXPECT_EQ(usb.Count("SI_Close"), 3u);
  EXPECT_EQ(CVDL_GetDeviceID(), -1);
  EXPECT_EQ(CVDL_GetDeviceNUM(), 0);
  // The failure is still armed here; 0 comes back because the cleared record leaves no device to
  // call SI_Close on.
  EXPECT_EQ(CV_Exit_Library(), 0) << "a second close finds nothing to close";
}

INSTANTIATE_TEST_SUITE_P(Devices, UsbClose,
                         ::testing::Values(UsbCloseCase{"all_closed", "", 0},
                                           UsbCloseCase{"first_fails", "SI_Close 0", CV_E_PORT},
                                           UsbCloseCase{"middle_fails", "SI_Close 1", CV_E_PORT},
                                           UsbCloseCase{"last_fails", "SI_Close 2", CV_E_PORT}),
                         [](const ::testing::TestParamInfo<UsbCloseCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(UsbOpen, NoDeviceOrTooManyFail) {
  for (DWORD count : {0u, 10u}) {
    corvane::usbxpress::FakeUsb usb(count);
    corvane::wince::FakeWince fake;
    EXPECT_EQ(CV_Init_Library(0, 0), CV_E_PORT_OPEN) << count;
    EXPECT_EQ(usb.Count("SI_Open"), 0u);
    CV_Exit_Library();
  }
  corvane::usbxpress::FakeUsb usb(2);
  usb.num_devices_result = SI_DEVICE_NOT_FOUND;
  EXPECT_EQ(CV_Init_Library(0, 0), CV_E_PORT_OPEN);
  CV_Exit_Library();
}

// An opening that fails partway closes the devices it had opened at once,
// so that none stays locked against the next opening; the first failure
// ends the opening.
struct PartialOpenCase {
  const char* name;
  const char* failing_call;  // "" when a busy device is what fails
  int busy_device;           // held by another program, or -1
  // Differs from opened only when SI_Open itself is refused: with device 1 busy, two opens are
  // tried but one device is open. When a later setting is refused, the device being set up is
  // already open and counts in both.
  int open_calls;            // SI_Open calls made, the refused one included
  int opened;                // devices that were open when it failed
};
// googletest finds this overload through the argument's namespace, so it has to stay beside the
// struct.
void PrintTo(const PartialOpenCase& c, std::ostream* os) { *os << c.name; }

class UsbPartialOpen : public ::testing::TestWithParam<PartialOpenCase> {};

TEST_P(UsbPartialOpen, ClosesWhatItOpened) {
  const PartialOpenCase& c = GetParam();
  corvane::usbxpress::FakeUsb usb(3);
  corvane::wince::FakeWince fake;
  usb.fail_call = c.failing_call;
  if (c.busy_device >= 0) usb.busy[c.busy_device] = true;
  EXPECT_EQ(CV_Init_Library(0, 0), CV_E_PORT_OPEN);
  EXPECT_EQ(usb.Count("SI_Open"), static_cast<size_t>(c.open_calls));
  EXPECT_EQ(usb.Count("SI_Close"), static_cast<size_t>(c.opened));
  for (int d = 0; d < 3; ++d) {
    EXPECT_FALSE(usb.opened[d]) << "device " << d << " left open";
    EXPECT_EQ(usb.Count("SI_Close " + std::to_string(d)), d < c.opened ? 1u : 0u) << d;
  }
  EXPECT_FALSE(link::PortIsOpen());
  EXPECT_EQ(CVDL_GetDeviceNUM(), 0);
  EXPECT_EQ(CVDL_GetDeviceID(), -1);
  EXPECT_EQ(CV_Exit_Library(), 0) << "nothing is left to close";
  EXPECT_EQ(usb.Count("SI_Close"), static_cast<size_t>(c.opened));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UsbPartialOpen,
    ::testing::Values(PartialOpenCase{"second_device_busy", "", 1, 2, 1},
                      PartialOpenCase{"third_device_busy", "", 2, 3, 2},
                      PartialOpenCase{"first_device_busy", "", 0, 1, 0},
                      PartialOpenCase{"first_rate_refused", "SI_SetBaudRate 0", -1, 1, 1},
                      PartialOpenCase{"second_line_control_refused", "SI_SetLineControl 1", -1, 2, 2},
                      PartialOpenCase{"third_flow_control_refused", "SI_SetFlowControl 2", -1, 3, 3},
                      PartialOpenCase{"time_outs_refused", "SI_SetTimeouts", -1, 3, 3}),
    [](const ::testing::TestParamInfo<PartialOpenCase>& info) { return std::string(info.param.name); });

// The demo opens again on every tap while the reader is busy elsewhere; the
// opening succeeds as soon as the device is free.
TEST_F(UsbLink, ARetrySucceedsOnceTheBusyDeviceIsFree) {
  usb.busy[1] = true;
  EXPECT_EQ(CV_Init_Library(0, 0), CV_E_PORT_OPEN);
  // The result alone cannot tell a busy device 1 from a device 0 left open by the first try; the
  // successful opening below does.
  EXPECT_EQ(CV_Init_Library(0, 0), CV_E_PORT_OPEN) << "still busy";
  usb.busy[1] = false;
  ASSERT_EQ(CV_Init_Library(0, 0), 0);
  EXPECT_EQ(CVDL_GetDeviceNUM(), 2);
  EXPECT_EQ(CVDL_GetDeviceID(), 0);
  uint16_t status = 0;
  EXPECT_EQ(CVTL_Transceive(0, 15, 31, 0, nullptr, 1, 0, nullptr, &status), 0);
  EXPECT_EQ(status, 0x9000);
  // Selecting device 1 shows that the device which had been busy is now usable as well, not merely
  // counted.
  EXPECT_EQ(CV_Set_DeviceID(1, 0), 0);
  EXPECT_EQ(CV_Exit_Library(), 0);
  EXPECT_FALSE(usb.opened[0] || usb.opened[1]);
}

// A failed USB opening followed by a serial session: closing the library
// leaves no device of either kind open.
TEST_F(UsbLink, NothingStaysOpenAfterAFailedUsbOpeningAndASerialSession) {
  usb.busy[1] = true;
  EXPECT_EQ(CV_Init_Library(0, 0), CV_E_PORT_OPEN);
  // The serial device does open; it is the opening's exchange that fails, hence CV_E_NO_ANSWER and
  // not CV_E_PORT_OPEN.
  EXPECT_EQ(CV_Init_Library(101, 0), CV_E_NO_ANSWER) << "no reader on SER1";
  CV_Exit_Library();
  for (int d = 0; d < 2; ++d) EXPECT_FALSE(usb.opened[d]) << "device " << d << " left open";
  EXPECT_FALSE(fake.open());
}

TEST(UsbOpen, TimeoutFailureFailsTheOpen) {
  corvane::usbxpress::FakeUsb usb(1);
  corvane::wince::FakeWince fake;
  usb.fail_call = "SI_SetTimeouts";
  EXPECT_EQ(CV_Init_Library(0, 0), CV_E_PORT_OPEN);
  CV_Exit_Library();
}

TEST_F(UsbLink, ReadDeadlinesAndTransfersGoToTheSelectedDevice) {
  ASSERT_EQ(CV_Init_Library(0, 0), 0);
  usb.calls.clear();
  uint8_t reply[8];
  uint16_t status = 0;
  ASSERT_EQ(CVTL_Transceive(0, 20, 0, 0, nullptr, 3, sizeof reply, reply, &status), 0);
  // The answer carries no data, so the data read is skipped and the 7 header bytes are followed
  // directly by the 3 trailer bytes. Their deadlines are 30 and 10 ms, and the write time-out of
  // 100 is passed again each time because SI_SetTimeouts sets both.
  const std::vector<std::string> expected = {
      // clang-format off
      "SI_FlushBuffers 0 1 1", "SI_Write 0 10",          "SI_GetModemStatus 0", "SI_GetModemStatus 0",
      "SI_SetTimeouts 30 100", "SI_Read 0 7",            "SI_SetTimeouts 10 100", "SI_Read 0 3",
      // clang-format on
  };
  EXPECT_EQ(usb.calls, expected);
  EXPECT_EQ(CV_Change_HostBaud(57600), CV_E_BAUD) << "USB has no host-side rate";
}

TEST_F(UsbLink, UsbReadAndWriteErrorsArePortErrors) {
  ASSERT_EQ(CV_Init_Library(0, 0), 0);
  uint16_t status = 0;
  // A failed transfer ends the exchange with a port error, while a timed-out read counts as bytes
  // that did not arrive, and with no header at all that means no answer. Callers can thus tell a
  // broken port from a silent reader.
  usb.fail_call = "SI_Read";
  usb.fail_status = SI_READ_ERROR;
  EXPECT_EQ(CVTL_Transceive(0, 20, 0, 0, nullptr, 1, 0, nullptr, &status), CV_E_PORT);
  usb.fail_call = "SI_Write";
  usb.fail_status = SI_WRITE_ERROR;
  EXPECT_EQ(CVTL_Transceive(0, 20, 0, 0, nullptr, 1, 0, nullptr, &status), CV_E_PORT);
  usb.fail_call = "SI_Read";
  usb.fail_status = SI_READ_TIMED_OUT;  // a time-out is a short count, not an error
  EXPECT_EQ(CVTL_Transceive(0, 20, 0, 0, nullptr, 1, 0, nullptr, &status), CV_E_NO_ANSWER);
}

}  // namespace
}  // namespace corvane::test
