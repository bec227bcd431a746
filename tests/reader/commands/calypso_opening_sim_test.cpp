// The Calypso card opening and classification through the real library,
// against the simulator over a pseudo-terminal, with the shipped scenarios.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim/scenario/scenario.h"
#include "testing/sim_harness.h"
#include "wce_corvane.h"

namespace {

using Bytes = std::vector<uint8_t>;
using corvane::sim::Scenario;
using corvane::test::SimHarness;

// These eight ASCII bytes go out as the application name to select; rows with with_aid false pass
// a null pointer in their place.
const Bytes kAid = {'1', 'T', 'I', 'C', '.', 'I', 'C', 'A'};
constexpr uint32_t kPollAB = CV_CALYPSO_POLL_A | CV_CALYPSO_POLL_B;

// The build has to define CORVANE_SIM_SCENARIOS as a string literal naming the scenario directory;
// the slash before the file name is added here.
Scenario FromFile(const std::string& name) {
  return corvane::sim::LoadScenarioFile(std::string(CORVANE_SIM_SCENARIOS) + "/" + name);
}

// Collects what one opening writes. The arrays give the library room for a 255-byte selection
// reply and a 25-byte identity, and the two length fields say how much of each was used.
struct Opened {
  int32_t result = 1;
  uint32_t card_kind = 0;
  uint16_t select_status = 0;
  std::array<uint8_t, 255> select_reply{};
  uint8_t select_reply_length = 0;
  uint16_t discover_status = 0;
  std::array<uint8_t, 25> identity{};
  uint8_t identity_length = 0;

