#include "reader/link/frame_trace.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <errno.h>

#include "protocol/command_table.h"
#include "protocol/frame_layout.h"
#include "protocol/pcapng_writer.h"
#include "protocol/result_codes.h"
#include "reader/link/text_out.h"
#include "wce_corvane.h"

namespace corvane::link {

namespace detail {
FrameTrace* g_trace = nullptr;
}

namespace {

using namespace corvane::protocol::frame;

const char* ResultText(int32_t code) {
  switch (code) {
#define CORVANE_TRACE_RESULT_TEXT(value, name, text) \
  case value: return text;
    CORVANE_RESULT_CODE_LIST(CORVANE_TRACE_RESULT_TEXT)
#undef CORVANE_TRACE_RESULT_TEXT
    default: return "unknown result code";
  }
}

// A line being put together in a fixed buffer; what does not fit is cut.
class Line {
 public:
  Line(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  void Text(const char* text) {
    while (*text != '\0') Char(*text++);
  }
  // Keeps the last byte of the buffer free, so that Finish has room for the newline even when the
  // line was cut.
  void Char(char c) {
    if (size_ + 1 < capacity_) buffer_[size_++] = c;
  }
  // Digits come out lowest first and are written in reverse; the do loop gives 0 its one digit.
  // The largest uint64_t has 20 digits, so 24 bytes are enough. With width 3 and pad '0', 7
  // becomes 007.
  void Number(uint64_t value, int min_width = 1, char pad = ' ') {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (int k = n; k < min_width; ++k) Char(pad);
    while (n > 0) Char(digits[--n]);
  }
  void Signed(int64_t value) {
    if (value < 0) {
      Char('-');
      Number(static_cast<uint64_t>(-value));
    } else {
      Number(static_cast<uint64_t>(value));
    }
  }
  void Hex(uint32_t value, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    for (int k = digits - 1; k >= 0; --k) Char(kDigits[(value >> (4 * k)) & 0xF]);
  }
  size_t size() const { return size_; }

 private:
  char* buffer_;
  size_t capacity_;
  size_t size_ = 0;
};

class TextTrace final : public FrameTrace {
 public:
  TextTrace(std::FILE* stream, bool close, const std::string& name)
      : stream_(stream), close_(close), name_(name), start_(Clock::now()) {
    // Unbuffered: each line leaves in one write, and the stream never
    // allocates a buffer of its own at the first frame.
    std::setvbuf(stream_, nullptr, _IONBF, 0);
  }
  ~TextTrace() override {
    if (close_) std::fclose(stream_);
  }
  TextTrace(const TextTrace&) = delete;
  TextTrace& operator=(const TextTrace&) = delete;

  void Request(const char* port, const uint8_t* frame, size_t size) override {
    if (failed_ || size < kOverhead) return;
    const uint8_t code = frame[kCodeOffset];
    const size_t length = size - kOverhead;
    const bool hidden = protocol::CarriesKeys(code);
    Line line = Start(port, "host>");
    line.Text(protocol::CommandName(code));
    line.Text(" ctl=");
    line.Hex(frame[kControlOffset], 2);
    line.Text(" param=");
    line.Hex(static_cast<uint32_t>(frame[kParameterOffset] << 8 | frame[kParameterOffset + 1]), 4);
    line.Text(" len=");
    line.Number(length);
    if (frame[kLeadOffset] == kClearLead) line.Text(" clear");
    if (hidden) line.Text(" key hidden");
    line.Text(" |");
    for (size_t k = 0; k < size; ++k) {
      const bool secret = hidden && k >= kDataOffset && k != kDataOffset + length && k != size - 1;
      Byte(line, secret ? 0 : frame[k]);
    }
    Finish(line);
  }

  void Answer(const char* port, const TracedAnswer& answer) override {
    if (failed_) return;
    const bool sent = answer.outcome != AnswerOutcome::kNotSent;
    Line line = Start(port, sent ? "<rdr" : "host>");
    line.Text(protocol::CommandName(answer.command));
    if (answer.repeated) line.Text(" (repeated)");
    if (answer.outcome == AnswerOutcome::kSilent) {
      line.Text(" no answer (allowed)");
      Finish(line);
      return;
    }
    if (answer.header.size == kHeaderSize && answer.header.keystream == nullptr) {
      const uint8_t* h = answer.header.bytes;
      line.Text(" status=");
      line.Hex(static_cast<uint32_t>(h[kStatusOffset] << 8 | h[kStatusOffset + 1]), 4);
      line.Text(" len=");
      line.Number(static_cast<uint32_t>(h[kLengthOffset] << 8 | h[kLengthOffset + 1]));
    }
    if (answer.outcome != AnswerOutcome::kSound) {
      line.Text(" error=");
      line.Signed(answer.error);
      line.Text(" (");
      line.Text(ResultText(answer.error));
      line.Char(')');
    }
    const size_t count = detail::ClearAnswerBytes(answer, answer_, sizeof answer_);
    if (count > 0) {
      line.Text(" |");
      for (size_t k = 0; k < count; ++k) Byte(line, answer_[k]);
    }
    Finish(line);
  }

 private:
  using Clock = std::chrono::steady_clock;
  // A whole request (522 bytes as " xx") and a long path as the port.
  static constexpr size_t kLineCapacity = 8192;

