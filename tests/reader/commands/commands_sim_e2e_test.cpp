// The command exports against the reader simulator over a pseudo-terminal:
// what the reader sees (its trace) and what comes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "reader/commands/felica_card.h"
#include "testing/sim_process.h"
#include "wce_corvane.h"

namespace {

namespace fs = std::filesystem;

// The demo's poll list: header "PP", 0, each card type twice, terminator.
constexpr uint8_t kPollList[18] = {0x50, 0x50, 0x00, 1, 1, 2, 2, 3, 3, 6, 6, 5, 5, 4, 4, 7, 7, 0x00};

class SimulatorTest : public ::testing::Test {
 protected:
  void StartSimulator(const std::string& scenario_json = "") {
    corvane::test::SimOptions options;
    options.scenario_json = scenario_json;
    options.trace = true;
    options.set_devices_env = true;
    sim_ = std::make_unique<corvane::test::SimProcess>(options);
    ASSERT_TRUE(sim_->ok()) << sim_->log();
    trace_ = sim_->trace_file();
    ASSERT_EQ(CV_Init_Library(101, 0), 0);
    opened_ = true;
  }

  void TearDown() override {
    if (opened_) CV_Exit_Library();
    sim_.reset();
    corvane::commands::RememberedFelica() = corvane::commands::RememberedFelicaCard{};
  }

