// The pieces of corvane calypso that need no reader: its option values and
// how an opened card is printed as text and as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/calypso_output.h"

namespace {

using corvane::cli::ByteList;
using corvane::cli::OpenedCard;

// Both functions see the same text, so the parser and the message for a bad value must agree on
// every row. Plain text becomes its character codes, while "hex:" introduces digit pairs in either
// case, with spaces or colons allowed between them. The length limit is 1 to 16 bytes in both
// forms: "0123456789ABCDEF" passes and one more character fails. Bytes outside ASCII and control
// characters such as the tab are refused.
TEST(CalypsoOptionsTest, ApplicationNames) {
  const std::pair<std::string, std::optional<ByteList>> cases[] = {
      {"1TIC.ICA", ByteList{'1', 'T', 'I', 'C', '.', 'I', 'C', 'A'}},
      {"A", ByteList{'A'}},
      {"0123456789ABCDEF", ByteList{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'}},
      {"hex:A000000404012509", ByteList{0xA0, 0x00, 0x00, 0x04, 0x04, 0x01, 0x25, 0x09}},
      {"hex:a0 00:04", ByteList{0xA0, 0x00, 0x04}},
      {"hex:00112233445566778899AABBCCDDEEFF",
       ByteList{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
      {"", std::nullopt},
      {"0123456789ABCDEFG", std::nullopt},
      {"caf\xC3\xA9", std::nullopt},
      {"tab\there", std::nullopt},
      {"hex:", std::nullopt},
      {"hex:A", std::nullopt},
      {"hex:ZZ", std::nullopt},
      {"hex:00112233445566778899AABBCCDDEEFF00", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) {
    EXPECT_EQ(corvane::cli::ParseAid(text), bytes) << text;
    // An empty problem text means the value is accepted, so it must be empty exactly when the row
    // expects bytes.
    EXPECT_EQ(corvane::cli::AidProblem(text).empty(), bytes.has_value()) << text;
  }
}

// The list is split at commas, and neither order nor letter case matters: "B,A" sets a and b but
// not bi. Empty items, repeated items, inner spaces and unknown names refuse the whole list, so
// "a,,b" gives no value rather than a and b.
TEST(CalypsoOptionsTest, CardTypes) {
  struct Case {
    const char* text;
    bool valid;
    // The defaults let a refused row give only its text and false; the loop moves on before it
    // would compare these flags.
    bool a = false, b = false, bi = false;
  };
  const Case cases[] = {
      // clang-format off
      {"a,b,bi", true, true, true, true}, {"bi", true, false, false, true}, {"B,A", true, true, true, false},
      {"BI,b", true, false, true, true},  {"", false},                     {"a,", false},
      {",a", false},                       {"a,,b", false},                 {"a,a", false},
      {"c", false},                        {"a b", false},                  {"ab", false},
      // clang-format on
  };
  for (const Case& c : cases) {
    const auto types = corvane::cli::ParseTypes(c.text);
    // This must be fatal: after a mere EXPECT, a valid row that failed to parse would slip past
    // the check below without its flags being compared.
    ASSERT_EQ(types.has_value(), c.valid) << c.text;
    EXPECT_EQ(corvane::cli::TypesProblem(c.text).empty(), c.valid) << c.text;
    if (!types) continue;
    EXPECT_EQ(types->a, c.a) << c.text;
    EXPECT_EQ(types->b, c.b) << c.text;
    EXPECT_EQ(types->bi, c.bi) << c.text;
  }
}

// Seconds are rounded to the nearest unit, with halves going up, not cut off: 0.004 s is 0.4 units
// and gives 0, 0.005 s is 0.5 and gives 1, and 9.999 s is 999.9 and gives 1000.
TEST(CalypsoOptionsTest, SecondsBecomeUnitsOfTenMilliseconds) {
  // clang-format off
  const std::pair<double, uint32_t> cases[] = {{0, 0},      {0.004, 0},  {0.005, 1}, {0.01, 1},  {0.3, 30},
                                               {1.0, 100},  {1.5, 150},  {9.999, 1000}, {10, 1000}};
  // clang-format on
  for (const auto& [seconds, units] : cases) EXPECT_EQ(corvane::cli::BudgetUnits(seconds), units) << seconds;
}

// Returned by value, so a test can change its own copy without touching the card the other tests
// start from. The expected texts below spell out these bytes, so a change here has to be made
// there too.
OpenedCard TypeBCard() {
  OpenedCard card;
  card.card_kind = CV_CALYPSO_KIND_B;
  // Bytes 1 to 4, 1A 2B 3C 4D, are what the JSON test expects as the identifier; the serial number
  // below ends in the same four.
  card.identity = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x81, 0x71};
  card.discover_status = 0x9000;
  card.selected = true;
  // Deliberately not 9000: the selection and classification are still expected in the output, so
  // they depend on the flags and not on a success status.
  card.select_status = 0x6283;
  card.select_reply = {0x6F, 0x22, 0x84};
  card.classified = true;
  // The six bytes are printed one per line in this order, from the platform (29) to the software
  // revision (01).
  card.startup_key = {0x29, 0x93, 0x08, 0x10, 0x11, 0x01};
  const uint8_t serial[8] = {0, 0, 0, 0, 0x1A, 0x2B, 0x3C, 0x4D};
  std::copy(serial, serial + 8, card.property.serial_number);
  card.property.buffer_size = 215;
  card.property.card_class = 2;
  card.property.class_row = 9;
  return card;
}

// The whole text is compared, so line order and padding count as well. Values start one space
// after the longest label, here "Application subtype:" with 20 characters, which puts them at
// column 21, counted from 0.
TEST(CalypsoOutputTest, TextNamesEveryField) {
  EXPECT_EQ(corvane::cli::CardText(TypeBCard()),
            "Card kind:           ISO/IEC 14443 type B\n"
            "Identity:            00 1A 2B 3C 4D 00 00 00 00 00 81 71 (12 bytes)\n"
            "Discovery status:    9000 (CV_SW_OK: Calypso and ISO 7816 success)\n"
            "Selection status:    6283 (SW_FILE_DEACTIVATED: the selected file is deactivated)\n"
            "Selection reply:     6F 22 84 (3 bytes)\n"
            "Serial number:       00 00 00 00 1A 2B 3C 4D\n"
            "Buffer size:         215 bytes\n"
            "Card class:          2, row 9\n"
            "Platform:            29\n"
            "Application type:    93\n"
            "Application subtype: 08\n"
            "Software issuer:     10\n"
            "Software version:    11\n"
            "Software revision:   01\n");
}

TEST(CalypsoOutputTest, TextOfWhatIsNotKnown) {
  OpenedCard card = TypeBCard();
  // A buffer size of -1 means unknown, and the text must then drop the number and the word "bytes"
  // as well.
  card.property.buffer_size = -1;
  card.property.card_class = 0;
  card.property.class_row = 0;
  std::string text = corvane::cli::CardText(card);
  EXPECT_NE(text.find("Buffer size:         unknown\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Card class:          none (no class table row matches)\n"), std::string::npos) << text;
  // The property values are still filled in, so this shows that the flag alone decides whether
  // they are printed. Without the long labels the value column moves in to 18, hence the three
  // spaces after "Classification:".
  card.classified = false;
  text = corvane::cli::CardText(card);
  EXPECT_EQ(text.find("Serial number"), std::string::npos) << text;
  EXPECT_NE(text.find("Classification:   none"), std::string::npos) << text;
  // Only the card: no selection lines at all.
  card.selected = false;
  // A kind without a name of its own is shown by its number.
  card.card_kind = 7;
  text = corvane::cli::CardText(card);
  EXPECT_EQ(text,
            "Card kind:        kind 7\n"
            "Identity:         00 1A 2B 3C 4D 00 00 00 00 00 81 71 (12 bytes)\n"
            "Discovery status: 9000 (CV_SW_OK: Calypso and ISO 7816 success)\n");
}

TEST(CalypsoOutputTest, JsonHoldsTheSameFields) {
  const nlohmann::json j = nlohmann::json::parse(corvane::cli::CardJson(TypeBCard()));
  // The vocabulary of every --json: technology, identifier, status words by number and name.
  EXPECT_EQ(j["technology"], "iso14443b");
  // The key is present and null, not left out; reading a missing key from a const json object is
  // not allowed.
  EXPECT_TRUE(j["card"].is_null());
  EXPECT_EQ(j["identifier"], "1A2B3C4D");
  EXPECT_EQ(j["identifier_order"], "most significant byte first");
  EXPECT_EQ(j["identity_bytes"], "001A2B3C4D00000000008171");
  EXPECT_EQ(j["discovery_status"]["number"], 0x9000);
  EXPECT_EQ(j["discovery_status"]["name"], "CV_SW_OK");
  EXPECT_EQ(j["selection"]["status"]["hex"], "6283");
  EXPECT_EQ(j["selection"]["status"]["name"], "SW_FILE_DEACTIVATED");
  EXPECT_EQ(j["selection"]["reply"], "6F2284");
  const auto& c = j["classification"];
  EXPECT_EQ(c["serial_number"], "000000001A2B3C4D");
  EXPECT_EQ(c["buffer_size"], 215);
  EXPECT_EQ(c["card_class"], 2);
  EXPECT_EQ(c["class_row"], 9);
  // Comparing the whole object also catches an extra or renamed member.
  EXPECT_EQ(c["startup"], (nlohmann::json{{"platform", "29"},
                                          {"application_type", "93"},
                                          {"application_subtype", "08"},
                                          {"software_issuer", "10"},
                                          {"software_version", "11"},
                                          {"software_revision", "01"}}));

  OpenedCard unknown = TypeBCard();
  unknown.property.buffer_size = -1;
  EXPECT_TRUE(nlohmann::json::parse(corvane::cli::CardJson(unknown))["classification"]["buffer_size"].is_null());
  // The changes add up on one card: first no classification, then no selection either, while the
  // technology still comes from the card kind.
  unknown.classified = false;
  EXPECT_TRUE(nlohmann::json::parse(corvane::cli::CardJson(unknown))["classification"].is_null());
  unknown.selected = false;
  const nlohmann::json bare = nlohmann::json::parse(corvane::cli::CardJson(unknown));
  EXPECT_TRUE(bare["selection"].is_null());
  EXPECT_EQ(bare["technology"], "iso14443b");
}

}  // namespace
