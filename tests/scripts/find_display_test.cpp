// run.sh asks whether a display answers before it opens the window
// (scripts/find-display.sh): the platform it picks, in the order Qt would
// try them, and what it says when none answers. The display tools are the
// real ones against displays with nothing behind them, or small stand-ins
// that answer, complain or hang as a case needs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "util/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// What a stand-in for a display tool does.
enum class Tool { kReal, kAnswers, kComplains, kSilentFailure, kHangs, kMissing };

struct DisplayCase {
  const char* name;
  std::map<std::string, std::string> env;  // "{dir}" is the test's folder, "{x}" a display nobody serves
  Tool wayland_info;
  Tool xdpyinfo;
  const char* platform;              // what FindDisplay picks ("" for none)
  std::vector<std::string> reasons;  // parts of what it says when it picks none
};
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

// Makes one shell word of any text. A single quote closes the quoting, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'. The result can be quoted once more, which the test
// relies on when it puts a quoted path inside a quoted script.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again. The searched text must not be empty, or the loop would never end.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// An X display number with no server's socket (X servers keep theirs in
// /tmp/.X11-unix, whatever TMPDIR says).
std::string UnservedXDisplay() {
  // The loop has no upper limit; it ends at the first number without a socket file.
  for (int n = 250;; ++n) {
    const std::string number = std::to_string(n);
    if (fs::exists("/tmp/.X11-unix/X" + number)) continue;
    std::string display = ":";
    display += number;
    return display;
  }
}

// Nothing is written for kReal or kMissing. What separates those two is the search path the test
// sets up.
void WriteTool(const fs::path& folder, const std::string& name, Tool tool) {
  const char* body = nullptr;
  switch (tool) {
    case Tool::kAnswers: body = "exit 0"; break;
    case Tool::kComplains: body = "echo 'failed to create display: Connection refused' >&2; exit 1"; break;
    case Tool::kSilentFailure: body = "exit 3"; break;
    // With exec the sleep takes the place of the shell, so ending the tool's process ends the
    // sleep too and leaves no child holding the output pipe open.
    case Tool::kHangs: body = "exec sleep 30"; break;
    case Tool::kReal:
    case Tool::kMissing: return;
  }
  const fs::path file = folder / name;
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before it is made executable and run.
  std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(file, fs::perms::owner_all);
}

class FindDisplayTest : public ::testing::TestWithParam<DisplayCase> {};

// Runs FindDisplay in a fresh bash with only the case's environment, then splits one captured
// output into the platform and the reasons.
TEST_P(FindDisplayTest, PicksTheFirstPlatformWhoseDisplayAnswers) {
  const DisplayCase& c = GetParam();
  corvane::util::TempDir dir("run-display");
  ASSERT_TRUE(dir.ok()) << dir.error().message();
  const fs::path tools = dir.path() / "tools";
  fs::create_directories(tools);
  WriteTool(tools, "wayland-info", c.wayland_info);
  WriteTool(tools, "xdpyinfo", c.xdpyinfo);
  // A missing tool is one the search path does not reach.
  const bool missing = c.wayland_info == Tool::kMissing || c.xdpyinfo == Tool::kMissing;
  const std::string path = missing ? tools.string() : tools.string() + ":/usr/bin:/bin";
  const std::string x = UnservedXDisplay();
  // Used for the environment and for the expected reasons alike, so both name the same folder and
  // display.
  auto fill = [&](const std::string& text) { return Replaced(Replaced(text, "{dir}", dir.path().string()), "{x}", x); };

  // Starting from an empty environment keeps the display variables of whoever runs the tests from
  // deciding the result.
  std::string command = "env -i HOME=" + Quoted(dir.path().string()) + " PATH=" + Quoted(path);
  for (const auto& [name, value] : c.env) command += " " + name + "=" + Quoted(fill(value));
  // The script is sourced, so the variables FindDisplay sets can be printed by the same shell. The
  // brackets mark off the platform even when it is empty.
  const std::string script = "source " + Quoted(std::string(CORVANE_SOURCE_DIR) + "/scripts/find-display.sh") +
                             "; FindDisplay; printf '[%s]\\n%s' \"$platform\" \"$no_display\"";
  command += " /bin/bash -c " + Quoted(script) + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  // Reads to the end of the output before pclose; a script still writing into a full pipe would
  // otherwise never finish.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  // Only a failure of pclose itself is caught here; the script's exit status is not looked at.
  ASSERT_GE(::pclose(pipe), 0);

  const size_t end = output.find("]\n");
  ASSERT_TRUE(output.rfind("[", 0) == 0 && end != std::string::npos) << output;
  // For "[xcb]" the closing bracket is at index 4, so three characters are taken from index 1.
  EXPECT_EQ(output.substr(1, end - 1), c.platform) << output;
  const std::string said = output.substr(end + 2);
  for (const std::string& reason : c.reasons) {
    EXPECT_NE(said.find(fill(reason)), std::string::npos) << "missing \"" << fill(reason) << "\" in:\n" << said;
  }
  // The layout of the reasons matters only when no platform was picked. Each line must end in a
  // newline and start with three spaces.
  if (*c.platform == 0) {
    for (size_t start = 0, stop; start < said.size(); start = stop + 1) {
      stop = said.find('\n', start);
      // Has to stop the test: without a newline, stop would be npos and the next start would wrap
      // round to 0, repeating the loop for ever.
      ASSERT_NE(stop, std::string::npos) << "every reason is a line of its own:\n" << said;
      EXPECT_EQ(said.compare(start, 3, "   "), 0) << "reasons are indented:\n" << said;
    }
  }
}

