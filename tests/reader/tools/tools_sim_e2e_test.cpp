// The tools of the real library against the reader simulator over a
// pseudo-terminal: identity texts, and loads for each way a reader takes
// its firmware, down to the reader's own check of the final record.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "firmware/image_file.h"
#include "sim/scenario/scenario.h"
#include "testing/firmware_text.h"
#include "testing/sim_harness.h"
#include "wce_corvane.h"
#include "wince/window.h"

namespace {

using corvane::sim::ParseScenario;
using corvane::test::Bytes;
using corvane::test::IntelHexOf;
using corvane::test::Pattern;
using corvane::test::SimHarness;
using corvane::test::WriteText;

class ToolsAgainstSimulator : public ::testing::Test {
 protected:
  void Serve(const std::string& scenario) {
    sim_ = std::make_unique<SimHarness>(ParseScenario(scenario, "test"), std::vector<std::string>{"SER1"});
    ASSERT_EQ(CV_Init_Library(101, 0), 0);
  }
  void TearDown() override {
    CV_Exit_Library();
    sim_.reset();
  }
  std::string Product() {
    char text[CV_PRODUCT_TEXT_SIZE];
    const int32_t n = CV_TOOL_GetProductStr(text);
    return n < 0 ? "error " + std::to_string(n) : std::string(text, static_cast<size_t>(n));
  }
  std::string Firmware() {
    char text[CV_FIRMWARE_TEXT_SIZE];
    const int32_t n = CV_TOOL_GetFirmwareStr(text);
    return n < 0 ? "error " + std::to_string(n) : std::string(text, static_cast<size_t>(n));
  }
  // A ".a04" firmware file: version 4.5.6 of 07/08/2025, then an image of
  // `size` bytes.
  std::string FirmwareFile(size_t size) {
    std::string header = "V 04.05.06  07/08/2025";
    header.resize(120, ' ');
    const std::string path = sim_->dir() + "/fw.a04";
    WriteText(path, header + IntelHexOf(Pattern(size, 5)));
    return path;
  }

