#include <gtest/gtest.h>

#include "tests/reader/link/link_fixture.h"

namespace corvane::test {
namespace {

using link::Context;
using link::Port;

TEST_F(SerialLink, InitOpensSer1AndKeysTheReaderKeystream) {
  ASSERT_EQ(CV_Init_Library(101, 0), 0);
  EXPECT_EQ(CVDL_GetDeviceID(), -1) << "no USB session came before";
  EXPECT_EQ(CVDL_GetDeviceNUM(), 0);
  protocol::KeystreamTable expected(reader.serial().data());
  ASSERT_NE(Context()->reader(), nullptr);
  EXPECT_EQ(Bytes(Context()->reader()->table(), Context()->reader()->table() + 256),
            Bytes(expected.table(), expected.table() + 256));
  // A scrambled exchange works with that keystream.
  uint16_t status = 0;
  EXPECT_EQ(CVTL_Transceive(0, 15, 31, 0, nullptr, 1, 0, nullptr, &status), 0);
  EXPECT_EQ(status, 0x9000);
}

TEST_F(SerialLink, SerialNumberFailuresCloseThePort) {
  struct Case {
    const char* name;
    Script script;
    int32_t result;
  };
  const Case cases[] = {
      {"silent", [](const Request&, FarEnd&, int) { return std::nullopt; }, CV_E_NO_ANSWER},
      {"ten bytes", [](const Request&, FarEnd& r, int) { return r.Answer(0x9000, Bytes(10, 1)); }, 10},
      {"no bytes", [](const Request&, FarEnd& r, int) { return r.Answer(0x9000); }, CV_E_DATA},
      {"bad check",
       [](const Request&, FarEnd& r, int) {
         Bytes a = r.Answer(0x9000, Bytes(4, 1));
         a[a.size() - 2] ^= 0xFF;
         return std::optional<Bytes>(a);
       },
       CV_E_CHECK},
  };
  for (const auto& c : cases) {
    script = c.script;
    EXPECT_EQ(CV_Init_Library(101, 0), c.result) << c.name;
    EXPECT_FALSE(fake.open()) << c.name << ": the port is closed again";
    EXPECT_FALSE(link::PortIsOpen());
  }
}

TEST_F(SerialLink, ExitOnAClosedSessionChangesNothing) {
  EXPECT_EQ(CV_Exit_Library(), 0);
  Open();
  EXPECT_EQ(CV_Exit_Library(), 1) << "the platform close result";
  fake.ClearLog();
  EXPECT_EQ(CV_Exit_Library(), 0);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_NE(Context()->reader(), nullptr) << "keystreams stay until the next opening";
}

TEST_F(SerialLink, SetDeviceIdOnASerialLinkFails) {
  Open();
  EXPECT_EQ(CV_Set_DeviceID(0, 0), CV_E_DEVICE_INDEX);
  EXPECT_TRUE(fake.writes.empty());
}

TEST_F(SerialLink, InitTwiceReopensWithoutLeakingTheHandle) {
  Open();
  ASSERT_EQ(CV_Init_Library(101, 0), 0);
  // One close for two openings: the first handle is given back and the second is still in use.
  EXPECT_EQ(fake.Count("CloseHandle"), 1u);
}

TEST_F(SerialLink, AKeystreamThatCannotBeMadeFailsTheOpening) {
  corvane::protocol::hooks::FailNextTableCreation();
  EXPECT_EQ(CV_Init_Library(101, 0), CV_E_KEYSTREAM);
  EXPECT_FALSE(link::PortIsOpen());
}

TEST_F(UsbLink, SetDeviceIdRekeysForTheNewDevice) {
  ASSERT_EQ(CV_Init_Library(0, 0), 0);
  EXPECT_EQ(CVDL_GetDeviceNUM(), 2);
  EXPECT_EQ(CVDL_GetDeviceID(), 0);
  ASSERT_EQ(CV_Set_DeviceID(1, 0), 0);
  EXPECT_EQ(CVDL_GetDeviceID(), 1);
  protocol::KeystreamTable expected(readers[1].serial().data());
  EXPECT_EQ(Bytes(Context()->reader()->table(), Context()->reader()->table() + 256),
            Bytes(expected.table(), expected.table() + 256));
  uint16_t status = 0;
  usb.calls.clear();
  EXPECT_EQ(CVTL_Transceive(0, 20, 0, 0, nullptr, 1, 0, nullptr, &status), 0);
  EXPECT_EQ(status, 0x9000);
  EXPECT_EQ(usb.Count("SI_Write 1"), 1u);
  EXPECT_EQ(CV_Set_DeviceID(2, 0), CV_E_DEVICE_INDEX);
  EXPECT_EQ(CVDL_GetDeviceID(), 1);
}

TEST_F(UsbLink, AFailedRekeyKeepsTheDeviceSelectedWithTheOldKeystream) {
  ASSERT_EQ(CV_Init_Library(0, 0), 0);
  const uint8_t* before = Context()->reader()->table();
  // A copy, because the pointer leads into a table that the next call may replace.
  Bytes old(before, before + 256);
  usb.on_write = [](DWORD, const Bytes&) {};  // device 1 stays silent
  EXPECT_EQ(CV_Set_DeviceID(1, 0), CV_E_NO_ANSWER);
  EXPECT_EQ(CVDL_GetDeviceID(), 1);
  EXPECT_TRUE(link::PortIsOpen());
  EXPECT_EQ(Bytes(Context()->reader()->table(), Context()->reader()->table() + 256), old);
}

TEST_F(UsbLink, AReaderKeystreamThatCannotBeMadeFailsLaterExchanges) {
  ASSERT_EQ(CV_Init_Library(0, 0), 0);
  // The host table renews first, then the reader table fails.
  corvane::protocol::hooks::FailNextTableCreation();
  EXPECT_EQ(CV_Set_DeviceID(1, 0), CV_E_KEYSTREAM);
  usb.writes.clear();
  uint16_t status = 0;
  int32_t r = CVTL_Transceive(0, 20, 0, 0, nullptr, 1, 0, nullptr, &status);
  EXPECT_EQ(r, CV_E_KEYSTREAM);
  EXPECT_TRUE(usb.writes.empty());
}

}  // namespace
}  // namespace corvane::test
