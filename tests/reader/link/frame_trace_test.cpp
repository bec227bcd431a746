// The frame trace: the lines a scripted exchange leaves, byte for byte, and
// how CORVANE_TRACE starts and ends it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "reader/link/frame_trace.h"
#include "tests/reader/link/link_fixture.h"
#include "util/temp_dir.h"

namespace corvane::test {
namespace {

using link::Context;

// The tests read the file while the trace is still running, so a line counts only once it has
// reached the file. A file that cannot be opened gives an empty list.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each line without its time stamp ("     0.012 "), which the test checks
// apart.
std::vector<std::string> WithoutTimes(const std::vector<std::string>& lines) {
  // The stamp is 11 characters wide: six before the point, the point, three after it and a space.
  // A line no longer than that is kept whole.
  std::vector<std::string> rest;
  for (const std::string& line : lines) rest.push_back(line.size() > 11 ? line.substr(11) : line);
  return rest;
}

std::string Hex(uint8_t b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02x", b);
  return text;
}

// The trace of the SerialLink session goes into a file of the test's.
class TracedLink : public SerialLink {
 protected:
  // The trace is in place before a test opens its session, so the opening request and its answer
  // are the first two lines.
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    path = (folder.path() / "trace.txt").string();
    std::FILE* stream = std::fopen(path.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    trace = link::MakeTextTrace(stream, true);
    previous = link::SetTrace(trace.get());
  }
  // Detached before the members are destroyed, so that nothing sent later reaches a trace that is
  // gone.
  void TearDown() override { link::SetTrace(previous); }

  // The lines since the session opened, with the lead bytes "L0", "L1",
  // "L2" of the passes to come written out from the host keystream.
  std::vector<std::string> Expand(const std::vector<std::string>& lines, int first_lead_position) const {
    std::vector<std::string> out;
    // The lead byte depends on the keystream position, so the expected lines cannot spell it out.
    // Pass k takes the table entry at (position + k) & 0xFF: from position 255, L0 is entry 255
    // and L1 is entry 0.
    const uint8_t* host = Context()->host()->table();
    for (std::string line : lines) {
      for (int pass = 0; pass < 3; ++pass) {
        const char token[3] = {'L', static_cast<char>('0' + pass), '\0'};
        // The frame bytes are lower-case hex, so none of them can be mistaken for a token with its
        // capital L.
        const size_t at = line.find(token);
        if (at != std::string::npos) line.replace(at, 2, Hex(host[(first_lead_position + pass) & 0xFF]));
      }
      out.push_back(line);
    }
    return out;
  }

  util::TempDir folder{"corvane-trace"};
  std::string path;
  std::unique_ptr<link::FrameTrace> trace;
  link::FrameTrace* previous = nullptr;
};

TEST_F(TracedLink, TheOpeningRequestIsClearAndEachLineIsStampedAndNamed) {
  ASSERT_EQ(CV_Init_Library(101, 0), 0);
  const std::vector<std::string> lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 2u);
  // Used with match_continuous, which ties the match to the start of the line; a stamp further
  // along does not pass.
  const std::regex stamp(R"([ 0-9]{5}[0-9]\.[0-9]{3} )");
  for (const std::string& line : lines)
    EXPECT_TRUE(std::regex_search(line, stamp, std::regex_constants::match_continuous)) << line;
  // The reader's check byte covers status, length and data: 90 ^ 04 ^ 12 ^ 34 ^ 56 ^ 78 = 9c.
  EXPECT_EQ(WithoutTimes(lines),
            (std::vector<std::string>{
                "SER1 host> CV_Get_SysInfo ctl=00 param=0004 len=0 clear | 02 00 01 00 04 00 00 00 05 03",
                "SER1 <rdr CV_Get_SysInfo status=9000 len=4 | 00 00 00 90 00 00 04 12 34 56 78 00 9c 03",
            }));
}

struct TraceCase {
  const char* label;
  // What goes on the line and comes back.
  Script script;
  // The caller's exchange.
  std::function<void()> call;
  // The lines it leaves; L0, L1, L2 stand for the lead bytes of its passes.
  std::vector<std::string> lines;
  std::function<void(corvane::wince::FakeWince&)> prepare = nullptr;
};
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.label; }

