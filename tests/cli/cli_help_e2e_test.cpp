// The help of every corvane subcommand at the width it is read at: 80
// columns when standard output is no terminal, $COLUMNS when set, the
// terminal's width on a terminal; and the man page made from it.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/program_run.h"

namespace {

using corvane::test::ProgramOptions;
using corvane::test::ProgramRun;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Columns a line takes: UTF-8 continuation bytes take none.
size_t Columns(const std::string& line) {
  return static_cast<size_t>(
      std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

size_t Widest(const std::string& text) {
  size_t widest = 0;
  for (const std::string& line : Lines(text)) widest = std::max(widest, Columns(line));
  return widest;
}

ProgramRun Help(const std::string& args, std::optional<std::string> columns) {
  ProgramOptions options;
  options.env.emplace_back("COLUMNS", columns);
  return corvane::test::RunProgram(CORVANE_CLI_PATH, corvane::test::SplitArguments(args + " --help"), options);
}

// The subcommands that help lists under "Subcommands:".
std::vector<std::string> Subcommands(const std::string& help) {
  std::vector<std::string> names;
  bool inside = false;
  for (const std::string& line : Lines(help)) {
    if (line.rfind("Subcommands:", 0) == 0) {
      inside = true;
    } else if (inside && line.rfind("  ", 0) == 0 && line.rfind("   ", 0) != 0) {
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    } else if (inside && !line.empty() && line[0] != ' ') {
      inside = false;
    }
  }
  return names;
}

// "", "scan", "mifare", "mifare dump", ...: every level that has a help.
std::vector<std::string> EveryHelp() {
  std::vector<std::string> all{""};
  for (const std::string& name : Subcommands(Help("", std::nullopt).out)) {
    all.push_back(name);
    for (const std::string& sub : Subcommands(Help(name, std::nullopt).out)) all.push_back(name + " " + sub);
  }
  return all;
}

TEST(Help, EveryHelpFitsEightyColumnsWhenNotOnATerminal) {
  const std::vector<std::string> helps = EveryHelp();
  ASSERT_GE(helps.size(), 19u);
  for (const std::string& args : helps) {
    const ProgramRun run = Help(args, std::nullopt);
    EXPECT_EQ(run.status, 0) << args;
    EXPECT_LE(Widest(run.out), 80u) << "corvane " << args << " --help\n" << run.out;
  }
}

// The text of help without the commands of its examples, which stay whole
// whatever the width.
std::string WithoutExampleCommands(const std::string& help) {
  std::string kept;
  bool examples = false;
  for (const std::string& line : Lines(help)) {
    if (line == "Example:" || line == "Examples:") examples = true;
    if (line.empty()) examples = false;
    if (examples && line.rfind("  ", 0) == 0 && line.rfind("   ", 0) != 0) continue;
    kept += line + "\n";
  }
  return kept;
}

// $COLUMNS decides when it is set; an example stays whole on its line.
TEST(Help, WrapsAtColumns) {
  for (const std::string& args : EveryHelp()) {
    const ProgramRun run = Help(args, "60");
    EXPECT_LE(Widest(WithoutExampleCommands(run.out)), 60u) << "corvane " << args << " --help\n" << run.out;
  }
  const std::string scan = Help("scan", "60").out;
  EXPECT_NE(scan.find("e.g. --time 1.5"), std::string::npos) << scan;
  EXPECT_NE(scan.find("e.g. --port COM3"), std::string::npos) << scan;
}

// On a terminal the help takes its width: here a pseudo-terminal of 100
// columns as standard output.
TEST(Help, TakesTheTerminalsWidth) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave_name = ::ptsname(master);
  const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 40;
  ASSERT_EQ(::ioctl(slave, TIOCSWINSZ, &size), 0);
  termios modes{};
  ASSERT_EQ(::tcgetattr(slave, &modes), 0);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // line ends as written
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &modes), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(slave, STDOUT_FILENO);
    ::close(master);
    ::unsetenv("COLUMNS");
    ::execl(CORVANE_CLI_PATH, CORVANE_CLI_PATH, "scan", "--help", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(slave);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has closed its end
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_LE(Widest(text), 100u) << text;
  EXPECT_GT(Widest(text), 80u) << "the terminal's width was not used:\n" << text;
}

// The man page made from the help reads at 80 columns, its name line said
// once (in NAME, not again in DESCRIPTION).
TEST(Help, TheManPageFitsEightyColumns) {
  if (std::string(CORVANE_MAN_PAGE).empty()) GTEST_SKIP() << "no man page: help2man is not installed";
  if (::access("/usr/bin/man", X_OK) != 0) GTEST_SKIP() << "no man(1) to read the page with";
  ProgramOptions options;
  options.env.emplace_back("MANWIDTH", "80");
  options.env.emplace_back("MAN_KEEP_FORMATTING", std::nullopt);
  const ProgramRun run = corvane::test::RunProgram("/usr/bin/man", {"-E", "UTF-8", "-l", CORVANE_MAN_PAGE}, options);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GT(lines.size(), 300u);
  for (size_t k = 0; k < lines.size(); ++k) EXPECT_LE(Columns(lines[k]), 80u) << "line " << k + 1 << ": " << lines[k];
  const size_t description = run.out.find("\nDESCRIPTION\n");
  const size_t next = run.out.find("\nOPTIONS\n");
  ASSERT_NE(description, std::string::npos);
  ASSERT_NE(next, std::string::npos);
  EXPECT_EQ(run.out.substr(description, next - description).find("contactless card reader tool"), std::string::npos)
      << run.out.substr(description, next - description);
  // Every subcommand has its section, without the global options over again.
  for (const std::string& args : EveryHelp()) {
    if (args.empty()) continue;
    EXPECT_NE(run.out.find("\n   corvane " + args + "\n"), std::string::npos) << args;
  }
  EXPECT_EQ(run.out.find("Global options:"), std::string::npos);
}

// The options a help lists under "Options:" (not the global ones).
std::vector<std::string> OwnOptions(const std::string& help) {
  std::vector<std::string> options;
  bool inside = false;
  for (const std::string& line : Lines(help)) {
    if (line == "Options:") {
      inside = true;
    } else if (inside && line.rfind("  --", 0) == 0) {
      options.push_back(line.substr(2, line.find(' ', 2) - 2));
    } else if (inside && !line.empty() && line[0] != ' ') {
      inside = false;
    }
  }
  return options;
}

// Each subcommand's section of the man page holds the options its help
// lists, and what its help says of its own exit statuses.
TEST(Help, TheManPageHoldsEachSubcommandsOptions) {
  if (std::string(CORVANE_MAN_PAGE).empty()) GTEST_SKIP() << "no man page: help2man is not installed";
  if (::access("/usr/bin/man", X_OK) != 0) GTEST_SKIP() << "no man(1) to read the page with";
  ProgramOptions options;
  options.env.emplace_back("MANWIDTH", "200");
  options.env.emplace_back("MAN_KEEP_FORMATTING", std::nullopt);
  const ProgramRun run = corvane::test::RunProgram("/usr/bin/man", {"-E", "UTF-8", "-l", CORVANE_MAN_PAGE}, options);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto section = [&](const std::string& args) {
    const size_t start = run.out.find("\n   corvane " + args + "\n");
    if (start == std::string::npos) return std::string();
    const size_t end = run.out.find("\n   corvane ", start + 1);
    return run.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
  };
  for (const std::string& args : EveryHelp()) {
    if (args.empty()) continue;
    const std::string text = section(args);
    for (const std::string& option : OwnOptions(Help(args, std::nullopt).out)) {
      EXPECT_NE(text.find(option), std::string::npos) << "corvane " << args << ": " << option << "\n" << text;
    }
  }
  const std::string dump = section("felica dump");
  EXPECT_NE(dump.find("--output FILE.json"), std::string::npos) << dump;
  EXPECT_NE(dump.find("3 a service that opens without a key could not be read"), std::string::npos) << dump;
}

}  // namespace
