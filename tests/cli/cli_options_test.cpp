// The global options of the whole corvane command line: each one, at each
// place a user may put it (before the first word, after each subcommand's
// name, after the arguments), for every subcommand, with one meaning; the
// last one given counts.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <map>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/global_options.h"
#include "testing/program_run.h"

namespace {

using Words = std::vector<std::string>;

// What every subcommand needs besides options to be a whole command line.
const std::map<std::string, std::string> kArguments = {
    {"scan", ""},
    {"calypso", ""},
    {"mifare dump", ""},
    {"mifare read", "1 0-2"},
    {"mifare write", "1 2 00112233445566778899AABBCCDDEEFF"},
    {"mifare value", "get 2 0"},
    {"mifare trailer", "get 1"},
    {"mifare load-key", "--key-slot 1 --key-env KEY"},
    {"mifare restore", "card.mfd"},
    {"mifare diff", "card.mfd"},
    {"mifare keys", "--dict keys.dic"},
    {"felica info", ""},
    {"felica read", "090F 0-2"},
    {"felica write", "1009 2 00112233445566778899AABBCCDDEEFF"},
    {"felica dump", "--output card.json"},
    {"info", ""},
    {"fw check", "reader.hex"},
    {"fw convert", "reader.hex reader.bin"},
    {"fw load", "reader.hex"},
    {"raw", "1"},
    {"poll", ""},
    {"list", ""},
};

// Each test gets a fresh command tree from the constructor and then runs many command lines
// through it with Parse. CLI11 clears what an earlier parse left in the app when the next one
// starts, but the values land in Globals(), which is not part of the app.
class CommandLine : public ::testing::Test {
 protected:
  CommandLine() { corvane::cli::AddCorvaneCommands(app, commands, "corvane 9.9.9"); }

  // Parses the words as the program would, from fresh global options.
  void Parse(const Words& words) {
    // Without this reset a --port or --json from the line before would still be set, and a line
    // that ignored its option would pass.
    corvane::cli::Globals() = corvane::cli::GlobalOptions{};
    std::vector<std::string> argv{"corvane"};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<char*> pointers;
    // The pointers lead into the strings of argv, so argv must have all its words before this
    // loop: a later insert could move the strings and leave the pointers dangling.
    for (std::string& word : argv) pointers.push_back(word.data());
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  }

  // Every command line of path with the option's words at each place a user
  // may put them.
  static std::vector<Words> Placed(const std::string& path, const Words& option) {
    const Words names = corvane::test::SplitArguments(path);
    const Words arguments = corvane::test::SplitArguments(kArguments.at(path));
    std::vector<Words> lines;
    // at is the number of name words before the option, and one more than names.size() puts it
    // after the arguments. "mifare read" gives four lines: --json mifare read 1 0-2, mifare --json
    // read 1 0-2, mifare read --json 1 0-2 and mifare read 1 0-2 --json. "scan" has no arguments
    // and gives two, as the place after them would repeat the last line.
    for (size_t at = 0; at <= names.size() + (arguments.empty() ? 0 : 1); ++at) {
      Words line(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(at, names.size())));
      if (at > names.size()) line.insert(line.end(), arguments.begin(), arguments.end());
      line.insert(line.end(), option.begin(), option.end());
      if (at < names.size()) line.insert(line.end(), names.begin() + static_cast<std::ptrdiff_t>(at), names.end());
      // The arguments go in here or before the option, never both: the two conditions on at
      // exclude each other.
      if (at <= names.size()) line.insert(line.end(), arguments.begin(), arguments.end());
      lines.push_back(line);
    }
    return lines;
  }

  static std::string Spelt(const Words& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
  }

  CLI::App app{"corvane - contactless card reader tool", "corvane"};
  corvane::cli::CommandList commands;
};

// The table above has every subcommand the program has, so a new one is
// tried here too.
TEST_F(CommandLine, EverySubcommandIsTried) {
  std::vector<std::string> leaves;
  std::function<void(const CLI::App&, const std::string&)> walk = [&](const CLI::App& at, const std::string& path) {
    // With a filter CLI11 returns all the subcommands that pass it; without one it would return
    // those met in a parse, and nothing has been parsed here.
    const auto subs = at.get_subcommands([](const CLI::App*) { return true; });
    if (subs.empty() && !path.empty()) leaves.push_back(path);
    for (const CLI::App* sub : subs) walk(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name());
  };
  walk(app, "");
  // The two checks need each other: equal counts alone would miss a renamed subcommand, and the
  // lookup alone would miss a table row whose subcommand is gone.
  EXPECT_EQ(leaves.size(), kArguments.size());
  for (const std::string& leaf : leaves) EXPECT_TRUE(kArguments.count(leaf)) << leaf << " is not in the table";
}