class TraceLines : public TracedLink, public ::testing::WithParamInterface<TraceCase> {};

// Result and status are dropped, since the cases compare only the trace. The buffer holds 16
// bytes, so limit must not be larger. Empty data goes as a null pointer with length 0.
void Exchange(uint8_t control, uint8_t code, uint16_t parameter, const Bytes& data, uint16_t limit = 16) {
  uint8_t reply[16];
  uint16_t status = 0;
  CVTL_Transceive(control, code, parameter, static_cast<uint32_t>(data.size()), data.empty() ? nullptr : data.data(), 1,
                  limit, reply, &status);
}

TEST_P(TraceLines, AreTheFramesInTheClear) {
  const TraceCase& c = GetParam();
  ASSERT_EQ(CV_Init_Library(101, 0), 0);
  // Taken after the opening and before the caller's exchange, so that L0 is the lead byte of its
  // first pass.
  const int lead_position = Context()->host()->position();
  // Port faults are set only now, or they would hit the opening request.
  if (c.prepare) c.prepare(fake);
  requests.clear();  // the script counts the caller's requests from 0
  script = c.script;
  c.call();
  std::vector<std::string> lines = WithoutTimes(ReadLines(path));
  // Keeps the erase below from running past the end of a short trace.
  ASSERT_GE(lines.size(), 2u);
  lines.erase(lines.begin(), lines.begin() + 2);  // the opening
  EXPECT_EQ(lines, Expand(c.lines, lead_position));
}