  // The time counts from the making of the trace on a steady clock, so setting the system time
  // does not disturb it. 12045 ms prints as 12.045, the seconds padded to six places.
  Line Start(const char* port, const char* direction) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    Line line(buffer_, sizeof buffer_);
    line.Number(static_cast<uint64_t>(elapsed / 1000), 6);
    line.Char('.');
    line.Number(static_cast<uint64_t>(elapsed % 1000), 3, '0');
    line.Char(' ');
    line.Text(port != nullptr && *port != '\0' ? port : "-");
    line.Char(' ');
    line.Text(direction);
    line.Char(' ');
    return line;
  }

  static void Byte(Line& line, uint8_t b) {
    line.Char(' ');
    line.Hex(b, 2);
  }

  // The first line that does not go out whole ends the trace.
  void Finish(Line& line) {
    buffer_[line.size()] = '\n';
    errno = 0;
    if (std::fwrite(buffer_, 1, line.size() + 1, stream_) == line.size() + 1) return;
    failed_ = true;
    detail::TraceFailed(name_, errno != 0 ? errno : EIO, true);
  }

  std::FILE* stream_;
  bool close_;
  std::string name_;
  bool failed_ = false;
  Clock::time_point start_;
  char buffer_[kLineCapacity] = {};
  uint8_t answer_[kMaxFrame + kOverhead] = {};  // an answer as long as the frame buffer
};

// The program that writes the capture, as its section names it.
const char* TraceProgramName() {
  // Static, so the pointer stays good after the return; a later call writes over the same bytes. A
  // longer name is cut by snprintf.
  static char name[160];
  std::snprintf(name, sizeof name, "%s (libWCE_Corvane)",
                program_invocation_short_name != nullptr ? program_invocation_short_name : "-");
  return name;
}

// The trace that CORVANE_TRACE asked for, and the value it was made for
// (also when its file could not be created: it is not tried again).
std::unique_ptr<FrameTrace> g_environment_trace;
std::string g_environment_value;
bool g_environment_failed = false;

// What went wrong with the last trace, for CV_Get_TraceProblem.
std::string g_trace_problem;

}  // namespace

size_t detail::ClearAnswerBytes(const TracedAnswer& answer, uint8_t* out, size_t capacity) {
  size_t count = 0;
  for (const TracedPart* part : {&answer.header, &answer.data, &answer.trailer}) {
    for (size_t k = 0; k < part->size && count < capacity; ++k) {
      uint8_t b = part->bytes[k];
      // The cast wraps the index within the 256 keystream bytes: position 250 and k 10 make 260,
      // which reads entry 4.
      if (part->keystream != nullptr) b ^= part->keystream[static_cast<uint8_t>(part->position + k)];
      out[count++] = b;
    }
  }
  return count;
}

void detail::TraceFailed(const std::string& name, int error, bool started) {
  try {
    g_trace_problem = name + ": " + std::strerror(error);
  } catch (...) {
    g_trace_problem.clear();  // no memory for the text: the line below still tells
  }
  const char* program = program_invocation_short_name != nullptr ? program_invocation_short_name : "libWCE_Corvane";
  std::fprintf(stderr, "%s: trace %s: %s; %s\n", program, name.c_str(), std::strerror(error),
               started ? "no more frames are traced" : "no frames are traced");
}

// Takes no ownership: the trace must live as long as it is installed, and the caller can pass the
// returned one back to restore it.
FrameTrace* SetTrace(FrameTrace* trace) {
  FrameTrace* previous = detail::g_trace;
  detail::g_trace = trace;
  return previous;
}

void TraceFromEnvironment() {
  // A trace the program installed itself stays.
  if (detail::g_trace != nullptr && detail::g_trace != g_environment_trace.get()) return;
  try {
    const char* value = std::getenv("CORVANE_TRACE");
    std::string wanted = value != nullptr ? value : "";
    if ((g_environment_trace != nullptr || g_environment_failed) && wanted == g_environment_value) return;
    detail::g_trace = nullptr;
    g_environment_trace.reset();
    g_environment_value.clear();
    g_environment_failed = false;
    if (wanted.empty()) return;
    g_trace_problem.clear();
    const std::string name = wanted == "-" ? "(standard error)" : wanted;
    std::FILE* stream = wanted == "-" ? stderr : std::fopen(wanted.c_str(), "w");
    if (stream == nullptr) {
      detail::TraceFailed(name, errno, false);
      g_environment_value.swap(wanted);
      g_environment_failed = true;
      return;
    }
    std::unique_ptr<FrameTrace> trace;
    try {
      if (stream != stderr && protocol::capture::IsPcapngName(wanted.c_str())) {
        trace = MakePcapngTrace(stream, true, TraceProgramName(), name);
      } else {
        trace = MakeTextTrace(stream, stream != stderr, name);
      }
    } catch (...) {
      if (stream != stderr) std::fclose(stream);
      return;
    }
    g_environment_value.swap(wanted);
    g_environment_trace = std::move(trace);
    detail::g_trace = g_environment_trace.get();
  } catch (...) {
    // No memory to look at the variable: the session goes on as it was.
  }
}

std::unique_ptr<FrameTrace> MakeTextTrace(std::FILE* stream, bool close, const std::string& name) {
  return std::make_unique<TextTrace>(stream, close, name);
}

}  // namespace corvane::link

extern "C" int32_t CV_Get_TraceProblem(char* text, uint32_t size) {
  return corvane::link::CopyText(corvane::link::g_trace_problem, text, size);
}
