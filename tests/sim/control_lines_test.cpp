// The control stream cut into lines: lines split over reads, line ends with
// a carriage return, and a line over the limit dropped up to its end however
// the stream is cut into reads.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/line/control_lines.h"

namespace corvane::sim {
namespace {

// What the lines give: the line's text, or "<cut>".
std::vector<std::string> Events(const std::string& stream, size_t read_size) {
  ControlLines lines;
  std::vector<std::string> events;
  for (size_t at = 0; at < stream.size(); at += read_size) {
    lines.Feed(std::string_view(stream).substr(at, read_size), [&](ControlLines::Kind kind, const std::string& line) {
      events.push_back(kind == ControlLines::Kind::kCut ? "<cut>" : line);
      return true;
    });
  }
  return events;
}

struct LinesCase {
  const char* name;
  std::string stream;
  std::vector<std::string> events;
};
void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

const std::string kLimit(ControlLines::kMaxLine, 'x');

class ControlLinesTest : public ::testing::TestWithParam<LinesCase> {};

// The same lines, whether the stream comes byte by byte, in reads of a
// pipe's or a socket's size, at the limit, or whole.
TEST_P(ControlLinesTest, GiveTheSameLinesForEveryWayTheReadsCutTheStream) {
  for (size_t read_size : {size_t{1}, size_t{7}, size_t{1024}, size_t{4096}, ControlLines::kMaxLine,
                           ControlLines::kMaxLine + 1, GetParam().stream.size()}) {
    EXPECT_EQ(Events(GetParam().stream, read_size), GetParam().events) << "reads of " << read_size << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ControlLinesTest,
    ::testing::Values(LinesCase{"Lines", "list\nplace transport\n", {"list", "place transport"}},
                      LinesCase{"CarriageReturns", "list\r\nstatus\r\n", {"list", "status"}},
                      LinesCase{"EmptyLines", "\n\nlist\n", {"", "", "list"}},
                      LinesCase{"NoEndYet", "list\nplace tra", {"list"}},
                      LinesCase{"AtTheLimit", kLimit + "\nlist\n", {kLimit, "list"}},
                      LinesCase{"OverTheLimit", kLimit + "x\nlist\n", {"<cut>", "list"}},
                      LinesCase{"CommandAfterTheCut", kLimit + "xremove transport\nlist\n", {"<cut>", "list"}},
                      LinesCase{
                          "LongAfterTheCut", kLimit + kLimit + kLimit + "remove transport\nlist\n", {"<cut>", "list"}},
                      LinesCase{"TwoCutLines", kLimit + "x\n" + kLimit + "x\nquit\n", {"<cut>", "<cut>", "quit"}}),
    [](const ::testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

TEST(ControlLines, AFeedStopsWhenTold) {
  ControlLines lines;
  std::vector<std::string> seen;
  lines.Feed("quit\nlist\n", [&](ControlLines::Kind, const std::string& line) {
    seen.push_back(line);
    return false;
  });
  EXPECT_EQ(seen, std::vector<std::string>{"quit"});
}

}  // namespace
}  // namespace corvane::sim
