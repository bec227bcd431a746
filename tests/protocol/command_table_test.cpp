// The one command list: lookups, and the public header's documented codes
// and fixed values held to it, so the manual cannot drift from what goes on
// the line.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "protocol/command_table.h"

namespace {

TEST(CommandTable, CodesAscendOnceEachAndNamesAreUnique) {
  std::set<std::string> names;
  int previous = -1;
  for (const corvane::protocol::CommandInfo& info : corvane::protocol::Commands()) {
    EXPECT_GT(info.code, previous);
    previous = info.code;
    EXPECT_TRUE(names.insert(info.name).second) << info.name;
    EXPECT_EQ(corvane::protocol::FindCommand(info.code), &info);
    EXPECT_STREQ(corvane::protocol::CommandName(info.code), info.name);
  }
}

TEST(CommandTable, NamedConstantsComeFromTheSameList) {
  EXPECT_EQ(corvane::protocol::cmd::FirmwareBlock, 0x00);
  EXPECT_EQ(corvane::protocol::cmd::Get_SysInfo, 0x01);
  EXPECT_EQ(corvane::protocol::cmd::RepeatRequest, 0x0E);
  EXPECT_EQ(corvane::protocol::cmd::SCARD_Discover, 0x4B);
  EXPECT_EQ(corvane::protocol::cmd::CALYPSO_WriteBinary, 0x8F);
  EXPECT_STREQ(corvane::protocol::CommandName(corvane::protocol::cmd::SCARD_Discover), "CV_SCARD_Discover");
}

TEST(CommandTable, CodesWithoutACommandAreUnknown) {
  // Codes the library never sends, and the ends of the byte.
  for (int code : {3, 4, 5, 6, 7, 19, 20, 24, 25, 35, 47, 54, 55, 58, 63, 76, 79, 83, 95, 116, 127, 144, 0xFF}) {
    EXPECT_EQ(corvane::protocol::FindCommand(static_cast<uint8_t>(code)), nullptr) << code;
    EXPECT_STREQ(corvane::protocol::CommandName(static_cast<uint8_t>(code)), "unknown") << code;
  }
  EXPECT_STREQ(corvane::protocol::CommandName(0x00), "firmware block");
  EXPECT_STREQ(corvane::protocol::CommandName(0x0E), "repeat request");
}

// One export as the public header declares and documents it.
struct HeaderEntry {
  int code = -1;                                  // "Code 0x4B (75)", or -1 for an export without one
  std::string supplies;                           // the text after "the library supplies:", up to the first @param
  std::string comment;                            // the whole comment above the declaration, lines joined
  std::set<std::string> params;                   // the declaration's parameter names
  std::map<std::string, std::string> types;       // the declaration's type of each parameter ("const uint8_t*")
  std::map<std::string, std::string> documented;  // the comment's @param text of a parameter
};

// A declared type with its blanks as the header writes them: "uint8_t*".
std::string TidyType(std::string type) {
  type = std::regex_replace(type, std::regex(R"(\s+)"), " ");
  type = std::regex_replace(type, std::regex(R"(\s*\*)"), "*");
  const std::size_t first = type.find_first_not_of(' ');
  const std::size_t last = type.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : type.substr(first, last - first + 1);
}

std::string ReadHeader() {
  std::ifstream file(CORVANE_PUBLIC_HEADER);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A comment's lines joined into one, without the " * " that starts each.
std::string JoinComment(const std::string& block) {
  std::string joined;
  std::istringstream lines(block);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find_first_not_of(" /*");
    if (at == std::string::npos) continue;
    if (!joined.empty()) joined += ' ';
    joined += line.substr(at);
  }
  return joined;
}

std::map<std::string, HeaderEntry> HeaderEntries() {
  const std::string header = ReadHeader();
  std::map<std::string, HeaderEntry> entries;
  const std::regex name_pattern(R"(^CV_API\s+[a-z0-9_ ]+\*?\s*(C\w+)\s*\()");
  const std::regex code_pattern(R"(Code 0x([0-9A-F]{2}) \((\d+)\))");
  const std::regex param_name(R"((\w+)\s*$)");
  for (std::size_t at = header.find("\nCV_API"); at != std::string::npos; at = header.find("\nCV_API", at + 1)) {
    const std::string line = header.substr(at + 1, header.find('\n', at + 1) - at - 1);
    std::smatch name;
    if (!std::regex_search(line, name, name_pattern)) continue;
    HeaderEntry entry;
    // The declaration's parameters, up to its closing parenthesis.
    const std::size_t open = header.find('(', at);
    const std::string list = header.substr(open + 1, header.find(')', open) - open - 1);
    std::stringstream parts(list);
    for (std::string part; std::getline(parts, part, ',');) {
      std::smatch param;
      if (std::regex_search(part, param, param_name) && param[1] != "void") {
        entry.params.insert(param[1]);
        entry.types[param[1]] = TidyType(part.substr(0, static_cast<std::size_t>(param.position(1))));
      }
    }
    // The comment directly above the declaration.
    const std::size_t comment_end = header.rfind("*/", at);
    const std::size_t comment_start = header.rfind("/**", at);
    if (comment_end != std::string::npos && comment_start != std::string::npos && comment_start < comment_end &&
        header.find_first_not_of(" \n", comment_end + 2) == at + 1) {
      entry.comment = JoinComment(header.substr(comment_start, comment_end - comment_start));
    }
    std::smatch code;
    if (std::regex_search(entry.comment, code, code_pattern)) {
      entry.code = std::stoi(code[1], nullptr, 16);
      EXPECT_EQ(entry.code, std::stoi(code[2])) << name[1] << ": hex and decimal disagree";
    }
    const std::regex documented(R"(@param\[(?:in|out)\]\s+(\w+)\s+(.*?)(?=\s*@param|\s*@return|$))");
    for (auto it = std::sregex_iterator(entry.comment.begin(), entry.comment.end(), documented);
         it != std::sregex_iterator(); ++it) {
      EXPECT_TRUE(entry.documented.emplace((*it)[1], (*it)[2]).second) << name[1] << ": " << (*it)[1] << " twice";
    }
    const std::size_t supplies = entry.comment.find("the library supplies:");
    if (supplies != std::string::npos) {
      const std::size_t from = supplies + std::string("the library supplies:").size();
      entry.supplies = entry.comment.substr(from, entry.comment.find("@", from) - from);
    }
    entries[name[1]] = entry;
  }
  return entries;
}

TEST(CommandTable, PublicHeaderDocumentsEveryCommandWithItsCode) {
  const std::map<std::string, HeaderEntry> documented = HeaderEntries();
  ASSERT_TRUE(documented.count("CVTL_Transceive")) << "header not parsed";

  for (const corvane::protocol::CommandInfo& info : corvane::protocol::Commands()) {
    const std::string name = info.name;
    if (name.rfind("CV_", 0) != 0) continue;
    auto it = documented.find(name);
    ASSERT_NE(it, documented.end()) << name << " is not declared in the header";
    EXPECT_EQ(it->second.code, info.code) << name;
  }
  for (const auto& [name, entry] : documented) {
    if (entry.code < 0) continue;
    EXPECT_STREQ(corvane::protocol::CommandName(static_cast<uint8_t>(entry.code)), name.c_str())
        << "header's code for " << name;
  }
}

// What the header says of one argument: the number it gives, that the
// export computes it ("time = ..."), or nothing (then the caller gives it).
std::optional<int32_t> Documented(const std::string& supplies, const std::string& word) {
  const std::regex computed("\\b" + word + " =");
  if (std::regex_search(supplies, computed)) return corvane::protocol::kComputed;
  const std::regex fixed("\\b" + word + " (0x[0-9A-Fa-f]+|\\d+)\\b");
  std::smatch value;
  if (std::regex_search(supplies, value, fixed)) return std::stoi(value[1], nullptr, 0);
  return std::nullopt;
}

// Each export's "the library supplies" line and its declaration against the
// command's row: every value the row fixes is stated with that number, every
// value the row leaves to the caller is a parameter of the declaration and
// not stated, and a computed value is stated as a rule.
TEST(CommandTable, PublicHeaderStatesEveryFixedValueOfTheTable) {
  const std::map<std::string, HeaderEntry> documented = HeaderEntries();
  for (const corvane::protocol::CommandInfo& info : corvane::protocol::Commands()) {
    const std::string name = info.name;
    if (name.rfind("CV_", 0) != 0) continue;
    auto it = documented.find(name);
    ASSERT_NE(it, documented.end()) << name;
    const HeaderEntry& entry = it->second;
    SCOPED_TRACE(name + ": \"" + entry.supplies + "\"");
    ASSERT_FALSE(entry.supplies.empty()) << "no \"the library supplies:\" line";

    struct Column {
      const char* word;      // as the header names the value
      const char* argument;  // the declaration's parameter for a caller's value
      int32_t value;
    };
    for (const Column& column :
         {Column{"control", "control", info.control}, Column{"parameter", "parameter", info.parameter},
          Column{"time", "time", info.time}, Column{"limit", "limit", info.limit}}) {
      const std::optional<int32_t> stated = Documented(entry.supplies, column.word);
      if (column.value == corvane::protocol::kCaller) {
        EXPECT_FALSE(stated) << column.word << " is the caller's, the header fixes it";
        EXPECT_TRUE(entry.params.count(column.argument)) << column.word << " is the caller's, but no argument";
      } else {
        EXPECT_EQ(stated, std::optional<int32_t>(column.value)) << column.word;
        EXPECT_FALSE(entry.params.count(column.argument)) << column.word << " is fixed, yet an argument";
      }
    }

    // Data: "no data", "length N", "length = ..." or the caller's length.
    const bool no_data = entry.supplies.find("no data") != std::string::npos;
    const std::optional<int32_t> length = Documented(entry.supplies, "length");
    const bool takes_data = entry.params.count("data") != 0 || entry.params.count("mask") != 0;
    if (info.length == corvane::protocol::kCaller) {
      EXPECT_FALSE(no_data || length) << "the length is the caller's, the header fixes it";
      EXPECT_TRUE(entry.params.count("length") && takes_data) << "the caller's length and data are no arguments";
    } else if (info.length == 0) {
      EXPECT_TRUE(no_data && !length) << "the row sends no data, the header does not say \"no data\"";
      EXPECT_FALSE(takes_data || entry.params.count("length")) << "no data is sent, yet data is an argument";
    } else {
      EXPECT_EQ(length, std::optional<int32_t>(info.length)) << "length";
      EXPECT_TRUE(takes_data && !entry.params.count("length")) << "a fixed length of the caller's data";
    }

    // A reply buffer is an argument exactly when a reply can come; its
    // documented size is the fixed limit.
    EXPECT_EQ(entry.params.count("reply") != 0, info.limit != 0) << "reply argument against limit " << info.limit;
    if (info.limit > 0) {
      const std::string size = "at least " + std::to_string(info.limit) + " byte";
      EXPECT_NE(entry.comment.find(size), std::string::npos) << "the reply is not documented as \"" << size << "\"";
    }
  }
}

// The header's one list of what a passed-through argument means (PASSED
// THROUGH): name -> its type as the list gives it.
std::map<std::string, std::string> PassedThroughArguments() {
  const std::string header = ReadHeader();
  std::map<std::string, std::string> arguments;
  const std::size_t from = header.find("\n * PASSED THROUGH\n");
  if (from == std::string::npos) return arguments;
  std::istringstream lines(header.substr(from + 1));
  std::string line;
  std::getline(lines, line);  // the title
  const std::regex title(R"(^ \* [A-Z][A-Z ]+$)");
  const std::regex argument(R"(^ \*     (\w+) +\(([^)]+)\) )");
  while (std::getline(lines, line) && !std::regex_match(line, title)) {
    std::smatch m;
    if (std::regex_search(line, m, argument)) arguments[m[1]] = TidyType(m[2]);
  }
  return arguments;
}

// What the command exports leave to the list must fit every one of them:
// each argument of a name the list explains has the list's type, and an
// argument the list does not explain has a comment of its own. Each @param
// of a command's entry names an argument of its declaration, with the
// declaration's type.
TEST(CommandTable, PublicHeaderExplainsEveryArgumentOfTheCommandExports) {
  const std::map<std::string, std::string> listed = PassedThroughArguments();
  const std::map<std::string, std::string> expected = {
      {"control", "uint8_t"}, {"parameter", "uint16_t"}, {"length", "uint32_t"}, {"data", "const uint8_t*"},
      {"time", "uint16_t"},   {"limit", "uint16_t"},     {"reply", "uint8_t*"},  {"status", "uint16_t*"}};
  ASSERT_EQ(listed, expected) << "the header's PASSED THROUGH list of the exchange's arguments";

  const std::map<std::string, HeaderEntry> documented = HeaderEntries();
  for (const corvane::protocol::CommandInfo& info : corvane::protocol::Commands()) {
    const std::string name = info.name;
    if (name.rfind("CV_", 0) != 0) continue;
    auto it = documented.find(name);
    ASSERT_NE(it, documented.end()) << name;
    const HeaderEntry& entry = it->second;
    for (const auto& [param, type] : entry.types) {
      auto common = listed.find(param);
      if (common != listed.end()) {
        EXPECT_EQ(type, common->second) << name << ": " << param << " is not what PASSED THROUGH says";
      } else {
        EXPECT_TRUE(entry.documented.count(param)) << name << ": " << param << " is explained nowhere";
      }
    }
    for (const auto& [param, text] : entry.documented) {
      auto declared = entry.types.find(param);
      if (declared == entry.types.end()) {
        ADD_FAILURE() << name << ": @param " << param << " is no argument of the declaration";
        continue;
      }
      EXPECT_EQ(text.rfind("(" + declared->second + ")", 0), 0u)
          << name << ": @param " << param << " does not begin with its type (" << declared->second << ")";
    }
  }
}

// A few rows against the command set as the reader knows it, so that a
// wrong row cannot hide behind a header written from it.
TEST(CommandTable, KnownRows) {
  using corvane::protocol::kCaller;
  using corvane::protocol::kComputed;
  struct Known {
    const corvane::protocol::CommandInfo& info;
    uint8_t code;
    int32_t control, parameter, length, time, limit;
  };
  for (const Known& k : {
           Known{corvane::protocol::row::Get_SysInfo, 0x01, 0, kCaller, 0, 3, 128},
           Known{corvane::protocol::row::Stop_Reader, 0x09, 0x20, 0, 0, 3, 0},
           Known{corvane::protocol::row::RepeatRequest, 0x0E, kComputed, 0xBED0, 0, 1, kCaller},
           Known{corvane::protocol::row::ISO15693_Inventory, 0x20, 0, kCaller, kComputed, 10, 160},
           Known{corvane::protocol::row::TAG_Inventory, 0x47, 0, kCaller, 0, kComputed, kCaller},
           Known{corvane::protocol::row::SCARD_Discover, 0x4B, kCaller, kCaller, kCaller, kCaller, kCaller},
           Known{corvane::protocol::row::MFCRYPTO_Select, 0x62, 0, 0, 5, 2, 1},
           Known{corvane::protocol::row::FeliCRYPTO_Init, 0x6B, kCaller, 0, 0, 200, 0},
           Known{corvane::protocol::row::CALYPSO_ReadBinary, 0x8D, kCaller, kCaller, 1, 660, kCaller},
       }) {
    SCOPED_TRACE(k.info.name);
    EXPECT_EQ(k.info.code, k.code);
    EXPECT_EQ(k.info.control, k.control);
    EXPECT_EQ(k.info.parameter, k.parameter);
    EXPECT_EQ(k.info.length, k.length);
    EXPECT_EQ(k.info.time, k.time);
    EXPECT_EQ(k.info.limit, k.limit);
  }
}

}  // namespace
