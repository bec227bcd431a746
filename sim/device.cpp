#include "device.h"

#include <cstdio>

#include "command_table.h"

namespace corvane::sim {

Device::Device(std::string name, const ReaderIdentity& identity, Field& field, uint64_t frame_gap_us)
    : name_(std::move(name)),
      keystream_(std::make_unique<link::KeystreamTable>(identity.serial.data())),
      parser_(*keystream_, frame_gap_us),
      model_(identity, field) {}

void Device::AddFault(const FaultRule& fault) {
  if (!fault.device.empty() && fault.device != name_) return;
  faults_.push_back(ActiveFault{fault, 0});
}

void Device::OnBytes(const uint8_t* bytes, size_t count, uint64_t now_us, std::vector<Output>& out) {
  events_.clear();
  parser_.Feed(bytes, count, now_us, events_);
  HandleEvents(now_us, &out);
}

void Device::OnTick(uint64_t now_us) {
  events_.clear();
  parser_.Tick(now_us, events_);
  HandleEvents(now_us, nullptr);
}

void Device::HandleEvents(uint64_t now_us, std::vector<Output>* out) {
  // Taken out of the member so that the parser can fill it again next time.
  std::vector<RequestParser::Event> events = std::move(events_);
  events_.clear();
  for (auto& e : events) {
    if (!e.is_request) {
      Trace(now_us, "drop", e.dropped, DropReasonName(e.reason));
    } else if (out) {
      HandleRequest(e.request, now_us, *out);
    }
  }
}

std::optional<FaultRule> Device::PickFault(const Request& r, bool is_repeat, uint8_t context_code) {
  if (!is_repeat) armed_.reset();
  for (size_t k = 0; k < faults_.size(); ++k) {
    ActiveFault& f = faults_[k];
    const FaultRule& s = f.rule;
    bool match;
    if (s.kind == FaultKind::kRefuseRepeat) {
      match = is_repeat && (!s.request || *s.request == requests_) && (!s.code || *s.code == context_code);
    } else if (s.kind == FaultKind::kSerialLength) {
      match = r.code == 1 && r.parameter == 4 && (!s.request || *s.request == requests_);
    } else if (s.request) {
      match = *s.request == requests_;
    } else {
      match = !is_repeat && (!s.code || *s.code == context_code);
    }
    if (!match) continue;
    FaultRule fired = s;
    ++f.fired;
    if (s.count != 0 && f.fired >= s.count) faults_.erase(faults_.begin() + static_cast<ptrdiff_t>(k));
    if (fired.repeats && !is_repeat) armed_ = fired;
    return fired;
  }
  if (is_repeat && armed_) return armed_;
  return std::nullopt;
}

void Device::HandleRequest(const Request& r, uint64_t now_us, std::vector<Output>& out) {
  ++requests_;
  const bool is_repeat = r.code == kRepeatCode && r.parameter == kRepeatParameter;
  const uint8_t context_code = is_repeat ? last_code_ : r.code;
  if (!is_repeat) last_code_ = r.code;

  if (trace_) {
    char note[96];
    std::snprintf(note, sizeof note, "%s ctl=%02x param=%04x len=%zu%s", CommandName(r.code), r.control,
                  r.parameter, r.data.size(), r.clear ? " clear" : "");
    Trace(now_us, "host>", r.frame, note);
  }

  std::optional<FaultRule> fault = PickFault(r, is_repeat, context_code);

  Answer answer;
  if (is_repeat) {
    // The reader sends its previous answer again, unless it has none or is
    // told to refuse: then the repeat answer says so.
    if (!last_answer_ || (fault && fault->kind == FaultKind::kRefuseRepeat))
      answer = Answer{status::kCannotRepeat, {}, false};
    else
      answer = *last_answer_;
  } else {
    answer = model_.Handle(r, now_us / 1000);
    if (fault && fault->kind == FaultKind::kSerialLength) {
      const size_t length = fault->length ? fault->length : 10;
      Bytes d = model_.identity().selector0;
      d.resize(length, 0x00);
      std::copy(answer.data.begin(), answer.data.begin() + static_cast<ptrdiff_t>(std::min<size_t>(4, length)),
                d.begin());
      answer.data = d;
    }
    if (!answer.silent) last_answer_ = answer;
  }
  // The answer's trace line names the command it answers, so that a search
  // for one command finds both directions.
  const std::string answered = std::string(CommandName(context_code)) + (is_repeat ? " (repeated)" : "");
  if (answer.silent) {
    Trace(now_us, "<rdr", {}, answered + " no answer (allowed)");
    return;
  }

  // Damage that changes what the frame says is done before scrambling; damage
  // that cuts the frame short after.
  Answer sent = answer;
  const FaultKind kind = fault ? fault->kind : FaultKind::kRefuseRepeat;
  const bool damaging = fault && kind != FaultKind::kRefuseRepeat && kind != FaultKind::kSerialLength;
  if (damaging && kind == FaultKind::kOversize) sent.data.resize(fault->length ? fault->length : 600, 0x00);
  Bytes frame = BuildAnswerFrame(sent, r.clear);
  const size_t n = sent.data.size();
  size_t keep = frame.size();
  uint64_t delay_us = 0;
  if (damaging) {
    switch (kind) {
      case FaultKind::kBadCheck: frame[8 + n] ^= 0xFF; break;
      case FaultKind::kTruncateHeader: keep = fault->bytes.value_or(3); break;
      case FaultKind::kTruncateData:
        if (n == 0) {
          // No data to cut: the header promises some that never comes.
          frame[6] = 4;
          keep = 7;
        } else {
          keep = 7 + n / 2;
        }
        break;
      case FaultKind::kTruncateTrailer: keep = 7 + n + fault->bytes.value_or(1); break;
      case FaultKind::kSilence: keep = 0; break;
      case FaultKind::kLate: delay_us = uint64_t{fault->delay_ms} * 1000; break;
      default: break;
    }
    keep = std::min(keep, frame.size());
  }
  if (trace_) {
    std::string answer_note;
    char buf[64];
    std::snprintf(buf, sizeof buf, " status=%04x len=%zu", answer.status, answer.data.size());
    answer_note = answered + buf;
    if (damaging) answer_note += std::string(" fault=") + FaultKindName(kind);
    if (is_repeat && answer.status == status::kCannotRepeat) answer_note += " cannot repeat";
    Trace(now_us, "<rdr", Bytes(frame.begin(), frame.begin() + static_cast<ptrdiff_t>(keep)), answer_note);
  }
  if (!r.clear) {
    keystream_->SetPosition(r.answer_position);
    Scramble(*keystream_, frame.data(), frame.size());
  }
  frame.resize(keep);
  if (damaging && kind == FaultKind::kGarbage) {
    // Line noise before the answer; the same noise for the same request number.
    uint32_t x = 0x9E3779B9u ^ requests_;
    Bytes noise(fault->bytes.value_or(5));
    for (auto& b : noise) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<uint8_t>(x);
    }
    frame.insert(frame.begin(), noise.begin(), noise.end());
  }
  if (frame.empty()) return;
  out.push_back(Output{std::move(frame), delay_us});
}

void Device::Trace(uint64_t now_us, const std::string& direction, const Bytes& bytes, const std::string& note) {
  if (!trace_) return;
  char head[64];
  std::snprintf(head, sizeof head, "%6llu.%03llu %s %s ", static_cast<unsigned long long>(now_us / 1000000),
                static_cast<unsigned long long>(now_us / 1000 % 1000), name_.c_str(), direction.c_str());
  trace_(std::string(head) + note + (bytes.empty() ? "" : " | " + FormatHex(bytes)));
}

}  // namespace corvane::sim
