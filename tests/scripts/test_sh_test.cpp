// ./test.sh's pass as the ordinary user nobody, run from clones that user
// cannot enter: a clone in a private folder still gets its line tests run
// (through a mount of that run alone), a clone closed itself is skipped with
// a line saying why, and a failing line test still fails the run. The clone
// here is test.sh and a build folder whose one line test is a probe.
//
// When tests fail, the end of test.sh's output repeats what each failed test
// printed, pass by pass, from ctest's own logs: the clone there is a tiny
// project with one failing test built through the real presets.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/program_run.h"
#include "util/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using corvane::test::ProgramRun;
using corvane::test::RunProgram;

bool Runs(const std::vector<std::string>& command) {
  return RunProgram(command[0], {command.begin() + 1, command.end()}).status == 0;
}

class UserPass : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the pass as nobody is made by root";
    if (!Runs({"/bin/sh", "-c", "id nobody >/dev/null && command -v setpriv >/dev/null"})) {
      GTEST_SKIP() << "no user nobody or no setpriv here";
    }
    ASSERT_TRUE(folder_.ok()) << folder_.error().message();
    clone_ = folder_.path() / "clone";
    fs::create_directories(clone_ / "build");
    fs::copy_file(CORVANE_TEST_SH, clone_ / "test.sh");
    std::ofstream(clone_ / "marker") << "the clone's own file\n";
    // Folders every user may enter, the way a clone is made with umask 022.
    for (const fs::path& p : {clone_, clone_ / "build"}) ::chmod(p.c_str(), 0755);
  }

  // A build whose one line test is this shell command, run as nobody.
  void Probe(const std::string& command) {
    std::ofstream(clone_ / "build" / "CTestTestfile.cmake")
        << "add_test(probe /bin/sh -c \"" << command << "\")\n"
        << "set_tests_properties(probe PROPERTIES LABELS \"e2e\")\n";
  }

  ProgramRun UserPassOnly() { return RunProgram("/bin/bash", {(clone_ / "test.sh").string(), "--user-pass"}); }

  corvane::util::TempDir folder_{"corvane-user-pass-test"};  // mode 0700: closed to nobody
  fs::path clone_;
};

// What the probe checks: it runs as nobody and reads the clone's own files
// at their own paths.
std::string ReadsTheCloneAsNobody(const fs::path& clone) {
  return "test $(id -un) = nobody && test -r '" + (clone / "marker").string() + "'";
}

TEST_F(UserPass, RunsFromAPrivateFolder) {
  Probe(ReadsTheCloneAsNobody(clone_));
  const ProgramRun run = UserPassOnly();
  if (!Runs({"/usr/bin/unshare", "--mount", "--propagation", "private", "true"})) {
    // No mount namespaces here: the pass is skipped, and says why.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("skipped: that user cannot read " + (clone_ / "build").string()), std::string::npos)
        << run.out;
    return;
  }
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("100% tests passed, 0 tests failed out of 1"), std::string::npos) << run.out << run.err;
  EXPECT_EQ(run.err.find("Permission denied"), std::string::npos) << run.err;
}

TEST_F(UserPass, FailingLineTestFailsTheRun) {
  if (!Runs({"/usr/bin/unshare", "--mount", "--propagation", "private", "true"})) GTEST_SKIP() << "no mount namespaces";
  Probe("test $(id -un) = root");
  const ProgramRun run = UserPassOnly();
  EXPECT_NE(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("0% tests passed, 1 tests failed out of 1"), std::string::npos) << run.out;
}

TEST_F(UserPass, CloneClosedItselfIsSkippedWithAReason) {
  Probe(ReadsTheCloneAsNobody(clone_));
  ::chmod(folder_.path().c_str(), 0755);
  ::chmod(clone_.c_str(), 0700);
  const ProgramRun run = UserPassOnly();
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("line tests as the user nobody skipped: that user cannot read " + (clone_ / "build").string()),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("tests passed"), std::string::npos) << run.out;
}

