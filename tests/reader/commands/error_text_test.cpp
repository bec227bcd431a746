// CV_Get_ErrorText: a text of its own for every code the library returns,
// and the fallback for everything else.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "wce_corvane.h"

namespace {

constexpr int32_t kLibraryCodes[] = {
    CV_E_PROPERTY_INPUT, CV_E_PROPERTY_OUTPUT, CV_E_CARD_TYPE,    CV_E_TIME_BUDGET, CV_E_BUDGET_RANGE,
    CV_E_NOT_ISO14443_4, CV_E_DISCOVERY,       CV_E_SELECTION,    CV_E_PORT_OPEN,   CV_E_NO_ANSWER,
    CV_E_LENGTH,         CV_E_CHECK,           CV_E_WRITE_SHORT,  CV_E_HEADER,      CV_E_BAUD,
    CV_E_DATA,           CV_E_TRAILER,         CV_E_PORT,         CV_E_DEVICE_INDEX, CV_E_NOT_OPEN,
    CV_E_KEYSTREAM,      CV_E_FILE_OPEN,       CV_E_IMAGE_SIZE,   CV_E_RECORD_RANGE, CV_E_NO_END_RECORD,
    CV_E_LOAD_F4,        CV_E_LOAD_F1,         CV_E_LOAD_STATUS,  CV_E_READER_KIND, CV_E_FILE_CREATE,
};

TEST(ErrorText, EveryLibraryCodeHasATextOfItsOwn) {
  std::set<std::string> texts;
  for (int32_t code : kLibraryCodes) {
    const char* text = CV_Get_ErrorText(code);
    ASSERT_NE(text, nullptr) << code;
    EXPECT_STRNE(text, "unknown result code") << code;
    EXPECT_GT(std::string(text).size(), 8u) << code;
    EXPECT_TRUE(texts.insert(text).second) << code << " shares its text: " << text;
  }
}

TEST(ErrorText, TheCodeRangesOfTheLibraryAreCovered) {
  // The link's codes, the Calypso engine's and the tools' that are in use.
  for (int32_t code = -100; code >= -116; --code) {
    const bool unused = code == -106 || code == -107 || code == -109 || code == -110;
    EXPECT_EQ(std::string(CV_Get_ErrorText(code)) == "unknown result code", unused) << code;
  }
  for (int32_t code : {-5, -6, -7, -8, -13, -14, -200, -201, -202, -203, -204, -205, -206, -208, -210}) {
    EXPECT_STRNE(CV_Get_ErrorText(code), "unknown result code") << code;
  }
}

// The header is where result codes are added; each one it defines needs its
// text, or a caller would read "unknown" for a code the library returns.
TEST(ErrorText, EveryCodeDefinedInThePublicHeaderHasAText) {
  std::ifstream file(CORVANE_PUBLIC_HEADER);
  std::stringstream text;
  text << file.rdbuf();
  const std::string header = text.str();
  const std::regex define(R"(#define (CV_E_\w+) \((-\d+)\))");
  int defined = 0;
  for (auto it = std::sregex_iterator(header.begin(), header.end(), define); it != std::sregex_iterator(); ++it) {
    ++defined;
    const int32_t code = std::stoi((*it)[2]);
    EXPECT_STRNE(CV_Get_ErrorText(code), "unknown result code") << (*it)[1];
  }
  EXPECT_GE(defined, 30) << "header not parsed";
}

TEST(ErrorText, OtherNegativeValuesAreUnknown) {
  for (int32_t code : {-3, -4, -9, -12, -15, -99, -106, -117, -199, -207, -209, -211, -1000,
                       std::numeric_limits<int32_t>::min()}) {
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
