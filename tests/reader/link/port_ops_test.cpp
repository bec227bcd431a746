// The port layer's choice of table: every call goes to the table of the link
// kind that is open, and while none is open the layer refuses by itself,
// without a platform call, however the last link came to an end.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "reader/link/port_layer.h"
#include "tests/reader/link/link_fixture.h"

namespace corvane::test {
namespace {

// Two USB devices and a reader on SER1, both answering as usual.
class BothLinks : public UsbLink {
 protected:
  BothLinks() {
    fake.on_write = [this](const Bytes& line) {
      std::optional<Bytes> answer = Usual(serial_reader.Decode(line), serial_reader);
      if (answer) fake.incoming.insert(fake.incoming.end(), answer->begin(), answer->end());
    };
  }

  void ClearLogs() {
    fake.ClearLog();
    usb.calls.clear();
  }

  FarEnd serial_reader;
};

// How the last link ended before the layer is called with none open.
struct EndingCase {
  const char* name;
  void (*end)(corvane::wince::FakeWince& fake, corvane::usbxpress::FakeUsb& usb);
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class NoLinkOpen : public BothLinks, public ::testing::WithParamInterface<EndingCase> {
 protected:
  void End() { GetParam().end(fake, usb); }
};

TEST_P(NoLinkOpen, EveryCallRefusesWithoutAPlatformCall) {
  End();
  ASSERT_FALSE(link::PortIsOpen());
  ClearLogs();
  uint8_t bytes[10] = {};
  struct Call {
    const char* name;
    std::function<int32_t()> call;
    int32_t refusal;
  };
  const Call calls[] = {
      {"write", [&] { return link::PortWrite(bytes, sizeof bytes); }, -1},
      {"read", [&] { return link::PortRead(bytes, sizeof bytes, 1); }, -1},
      {"purge", [] { return link::PortPurge(), 0; }, 0},
      {"wait sent", [] { return link::PortWaitSent(), 0; }, 0},
      {"wait quiet", [] { return link::PortWaitQuiet(), 0; }, 0},
      {"set baud", [] { return static_cast<int32_t>(link::PortSetBaud(9600)); }, 0},
      {"select device", [] { return static_cast<int32_t>(link::PortSelectDevice(0)); }, 0},
      {"close", [] { return link::PortClose(); }, 0},
  };
  for (const Call& c : calls) {
    EXPECT_EQ(c.call(), c.refusal) << c.name;
    EXPECT_TRUE(fake.calls.empty()) << c.name << " made " << fake.calls.front();
    EXPECT_TRUE(usb.calls.empty()) << c.name << " made " << usb.calls.front();
    ClearLogs();
  }
  EXPECT_FALSE(link::PortIsOpen());
}

const EndingCase kEndings[] = {
    {"serial_session_closed",
     [](corvane::wince::FakeWince&, corvane::usbxpress::FakeUsb&) {
       ASSERT_EQ(CV_Init_Library(101, 0), 0);
       EXPECT_EQ(CV_Exit_Library(), 1);
     }},
    {"usb_session_closed",
     [](corvane::wince::FakeWince&, corvane::usbxpress::FakeUsb&) {
       ASSERT_EQ(CV_Init_Library(0, 0), 0);
       EXPECT_EQ(CV_Exit_Library(), 0);
     }},
    {"serial_open_refused",
     [](corvane::wince::FakeWince& fake, corvane::usbxpress::FakeUsb&) {
       fake.fail_open = true;
       EXPECT_EQ(CV_Init_Library(101, 0), CV_E_PORT_OPEN);
     }},
    {"usb_open_refused",
     [](corvane::wince::FakeWince&, corvane::usbxpress::FakeUsb& usb) {
       usb.busy[1] = true;
       EXPECT_EQ(CV_Init_Library(0, 0), CV_E_PORT_OPEN);
     }},
    {"no_such_port", [](corvane::wince::FakeWince&,
                        corvane::usbxpress::FakeUsb&) { EXPECT_EQ(CV_Init_Library(110, 0), CV_E_PORT_OPEN); }},
    // The session closes the port again when the reader does not answer.
    {"serial_reader_silent",
     [](corvane::wince::FakeWince& fake, corvane::usbxpress::FakeUsb&) {
       fake.on_write = nullptr;
       EXPECT_EQ(CV_Init_Library(101, 0), CV_E_NO_ANSWER);
     }},
};

INSTANTIATE_TEST_SUITE_P(Endings, NoLinkOpen, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// A second opening of the other kind, without a close between: the first
// link is closed with its own table and the calls go to the second's.
struct SwitchCase {
  const char* name;
  int32_t first_port;
  bool first_refused;  // the first opening fails
  int32_t second_port;
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class KindSwitch : public BothLinks, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(KindSwitch, CallsGoToTheTableOfTheOpenKind) {
  const SwitchCase& c = GetParam();
  fake.fail_open = c.first_refused;
  usb.busy[0] = c.first_refused;
  EXPECT_EQ(CV_Init_Library(c.first_port, 0), c.first_refused ? CV_E_PORT_OPEN : 0);
  fake.fail_open = false;
  usb.busy[0] = false;
  ASSERT_EQ(CV_Init_Library(c.second_port, 0), 0);
  const bool usb_open = c.second_port == 0;
  if (usb_open) {
    EXPECT_FALSE(fake.open()) << "the serial port stays open";
  } else {
    EXPECT_FALSE(usb.opened[0] || usb.opened[1]) << "a USB device stays open";
  }

  ClearLogs();
  uint16_t status = 0;
  ASSERT_EQ(CVTL_Transceive(0, 20, 0, 0, nullptr, 1, 0, nullptr, &status), 0);
  EXPECT_EQ(status, 0x9000);
  if (usb_open) {
    EXPECT_EQ(usb.Count("SI_Write 0"), 1u);
    for (const std::string& call : fake.calls) EXPECT_EQ(call.rfind("Sleep", 0), 0u) << call;
    EXPECT_STREQ(link::PortLabel(), "USB0");
    EXPECT_EQ(CV_Change_HostBaud(9600), CV_E_BAUD);
  } else {
    EXPECT_EQ(fake.Count("Write 10"), 1u);
    EXPECT_TRUE(usb.calls.empty()) << usb.calls.front();
    EXPECT_STREQ(link::PortLabel(), "SER1");
    EXPECT_EQ(CV_Change_HostBaud(9600), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Openings, KindSwitch,
                         ::testing::Values(SwitchCase{"usb_then_serial", 0, false, 101},
                                           SwitchCase{"serial_then_usb", 101, false, 0},
                                           SwitchCase{"refused_usb_then_serial", 0, true, 101},
                                           SwitchCase{"refused_serial_then_usb", 101, true, 0}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::test
