// CV_Get_StatusText and the one table of status words: the header's CV_SW_*
// words under their names with their comments as texts, the other words the
// reader and cards answer with, the ranges, and nothing for the rest.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "protocol/status_words.h"
#include "wce_corvane.h"

namespace {

// The result is copied into a std::string, so the comparisons below go by content. This needs a
// non-null result, for unknown words too.
std::string Name(uint16_t status) { return CV_Get_StatusText(status, CV_STATUS_NAME); }
std::string Text(uint16_t status) { return CV_Get_StatusText(status, CV_STATUS_TEXT); }
std::string Hint(uint16_t status) { return CV_Get_StatusText(status, CV_STATUS_HINT); }

// The header's defines against the table, as for the result codes: the same
// words under the same names, the comment being the table's text.
TEST(StatusText, PublicHeaderDefinesTheTablesWordsWithTheirTexts) {
  // A header that can't be opened leaves the text empty. Both counts below are then 0 and agree,
  // so it is the minimum of 20 that stops the test.
  std::ifstream file(CORVANE_PUBLIC_HEADER);
  std::stringstream content;
  content << file.rdbuf();
  const std::string header = content.str();
  // Name, word and comment must share one line, since neither the blanks nor the dot match a line
  // break. The word needs exactly four upper-case hex digits, so the cast to 16 bits loses
  // nothing.
  const std::regex define(R"(#define (CV_SW_\w+) (0x[0-9A-F]{4})[ \t]*/\* (.*?) \*/)");
  std::map<std::string, std::pair<uint16_t, std::string>> defined;
  for (auto it = std::sregex_iterator(header.begin(), header.end(), define); it != std::sregex_iterator(); ++it) {
    const auto word = static_cast<uint16_t>(std::stoul((*it)[2], nullptr, 16));
    // emplace keeps the first entry of a repeated name and reports false for the second.
    EXPECT_TRUE(defined.emplace((*it)[1], std::make_pair(word, (*it)[3])).second) << (*it)[1];
  }
  const std::regex any_define(R"(#define CV_SW_\w+)");
  // The looser pattern counts the defines the strict one may have skipped. One written as 0x6a82,
  // in lower case, would be counted here but be absent from the map.
  ASSERT_EQ(std::distance(std::sregex_iterator(header.begin(), header.end(), any_define), std::sregex_iterator()),
            static_cast<std::ptrdiff_t>(defined.size()))
      << "a CV_SW_ define without its 0xHHHH and /* text */";
  ASSERT_GE(defined.size(), 20u);

  for (const corvane::protocol::StatusWordInfo& entry : corvane::protocol::StatusWords()) {
    const std::string name = entry.name;
    auto it = defined.find(name);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (name.rfind("CV_SW_", 0) != 0) {
      EXPECT_EQ(name.rfind("SW_", 0), 0u) << name << ": the table's own names start with SW_";
      continue;
    }
    // Must be an ASSERT, as the iterator is dereferenced next.
    ASSERT_NE(it, defined.end()) << name << " is in the table but not defined in the header";
    EXPECT_EQ(it->second.first, entry.word) << name;
    EXPECT_EQ(it->second.second, entry.text) << name << ": the header's comment is not the table's text";
    // Matched names are taken out, so what remains after the loop stands in the header alone. A
    // name the table lists twice fails its second lookup.
    defined.erase(it);
  }
  for (const auto& [name, value] : defined) ADD_FAILURE() << name << " is defined in the header but not in the table";
}

TEST(StatusText, EveryWordOfTheTableIsAnsweredWithItsOwnNameAndText) {
  std::set<std::string> names;
  for (const corvane::protocol::StatusWordInfo& entry : corvane::protocol::StatusWords()) {
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " is listed twice";
    EXPECT_GT(std::string(entry.text).size(), 8u) << entry.name;
    // Entries with a narrower mask are ranges, and an exact entry may answer for a word inside
    // one: 0x6F00 has its own name while 0x6F10 gets the range's.
    if (entry.mask != 0xFFFF) continue;
    EXPECT_EQ(Name(entry.word), entry.name);
    EXPECT_EQ(Text(entry.word), entry.text);
    EXPECT_EQ(Hint(entry.word), entry.hint);
  }
}

struct Lookup {
  uint16_t status;
  const char* name;  // "" for a word nobody knows
};
// GoogleTest finds this by argument lookup and shows the status in hex instead of the struct's raw
// bytes.
void PrintTo(const Lookup& c, std::ostream* os) { *os << std::hex << c.status; }

class StatusLookup : public ::testing::TestWithParam<Lookup> {};

TEST_P(StatusLookup, FindsTheWordsEntry) {
  EXPECT_EQ(Name(GetParam().status), GetParam().name);
  // An empty name marks an unknown word, for which all three parts must be empty. For a known word
  // the hint stays unchecked, because it may rightly be empty, as for 0x9000.
  if (*GetParam().name == '\0') {
    EXPECT_EQ(Text(GetParam().status), "");
    EXPECT_EQ(Hint(GetParam().status), "");
  } else {
    EXPECT_NE(Text(GetParam().status), "");
  }
}

// Pairs of near words pin the range edges: 0x63C2 is found and 0x63B0 is not, while 0x6300 has an
// entry of its own.
INSTANTIATE_TEST_SUITE_P(Words, StatusLookup,
                         ::testing::Values(Lookup{0x9000, "CV_SW_OK"}, Lookup{0x0000, "CV_SW_NONE"},
                                           Lookup{0x6400, "CV_SW_NO_CARD"}, Lookup{0x6581, "CV_SW_CARD_MUTE"},
                                           Lookup{0x00BB, "CV_SW_MIFARE_RANGE"}, Lookup{0x1203, "CV_SW_FELICA_IDM"},
                                           Lookup{0x00C5, "SW_MIFARE_ACCESS_DENIED"}, Lookup{0x6700, "SW_WRONG_LENGTH"},
                                           Lookup{0x6982, "SW_SECURITY_STATUS"}, Lookup{0x6A82, "SW_FILE_NOT_FOUND"},
                                           Lookup{0x6D00, "SW_INSTRUCTION_NOT_SUPPORTED"},
                                           // The exact word before the range it lies in.
                                           Lookup{0x6F00, "SW_NO_PRECISE_DIAGNOSIS"}, Lookup{0x6F10, "SW_TAG_ERROR"},
                                           Lookup{0x6110, "SW_MORE_DATA"}, Lookup{0x63C2, "SW_VERIFY_TRIES_LEFT"},
                                           Lookup{0x6C20, "SW_WRONG_EXPECTED_LENGTH"},
                                           Lookup{0x6300, "SW_VERIFY_FAILED"},
                                           // Unknown words, and words next to the ranges.
                                           Lookup{0x1234, ""}, Lookup{0x00C0, ""}, Lookup{0x00C9, ""},
                                           Lookup{0x63B0, ""}, Lookup{0x6210, ""}, Lookup{0xFFFF, ""}),
                         [](const ::testing::TestParamInfo<Lookup>& info) {
                           // "W" and four digits take 6 bytes with the zero, e.g. "W00BB". Test
                           // names must be unique, so a status can be listed only once.
                           char name[8];
                           std::snprintf(name, sizeof name, "W%04X", info.param.status);
                           return std::string(name);
                         });

TEST(StatusText, HintsWhereTheyHelp) {
  EXPECT_NE(Hint(0x00C5).find("mifare trailer get"), std::string::npos) << Hint(0x00C5);
  EXPECT_NE(Hint(0x00C2).find("load-key"), std::string::npos) << Hint(0x00C2);
  EXPECT_EQ(Hint(0x9000), "");
}

TEST(StatusText, OtherPartsAreEmptyAndTextsStatic) {
  // A null result would fail here too, since EXPECT_STREQ tells null from an empty string.
  EXPECT_STREQ(CV_Get_StatusText(0x9000, 3), "");
  EXPECT_STREQ(CV_Get_StatusText(0x9000, 0xFFFFFFFFu), "");
  // EXPECT_EQ compares the pointers here, not the characters: a fresh copy per call would fail
  // even with equal text.
  EXPECT_EQ(CV_Get_StatusText(0x6A82, CV_STATUS_TEXT), CV_Get_StatusText(0x6A82, CV_STATUS_TEXT));
}

}  // namespace
