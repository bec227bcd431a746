// CV_Get_ErrorText and the one list of result codes: a text of its own for
// every code the library returns, the same in the public header, and the
// fallback for everything else.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "protocol/result_codes.h"
#include "wce_corvane.h"

namespace {

struct ListedCode {
  int32_t code;
  const char* name;
  const char* text;
};

constexpr ListedCode kListedCodes[] = {
#define CORVANE_LISTED_CODE(code, name, text) {code, #name, text},
    CORVANE_RESULT_CODE_LIST(CORVANE_LISTED_CODE)
#undef CORVANE_LISTED_CODE
};

TEST(ErrorText, EveryLibraryCodeHasATextOfItsOwn) {
  std::set<std::string> texts;
  for (const ListedCode& listed : kListedCodes) {
    const char* text = CV_Get_ErrorText(listed.code);
    ASSERT_NE(text, nullptr) << listed.name;
    EXPECT_STREQ(text, listed.text) << listed.name;
    EXPECT_GT(std::string(text).size(), 8u) << listed.name;
    EXPECT_TRUE(texts.insert(text).second) << listed.name << " shares its text: " << text;
  }
}

TEST(ErrorText, TheCodeRangesOfTheLibraryAreCovered) {
  // The link's codes, the Calypso engine's and the tools' that are in use.
  for (int32_t code = -100; code >= -117; --code) {
    const bool unused = code == -106 || code == -107 || code == -109 || code == -110;
    EXPECT_EQ(std::string(CV_Get_ErrorText(code)) == "unknown result code", unused) << code;
  }
  for (int32_t code : {-5,   -6,   -7,   -8,   -9,   -13,  -14,  -200, -201, -202, -203,
                       -204, -205, -206, -207, -208, -209, -210, -211, -212, -213, -214}) {
    EXPECT_STRNE(CV_Get_ErrorText(code), "unknown result code") << code;
  }
}

// The header's defines against the list: every code it defines is listed
// under the same name with the same code, and its comment is the list's
// text, so the manual reads what CV_Get_ErrorText returns; every listed code
// is defined there.
TEST(ErrorText, PublicHeaderDefinesTheListedCodesWithTheirTexts) {
  std::ifstream file(CORVANE_PUBLIC_HEADER);
  std::stringstream content;
  content << file.rdbuf();
  const std::string header = content.str();
  const std::regex define(R"(#define (CV_E_\w+) \((-\d+)\)[ \t]*/\* (.*?) \*/)");
  std::map<std::string, std::pair<int32_t, std::string>> defined;
  for (auto it = std::sregex_iterator(header.begin(), header.end(), define); it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(defined.emplace((*it)[1], std::make_pair(std::stoi((*it)[2]), (*it)[3])).second) << (*it)[1];
  }
  const std::regex any_define(R"(#define CV_E_\w+)");
  EXPECT_EQ(std::distance(std::sregex_iterator(header.begin(), header.end(), any_define), std::sregex_iterator()),
            static_cast<std::ptrdiff_t>(defined.size()))
      << "a CV_E_ define without its (code) and /* text */";

  for (const ListedCode& listed : kListedCodes) {
    auto it = defined.find(listed.name);
    ASSERT_NE(it, defined.end()) << listed.name << " is listed but not defined in the header";
    EXPECT_EQ(it->second.first, listed.code) << listed.name;
    EXPECT_EQ(it->second.second, listed.text) << listed.name << ": the header's comment is not the code's text";
    defined.erase(it);
  }
  for (const auto& [name, value] : defined) ADD_FAILURE() << name << " is defined in the header but not listed";
}

TEST(ErrorText, OtherNegativeValuesAreUnknown) {
  for (int32_t code :
       {-3, -4, -10, -12, -15, -99, -106, -119, -199, -215, -1000, std::numeric_limits<int32_t>::min()}) {
    EXPECT_STREQ(CV_Get_ErrorText(code), "unknown result code") << code;
  }
}

TEST(ErrorText, SuccessfulResultsReadAsSuccess) {
  for (int32_t code : {0, 1, 512, std::numeric_limits<int32_t>::max()}) {
    EXPECT_STREQ(CV_Get_ErrorText(code), "success") << code;
  }
}

TEST(ErrorText, TextsAreStatic) {
  const char* first = CV_Get_ErrorText(CV_E_CHECK);
  CV_Get_ErrorText(CV_E_PORT);
  EXPECT_EQ(CV_Get_ErrorText(CV_E_CHECK), first);
  EXPECT_STREQ(first, "answer check byte mismatch");
}

}  // namespace
