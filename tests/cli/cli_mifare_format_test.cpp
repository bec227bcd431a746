// What corvane mifare takes from the command line and how it words access
// conditions, with no reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/mifare_format.h"

namespace corvane::cli {
namespace {

// A range is packed into one byte, the first block in the high four bits and the last in the low
// four: "0-2" gives 0x02, "1" gives 0x11 and "14" gives 0xEE. The expected value is an int so that
// -1 can stand for a refusal.
TEST(MifareArguments, BlockRangesWithinTheSector) {
  struct Case {
    const char* text;
    int sector;
    int range;  // -1: refused
  };
  // The same text can be right in one sector and wrong in another: the last data block is 2 in the
  // small sectors and 14 from sector 32 on, since the trailer is excluded.
  const Case cases[] = {
      // clang-format off
      {"0-2", 1, 0x02},  {"1", 1, 0x11},     {"2-2", 1, 0x22},   {"0-14", 32, 0x0E}, {"14", 39, 0xEE},
      {"5-9", 33, 0x59}, {"3", 1, -1},       {"2-1", 1, -1},     {"0-15", 32, -1},   {"x", 1, -1},
      {"", 1, -1},       {"-1", 1, -1},      {"1-", 1, -1},      {"0-2-2", 1, -1},   {"0x02", 1, -1},
      // clang-format on
  };
  for (const Case& c : cases) {
    std::string error;
    const auto range = ParseBlockRange(c.text, c.sector, error);
    if (c.range < 0) {
      EXPECT_FALSE(range) << c.text;
      EXPECT_NE(error.find("sector " + std::to_string(c.sector) + " has data blocks"), std::string::npos) << error;
    } else {
      ASSERT_TRUE(range) << c.text << ": " << error;
      EXPECT_EQ(*range, c.range) << c.text;
    }
  }
}

TEST(MifareArguments, SectorsAndSpans) {
  std::string error;
  EXPECT_EQ(ParseSector("39", error), 39);
  EXPECT_FALSE(ParseSector("40", error));
  EXPECT_EQ(error, "sector \"40\": expected a sector number 0-39");
  EXPECT_FALSE(ParseSector("1a", error));
  EXPECT_EQ(ParseSectorSpan("0-15", error), std::make_pair(0, 15));
  EXPECT_EQ(ParseSectorSpan("7", error), std::make_pair(7, 7));
  // Reversed, past sector 39, not numeric, empty, and a dash with no numbers.
  for (const char* bad : {"5-3", "0-40", "a-b", "", "-"}) EXPECT_FALSE(ParseSectorSpan(bad, error)) << bad;
}

TEST(MifareArguments, AccessValues) {
  std::string error;
  EXPECT_EQ(ParseAccessValues("0,0,0,4", error), (AccessValues{0, 0, 0, 4}));
  EXPECT_EQ(ParseAccessValues("1,1,1,6", error), (AccessValues{1, 1, 1, 6}));
  // Exactly four single digits from 0 to 7, with commas and nothing else between them: even "00"
  // and a space after a comma are refused.
  for (const char* bad : {"0,0,0", "0,0,0,8", "0,0,0,4,", "00,0,0,4", "0, 0,0,4", "0,0,0,4,1", ",0,0,0"}) {
    EXPECT_FALSE(ParseAccessValues(bad, error)) << bad;
  }
}

TEST(MifareArguments, KeysAreParsedWithoutRepeatingThem) {
  std::string error;
  auto one = ParseKeys("A0A1A2A3A4A5\n", 1, error);
  ASSERT_TRUE(one);
  EXPECT_EQ((*one)[0], (MifareKey{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
  auto two = ParseKeys("FF FF FF FF FF FF\nb0:b1:b2:b3:b4:b5\n", 2, error);
  ASSERT_TRUE(two);
  EXPECT_EQ((*two)[1], (MifareKey{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5}));
  // The last case has twelve digits, but the space splits a byte; separators may stand between
  // bytes only. All four texts contain A1A2, so the search below would notice an error that quoted
  // them.
  for (const char* bad : {"A0A1A2A3A4", "A0A1A2A3A4A5A6", "G0A1A2A3A4A5", "A0A1A2A3A4A 5"}) {
    EXPECT_FALSE(ParseKeys(bad, 1, error)) << bad;
    EXPECT_EQ(error.find("A1A2"), std::string::npos) << "the error repeats the key text";
  }
  // Too few keys is an error too, not a shorter result.
  EXPECT_FALSE(ParseKeys("A0A1A2A3A4A5", 2, error));
}

TEST(MifareFormat, HexAndAscii) {
  const uint8_t bytes[] = {0x41, 0x00, 0x7F, 0x20, 0x7E};
  // Bytes 20 to 7E appear as themselves, so the space stays a space, while 00 and 7F become dots.
  EXPECT_EQ(HexWithAscii(bytes, sizeof bytes), "41 00 7F 20 7E  |A.. ~|");
}

TEST(MifareFormat, AccessBytesCarryTheirInvertedCopies) {
  // Each value has three bits, lowest first, and each bit is gathered over the four blocks into a
  // nibble. Trailer access 4 sets only the third bit: its nibble is 8, the high half of 80, and
  // its inverse 7 is the low half of 07. The other two nibbles are 0, with inverses F and F in the
  // first byte.
  EXPECT_EQ(AccessBytesOf({0, 0, 0, 4}), (std::array<uint8_t, 3>{0xFF, 0x07, 0x80}));
  EXPECT_EQ(AccessBytesOf({1, 1, 1, 6}), (std::array<uint8_t, 3>{0x78, 0x77, 0x88}));
}

// Trailer bytes read back into access values: every combination, and bytes
// whose inverted copies disagree in any one bit are refused.
TEST(MifareFormat, AccessBytesReadBackOnlyWhenTheirCopiesAgree) {
  // n is read as four octal digits, one access value each, which covers all 4096 combinations.
  for (unsigned n = 0; n < 8 * 8 * 8 * 8; ++n) {
    const AccessValues values = {static_cast<uint8_t>(n & 7), static_cast<uint8_t>(n >> 3 & 7),
                                 static_cast<uint8_t>(n >> 6 & 7), static_cast<uint8_t>(n >> 9 & 7)};
    std::array<uint8_t, 3> bytes = AccessBytesOf(values);
    ASSERT_EQ(AccessValuesOf(bytes.data()), values) << n;
    // The 24 bits are 12 access bits and their 12 inverses, so flipping any one of them breaks
    // exactly one pair.
    for (unsigned bit = 0; bit < 24; ++bit) {
      std::array<uint8_t, 3> flipped = bytes;
      flipped[bit / 8] = static_cast<uint8_t>(flipped[bit / 8] ^ (1u << (bit % 8)));
      ASSERT_EQ(AccessValuesOf(flipped.data()), std::nullopt) << n << " bit " << bit;
    }
  }
}

TEST(MifareFormat, AccessInWords) {
  // The same number means different things for a data block and for the trailer, hence two
  // functions.
  EXPECT_EQ(DataAccessWords(3), "access 3: read A|B, write B, increment B, decrement/restore/transfer A|B");
  EXPECT_EQ(DataAccessWords(5), "access 5: read B, write never, increment never, decrement/restore/transfer never");
  EXPECT_EQ(TrailerAccessWords(4),
            "access 4: key A read never, write A; access bits read A, write A; key B read A, write A");
  EXPECT_EQ(TrailerAccessWords(6),
            "access 6: key A read never, write B; access bits read A|B, write B; key B read never, write B");
}

TEST(MifareFormat, DangerousAccessValuesAreNamed) {
  struct Case {
    AccessValues values;
    bool key_b;
    std::vector<std::string> dangers;
  };
  // Dangers are listed with the data blocks first, in order, and the trailer last. The same values
  // 0,0,0,4 are harmless when key A is in use and a danger with key B, because trailer access 4
  // makes key B readable.
  const Case cases[] = {
      {{0, 0, 0, 4}, false, {}},
      {{3, 3, 2, 6}, true, {}},
      {{5, 0, 6, 4},
       false,
       {"block 0 (access 5) could no longer be read with key A",
        "block 2 (access 6) could no longer be read with key A"}},
      {{0, 0, 0, 4}, true, {"trailer access 4 makes key B readable, and a readable key B opens nothing"}},
      {{0, 7, 0, 3},
       false,
       {"block 1 (access 7) could no longer be read with key A",
        "the trailer (access 3) could never be changed again"}},
      {{0, 0, 0, 2}, false, {"the trailer (access 2) could never be changed again"}},
  };
  for (const Case& c : cases) {
    // The int casts make the values print as numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(AccessDangers(c.values, c.key_b), c.dangers)
        << int{c.values[0]} << int{c.values[1]} << int{c.values[2]} << int{c.values[3]} << (c.key_b ? " B" : " A");
  }
}

TEST(MifareFormat, CardSizes) {
  EXPECT_EQ(SectorCountForSak(0x08), 16);
  EXPECT_EQ(SectorCountForSak(0x18), 40);
  // 0 is the answer for a SAK that is not one of the two Classic sizes.
  EXPECT_EQ(SectorCountForSak(0x20), 0);
  EXPECT_EQ(FirstBlockOf(31), 124);
  EXPECT_EQ(FirstBlockOf(32), 128);
  EXPECT_EQ(FirstBlockOf(39), 240);
}

}  // namespace
}  // namespace corvane::cli