// A reader answer with its check byte spoilt.
Bytes Spoilt(FarEnd& reader, uint16_t status, const Bytes& data) {
  // The check byte comes after the seven header bytes, the data and the sequence byte: index 10
  // with two data bytes. There 96 ^ 5A gives the cc in the expected line.
  Bytes clear = FarEnd::ClearAnswer(status, data);
  clear[8 + data.size()] ^= 0x5A;
  return reader.Scramble(clear);
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, TraceLines,
    ::testing::Values(
        TraceCase{"ScrambledWithoutData",
                  nullptr,
                  [] { Exchange(0, 15, 31, {}); },
                  {"SER1 host> CV_Set_RFDriver ctl=00 param=001f len=0 | L0 00 0f 00 1f 00 00 00 10 03",
                   "SER1 <rdr CV_Set_RFDriver status=9000 len=0 | 00 00 00 90 00 00 00 00 90 03"}},
        TraceCase{"DataBothWays",
                  [](const Request& r, FarEnd& reader, int) { return std::optional(reader.Answer(0x9000, r.data)); },
                  [] {
                    Exchange(0x0F, 0x22, 0x1234, {0xA1, 0xB2, 0xC3});
                  },
                  {"SER1 host> CV_ISO15693_Transceive ctl=0f param=1234 len=3 | L0 0f 22 12 34 00 03 a1 b2 c3 00 d7 03",
                   "SER1 <rdr CV_ISO15693_Transceive status=9000 len=3 | 00 00 00 90 00 00 03 a1 b2 c3 00 43 03"}},
        TraceCase{
            "DamagedAnswerAskedForAgain",
            [](const Request&, FarEnd& reader, int index) {
              return std::optional(index == 0 ? Spoilt(reader, 0x9000, {0x04, 0x00})
                                              : reader.Answer(0x9000, {0x04, 0x00}));
            },
            [] { Exchange(0, 0x10, 0x52, {}); },
            {"SER1 host> CV_ISO14443A_Request ctl=00 param=0052 len=0 | L0 00 10 00 52 00 00 00 42 03",
             "SER1 <rdr CV_ISO14443A_Request status=9000 len=2 error=-103 (answer check byte mismatch) | 00 00 "
             "00 90 00 00 02 04 00 00 cc 03",
             "SER1 host> repeat request ctl=01 param=bed0 len=0 | L1 01 0e be d0 00 00 00 60 03",
             "SER1 <rdr CV_ISO14443A_Request (repeated) status=9000 len=2 | 00 00 00 90 00 00 02 04 00 00 96 03"}},
        TraceCase{"ReaderThatCannotRepeat",
                  [](const Request&, FarEnd& reader, int index) {
                    return std::optional(index == 0 ? Spoilt(reader, 0x9000, {}) : reader.Answer(0x0103));
                  },
                  [] { Exchange(0, 0x10, 0x52, {}); },
                  {"SER1 host> CV_ISO14443A_Request ctl=00 param=0052 len=0 | L0 00 10 00 52 00 00 00 42 03",
                   "SER1 <rdr CV_ISO14443A_Request status=9000 len=0 error=-103 (answer check byte mismatch) | 00 00 "
                   "00 90 00 00 00 00 ca 03",
                   "SER1 host> repeat request ctl=01 param=bed0 len=0 | L1 01 0e be d0 00 00 00 60 03",
                   "SER1 <rdr CV_ISO14443A_Request (repeated) status=0103 len=0 error=-103 (answer check byte "
                   "mismatch) | 00 00 00 01 03 00 00"}},
        TraceCase{"SilenceAllowed",
                  [](const Request&, FarEnd&, int) { return std::optional<Bytes>(); },
                  [] { Exchange(0x20, 9, 0, {}, 0); },
                  {"SER1 host> CV_Stop_Reader ctl=20 param=0000 len=0 | L0 20 09 00 00 00 00 ff f6 03",
                   "SER1 <rdr CV_Stop_Reader no answer (allowed)"}},
        TraceCase{"NoAnswer",
                  [](const Request&, FarEnd&, int) { return std::optional<Bytes>(); },
                  [] { Exchange(0, 15, 31, {}); },
                  {"SER1 host> CV_Set_RFDriver ctl=00 param=001f len=0 | L0 00 0f 00 1f 00 00 00 10 03",
                   "SER1 <rdr CV_Set_RFDriver error=-101 (no answer from the reader before the deadline)"}},
        // Parts cut short are shown unscrambled too, though the exchange
        // never unscrambles them itself.
        TraceCase{"HeaderCutShort",
                  [](const Request&, FarEnd& reader, int) {
                    Bytes answer = reader.Answer(0x9000);
                    answer.resize(3);
                    return std::optional(answer);
                  },
                  [] { Exchange(0, 8, 3, {}); },
                  {"SER1 host> CV_Set_SysModes ctl=00 param=0003 len=0 | L0 00 08 00 03 00 00 00 0b 03",
                   "SER1 <rdr CV_Set_SysModes error=-105 (answer header incomplete) | 00 00 00"}},
        TraceCase{"DataCutShort",
                  [](const Request&, FarEnd& reader, int) {
                    Bytes answer = reader.Answer(0x9000, {1, 2, 3, 4});
                    answer.resize(9);
                    return std::optional(answer);
                  },
                  [] { Exchange(0, 8, 3, {}); },
                  {"SER1 host> CV_Set_SysModes ctl=00 param=0003 len=0 | L0 00 08 00 03 00 00 00 0b 03",
                   "SER1 <rdr CV_Set_SysModes status=9000 len=4 error=-111 (answer data incomplete) | 00 00 00 90 00 "
                   "00 04 01 02"}},
        TraceCase{"AnswerOverTheLimit",
                  [](const Request&, FarEnd& reader, int) {
                    return std::optional(reader.Answer(0x9000, {1, 2, 3}));
                  },
                  [] { Exchange(0, 8, 3, {}, 2); },
                  {"SER1 host> CV_Set_SysModes ctl=00 param=0003 len=0 | L0 00 08 00 03 00 00 00 0b 03",
                   "SER1 <rdr CV_Set_SysModes status=9000 len=3 error=-102 (request data missing or over 512 bytes, "
                   "or answer over the reply limit) | 00 00 00 90 00 00 03"}},
        TraceCase{"KeyHidden",
                  nullptr,
                  [] {
                    Exchange(0, 0x6A, 0x0103, {0xDE, 0xAD, 0xBE, 0xEF, 0x42, 0x24});
                  },
                  {"SER1 host> CV_MFCRYPTO_LoadKey ctl=00 param=0103 len=6 key hidden | L0 00 6a 01 03 00 06 00 00 00 "
                   "00 00 00 00 00 03",
                   "SER1 <rdr CV_MFCRYPTO_LoadKey status=9000 len=0 | 00 00 00 90 00 00 00 00 90 03"}},
        TraceCase{"WriteRefused",
                  nullptr,
                  [] { Exchange(0, 15, 31, {}); },
                  {"SER1 host> CV_Set_RFDriver ctl=00 param=001f len=0 | L0 00 0f 00 1f 00 00 00 10 03",
                   "SER1 host> CV_Set_RFDriver error=-113 (the port reported an error on a write or a read)"},
                  [](corvane::wince::FakeWince& fake) { fake.fail_write = true; }},
        TraceCase{"WriteShort",
                  nullptr,
                  [] { Exchange(0, 15, 31, {}); },
                  {"SER1 host> CV_Set_RFDriver ctl=00 param=001f len=0 | L0 00 0f 00 1f 00 00 00 10 03",
                   "SER1 host> CV_Set_RFDriver error=-104 (the port wrote fewer bytes than the frame holds)"},
                  [](corvane::wince::FakeWince& fake) { fake.short_write = 4; }}),
    [](const ::testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.label); });