  // The simulator's trace lines so far.
  std::vector<std::string> Trace() const {
    std::ifstream file(trace_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  static int Count(const std::vector<std::string>& lines, const std::string& what) {
    int n = 0;
    for (const std::string& line : lines) n += line.find(what) != std::string::npos;
    return n;
  }

  std::unique_ptr<corvane::test::SimProcess> sim_;
  fs::path trace_;
  bool opened_ = false;
};

TEST_F(SimulatorTest, StopRequestToASilentReaderGivesZeroAndStatusZero) {
  StartSimulator();
  uint16_t status = 0xBEEF;

  EXPECT_EQ(CV_Stop_Reader(&status), 0);
  EXPECT_EQ(status, 0);

  const std::vector<std::string> trace = Trace();
  EXPECT_EQ(Count(trace, "host> CV_Stop_Reader ctl=20"), 1);
  EXPECT_EQ(Count(trace, "no answer (allowed)"), 1);

  // The link stays in step after the silence.
  EXPECT_EQ(CV_Set_RFDriver(31, &status), 0);
  EXPECT_EQ(status, 0x9000);
}

TEST_F(SimulatorTest, DataLengthOf513IsRefusedWithNothingSent) {
  StartSimulator();
  std::vector<uint8_t> data(513, 0x5A);
  uint8_t reply[16];
  uint16_t status = 0xBEEF;
  const int requests_before = Count(Trace(), "host>");

  EXPECT_EQ(CV_ISO14443A_Transceive(0, 0, 513, data.data(), 10, sizeof reply, reply, &status), CV_E_LENGTH);
  EXPECT_EQ(status, 0xBEEF) << "no answer header, so no status word";

  // The next command is the next thing the reader sees, and it sees it whole.
  EXPECT_EQ(CV_Set_RFDriver(31, &status), 0);
  EXPECT_EQ(status, 0x9000);
  const std::vector<std::string> trace = Trace();
  EXPECT_EQ(Count(trace, "host>"), requests_before + 1);
  EXPECT_EQ(Count(trace, "host> CV_Set_RFDriver"), 1);
  EXPECT_EQ(Count(trace, "drop"), 0) << "no stray bytes reached the reader";
}

// A simulated reader in loopback hands a transceive frame back as it went,
// so what returns is what the export put on the line. The data buffers hold
// exactly the data: a byte read beyond them shows under the address
// sanitizer.
constexpr const char* kLoopback = R"({"reader": {"loopback": true}})";

using TransceiveExport = int32_t (*)(uint8_t, uint16_t, uint32_t, const uint8_t*, uint16_t, uint16_t, uint8_t*,
                                     uint16_t*);

struct EchoCase {
  const char* name;
  TransceiveExport call;
};

constexpr EchoCase kEchoExports[] = {
    {"CV_ISO14443A_Transceive", &CV_ISO14443A_Transceive},
    {"CV_ISO14443B_Transceive", &CV_ISO14443B_Transceive},
    {"CV_ISO14443Bi_Transceive", &CV_ISO14443Bi_Transceive},
    {"CV_ISO14443AB_Multransceive", &CV_ISO14443AB_Multransceive},
};

TEST_F(SimulatorTest, TransceiveFramesComeBackAsTheyWent) {
  StartSimulator(kLoopback);
  for (const EchoCase& c : kEchoExports) {
    SCOPED_TRACE(c.name);
    for (uint32_t length : {1u, 200u, 512u}) {
      SCOPED_TRACE(length);
      std::vector<uint8_t> data(length);
      for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 13 + length);
      std::vector<uint8_t> reply(length);
      uint16_t status = 0;

      ASSERT_EQ(c.call(0, 0x0102, length, data.data(), 10, static_cast<uint16_t>(length), reply.data(), &status),
                static_cast<int32_t>(length));
      EXPECT_EQ(status, 0x9000);
      EXPECT_EQ(reply, data);
    }
  }
  EXPECT_EQ(Count(Trace(), "repeat request"), 0) << "every answer was sound";
}

// An echo one byte longer than the reply buffer is refused; these codes are
// asked for again twice, and the buffer is never written past.
TEST_F(SimulatorTest, EchoLongerThanTheReplyLimitIsRefused) {
  StartSimulator(kLoopback);
  const std::vector<uint8_t> data(9, 0x3C);
  std::vector<uint8_t> reply(8);
  uint16_t status = 0;

  EXPECT_EQ(CV_ISO14443A_Transceive(0, 0, data.size(), data.data(), 10, reply.size(), reply.data(), &status),
            CV_E_LENGTH);
  EXPECT_EQ(status, 0x9000) << "the header arrived";
  EXPECT_EQ(Count(Trace(), "host> repeat request"), 2);

  // The link is still in step afterwards.
  EXPECT_EQ(CV_Set_RFDriver(31, &status), 0);
  EXPECT_EQ(status, 0x9000);
}

TEST_F(SimulatorTest, DiscoveryOfAFelicaCardIsRemembered) {
  StartSimulator(R"({"cards": [{"name": "felica", "technology": "felica",
                     "idm": "01 2E 4C 8B 12 34 56 78", "pmm": "03 32 42 82 82 47 AA FF", "rates": [424]}]})");
  uint8_t reply[64] = {};
  uint16_t status = 0;

  const int32_t count = CV_SCARD_Discover(0, 0, sizeof kPollList, kPollList, 10, sizeof reply, reply, &status);

  ASSERT_GE(count, 17) << CV_Get_ErrorText(count);
  EXPECT_EQ(reply[0], 6);
  const corvane::commands::RememberedFelicaCard& card = corvane::commands::RememberedFelica();
  EXPECT_EQ(std::vector<uint8_t>(card.identifier, card.identifier + 8),
            (std::vector<uint8_t>{0x01, 0x2E, 0x4C, 0x8B, 0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(std::vector<uint8_t>(card.parameters, card.parameters + 8),
            (std::vector<uint8_t>{0x03, 0x32, 0x42, 0x82, 0x82, 0x47, 0xAA, 0xFF}));
  EXPECT_TRUE(card.fresh);
}

TEST_F(SimulatorTest, DiscoveryOfAnotherCardLeavesTheRecord) {
  StartSimulator();  // the built-in scenario's type B transport card
  uint8_t reply[64] = {};
  uint16_t status = 0;

  const int32_t count = CV_SCARD_Discover(0, 0, sizeof kPollList, kPollList, 10, sizeof reply, reply, &status);

  ASSERT_GT(count, 0) << CV_Get_ErrorText(count);
  EXPECT_EQ(reply[0], 2);
  EXPECT_FALSE(corvane::commands::RememberedFelica().fresh);
  EXPECT_EQ(corvane::commands::RememberedFelica().identifier[0], 0);
}

}  // namespace
