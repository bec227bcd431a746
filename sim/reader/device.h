// One simulated reader on one line: takes request frames off the bytes that
// arrive, answers them through the reader model, keeps the last answer for
// the repeat request and damages answers as the faults say. No I/O here: the
// transport feeds bytes in and writes the outputs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/link_cipher.h"
#include "sim/line/frame_capture.h"
#include "sim/reader/frame.h"
#include "sim/reader/reader_model.h"
#include "sim/scenario/scenario.h"

namespace corvane::sim {

inline constexpr uint8_t kRepeatCode = protocol::frame::kRepeatCode;
inline constexpr uint16_t kRepeatParameter = protocol::frame::kRepeatParameter;

// Bytes for the line, to be sent delay_us after the request arrived.
struct Output {
  Bytes bytes;
  uint64_t delay_us = 0;
  // A late answer (the fault): a request that comes first ends it, as the
  // reader gives up a command it was slow on.
  bool late = false;
};

// Where a device's answers go: bytes to send delay_us after the request, the
// device's own storage, valid during the call.
class OutputSink {
 public:
  virtual void Send(const uint8_t* bytes, size_t count, uint64_t delay_us, bool late) = 0;

 protected:
  ~OutputSink() = default;
};

class Device {
 public:
  using TraceFn = std::function<void(const std::string& line)>;

  Device(std::string name, const ReaderIdentity& identity, Field& field, uint64_t frame_gap_us = kDefaultFrameGapUs);

  const std::string& name() const { return name_; }

  // now_us counts from the simulator's start; the card timeline uses it too.
  // Once its buffers have grown, serving a request allocates nothing (the
  // trace, when set, does).
  void OnBytes(const uint8_t* bytes, size_t count, uint64_t now_us, OutputSink& out);
  // The same, collecting copies of the answers.
  void OnBytes(const uint8_t* bytes, size_t count, uint64_t now_us, std::vector<Output>& out);
  void OnTick(uint64_t now_us);
  std::optional<uint64_t> Deadline() const { return parser_.Deadline(); }
  // Bytes the device takes before it next has something to do (see
  // RequestParser::Wanted): the line pacing delivers no more at once.
  size_t Wanted() const { return parser_.Wanted(); }

  void AddFault(const FaultRule& fault);
  void ClearFaults() {
    faults_.clear();
    armed_.reset();
  }
  size_t PendingFaults() const { return faults_.size(); }
  uint32_t RequestCount() const { return requests_; }

  void SetTrace(TraceFn trace) { trace_ = std::move(trace); }
  // Every request, answer and dropped run of bytes also goes to the capture
  // (null: none); the caller keeps it alive. Capturing allocates nothing.
  void SetCapture(FrameCapture* capture) { capture_ = capture; }

 private:
  struct ActiveFault {
    FaultRule rule;
    uint32_t fired = 0;
  };

  // The request being answered, as the trace, the capture and the faults
  // see it.
  struct Exchange {
    const Request& request;
    uint64_t now_us = 0;
    bool is_repeat = false;
    uint8_t code = 0;       // the command answered: for a repeat request, the one before
    uint8_t pass = 0;       // a repeat request's control is its pass
    uint8_t scrambled = 0;  // the capture's flag for a scrambled frame, or 0
    const FaultRule* fault = nullptr;
    size_t serial_length = 0;  // the length a serial_length fault gives the answer
  };
  // What a fault leaves of an answer frame and when it goes.
  struct Delivery {
    size_t keep = 0;
    uint64_t delay_us = 0;
    bool late = false;
  };

  // What the parser found in the bytes, given to the request's handling or
  // to the trace and capture of a drop; out is null for a tick.
  void OnFound(const RequestParser::Found& found, uint64_t now_us, OutputSink* out);
  void HandleRequest(const Request& request, uint64_t now_us, OutputSink& out);
  Exchange Begin(const Request& request, uint64_t now_us);
  void ShowRequest(const Exchange& x);
  const FaultRule* PickFault(const Request& request, bool is_repeat, uint8_t context_code);
  // The command's answer from the reader model, kept for a repeat request.
  const Answer& Serve(Exchange& x);
  // The answer to a repeat request: the last one again, or the refusal.
  const Answer& Repeat(const Exchange& x);
  void ShowSilence(const Exchange& x);
  // Frames the answer, damages it as the fault says, shows it, scrambles it
  // and sends it.
  void SendAnswer(const Exchange& x, const Answer& answer, OutputSink& out);
  Delivery Damage(const FaultRule* damage, const Answer& answer, Bytes& frame) const;
  void ShowAnswer(const Exchange& x, const Answer& answer, const FaultRule* damage, const Bytes& frame, size_t keep);
  void Trace(uint64_t now_us, const char* direction, const Bytes& bytes, const std::string& note);
  void Capture(uint8_t direction, uint8_t pass, uint8_t flags, uint8_t command, int32_t result, const uint8_t* bytes,
               size_t size);

  std::string name_;
  std::unique_ptr<protocol::KeystreamTable> keystream_;
  RequestParser parser_;
  ReaderModel model_;
  std::vector<ActiveFault> faults_;
  std::optional<FaultRule> armed_;  // damages the repeats of the request it fired on
  FaultRule fired_;                 // the fault picked for the request being answered
  std::optional<Answer> last_answer_;
  Answer answer_;  // the one being sent, kept for its storage
  Bytes frame_;    // the answer frame being built
  uint8_t last_code_ = 0;
  uint32_t requests_ = 0;
  TraceFn trace_;
  FrameCapture* capture_ = nullptr;
  Bytes shown_;  // the request as the trace and the capture show it
};

}  // namespace corvane::sim
