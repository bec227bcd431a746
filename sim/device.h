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

#include "frame.h"
#include "link_cipher.h"
#include "reader_model.h"
#include "scenario.h"

namespace corvane::sim {

inline constexpr uint8_t kRepeatCode = 14;
inline constexpr uint16_t kRepeatParameter = 0xBED0;

// Bytes for the line, to be sent delay_us after the request arrived.
struct Output {
  Bytes bytes;
  uint64_t delay_us = 0;
};

class Device {
 public:
  using TraceFn = std::function<void(const std::string& line)>;

  Device(std::string name, const ReaderIdentity& identity, Field& field, uint64_t frame_gap_us = kDefaultFrameGapUs);

  const std::string& name() const { return name_; }

  // now_us counts from the simulator's start; the card timeline uses it too.
  void OnBytes(const uint8_t* bytes, size_t count, uint64_t now_us, std::vector<Output>& out);
  void OnTick(uint64_t now_us);
  std::optional<uint64_t> Deadline() const { return parser_.Deadline(); }

  void AddFault(const FaultRule& fault);
  void ClearFaults() { faults_.clear(); armed_.reset(); }
  size_t PendingFaults() const { return faults_.size(); }
  uint32_t RequestCount() const { return requests_; }

  void SetTrace(TraceFn trace) { trace_ = std::move(trace); }

 private:
  struct ActiveFault {
    FaultRule rule;
    uint32_t fired = 0;
  };

  void HandleRequest(const Request& request, uint64_t now_us, std::vector<Output>& out);
  std::optional<FaultRule> PickFault(const Request& request, bool is_repeat, uint8_t context_code);
  void Trace(uint64_t now_us, const std::string& direction, const Bytes& bytes, const std::string& note);
  void HandleEvents(uint64_t now_us, std::vector<Output>* out);

  std::string name_;
  std::unique_ptr<link::KeystreamTable> keystream_;
  RequestParser parser_;
  ReaderModel model_;
  std::vector<ActiveFault> faults_;
  std::optional<FaultRule> armed_;  // damages the repeats of the request it fired on
  std::optional<Answer> last_answer_;
  uint8_t last_code_ = 0;
  uint32_t requests_ = 0;
  TraceFn trace_;
  std::vector<RequestParser::Event> events_;
};

}  // namespace corvane::sim
