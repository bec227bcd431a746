// The FeliCa helpers against the simulator's FeliCa cards, at 212 and at
// 424 kbit/s, over a real pseudo-terminal: every helper, a plain write read
// back, and the crypto-module path after mutual authentication.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/scenario/scenario.h"
#include "testing/sim_harness.h"
#include "wce_corvane.h"

namespace {

using Bytes = std::vector<uint8_t>;
using corvane::test::SimHarness;

// Runs the FeliCa helpers end to end against a simulated card, once per bit rate. The fixture
// builds the scenario for the rate, starts the simulator, opens the library and discovers the
// card, so a test body begins with a card already found. The tests then compare result, status
// word and output bytes with the nodes, key versions and blocks written in the scenario.
constexpr uint8_t kModuleSlot = 0x01;

struct RateCase {
  const char* name;
  int rate;
  uint8_t type_code;
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

const Bytes kIdm = {0x01, 0x27, 0x00, 0x4A, 0x8C, 0x1E, 0x22, 0x33};
const Bytes kPmm = {0x03, 0x32, 0x42, 0x82, 0x82, 0x47, 0xAA, 0xFF};

// Node codes and key versions are written high byte first here but travel low byte first, so
// service "090F" shows up in the tests as 0F 09. System codes keep their written order.
std::string CardAt(int rate) {
  return std::string(R"({"cards": [{"name": "f", "technology": "felica",
    "idm": "01 27 00 4A 8C 1E 22 33", "pmm": "03 32 42 82 82 47 AA FF", "system_code": "00 03",
    "rates": [)") +
         std::to_string(rate) + R"(], "system_codes": ["00 03", "FE 00"], "mode": 0,
    "authentication_result": "5A C3",
    "areas": [{"code": "0000", "end": "FFFE", "key_version": "0010"},
              {"code": "1000", "end": "17FF", "key_version": "0102"}],
    "services": [{"code": "090F", "block_count": 3},
                 {"code": "1009", "key_version": "0203", "block_count": 4},
                 {"code": "1048", "key_version": "0305", "blocks": ["48484848484848484848484848484848"]}]}]})";
}

class FelicaSimTest : public ::testing::TestWithParam<RateCase> {
 protected:
  void SetUp() override {
    // The simulator has to be up before the library opens its port. A failed ASSERT below skips
    // the test body, but TearDown still runs.
    sim_ = std::make_unique<SimHarness>(corvane::sim::ParseScenario(CardAt(GetParam().rate), "test"),
                                        std::vector<std::string>{"SER1"});
    ASSERT_EQ(CV_Init_Library(101, 0), 0);
    const uint8_t poll[] = {0x50, 0x50, 0x00, 6, 6, 5, 5, 0x00};
    uint8_t reply[64];
    uint16_t status = 0;
    // 19 bytes are the type code, 8 of IDm, 8 of PMm and 2 of system code.
    ASSERT_EQ(CV_SCARD_Discover(0, 0, sizeof poll, poll, 10, sizeof reply, reply, &status), 19);
    ASSERT_EQ(reply[0], GetParam().type_code);
  }
  void TearDown() override {
    // Reverse order of SetUp: the library lets go of the line before the simulator behind it
    // disappears.
    CV_Exit_Library();
    sim_.reset();
  }

  std::unique_ptr<SimHarness> sim_;
  uint8_t out_[256] = {};
  // Starts nonzero so that a later check for 0 proves the helper wrote it.
  uint16_t status_ = 0xBEEF;
};

Bytes Out(const uint8_t* out, int32_t count) { return count > 0 ? Bytes(out, out + count) : Bytes{}; }

TEST_P(FelicaSimTest, InformationCommands) {
  ASSERT_EQ(CV_FELICA_RequestSystemCode(out_, &status_), 4);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(Out(out_, 4), (Bytes{0x00, 0x03, 0xFE, 0x00}));

  ASSERT_EQ(CV_FELICA_RequestResponse(out_, &status_), 1);
  EXPECT_EQ(out_[0], 0);

  const uint8_t nodes[] = {0x00, 0x00, 0x00, 0x10, 0x09, 0x10, 0x34, 0x12};
  ASSERT_EQ(CV_FELICA_RequestService(sizeof nodes, nodes, out_, &status_), 8);
  // Two bytes per node in request order: 0010, 0102 and 0203 from the scenario, then FF FF for
  // 1234, which the card lacks.
  EXPECT_EQ(Out(out_, 8), (Bytes{0x10, 0x00, 0x02, 0x01, 0x03, 0x02, 0xFF, 0xFF}));

  // The tree, index by index, until the end marker.
  std::vector<Bytes> tree;
  // Five nodes put the end marker at index 5; the bound only stops a search that never ends.
  for (uint16_t index = 0; index < 20; ++index) {
    const uint8_t at[2] = {static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8)};
    const int32_t n = CV_FELICA_SearchServiceCode(at, out_, &status_);
    ASSERT_GT(n, 0) << "status " << std::hex << status_;
    if (n == 2 && out_[0] == 0xFF && out_[1] == 0xFF) break;
    tree.push_back(Out(out_, n));
  }
  EXPECT_EQ(tree, (std::vector<Bytes>{
                      {0x00, 0x00, 0xFE, 0xFF}, {0x0F, 0x09}, {0x00, 0x10, 0xFF, 0x17}, {0x09, 0x10}, {0x48, 0x10}}));
}