// CORVANE_TRACE as a session opens: a file starts the trace, the same name
// keeps it, no name ends it.
class EnvironmentTrace : public SerialLink {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.ok()); }
  void TearDown() override {
    ::unsetenv("CORVANE_TRACE");
    link::TraceFromEnvironment();
  }
  std::string File(const char* name) const { return (folder.path() / name).string(); }
  util::TempDir folder{"corvane-trace-env"};
};

TEST_F(EnvironmentTrace, StartsKeepsAndEndsWithTheVariable) {
  const std::string first = File("first.txt");
  ::setenv("CORVANE_TRACE", first.c_str(), 1);
  ASSERT_EQ(CV_Init_Library(101, 0), 0);
  // Opening a session leaves two lines, the request and its answer, and closing it leaves none, so
  // the count goes from 2 to 4.
  EXPECT_EQ(ReadLines(first).size(), 2u);
  CV_Exit_Library();
  ASSERT_EQ(CV_Init_Library(101, 0), 0);
  EXPECT_EQ(ReadLines(first).size(), 4u) << "the same name goes on in the same file";

  const std::string second = File("second.txt");
  ::setenv("CORVANE_TRACE", second.c_str(), 1);
  // The new name takes effect as the next session opens: the first file stays at 4 lines and the
  // second gets its own 2.
  CV_Exit_Library();
  ASSERT_EQ(CV_Init_Library(101, 0), 0);
  EXPECT_EQ(ReadLines(first).size(), 4u);
  EXPECT_EQ(ReadLines(second).size(), 2u);

  ::unsetenv("CORVANE_TRACE");
  CV_Exit_Library();
  ASSERT_EQ(CV_Init_Library(101, 0), 0);
  EXPECT_EQ(ReadLines(second).size(), 2u) << "no variable, no trace";
}

