// The library against the simulator, end to end over pseudo-terminals.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "sim/scenario/scenario.h"
#include "testing/sim_harness.h"
#include "wce_corvane.h"

namespace corvane::sim {
namespace {

using test::SimHarness;

// The demo's poll list; the byte after it travels as the sequence byte.
const uint8_t kPollListBuffer[19] = {0x50, 0x50, 0x00, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x06,
                                     0x06, 0x05, 0x05, 0x04, 0x04, 0x07, 0x07, 0x00, 0x00};
const uint8_t* const kPollList = kPollListBuffer;
constexpr uint32_t kPollListLength = 18;

class LibraryTest : public ::testing::Test {
 protected:
  void Serve(const Scenario& s, std::vector<std::string> devices = {"SER1"}) {
    sim_ = std::make_unique<test::SimHarness>(s, std::move(devices));
  }
  void SetUp() override { Serve(DefaultScenario()); }
  void TearDown() override {
    CV_Exit_Library();
    sim_.reset();
  }
  void Open() { ASSERT_EQ(CV_Init_Library(101, 0), 0); }

  int32_t Discover(uint8_t* reply, uint16_t* status, uint16_t limit = 64) {
    return CVTL_Transceive(0, 75, 0, kPollListLength, kPollList, 10, limit, reply, status);
  }

  std::unique_ptr<test::SimHarness> sim_;
};

TEST_F(LibraryTest, SessionOpensOnSer1AndRfOffRoundTrips) {
  Open();
  uint16_t status = 0;
  EXPECT_EQ(CVTL_Transceive(0, 15, 31, 0, nullptr, 4, 0, nullptr, &status), 0);
  EXPECT_EQ(status, 0x9000);
}

// The session rule for CV_E_PORT: a line that went away stays dead however
// often the command is sent; closing and opening the session again finds
// the reader once it is back.
TEST_F(LibraryTest, AfterAPortErrorExitAndInitAgainRecover) {
  Open();
  uint16_t status = 0;
  ASSERT_EQ(CV_Set_RFDriver(31, &status), 0);

  sim_.reset();  // the reader's end of the line is gone
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(CV_Set_RFDriver(31, &status), CV_E_PORT) << "attempt " << attempt;
  }

