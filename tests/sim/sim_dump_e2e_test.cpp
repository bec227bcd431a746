// corvane-sim --card-from-dump end to end: the library reads every block of
// the cards made from dump files back through the simulator program, with
// the keys the dumps hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "carddata/mifare_dump.h"
#include "testing/sim_process.h"
#include "wce_corvane.h"

namespace {

namespace cd = corvane::carddata;

const std::string kFixtures = CORVANE_CARDDATA_FIXTURES;

class DumpCardE2eTest : public ::testing::Test {
 protected:
  void Start(const std::vector<std::string>& arguments, const std::string& scenario = "") {
    corvane::test::SimOptions options;
    options.scenario_file = scenario;
    options.set_devices_env = true;
    options.control = true;
    options.extra_arguments = arguments;
    sim_ = std::make_unique<corvane::test::SimProcess>(options);
    ASSERT_TRUE(sim_->ok()) << sim_->log();
    ASSERT_EQ(CV_Init_Library(101, 0), 0);
    opened_ = true;
    uint16_t status = 0xFFFF;
    ASSERT_EQ(CV_MFCRYPTO_Init(&status), 0);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    if (opened_) CV_Exit_Library();
    sim_.reset();
  }

  // Selects the card of that UID; its SAK, or -1 with the status.
  static int Select(const std::vector<uint8_t>& uid, uint16_t& status) {
    const uint8_t serial[5] = {uid[0], uid[1], uid[2], uid[3], static_cast<uint8_t>(uid[0] ^ uid[1] ^ uid[2] ^ uid[3])};
    uint8_t sak = 0;
    const int32_t result = CV_MFCRYPTO_Select(serial, &sak, &status);
    return result >= 0 && status == 0 ? sak : -1;
  }

  // Reads every block of the card with each sector's key A from the dump,
  // and holds it to the dump: data blocks whole, trailers as a card shows
  // them (key A as zeros, the access bytes and the general purpose byte).
  static void ReadsAsTheDump(const cd::MifareDump& dump, uint8_t sak) {
    const std::vector<uint8_t> uid(dump.blocks[0]->begin(), dump.blocks[0]->begin() + 4);
    for (size_t s = 0; s < dump.SectorCount(); ++s) {
      SCOPED_TRACE("sector " + std::to_string(s));
      uint16_t status = 0xFFFF;
      ASSERT_EQ(CV_MFCRYPTO_LoadKey(3, 6, dump.keys[s].a->data(), &status), 0);
      ASSERT_EQ(status, 0);
      ASSERT_EQ(Select(uid, status), sak) << "status " << status;
      ASSERT_EQ(CV_MFCRYPTO_Authenticate(static_cast<uint16_t>(0x0300 | cd::TrailerOf(s)), &status), 0);
      ASSERT_EQ(status, 0);
      for (size_t b = cd::FirstBlockOf(s); b <= cd::TrailerOf(s); ++b) {
        uint8_t reply[256] = {};
        ASSERT_EQ(CV_MFCRYPTO_Read(static_cast<uint16_t>(b), reply, &status), 16) << "block " << b;
        ASSERT_EQ(status, 0) << "block " << b;
        cd::Block got{};
        std::copy(reply, reply + 16, got.begin());
        cd::Block want = *dump.blocks[b];
        if (cd::IsTrailer(b)) {
          std::fill(want.begin(), want.begin() + 6, 0);
          std::copy(got.begin() + 10, got.end(), want.begin() + 10);  // key B as the access bits show it
        }
        EXPECT_EQ(got, want) << "block " << b;
      }
    }
  }

  std::unique_ptr<corvane::test::SimProcess> sim_;
  bool opened_ = false;
};

// Each card is named after its file, a second of the same name numbered;
// the built-in scenario's cards are not there.
TEST_F(DumpCardE2eTest, CardsFromDumpsAloneInTheField) {
  const std::string four_k = kFixtures + "/card-4k.json", one_k = CORVANE_CARDDATA_MFD;
  Start({"--card-from-dump", four_k, "--card-from-dump", one_k, "--card-from-dump", kFixtures + "/card-4k.eml"});
  ReadsAsTheDump(cd::ReadDumpFile(four_k), 0x18);
  ReadsAsTheDump(cd::ReadDumpFile(one_k), 0x08);
  EXPECT_EQ(sim_->Control("remove card-1k"), "ok removed card-1k");
  EXPECT_EQ(sim_->Control("remove card-4k"), "ok removed card-4k");
  // The second 4K card, of the same contents, answers alone now.
  ReadsAsTheDump(cd::ReadDumpFile(four_k), 0x18);
  EXPECT_EQ(sim_->Control("remove card-4k-2"), "ok removed card-4k-2");
  EXPECT_EQ(sim_->Control("remove transport").rfind("error", 0), 0u);
}

TEST_F(DumpCardE2eTest, CardFromADumpNextToAScenariosCards) {
  const std::string dump = kFixtures + "/card-1k.eml";
  Start({"--card-from-dump", dump}, CORVANE_SIM_SCENARIOS "/mifare_classic_1k.json");
  ReadsAsTheDump(cd::ReadDumpFile(dump), 0x08);
  uint16_t status = 0xFFFF;
  EXPECT_EQ(Select({0x04, 0xA2, 0x3B, 0x91}, status), 0x08) << "the scenario's own card, status " << status;
}

}  // namespace
