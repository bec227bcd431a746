#include "tests/tools/wireshark/tshark.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/program_run.h"
#include "util/temp_dir.h"

namespace corvane::test {

bool Tshark::Available() { return *CORVANE_TSHARK != '\0'; }

std::string Tshark::Missing() {
  return "tshark was not found when the build was configured (scripts/install-deps.sh installs it)";
}

Tshark::Rows Tshark::Fields(const std::string& capture, const std::vector<std::string>& fields,
                            const std::string& filter) {
  // -n: no name lookups; the dissector is the one the build wrote.
  std::vector<std::string> args = {"-n",          "-X",           "lua_script:" CORVANE_DISSECTOR,
                                   "-r",          capture,        "-T",
                                   "fields",      "-E",           "separator=|",
                                   "-E",          "occurrence=a", "-E",
                                   "aggregator=,"};
  for (const std::string& field : fields) {
    args.push_back("-e");
    args.push_back(field);
  }
  if (!filter.empty()) {
    args.push_back("-Y");
    args.push_back(filter);
  }
  // A home of its own: no personal preferences, and no dissector installed
  // among the personal plugins beside the one under test. tshark runs Lua
  // for root and for ordinary users alike (Debian's init.lua allows root);
  // ./test.sh runs these tests as both.
  static util::TempDir home("corvane-tshark-home");
  test::ProgramOptions options;
  options.env = {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", std::nullopt}};
  const test::ProgramRun run = test::RunProgram(CORVANE_TSHARK, args, options);
  EXPECT_EQ(run.status, 0) << "tshark " << capture << ": " << run.err;
  // Lua errors are reported on standard error, and tshark still exits 0.
  EXPECT_EQ(run.err.find("Lua"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("corvane.lua"), std::string::npos) << run.err;
  Rows rows;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    Row row;
    size_t start = 0;
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
      row.push_back(line.substr(start, bar - start));
    row.push_back(line.substr(start));
    rows.push_back(row);
  }
  return rows;
}

}  // namespace corvane::test