  Serve(DefaultScenario());  // back, on a new terminal behind the same name
  CV_Exit_Library();
  ASSERT_EQ(CV_Init_Library(101, 0), 0);
  status = 0;
  EXPECT_EQ(CV_Set_RFDriver(31, &status), 0);
  EXPECT_EQ(status, CV_SW_OK);
}

TEST_F(LibraryTest, ScrambledExchangesRoundTripThroughEveryLeadByte) {
  // A reader in loopback hands each transceive's data back.
  Scenario s = DefaultScenario();
  s.reader.loopback = true;
  Serve(s);
  Open();
  // More than 256 passes, so every host lead byte is used at least once.
  uint8_t data[513];
  uint8_t reply[512];
  for (int k = 0; k < 300; ++k) {
    const uint32_t length = static_cast<uint32_t>(k * 37 % 513);
    for (uint32_t i = 0; i <= length; ++i) data[i] = static_cast<uint8_t>(i * 13 + k);
    uint16_t status = 0;
    ASSERT_EQ(CVTL_Transceive(0, 18, static_cast<uint16_t>(k), length, data, 5, 512, reply, &status),
              static_cast<int32_t>(length))
        << "pass " << k;
    ASSERT_EQ(status, 0x9000);
    ASSERT_EQ(std::memcmp(reply, data, length), 0) << "pass " << k;
  }
}

TEST_F(LibraryTest, StopRequestMayGoUnanswered) {
  Open();
  uint16_t status = 0x1234;
  EXPECT_EQ(CVTL_Transceive(0x20, 9, 0, 0, nullptr, 3, 0, nullptr, &status), 0);
  EXPECT_EQ(status, 0);
}

// Each fault and the library result it must produce. The second request
// checks that both ends are in step again afterwards.
struct LibraryFault {
  const char* fault;
  uint8_t code;
  int32_t expected;
  uint16_t expected_status;  // 0: not checked
};
// Shown by name when a case fails, instead of as raw bytes.
void PrintTo(const LibraryFault& c, std::ostream* os) { *os << c.fault << ", code " << int{c.code}; }

const LibraryFault kLibraryFaults[] = {
    {"bad_check code=8", 8, CV_E_CHECK, 0x9000},
    {"truncate_header code=8", 8, CV_E_HEADER, 0},
    {"truncate_header code=8 bytes=6", 8, CV_E_HEADER, 0},
    {"truncate_data code=1", 1, CV_E_DATA, 0x9000},
    {"truncate_trailer code=8", 8, CV_E_TRAILER, 0x9000},
    {"truncate_trailer code=8 bytes=2", 8, CV_E_TRAILER, 0x9000},
    {"silence code=8", 8, CV_E_NO_ANSWER, 0},
    {"oversize code=8 length=1", 8, CV_E_LENGTH, 0x9000},
    {"late code=8 delay_ms=800", 8, CV_E_NO_ANSWER, 0},
    {"late code=8 delay_ms=60", 8, 0, 0x9000},
    // From code 14 up the library repeats: faults that last through the
    // repeats give the error, a one-off is recovered.
    {"bad_check code=75 repeats", 75, CV_E_CHECK, 0x9000},
    {"truncate_data code=75 repeats", 75, CV_E_DATA, 0x9000},
    {"oversize code=75 length=65 repeats", 75, CV_E_LENGTH, 0x9000},
    {"silence code=75", 75, CV_E_NO_ANSWER, 0},
    {"bad_check code=75", 75, 13, 0x9000},
    {"truncate_header code=75", 75, 13, 0x9000},
    {"truncate_trailer code=75", 75, 13, 0x9000},
    {"garbage code=75", 75, 13, 0x9000},
    {"oversize code=75 length=65", 75, 13, 0x9000},
};

class LibraryFaultTest : public LibraryTest, public ::testing::WithParamInterface<LibraryFault> {};

TEST_P(LibraryFaultTest, GivesTheLibraryResultAndLeavesTheLinkInStep) {
  Open();
  ASSERT_EQ(sim_->Control(std::string("fault ") + GetParam().fault).rfind("ok", 0), 0u);
  uint8_t reply[128] = {};
  uint16_t status = 0;
  int32_t r = 0;
  switch (GetParam().code) {
    case 1: r = CVTL_Transceive(0, 1, 0, 0, nullptr, 3, 128, reply, &status); break;  // selector 0, clear
    case 8: r = CVTL_Transceive(0, 8, 3, 0, nullptr, 3, 0, nullptr, &status); break;
    default: r = Discover(reply, &status); break;
  }
  EXPECT_EQ(r, GetParam().expected);
  if (GetParam().expected_status) {
    EXPECT_EQ(status, GetParam().expected_status);
  }
  if (r == 13) {
    EXPECT_EQ(reply[0], 2);  // the type B card, recovered
  }
  // Let a late answer's time pass, then both ends must agree again.
  status = 0;
  EXPECT_EQ(Discover(reply, &status), 13);
  EXPECT_EQ(status, 0x9000);
  EXPECT_EQ(reply[0], 2);
}

INSTANTIATE_TEST_SUITE_P(Faults, LibraryFaultTest, ::testing::ValuesIn(kLibraryFaults), [](const auto& info) {
  std::string n = std::to_string(info.index) + "_" + info.param.fault;
  for (auto& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

TEST_F(LibraryTest, RefusedRepeatEndsWithTheFirstError) {
  Open();
  sim_->Control("fault bad_check code=75");
  sim_->Control("fault refuse_repeat code=75");
  uint8_t reply[64];
  uint16_t status = 0;
  EXPECT_EQ(Discover(reply, &status), CV_E_CHECK);
  EXPECT_EQ(status, 0x0103);
}

TEST_F(LibraryTest, RepeatRequestRecoversADamagedAnswer) {
  Open();
  sim_->Control("fault bad_check code=75");
  uint8_t reply[64] = {};
  uint16_t status = 0;
  ASSERT_EQ(Discover(reply, &status), 13);
  EXPECT_EQ(reply[0], 2);
  EXPECT_EQ(std::memcmp(reply + 1, "\x1A\x2B\x3C\x4D", 4), 0);
  // The serial number question, the discovery and one repeat request.
  EXPECT_EQ(sim_->Control("status"), "SER1 requests=3 faults=0\nok\n");
}

TEST_F(LibraryTest, SerialNumberAnswerOfTheWrongLengthFailsTheSession) {
  sim_->Control("fault serial_length length=10");
  EXPECT_EQ(CV_Init_Library(101, 0), 10);
  sim_->Control("fault silence");
  EXPECT_EQ(CV_Init_Library(101, 0), CV_E_NO_ANSWER);
  EXPECT_EQ(CV_Init_Library(101, 0), 0);
}

TEST_F(LibraryTest, CardPlacedAndRemovedThroughTheControlChannel) {
  Scenario s = ParseScenario(R"({"cards": [{"name": "badge", "technology": "iso14443a",
      "uid": "04 A2 3B 91 5C 12 80", "sak": "20", "present": false, "calypso": {}}]})",
                             "test");
  Serve(s);
  Open();
  uint8_t reply[64] = {};
  uint16_t status = 0;
  EXPECT_EQ(Discover(reply, &status), 0);
  EXPECT_EQ(status, 0x6400);
  EXPECT_EQ(sim_->Control("place badge"), "ok placed badge\n");
  EXPECT_EQ(sim_->Control("list"), "badge iso14443a present\nok 1 cards\n");
  ASSERT_EQ(Discover(reply, &status), 15);  // 1, 7, the UID, SAK and a 5-byte ATS
  EXPECT_EQ(status, 0x9000);
  EXPECT_EQ(reply[0], 1);
  EXPECT_EQ(reply[1], 7);
  EXPECT_EQ(reply[9], 0x20);
  // It leaves between two commands: the selection gets no card answer.
  EXPECT_EQ(sim_->Control("remove badge"), "ok removed badge\n");
  uint8_t fci[256];
  EXPECT_EQ(CV_CALYPSO_Select(0, 0x0400, 8, reinterpret_cast<const uint8_t*>("1TIC.ICA"), 256, fci, &status), 0);
  EXPECT_EQ(status, 0x6581);
  EXPECT_EQ(Discover(reply, &status), 0);
  EXPECT_EQ(status, 0x6400);
  // Back in the field it must be discovered anew before it answers.
  sim_->Control("place badge");
  EXPECT_EQ(CV_CALYPSO_Select(0, 0x0400, 8, reinterpret_cast<const uint8_t*>("1TIC.ICA"), 256, fci, &status), 0);
  EXPECT_EQ(status, 0x6400);
  EXPECT_EQ(Discover(reply, &status), 15);
  EXPECT_EQ(CV_CALYPSO_Select(0, 0x0400, 8, reinterpret_cast<const uint8_t*>("1TIC.ICA"), 256, fci, &status), 36);
  EXPECT_EQ(status, 0x9000);
}