// The text from the line that starts with HEADER to the next "== " line.
std::string Section(const std::string& out, const std::string& header, size_t from) {
  const size_t start = out.find("\n" + header, from);
  if (start == std::string::npos) return {};
  const size_t end = out.find("\n== ", start + 1);
  return out.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

class FailedTestOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok()) << folder_.error().message();
    clone_ = folder_.path() / "clone";
    fs::create_directories(clone_ / "scripts");
    fs::copy_file(CORVANE_TEST_SH, clone_ / "test.sh");
    fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "scripts" / "failed-tests.sh", clone_ / "scripts" / "failed-tests.sh");
    fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "CMakePresets.json", clone_ / "CMakePresets.json");
    // Nothing to install for this project.
    std::ofstream(clone_ / "scripts" / "install-deps.sh") << "#!/bin/sh\nexit 0\n";
    fs::permissions(clone_ / "scripts" / "install-deps.sh", fs::perms::owner_all, fs::perm_options::add);
    // A line test (the ordinary user's pass runs it too) that says who ran it
    // and prints far more than a log's tail holds; a passing test's output
    // stays out of the report.
    std::ofstream(clone_ / "CMakeLists.txt")
        << "cmake_minimum_required(VERSION 3.16)\n"
        << "project(tiny NONE)\n"
        << "enable_testing()\n"
        << "add_test(NAME passes COMMAND sh -c \"echo passing output\")\n"
        << "add_test(NAME fails COMMAND sh -c \"echo ran as `id -un`; seq 1 500; echo the fault is here; exit 3\")\n"
        << "set_tests_properties(passes fails PROPERTIES LABELS e2e)\n";
    for (const fs::path& p : {clone_, clone_ / "scripts"}) ::chmod(p.c_str(), 0755);
  }

  corvane::util::TempDir folder_{"corvane-failed-output-test"};
  fs::path clone_;
};

TEST_F(FailedTestOutput, EachPassRepeatsItsFailedTestsOutputAtTheEnd) {
  corvane::test::ProgramOptions options;
  options.env = {{"CORVANE_JOBS", "2"}};
  const ProgramRun run = RunProgram("/bin/bash", {(clone_ / "test.sh").string()}, options);
  ASSERT_NE(run.status, 0) << run.out << run.err;
  // After every pass's summary.
  const size_t summary = run.out.rfind("tests failed out of");
  ASSERT_NE(summary, std::string::npos) << run.out << run.err;
  const size_t report = run.out.find("\n== The output of each failed test again", summary);
  ASSERT_NE(report, std::string::npos) << run.out;

  const std::string me = ::getpwuid(::geteuid())->pw_name;
  std::vector<std::pair<std::string, std::string>> passes = {{"== default: fails failed", me},
                                                             {"== asan: fails failed", me}};
  const bool user_pass = ::geteuid() == 0 && run.out.find("as the user nobody skipped") == std::string::npos &&
                         run.out.find("== default: line tests as the user nobody") != std::string::npos;
  // That pass runs in the default build folder after the default preset: the
  // default's report still shows the first run.
  if (user_pass) passes.emplace_back("== default as the user nobody: fails failed", "nobody");
  for (const auto& [header, user] : passes) {
    const std::string section = Section(run.out, header, report);
    ASSERT_FALSE(section.empty()) << header << " missing after the summary:\n" << run.out.substr(report);
    EXPECT_NE(section.find("\nran as " + user + "\n"), std::string::npos) << section;
    EXPECT_NE(section.find("\n[... "), std::string::npos) << "not cut:\n" << section;
    EXPECT_NE(section.find("\nthe fault is here"), std::string::npos) << section;
    EXPECT_LT(std::count(section.begin(), section.end(), '\n'), 200) << section;
  }
  EXPECT_EQ(run.out.find("passing output", report), std::string::npos) << run.out.substr(report);
}

// The report reads ctest's logs as they are: the failed test's output from
// a run, cut to its two ends, and a long line to its start.
TEST(FailedTestsScript, KeepsBothEndsOfALongOutput) {
  corvane::util::TempDir folder{"corvane-failed-tests-script"};
  ASSERT_TRUE(folder.ok()) << folder.error().message();
  const std::string wide(1000, 'w');
  std::ofstream(folder.path() / "CTestTestfile.cmake")
      << "add_test(\"a name [with] spaces\" /bin/sh -c \"echo first line; echo " << wide
      << "; seq 1 1000; echo last line; exit 1\")\n"
      << "add_test(other /bin/sh -c \"echo other output\")\n";
  ASSERT_NE(RunProgram("/bin/sh", {"-c", "cd '" + folder.path().string() + "' && ctest"}).status, 0);
  corvane::test::ProgramOptions options;
  options.env = {{"CORVANE_FAILED_HEAD", "3"}, {"CORVANE_FAILED_TAIL", "2"}, {"CORVANE_FAILED_WIDTH", "40"}};
  const ProgramRun run = RunProgram(
      "/bin/bash", {fs::path(CORVANE_SOURCE_DIR) / "scripts" / "failed-tests.sh", folder.path().string(), "tiny"},
      options);
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t first_line = run.out.find('\n');
  ASSERT_NE(first_line, std::string::npos) << run.out;
  EXPECT_TRUE(run.out.starts_with("== tiny: a name [with] spaces failed after ")) << run.out;
  EXPECT_TRUE(run.out.substr(0, first_line).ends_with(" sec; it printed:")) << run.out;
  EXPECT_EQ(run.out.substr(first_line + 1),
            "first line\n" + std::string(40, 'w') + " [cut]\n1\n[... 998 lines cut ...]\n1000\nlast line\n");
}

}  // namespace