  std::unique_ptr<SimHarness> sim_;
};

TEST_F(ToolsAgainstSimulator, IdentityTextsOfTheDefaultReader) {
  Serve("{}");
  EXPECT_EQ(Product(),
            "Product name: KV-613 reader\r\nProduct ID: 4B\r\nSN: 123-45678\r\nHardware: 21\r\nBaudrate: 05\r\n");
  EXPECT_EQ(Firmware(), "Version: 2.4.17\r\nCode size: 61440\r\nCode crc16: 5A3C\r\nDate: 15/03/2011\r\n");
}

struct LoadCase {
  const char* model;
  size_t image_size;
  uint32_t part;  // bytes sent
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.model; }

class Loads : public ToolsAgainstSimulator, public ::testing::WithParamInterface<LoadCase> {};

// The reader takes the load only when the blocks came in order and the
// record's CRC matches what it received; it then reports the new firmware.
TEST_P(Loads, ReaderAcceptsAndReportsTheNewFirmware) {
  const LoadCase& c = GetParam();
  Serve(std::string(R"({"reader": {"model": ")") + c.model + "\"}}");
  const std::string path = FirmwareFile(c.image_size);
  EXPECT_EQ(CV_TOOL_LoadFirmware(path.c_str(), nullptr), 2);
  const std::string firmware = Firmware();
  EXPECT_NE(firmware.find("Version: 4.5.6\r\nCode size: " + std::to_string(c.part) + "\r\n"), std::string::npos)
      << firmware;
  EXPECT_NE(firmware.find("Date: 07/08/2025\r\n"), std::string::npos) << firmware;
}

INSTANTIATE_TEST_SUITE_P(Models, Loads,
                         ::testing::Values(LoadCase{"tg-9", 0x2000 + 3000, 3000},         // short record
                                           LoadCase{"hw-pd-81x", 0x5000 + 10000, 10000},  // CRC over 9424
                                           LoadCase{"zb-7qq", 0x1000 + 1025, 1025},       // short record
                                           LoadCase{"ln-pd-81x-a", 0x1400 + 2000, 2000},  // CRC over 1424
                                           LoadCase{"pd-82x", 0x1400 + 512, 512},
                                           LoadCase{"hw-15", 0x1000 + 9000, 9000}),  // CRC over 1320
                         [](const ::testing::TestParamInfo<LoadCase>& info) {
                           std::string name = info.param.model;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

class LoadsAtLineRate : public ::testing::TestWithParam<uint32_t> {
 protected:
  void TearDown() override {
    CV_Exit_Library();
    sim_.reset();
  }
  std::unique_ptr<SimHarness> sim_;
};

// The reader's line at the rate the host is set to: the reply deadline of
// each block starts once its 522 bytes can have left the line (544 ms at
// 9600 baud), not when the line's queue says it is empty, which a
// pseudo-terminal (and many USB bridges) says at once.
TEST_P(LoadsAtLineRate, EveryBlockIsAnsweredWithinItsDeadline) {
  const uint32_t baud = GetParam();
  sim_ = std::make_unique<SimHarness>(ParseScenario(R"({"reader": {"model": "pd-82x"}})", "test"),
                                      std::vector<std::string>{"SER1"}, baud);
  ASSERT_EQ(CV_Init_Library(101, 0), 0);
  ASSERT_EQ(CV_Change_HostBaud(baud), 0);
  std::string header = "V 04.05.06  07/08/2025";
  header.resize(120, ' ');
  const std::string path = sim_->dir() + "/fw.a04";
  // Two full blocks and a short one.
  WriteText(path, header + IntelHexOf(Pattern(0x1400 + 1100, 5)));
  EXPECT_EQ(CV_TOOL_LoadFirmware(path.c_str(), nullptr), 2);
  char text[CV_FIRMWARE_TEXT_SIZE];
  ASSERT_GT(CV_TOOL_GetFirmwareStr(text), 0);
  EXPECT_NE(std::string(text).find("Version: 4.5.6\r\nCode size: 1100\r\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Rates, LoadsAtLineRate, ::testing::Values(9600u, 115200u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "Baud" + std::to_string(info.param);
                         });

TEST_F(ToolsAgainstSimulator, OlderReaderLoadsAndShowsTheNewFirmwareAsText) {
  Serve(R"({"reader": {"model": "kv-610", "firmware_text": {"version": "01.00.00", "date": "01/01/2009"}}})");
  const std::string path = FirmwareFile(0x1000 + 700);
  EXPECT_EQ(CV_TOOL_LoadFirmware(path.c_str(), nullptr), 2);
  // Older readers: from 0x1000, the CRC over the whole part.
  const Bytes image = Pattern(0x1000 + 700, 5);
  char crc[8];
  std::snprintf(crc, sizeof crc, "%04X", corvane::firmware::ToolCrc16(image.data() + 0x1000, 700));
  EXPECT_EQ(Firmware(),
            std::string("Version: 04.05.06\r\nCode size: 700\r\nCode crc16: ") + crc + "\r\nDate: 07/08/2025\r\n");
  EXPECT_EQ(Product(), "Product name: KV-610/1 reader\r\nSN: 123-45678\r\n");
}

// A load that ends early leaves the reader without valid firmware (its
// first block overwrote the code): the identity text says so, in later
// sessions too, until a load completes.
TEST_F(ToolsAgainstSimulator, RefusedBlockEndsTheLoadAndLeavesTheFirmwareInvalid) {
  Serve(R"({"reader": {"model": "pd-82x", "loader": {"refuse_block": 1}}})");
  const std::string path = FirmwareFile(0x1400 + 2048);
  HWND window = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; }, nullptr);
  EXPECT_EQ(CV_TOOL_LoadFirmware(path.c_str(), &window), CV_E_LOAD_F1);
  // (0, CRC) and the first block's message were dispatched; nothing after.
  MSG message;
  EXPECT_FALSE(PeekMessage(&message, window, 0, 0, PM_REMOVE));
  DestroyWindow(window);
  EXPECT_EQ(Firmware(), "Firmware: invalid, the reader needs a new load\r\n");
  uint8_t layout[128] = {};
  uint16_t status = 0;
  ASSERT_EQ(CV_Get_SysInfo(8, layout, &status), 8);
  EXPECT_EQ(layout[7] & 0x01, 0x01);
  // A new session asks again and hears the same; a second try is refused
  // at the same block, with the status chosen.
  CV_Exit_Library();
  ASSERT_EQ(CV_Init_Library(101, 0), 0);
  EXPECT_EQ(Firmware(), "Firmware: invalid, the reader needs a new load\r\n");
  EXPECT_EQ(CV_TOOL_LoadFirmware(path.c_str(), nullptr), CV_E_LOAD_F1);
  EXPECT_EQ(Product(),
            "Product name: PD-82x reader\r\nProduct ID: 30\r\nSN: 123-45678\r\nSoftware: 31\r\nHardware: 20\r\n"
            "Baudrate: 05\r\nPollmask: 0F\r\nAckDelay: 02\r\n");
}

TEST_F(ToolsAgainstSimulator, UnknownReaderIsRefused) {
  Serve("{}");
  EXPECT_EQ(CV_TOOL_LoadFirmware((sim_->dir() + "/none.hex").c_str(), nullptr), CV_E_READER_KIND);
}

}  // namespace