TEST_F(LibraryTest, DiscoveryWithNoCardIsPacedByThePollingTime) {
  sim_->Control("remove transport");
  sim_->Control("remove tag");
  Open();
  // Without the polling time the demo's scan with no card ran about 11,000
  // discoveries a second; each now takes the 7 technologies' 5 ms.
  const auto window = std::chrono::milliseconds(350);
  const auto start = std::chrono::steady_clock::now();
  int discoveries = 0;
  uint8_t reply[64];
  uint16_t status = 0;
  while (std::chrono::steady_clock::now() - start < window) {
    ASSERT_EQ(Discover(reply, &status), 0);
    ASSERT_EQ(status, CV_SW_NO_CARD);
    ++discoveries;
  }
  EXPECT_LE(discoveries, window.count() / 35 + 1);
  EXPECT_GE(discoveries, 1);
}

TEST_F(LibraryTest, DemoCalypsoReadingThroughTheExports) {
  Open();
  uint8_t reply[64] = {};
  uint16_t status = 0;
  ASSERT_EQ(CV_SCARD_Discover(0, 0, kPollListLength, kPollList, 10, 64, reply, &status), 13);
  EXPECT_EQ(reply[0], 2);
  EXPECT_EQ(reply[10] & 0x01, 1);  // takes ISO/IEC 14443-4
  uint8_t fci[256] = {};
  ASSERT_EQ(CV_CALYPSO_Select(0, 0x0400, 8, reinterpret_cast<const uint8_t*>("1TIC.ICA"), 256, fci, &status), 36);
  EXPECT_EQ(status, 0x9000);
  EXPECT_EQ(fci[0], 0x6F);
  EXPECT_EQ(fci[1], 0x22);
  EXPECT_EQ(std::memcmp(fci + 19, "\x00\x00\x00\x00\x1A\x2B\x3C\x4D", 8), 0);
  EXPECT_EQ(fci[29], 6);
  EXPECT_EQ(std::memcmp(fci + 30, "\x29\x13\x08\x10\x11\x01", 6), 0);
  // The demo's eleven files, plain.
  struct File {
    uint8_t sfi, records;
  };
  for (File f : {File{0x02, 1}, File{0x07, 1}, File{0x06, 1}, File{0x1E, 1}, File{0x09, 4}, File{0x08, 3},
                 File{0x1D, 1}, File{0x0A, 1}, File{0x0B, 1}, File{0x0C, 1}, File{0x0D, 1}}) {
    uint8_t data[6] = {29, 1, 2, 3, 4, 0};
    uint8_t records[512];
    status = 0;
    EXPECT_EQ(CV_CALYPSO_ReadRecords(15, f.sfi, f.records + 1u, data, 512, records, &status), 29 * f.records)
        << "SFI " << int{f.sfi};
    EXPECT_EQ(status, 0x9000);
  }
  // Environment through the module in slot 0: the card's first four serial bytes and the SFI.
  const uint8_t secure[6] = {0x1A, 0x2B, 0x3C, 0x4D, 0x07, 0};
  uint8_t records[512];
  EXPECT_EQ(CV_CALYPSO_ReadRecords(0, (0x03 | 0x08) << 8 | 13, 5, secure, 512, records, &status), 29);
  EXPECT_EQ(status, 0x9000);
  EXPECT_EQ(CV_Set_RFDriver(31, &status), 0);
  EXPECT_EQ(CV_CALYPSO_Select(0, 0x0400, 8, reinterpret_cast<const uint8_t*>("1TIC.ICA"), 256, fci, &status), 0);
  EXPECT_EQ(status, 0x6400);  // the field is off
}