// What the library tells of its trace: the text of CV_Get_TraceProblem.
std::string TraceProblem() {
  char text[512] = {};
  const int32_t length = CV_Get_TraceProblem(text, sizeof text);
  EXPECT_GE(length, 0);
  return text;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A trace that cannot be written is no trace: the session opens all the
// same, and the program hears of it once on standard error, with the file
// and the system's reason, and from CV_Get_TraceProblem.
TEST_F(EnvironmentTrace, AFileThatCannotBeMadeIsToldAndTheSessionOpens) {
  for (const char* name : {"no-such-folder/trace.txt", "no-such-folder/trace.pcapng"}) {
    SCOPED_TRACE(name);
    const std::string unreachable = File(name);
    ::setenv("CORVANE_TRACE", unreachable.c_str(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CV_Init_Library(101, 0), 0);
    CV_Exit_Library();
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(link::CurrentTrace(), nullptr);
    EXPECT_EQ(Count(told, unreachable + ": " + std::strerror(ENOENT)), 1u) << told;
    EXPECT_EQ(TraceProblem(), unreachable + ": " + std::strerror(ENOENT));
  }
}

// A write that fails (a full disk; /dev/full here) ends the trace at once:
// told once, however many frames follow, and over further sessions with the
// same name. A trace that works tells of nothing.
TEST_F(EnvironmentTrace, AWriteThatFailsIsToldOnceAndEndsTheTrace) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full to write to";
  for (const char* name : {"full.txt", "full.pcapng"}) {
    SCOPED_TRACE(name);
    const std::string path = File(name);
    ASSERT_EQ(::symlink("/dev/full", path.c_str()), 0) << std::strerror(errno);
    ::setenv("CORVANE_TRACE", path.c_str(), 1);
    ::testing::internal::CaptureStderr();
    for (int session = 0; session < 2; ++session) {
      ASSERT_EQ(CV_Init_Library(101, 0), 0);
      uint8_t reply[16];
      uint16_t status = 0;
      CVTL_Transceive(0, 0x0F, 31, 0, nullptr, 1, sizeof reply, reply, &status);
      CV_Exit_Library();
    }
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(told, path + ": " + std::strerror(ENOSPC)), 1u) << told;
    EXPECT_EQ(Count(told, "\n"), 1u) << told;
    EXPECT_EQ(TraceProblem(), path + ": " + std::strerror(ENOSPC));
  }
  const std::string good = File("good.txt");
  ::setenv("CORVANE_TRACE", good.c_str(), 1);
  ASSERT_EQ(CV_Init_Library(101, 0), 0);
  CV_Exit_Library();
  EXPECT_EQ(TraceProblem(), "") << "a new trace starts with nothing to tell";
  EXPECT_EQ(ReadLines(good).size(), 2u);
}

// The name's extension chooses: .pcapng (in any case) a capture, anything
// else the text trace.
TEST_F(EnvironmentTrace, TheExtensionChoosesTheFormat) {
  struct Case {
    const char* name;
    bool capture;
  };
  // The last name has .pcapng in the middle, where it does not count: only the final extension
  // does.
  for (const Case& c : {Case{"frames.pcapng", true}, Case{"FRAMES.PcapNG", true}, Case{"frames.txt", false},
                        Case{"frames.pcapng.txt", false}}) {
    SCOPED_TRACE(c.name);
    const std::string path = File(c.name);
    ::setenv("CORVANE_TRACE", path.c_str(), 1);
    ASSERT_EQ(CV_Init_Library(101, 0), 0);
    CV_Exit_Library();
    std::ifstream in(path, std::ios::binary);
    // Zero bytes fit neither format, so a missing or short file fails both checks.
    std::string start(4, '\0');
    in.read(start.data(), 4);
    if (c.capture) {
      EXPECT_EQ(start, std::string("\x0a\x0d\x0d\x0a", 4)) << "a section header block first";
    } else {
      EXPECT_EQ(start.substr(0, 4).find_first_not_of(" 0123456789."), std::string::npos) << "a time stamp first";
    }
  }
}

TEST_F(EnvironmentTrace, AnOldFileIsStartedAfresh) {
  const std::string path = File("old.txt");
  // The temporary stream closes at the end of the statement, so the old line is in the file before
  // the session opens.
  std::ofstream(path) << "a line of an earlier run\n";
  ::setenv("CORVANE_TRACE", path.c_str(), 1);
  ASSERT_EQ(CV_Init_Library(101, 0), 0);
  const std::vector<std::string> lines = ReadLines(path);
  // Two lines mean that the old one is gone. This differs from a second session under the same
  // name, which adds to the file.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("host> CV_Get_SysInfo"), std::string::npos);
}

}  // namespace
}  // namespace corvane::test