  Bytes Identity() const { return Bytes(identity.begin(), identity.begin() + identity_length); }
};

// One scenario with its call arguments and expected results. A kind of 0 means no card is
// expected, which ends the checks after the result code. Rows are filled by position, so a new
// field belongs at the end with a default, as property_result has, or the existing rows shift.
struct Case {
  const char* name;
  const char* scenario;  // "" = the built-in one
  uint32_t technologies;
  uint8_t type_bi;
  bool with_aid;
  int32_t result;
  uint32_t kind;
  Bytes identity_start;  // the identity's first bytes
  uint8_t identity_length;
  uint16_t select_status;
  Bytes reply_start;  // the selection reply's first bytes
  // Classification of the outcome: class, row, buffer size.
  uint8_t card_class;
  uint8_t class_row;
  // The row classified from its identity bytes expects -1, while the two rows whose reply is an
  // FCI expect 215 and 256.
  int32_t buffer_size;
  int32_t property_result = 0;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OpeningAgainstSimulator : public ::testing::TestWithParam<Case> {
 protected:
  // The library must let go of the port before the simulator behind it is destroyed. Doing this
  // here covers a body that a failed ASSERT left early, since gtest still runs TearDown then.
  void TearDown() override {
    CV_Exit_Library();
    sim_.reset();
  }

  std::unique_ptr<SimHarness> sim_;
};

TEST_P(OpeningAgainstSimulator, OpensAndClassifies) {
  const Case& c = GetParam();
  // An empty scenario name selects the built-in card instead of a file.
  sim_ = std::make_unique<SimHarness>(*c.scenario ? FromFile(c.scenario) : corvane::sim::DefaultScenario(),
                                      std::vector<std::string>{"SER1"});
  ASSERT_EQ(CV_Init_Library(101, 0), 0);
  // The budget of 30 counts units of 10 ms, so polling lasts 300 ms, with a 20 ms pause after an
  // empty discovery.
  Opened o;
  // A short budget: the cases that find nothing end after 0.3 s.
  o.result =
      CVSL_CALYPSO_OpenCard(c.technologies, c.type_bi, 30, 20, c.with_aid ? kAid.data() : nullptr,
                            static_cast<uint8_t>(kAid.size()), &o.card_kind, &o.select_status, o.select_reply.data(),
                            &o.select_reply_length, &o.discover_status, o.identity.data(), &o.identity_length);
  ASSERT_EQ(o.result, c.result);
  // No card was found, so there is no identity to compare.
  if (c.kind == 0) return;
  EXPECT_EQ(o.card_kind, c.kind);
  EXPECT_EQ(o.discover_status, 0x9000);
  EXPECT_EQ(o.identity_length, c.identity_length);
  // Comparing as many bytes as the row lists lets it give just a prefix; the length was checked
  // above.
  EXPECT_EQ(Bytes(o.identity.begin(), o.identity.begin() + c.identity_start.size()), c.identity_start);
  // Card outputs are filled even when selection was refused or not possible, so they are checked
  // before this return. Selection outputs are meaningful only after a successful opening with a
  // name.
  if (c.result != 0 || !c.with_aid) return;
  EXPECT_EQ(o.select_status, c.select_status);
  EXPECT_EQ(Bytes(o.select_reply.begin(), o.select_reply.begin() + c.reply_start.size()), c.reply_start);

  uint8_t key[6];
  CV_CALYPSO_CardProperty property;
  // A refused classification is an expected result too: the master file row opens with 0 but gets
  // CV_E_PROPERTY_INPUT, and the property fields are then not looked at.
  ASSERT_EQ(CVSL_CALYPSO_GetCardProperty(o.identity.data(), o.select_reply.data(), key, &property), c.property_result);
  if (c.property_result != 0) return;
  EXPECT_EQ(property.card_class, c.card_class);
  EXPECT_EQ(property.class_row, c.class_row);
  EXPECT_EQ(property.buffer_size, c.buffer_size);
}

// In the type BI row the startup key begins at identity byte 12, after twelve listed bytes, which
// is why that row spells out 18 bytes rather than a short prefix.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, OpeningAgainstSimulator,
    // clang-format off
    ::testing::Values(
        // The built-in transport card: type B, FCI with startup key
        // 29 13 08 10 11 01 (class 2 row 9) and indicator 6.
        Case{"TypeBByName", "", kPollAB, 1, true, 0, CV_CALYPSO_KIND_B, {0x00, 0x1A, 0x2B, 0x3C, 0x4D}, 12, 0x9000,
             {0x6F, 0x22}, 2, 9, 215},
        Case{"TypeBDiscoveredOnly", "", CV_CALYPSO_POLL_B, 0, false, 0, CV_CALYPSO_KIND_B, {0x00, 0x1A}, 12, 0, {},
             0, 0, 0},
        Case{"TypeBNotPolled", "", CV_CALYPSO_POLL_A, 1, true, CV_E_TIME_BUDGET, 0, {}, 0, 0, {}, 0, 0, 0},
        // Invalidated (0x6283) type A card with a 7-byte UID and SAK 0x20;
        // startup key 0A 01 01 20 04 00 (class 2 row 12), indicator 7.
        Case{"TypeAInvalidated", "type_a_calypso.json", kPollAB, 0, true, 0, CV_CALYPSO_KIND_A,
             {0x04, 0x52, 0x1F, 0x3A, 0x6B, 0x2C, 0x80, 0x20}, 8, 0x6283, {0x6F, 0x22}, 2, 12, 256},
        Case{"MasterFileAfterRefusedName", "master_file_only.json", kPollAB, 1, true, 0, CV_CALYPSO_KIND_B,
             {0x00, 0x5E, 0x6F, 0x70, 0x81}, 12, 0x9000, {0x85, 0x17, 0x00, 0x00, 0x3F, 0x00}, 0, 0, 0,
             // Neither an FCI nor type BI identity bytes.
             CV_E_PROPERTY_INPUT},
        // Classified from the 25 identity bytes: 0A 01 02 20 03 11 is class 1 row 2.
        Case{"TypeBIFromItsIdentity", "type_bi_calypso.json", 0, 1, true, 0, CV_CALYPSO_KIND_BI,
             {0x0B, 0x1C, 0x2D, 0x3E, 0x01, 0x02, 0x3B, 0x6F, 0x00, 0x00, 0x80, 0x5A, 0x0A, 0x01, 0x02, 0x20, 0x03,
              0x11},
             25, 0x9000, {0x85, 0x17}, 1, 2, -1},
        Case{"RefusedBothUntilTheBudgetEnds", "refused_selection.json", kPollAB, 1, true, CV_E_TIME_BUDGET,
             CV_CALYPSO_KIND_B, {0x00, 0x77, 0x88, 0x99, 0xAA}, 12, 0, {}, 0, 0, 0},
        Case{"TypeAWithoutIso14443_4", "type_a_no_iso14443_4.json", kPollAB, 1, true, CV_E_NOT_ISO14443_4,
             CV_CALYPSO_KIND_A, {0x04, 0x3C, 0x7D, 0x12, 0x9A, 0x5B, 0x80, 0x08}, 8, 0, {}, 0, 0, 0},
        Case{"TypeAWithoutIso14443_4DiscoveredOnly", "type_a_no_iso14443_4.json", kPollAB, 1, false, 0,
             CV_CALYPSO_KIND_A, {0x04, 0x3C}, 8, 0, {}, 0, 0, 0}),
    // clang-format on
    [](const auto& info) { return std::string(info.param.name); });

// With no card in the field, a budget of 10 ends the call after about 100 ms. The arguments
// 0xDEADBEEF and 0xCAFEF00D are the two that this entry point ignores.
TEST(OpeningAgainstSimulatorField, EmptyFieldUsesTheBudget) {
  corvane::sim::Scenario empty = corvane::sim::ParseScenario(R"({"cards": []})", "empty");
  SimHarness sim(empty, {"SER1"});
  ASSERT_EQ(CV_Init_Library(101, 0), 0);
  // The mark must survive the call, which shows that a fruitless search leaves the card kind
  // unwritten.
  uint32_t kind = 0xEE;
  uint16_t select_status = 0, discover_status = 0;
  uint8_t reply[255], reply_length = 0, identity[25], identity_length = 0;
  EXPECT_EQ(
      CV_TAG_genericCardTracking(kPollAB, 1, 10, 10, 0xDEADBEEF, 0xCAFEF00D, kAid.data(), 8, &kind, &select_status,
                                 reply, &reply_length, &discover_status, identity, &identity_length),
      CV_E_TIME_BUDGET);
  EXPECT_EQ(kind, 0xEEu);
  // Runs before sim leaves scope, for the same reason as in the fixture's TearDown.
  CV_Exit_Library();
}

}  // namespace