TEST_F(CommandLine, EachGlobalOptionWorksWhereverItStands) {
  for (const auto& [path, arguments] : kArguments) {
    for (const Words& line : Placed(path, {"--port", "COM7"})) {
      SCOPED_TRACE(Spelt(line));
      ASSERT_NO_THROW(Parse(line));
      EXPECT_EQ(corvane::cli::Globals().port, "COM7");
    }
    for (const Words& line : Placed(path, {"--port=/dev/ttyUSB3"})) {
      SCOPED_TRACE(Spelt(line));
      ASSERT_NO_THROW(Parse(line));
      EXPECT_EQ(corvane::cli::Globals().port, "/dev/ttyUSB3");
    }
    for (const Words& line : Placed(path, {"--json"})) {
      SCOPED_TRACE(Spelt(line));
      ASSERT_NO_THROW(Parse(line));
      EXPECT_TRUE(corvane::cli::Globals().json);
    }
    for (const Words& line : Placed(path, {"--baud", "9600"})) {
      SCOPED_TRACE(Spelt(line));
      ASSERT_NO_THROW(Parse(line));
      EXPECT_EQ(corvane::cli::Globals().baud, "9600");
    }
    for (const Words& line : Placed(path, {"--trace", "frames.pcapng"})) {
      SCOPED_TRACE(Spelt(line));
      ASSERT_NO_THROW(Parse(line));
      EXPECT_EQ(corvane::cli::Globals().trace, "frames.pcapng");
    }
  }
}

TEST_F(CommandLine, TheLastOneGivenCounts) {
  Parse({"--port", "COM1", "mifare", "--port", "COM2", "dump", "--port", "COM3"});
  EXPECT_EQ(corvane::cli::Globals().port, "COM3");
  Parse({"scan", "--port", "COM1", "--port", "COM2"});
  EXPECT_EQ(corvane::cli::Globals().port, "COM2");
  Parse({"--json", "scan", "--json"});
  EXPECT_TRUE(corvane::cli::Globals().json);
}

TEST_F(CommandLine, AWrongPortIsRefusedAtEveryLevel) {
  for (const Words& line : Placed("mifare read", {"--port", "LPT1"})) {
    SCOPED_TRACE(Spelt(line));
    // LPT1 is refused by the option's check during the parse; another kind of parse error, such as
    // an unknown option, would not pass.
    EXPECT_THROW(Parse(line), CLI::ValidationError);
  }
}

TEST_F(CommandLine, VersionWhereverItStands) {
  for (const auto& [path, arguments] : kArguments) {
    for (const Words& line : Placed(path, {"--version"})) {
      SCOPED_TRACE(Spelt(line));
      try {
        Parse(line);
        ADD_FAILURE() << "no version";
      } catch (const CLI::CallForVersion& e) {
        EXPECT_STREQ(e.what(), "corvane 9.9.9");
      }
    }
  }
}

// --help anywhere is the help of the subcommand named, the deepest one.
TEST_F(CommandLine, HelpWhereverItStandsIsTheNamedSubcommands) {
  for (const auto& [path, arguments] : kArguments) {
    const Words names = corvane::test::SplitArguments(path);
    const CLI::App* leaf = &app;
    std::string parents = "corvane";
    for (const std::string& name : names) {
      // help() puts the leaf's own name after the text it is given, so parents holds just the
      // names above it. For "mifare read" the first pass adds nothing, as leaf is still the app,
      // and the second adds mifare, giving "corvane mifare".
      if (leaf != &app) parents += " " + leaf->get_name();
      leaf = leaf->get_subcommand(name);
    }
    const std::string wanted = leaf->help(parents);
    // Checks the expected text itself first, so that two equally wrong helps do not compare equal
    // further down.
    ASSERT_NE(wanted.find("Usage: corvane " + path + " "), std::string::npos) << wanted;
    for (const Words& line : Placed(path, {"--help"})) {
      SCOPED_TRACE(Spelt(line));
      try {
        Parse(line);
        ADD_FAILURE() << "no help";
      } catch (const CLI::CallForHelp&) {
        // help() on the app passes on to the subcommand chosen in the last parse, so it depends on
        // the Parse just above having read the words after --help too.
        EXPECT_EQ(app.help(), wanted);
      }
    }
  }
}

}  // namespace
