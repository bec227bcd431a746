// The one command list: lookups, and the public header's documented codes
// held to it, so the manual cannot drift from what goes on the line.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "command_table.h"

namespace {

TEST(CommandTable, CodesAscendOnceEachAndNamesAreUnique) {
  std::set<std::string> names;
  int previous = -1;
  for (const corvane::CommandInfo& info : corvane::Commands()) {
    EXPECT_GT(info.code, previous);
    previous = info.code;
    EXPECT_TRUE(names.insert(info.name).second) << info.name;
    EXPECT_EQ(corvane::FindCommand(info.code), &info);
    EXPECT_STREQ(corvane::CommandName(info.code), info.name);
  }
}

TEST(CommandTable, NamedConstantsComeFromTheSameList) {
  EXPECT_EQ(corvane::cmd::FirmwareBlock, 0x00);
  EXPECT_EQ(corvane::cmd::Get_SysInfo, 0x01);
  EXPECT_EQ(corvane::cmd::RepeatRequest, 0x0E);
  EXPECT_EQ(corvane::cmd::SCARD_Discover, 0x4B);
  EXPECT_EQ(corvane::cmd::CALYPSO_WriteBinary, 0x8F);
  EXPECT_STREQ(corvane::CommandName(corvane::cmd::SCARD_Discover), "CV_SCARD_Discover");
}

TEST(CommandTable, CodesWithoutACommandAreUnknown) {
  // Codes the library never sends, and the ends of the byte.
  for (int code : {3, 4, 5, 6, 7, 19, 20, 24, 25, 35, 47, 54, 55, 58, 63, 76, 79, 83, 95, 116, 127, 144, 0xFF}) {
    EXPECT_EQ(corvane::FindCommand(static_cast<uint8_t>(code)), nullptr) << code;
    EXPECT_STREQ(corvane::CommandName(static_cast<uint8_t>(code)), "unknown") << code;
  }
  EXPECT_STREQ(corvane::CommandName(0x00), "firmware block");
  EXPECT_STREQ(corvane::CommandName(0x0E), "repeat request");
}

// The export declarations of the public header with the code their comment
// documents ("Code 0x4B (75)"), or -1 for an export without one.
std::map<std::string, int> DocumentedCodes() {
  std::ifstream file(CORVANE_PUBLIC_HEADER);
  std::stringstream text;
  text << file.rdbuf();
  const std::string header = text.str();
  std::map<std::string, int> codes;
  const std::regex name_pattern(R"(^CV_API\s+[a-z0-9_ ]+\*?\s*(C\w+)\s*\()");
  const std::regex code_pattern(R"(Code 0x([0-9A-F]{2}) \((\d+)\))");
  for (std::size_t at = header.find("\nCV_API"); at != std::string::npos; at = header.find("\nCV_API", at + 1)) {
    const std::string line = header.substr(at + 1, header.find('\n', at + 1) - at - 1);
    std::smatch name;
    if (!std::regex_search(line, name, name_pattern)) continue;
    // The comment directly above the declaration.
    const std::size_t comment_end = header.rfind("*/", at);
    const std::size_t comment_start = header.rfind("/**", at);
    std::string comment;
    if (comment_end != std::string::npos && comment_start != std::string::npos && comment_start < comment_end &&
        header.find_first_not_of(" \n", comment_end + 2) == at + 1) {
      comment = header.substr(comment_start, comment_end - comment_start);
    }
    std::smatch code;
    int value = -1;
    if (std::regex_search(comment, code, code_pattern)) {
      value = std::stoi(code[1], nullptr, 16);
      EXPECT_EQ(value, std::stoi(code[2])) << name[1] << ": hex and decimal disagree";
    }
    codes[name[1]] = value;
  }
  return codes;
}

TEST(CommandTable, PublicHeaderDocumentsEveryCommandWithItsCode) {
  const std::map<std::string, int> documented = DocumentedCodes();
  ASSERT_TRUE(documented.count("CVTL_Transceive")) << "header not parsed";

  for (const corvane::CommandInfo& info : corvane::Commands()) {
    const std::string name = info.name;
    if (name.rfind("CV_", 0) != 0) continue;
    auto it = documented.find(name);
    ASSERT_NE(it, documented.end()) << name << " is not declared in the header";
    EXPECT_EQ(it->second, info.code) << name;
  }
  for (const auto& [name, code] : documented) {
    if (code < 0) continue;
    EXPECT_STREQ(corvane::CommandName(static_cast<uint8_t>(code)), name.c_str()) << "header's code for " << name;
  }
}

}  // namespace