TEST_P(FelicaSimTest, PlainWriteThenRead) {
  // One service, 1009, and two block elements, for blocks 1 and 3. After these 8 bytes, C0 to CF
  // go to block 1 and D0 to DF to block 3.
  Bytes write = {0x01, 0x09, 0x10, 0x02, 0x80, 0x01, 0x80, 0x03};
  for (uint8_t b = 0; b < 32; ++b) write.push_back(static_cast<uint8_t>(0xC0 + b));
  uint8_t flags[2] = {0xEE, 0xEE};
  ASSERT_EQ(CV_FELICA_WriteBlock(CV_FELICA_PLAIN, static_cast<uint32_t>(write.size()), write.data(), flags, &status_),
            2);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(Out(flags, 2), (Bytes{0x00, 0x00}));

  const uint8_t read[] = {0x01, 0x09, 0x10, 0x03, 0x80, 0x00, 0x80, 0x01, 0x80, 0x03};
  // Two status flags and the block count, then three blocks of 16 bytes.
  ASSERT_EQ(CV_FELICA_ReadBlock(CV_FELICA_PLAIN, sizeof read, read, out_, &status_), 3 + 48);
  Bytes expected = {0x00, 0x00, 0x03};
  expected.insert(expected.end(), 16, 0x00);  // block 0: the filler names block 0
  expected.insert(expected.end(), write.begin() + 8, write.end());
  EXPECT_EQ(Out(out_, 3 + 48), expected);

  // A block past the service's end: the card's status flags, status word 0.
  const uint8_t past[] = {0x01, 0x09, 0x10, 0x01, 0x80, 0x04};
  // The service holds blocks 0 to 3. The helper still succeeds with 2, the flags alone, so callers
  // must look at the flags as well as the result.
  ASSERT_EQ(CV_FELICA_ReadBlock(CV_FELICA_PLAIN, sizeof past, past, out_, &status_), 2);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(Out(out_, 2), (Bytes{0x01, 0xA8}));
}

TEST_P(FelicaSimTest, CryptoModuleAfterMutualAuthentication) {
  const uint8_t read[] = {0x01, 0x48, 0x10, 0x01, 0x80, 0x00};
  // Not yet authenticated: the module refuses, the helper leaves its word.
  EXPECT_EQ(CV_FELICA_ReadBlock(kModuleSlot, sizeof read, read, out_, &status_), 0);
  EXPECT_EQ(status_, 0x6985);

  uint8_t result[2] = {};
  const uint8_t data[] = {0x01, 0x48, 0x10};
  // The first authentication since discovery also hands the card to the module. The nonzero low
  // byte of 0x0301 sends the key information along; 0x0300 below leaves it out.
  ASSERT_EQ(CV_FELICA_MutualAuthentication(kModuleSlot, 0x0301, sizeof data, data, result, &status_), 2);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(Out(result, 2), (Bytes{0x5A, 0xC3}));
  // Again, without the hand-over this time.
  ASSERT_EQ(CV_FELICA_MutualAuthentication(kModuleSlot, 0x0300, sizeof data, data, result, &status_), 2);

  ASSERT_EQ(CV_FELICA_ReadBlock(kModuleSlot, sizeof read, read, out_, &status_), 19);
  Bytes expected = {0x00, 0x00, 0x01};
  expected.insert(expected.end(), 16, 0x48);
  EXPECT_EQ(Out(out_, 19), expected);

  Bytes write(read, read + sizeof read);
  write.insert(write.end(), 16, 0x99);
  uint8_t flags[2] = {0xEE, 0xEE};
  ASSERT_EQ(CV_FELICA_WriteBlock(kModuleSlot, static_cast<uint32_t>(write.size()), write.data(), flags, &status_), 2);
  EXPECT_EQ(Out(flags, 2), (Bytes{0x00, 0x00}));
  ASSERT_EQ(CV_FELICA_ReadBlock(kModuleSlot, sizeof read, read, out_, &status_), 19);
  // Byte 3 is the first block byte after flags and count; it was 0x48 before the write.
  EXPECT_EQ(out_[3], 0x99);
}

INSTANTIATE_TEST_SUITE_P(Rates, FelicaSimTest, ::testing::Values(RateCase{"At212", 212, 5}, RateCase{"At424", 424, 6}),
                         [](const ::testing::TestParamInfo<RateCase>& info) { return info.param.name; });

}  // namespace
