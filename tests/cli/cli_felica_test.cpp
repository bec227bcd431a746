// The pieces of corvane felica that need no reader: its arguments, the
// block requests it builds, and how it shows the tree and refusals.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/felica_command.h"
#include "wce_corvane.h"

namespace {

using corvane::cli::BlockRange;
using corvane::cli::FelicaNode;
using Bytes = std::vector<uint8_t>;

// A code is four hex digits of either case, with or without 0x, whose low 6 bits lie in 08 to 17.
// The edges are covered: 1007 gives 07 and 1018 gives 18, both refused, while 1017 gives 17 and
// 1048 gives 08, both accepted.
TEST(FelicaArgumentsTest, ServiceCodes) {
  const std::pair<const char*, std::optional<uint16_t>> cases[] = {
      // clang-format off
      {"090F", 0x090F},         {"0x1009", 0x1009},       {"0X100b", 0x100B},       {"1017", 0x1017},
      {"1048", 0x1048},         {"1018", std::nullopt},   {"1007", std::nullopt},   {"1000", std::nullopt},
      {"10", std::nullopt},     {"0x10", std::nullopt},   {"090F0", std::nullopt},  {"GGGG", std::nullopt},
      {"", std::nullopt},       {"09 0F", std::nullopt},
      // clang-format on
  };
  for (const auto& [text, code] : cases) {
    std::string why;
    EXPECT_EQ(corvane::cli::ParseServiceCode(text, why), code) << text;
    // The reason has to be set exactly when there is no code. It is a new string on each pass, so
    // text from an earlier case cannot hide a missing reason.
    EXPECT_EQ(why.empty(), code.has_value()) << text << ": " << why;
  }
  std::string why;
  // The result is dropped on purpose: the table above already covers it, and only the wording
  // matters here.
  corvane::cli::ParseServiceCode("1000", why);
  EXPECT_EQ(why, "1000 is not a service code: its low 6 bits (the attribute) must be 08 to 17");
}

// A range is one number or two joined by a dash, both ends included, at most 65535 and not
// backwards. Signs, open ends and a third number are refused.
TEST(FelicaArgumentsTest, BlockRanges) {
  struct Case {
    const char* text;
    std::optional<std::pair<uint32_t, uint32_t>> range;
  };
  // The outer braces make the optional and the inner ones the pair, so {{5, 9}} is a range that is
  // present.
  const Case cases[] = {
      // clang-format off
      {"0", {{0, 0}}},         {"5-9", {{5, 9}}},        {"65535", {{65535, 65535}}}, {"7-7", {{7, 7}}},
      {"65536", std::nullopt}, {"3-1", std::nullopt},    {"-1", std::nullopt},        {"1-", std::nullopt},
      {"a", std::nullopt},     {"", std::nullopt},       {"1-2-3", std::nullopt},     {"+1", std::nullopt},
      // clang-format on
      {"100000", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string why;
    const std::optional<BlockRange> got = corvane::cli::ParseBlockRange(c.text, why);
    // Fatal, because the lines below read both got and c.range; once the two agree, checking got
    // alone is enough.
    ASSERT_EQ(got.has_value(), c.range.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->first, c.range->first) << c.text;
      EXPECT_EQ(got->last, c.range->second) << c.text;
    } else {
      EXPECT_FALSE(why.empty()) << c.text;
    }
  }
}

TEST(FelicaArgumentsTest, BlockData) {
  std::string why;
  EXPECT_EQ(corvane::cli::ParseBlockData("00112233445566778899AABBCCDDEEFF", why),
            (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
  // Spaces, colons and dashes may be mixed, and lower-case digits are taken too.
  EXPECT_EQ(corvane::cli::ParseBlockData("00 11:22-33 44556677 8899aabb ccddeeff", why)->size(), 16u);
  // 64 digits make 32 bytes, which is two whole blocks: the data may span several blocks as long
  // as none is left partial.
  EXPECT_EQ(corvane::cli::ParseBlockData(std::string(64, '7'), why)->size(), 32u);
  // In turn: nothing, 1 byte, 15 bytes, an odd 31 digits, 17 bytes, and a full-length text whose
  // last two characters are not hex.
  for (const char* bad : {"", "00", "00112233445566778899AABBCCDDEE", "00112233445566778899AABBCCDDEEF",
                          "00112233445566778899AABBCCDDEEFF00", "00112233445566778899AABBCCDDEEZZ"}) {
    // The string is shared by all the cases, so without this a reason left from the one before
    // would satisfy the check below.
    why.clear();
    EXPECT_FALSE(corvane::cli::ParseBlockData(bad, why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
  corvane::cli::ParseBlockData("00112233445566778899AABBCCDDEE", why);
  EXPECT_EQ(why, "the block data has 15 bytes: give 16 bytes a block");
}

// Service count 1, the code low byte first, block count, then elements:
// 80 n up to block 255, 00 and the number low byte first above.
TEST(FelicaBlockRequestTest, TwoAndThreeByteElements) {
  EXPECT_EQ(corvane::cli::BlockRequest(0x090F, 0, 2), (Bytes{0x01, 0x0F, 0x09, 0x02, 0x80, 0x00, 0x80, 0x01}));
  // Crosses the change of form within one request: 254 and 255 take two bytes each (80 FE, 80 FF),
  // while 256 is 0x0100 and takes three (00, then 00 01). The elements can therefore differ in
  // length, and the request's size does not follow from the block count alone.
  EXPECT_EQ(corvane::cli::BlockRequest(0x1009, 254, 3),
            (Bytes{0x01, 0x09, 0x10, 0x03, 0x80, 0xFE, 0x80, 0xFF, 0x00, 0x00, 0x01}));
  EXPECT_EQ(corvane::cli::BlockRequest(0x1009, 65535, 1), (Bytes{0x01, 0x09, 0x10, 0x01, 0x00, 0xFF, 0xFF}));
}

// The input is a flat list with each area ahead of what it holds. An entry with an end code is an
// area; one with nullopt there is a service.
TEST(FelicaTreeTest, AreasIndentWhatLiesInThem) {
  const std::vector<FelicaNode> nodes = {
      {0x0000, 0xFFFE, 0x0000},       {0x090F, std::nullopt, 0x0001}, {0x1000, 0x17FF, 0x0102},
      {0x1009, std::nullopt, 0x0203}, {0x1400, 0x14FF, 0x0304},       {0x1408, std::nullopt, 0x0405},
      {0x1811, std::nullopt, 0x0506},
  };
  // Depth follows from the code ranges. 1408 lies in 1400-14FF, which lies in 1000-17FF, so it is
  // three areas deep. 1811 is above 17FF, so both inner areas are closed and it returns to the
  // level of 090F.
  EXPECT_EQ(corvane::cli::FormatTree(nodes),
            "  area 0000-FFFE  key version 0000\n"
            "    service 090F  key version 0001  cyclic, read-only, no key\n"
            "    area 1000-17FF  key version 0102\n"
            "      service 1009  key version 0203  random, read/write, no key\n"
            "      area 1400-14FF  key version 0304\n"
            "        service 1408  key version 0405  random, read/write, key\n"
            "    service 1811  key version 0506  purse, direct, no key\n");
  EXPECT_EQ(corvane::cli::FormatTree({}), "");
}

TEST(FelicaTreeTest, ServiceKinds) {
  // In these attributes an even value needs a key and an odd one does not: 08 against 0B, 12
  // against 15. 0001 is below the service range, so its attribute is shown as a number instead of
  // in words.
  const std::pair<uint16_t, const char*> cases[] = {
      {0x0008, "random, read/write, key"},  {0x000B, "random, read-only, no key"},
      {0x000C, "cyclic, read/write, key"},  {0x000F, "cyclic, read-only, no key"},
      {0x0012, "purse, cashback, key"},     {0x0015, "purse, decrement, no key"},
      {0x0017, "purse, read-only, no key"}, {0x0001, "attribute 01"},
  };
  for (const auto& [code, kind] : cases) EXPECT_EQ(corvane::cli::ServiceKind(code), kind) << code;
}

TEST(FelicaRefusalTest, FlagsAndStatusWords) {
  EXPECT_EQ(corvane::cli::StatusFlagsText(0x01, 0xA8), "01 A8 (illegal block number)");
  EXPECT_EQ(corvane::cli::StatusFlagsText(0xFF, 0xA5), "FF A5 (access not allowed: the service needs a key)");
  // Flags without a known meaning are shown bare, with no empty parentheses after them.
  EXPECT_EQ(corvane::cli::StatusFlagsText(0xFF, 0xEE), "FF EE");
  // Each word with its name; a word of no helper by the one table of status words.
  EXPECT_EQ(corvane::cli::RefusalText(CV_SW_FELICA_IDM),
            "the reply came from another card (status 1203, CV_SW_FELICA_IDM)");
  EXPECT_EQ(corvane::cli::RefusalText(0x6581), "the card did not answer (status 6581, CV_SW_CARD_MUTE)");
  EXPECT_EQ(corvane::cli::RefusalText(0x6A86), "status 6A86 (SW_WRONG_P1_P2: incorrect parameters P1-P2)");
  // A word found in no table still shows its number, so the user has something to look up.
  EXPECT_EQ(corvane::cli::RefusalText(0x1234), "status 1234");
  // The fallback texts start with "status", as the two checks above show. A word that has its own
  // explanation has to start with that instead, so a match at position 0 means that its text is
  // missing.
  for (uint16_t word : {CV_SW_FELICA_DATA_LENGTH, CV_SW_FELICA_MODULE_REPLY, CV_SW_FELICA_ARGUMENTS,
                        CV_SW_FELICA_REPLY_LENGTH, CV_SW_FELICA_RESPONSE_CODE, CV_SW_FELICA_COUNT}) {
    EXPECT_NE(corvane::cli::RefusalText(word).rfind("status", 0), 0u) << "no words for " << std::hex << word;
  }
}

}  // namespace