// The table reads as one case a line or two.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Displays, FindDisplayTest,
    ::testing::Values(
        DisplayCase{"NothingSet", {}, Tool::kReal, Tool::kReal, "",
                    {"WAYLAND_DISPLAY is not set", "DISPLAY is not set"}},
        DisplayCase{"XDisplayWithNothingBehindIt", {{"DISPLAY", "{x}"}}, Tool::kReal, Tool::kReal, "",
                    {"WAYLAND_DISPLAY is not set", "   X display {x}: xdpyinfo:", "unable to open display"}},
        DisplayCase{"WaylandDisplayWithNothingBehindIt",
                    {{"WAYLAND_DISPLAY", "{dir}/wayland-0"}, {"XDG_RUNTIME_DIR", "{dir}"}},
                    Tool::kReal, Tool::kReal, "", {"   Wayland display {dir}/wayland-0: ", "DISPLAY is not set"}},
        DisplayCase{"WaylandBeforeX", {{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":1"}},
                    Tool::kAnswers, Tool::kAnswers, "wayland", {}},
        DisplayCase{"XWhenWaylandDoesNotAnswer", {{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":1"}},
                    Tool::kComplains, Tool::kAnswers, "xcb", {}},
        DisplayCase{"BothDead", {{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":1"}},
                    Tool::kComplains, Tool::kComplains, "",
                    {"   Wayland display wayland-1: failed to create display: Connection refused\n",
                     "   X display :1: failed to create display: Connection refused\n"}},
        DisplayCase{"QtAsksForX", {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":1"}},
                    Tool::kAnswers, Tool::kAnswers, "xcb", {}},
        DisplayCase{"QtAsksForWaylandOnly",
                    {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":1"}},
                    Tool::kComplains, Tool::kAnswers, "", {"Wayland display wayland-1: failed to create display"}},
        DisplayCase{"QtListInItsOrder",
                    {{"QT_QPA_PLATFORM", "xcb;wayland"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":1"}},
                    Tool::kAnswers, Tool::kComplains, "wayland", {}},
        DisplayCase{"QtPlatformOfTheUsersChoice", {{"QT_QPA_PLATFORM", "offscreen"}},
                    Tool::kMissing, Tool::kMissing, "offscreen", {}},
        DisplayCase{"ToolMissing", {{"DISPLAY", ":1"}}, Tool::kMissing, Tool::kMissing, "",
                    {"X display :1 cannot be checked: xdpyinfo is missing"}},
        DisplayCase{"SilentFailure", {{"DISPLAY", ":1"}}, Tool::kReal, Tool::kSilentFailure, "",
                    {"X display :1: xdpyinfo ended with status 3"}},
        DisplayCase{"NoAnswerInTime", {{"DISPLAY", ":1"}, {"CORVANE_DISPLAY_TIMEOUT", "1"}},
                    Tool::kReal, Tool::kHangs, "", {"X display :1: no answer within 1 s"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