TEST_F(LibraryTest, DemoIso15693ScanReads28Blocks) {
  Open();
  uint16_t status = 0;
  ASSERT_EQ(CV_Set_RFDriver(8, &status), 0);
  const uint8_t mask[2] = {0, 0};
  uint8_t reply[512];
  std::memset(reply, 0xFF, sizeof reply);
  ASSERT_EQ(CV_ISO15693_Inventory(32, mask, reply, &status), 10);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(reply[0], 0);
  uint8_t uid[8];
  std::memcpy(uid, reply + 2, 8);
  uint8_t select[11] = {0x23, 0x25};
  std::memcpy(select + 2, uid, 8);
  ASSERT_GE(CV_ISO15693_Transceive(0, 4, 10, select, 2, 512, reply, &status), 1);
  EXPECT_EQ(status, 0);
  int blocks = 0;
  for (uint8_t b = 0; b < 64; ++b) {
    uint8_t read[4] = {0x13, 0x20, b, 0};
    int32_t r = CV_ISO15693_Transceive(0, 4, 3, read, 2, 512, reply, &status);
    if (r < 1 || status != 0) break;
    EXPECT_EQ(r, 5);  // flags and 4 block bytes
    ++blocks;
  }
  EXPECT_EQ(blocks, 28);
}

TEST_F(LibraryTest, UsbDevicesAreKeyedEachWithItsOwnSerial) {
  Scenario s = DefaultScenario();
  s.devices["USB1"] = s.reader;
  s.devices["USB1"].serial = {0xDE, 0xAD, 0xBE, 0xEF};
  Serve(s, {"USB0", "USB1"});
  ASSERT_EQ(CV_Init_Library(0, 0), 0);
  EXPECT_EQ(CVDL_GetDeviceNUM(), 2);
  uint8_t reply[64];
  uint16_t status = 0;
  EXPECT_EQ(Discover(reply, &status), 13);
  ASSERT_EQ(CV_Set_DeviceID(1, 0), 0);
  uint8_t serial[128];
  EXPECT_EQ(CV_Get_SysInfo(4, serial, &status), 4);
  EXPECT_EQ(std::memcmp(serial, "\xDE\xAD\xBE\xEF", 4), 0);
  EXPECT_EQ(Discover(reply, &status), 13);
  EXPECT_EQ(CV_Set_DeviceID(2, 0), CV_E_DEVICE_INDEX);
}

}  // namespace
}  // namespace corvane::sim
