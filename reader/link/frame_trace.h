// A trace of every frame that the exchange sends and receives, in the
// clear. The exchange hands each request and each answer (or what came of
// it) to the trace in use; with none in use it does nothing more than look
// at one pointer. CORVANE_TRACE picks the trace when a session opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace corvane::link {

// One part of an answer as it arrived. When keystream is set the bytes are
// still scrambled (a part cut short is never unscrambled by the exchange):
// byte k is clear after XOR with keystream[(position + k) mod 256].
struct TracedPart {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  const uint8_t* keystream = nullptr;
  uint8_t position = 0;
};

enum class AnswerOutcome {
  kSound,    // a sound answer
  kSilent,   // no answer, as control bit 0x20 allowed
  kFailed,   // no answer, a damaged one, a port error: error tells
  kNotSent,  // the request did not go out whole: error tells
};

struct TracedAnswer {
  uint8_t command = 0;    // the caller's command, which every pass answers
  bool repeated = false;  // the answer to a repeat request
  uint8_t pass = 0;       // 0 for the request, 1 and 2 for the repeat requests
  bool scrambled = true;  // false for the clear system-information exchange
  AnswerOutcome outcome = AnswerOutcome::kSound;
  int32_t error = 0;
  TracedPart header, data, trailer;
};

class FrameTrace {
 public:
  virtual ~FrameTrace() = default;
  // frame: the whole request before scrambling; port: PortLabel().
  virtual void Request(const char* port, const uint8_t* frame, size_t size) = 0;
  virtual void Answer(const char* port, const TracedAnswer& answer) = 0;
};

namespace detail {
extern FrameTrace* g_trace;
}

// The trace in use, or null.
inline FrameTrace* CurrentTrace() { return detail::g_trace; }

// Installs a trace of the caller's (null: none) and returns the one before;
// while it is in place CORVANE_TRACE changes nothing.
FrameTrace* SetTrace(FrameTrace* trace);

// Follows CORVANE_TRACE, called as a session opens: a file name starts (or
// keeps) a trace into that file, truncated when it starts: a pcapng capture
// when the name ends in ".pcapng" (in any case), else the text trace; "-"
// traces text to standard error; unset or empty ends the trace. A file that
// cannot be created gives no trace, and is told of as a trace whose write
// failed; it is not tried again while the variable names it.
void TraceFromEnvironment();

// A trace that cannot be written stops at its first failed write and says
// so once: a line on standard error naming the file and the system's reason,
// and the same (without the program's name) as the problem the library
// tells of (CV_Get_TraceProblem) until a new trace starts.

// A trace, which is often kept and passed around, never shows the data bytes
// of a command that loads a key into the reader (the command table's keys
// column, CarriesKeys) nor the check byte over them: both read 00.

// The text trace: one line per frame, as corvane-sim writes its own trace,
// so that the two can be laid side by side. Each line is written whole with
// one unbuffered write; nothing is allocated per frame. The stream is closed
// with the trace when close is set; name is the file's, for the failure.
std::unique_ptr<FrameTrace> MakeTextTrace(std::FILE* stream, bool close, const std::string& name = "-");

// The pcapng trace (pcapng_writer.h): one packet per request and per answer,
// unscrambled, for Wireshark. program names the writer in the capture.
// Nothing is allocated per frame.
std::unique_ptr<FrameTrace> MakePcapngTrace(std::FILE* stream, bool close, const char* program,
                                            const std::string& name = "-");

namespace detail {
// Tells of a trace that cannot be written (see above); error is an errno.
void TraceFailed(const std::string& name, int error, bool started);

// The answer's bytes in the clear, header, data and trailer as they arrived
// (parts cut short unscrambled here); at most capacity of them.
size_t ClearAnswerBytes(const TracedAnswer& answer, uint8_t* out, size_t capacity);
}  // namespace detail

}  // namespace corvane::link
