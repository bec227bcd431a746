#include "sim/reader/device.h"

#include <algorithm>
#include <cstdio>

#include "protocol/command_table.h"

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

namespace {

// Copies of the answers, for callers that want them in a list.
class CollectOutput final : public OutputSink {
 public:
  explicit CollectOutput(std::vector<Output>& out) : out_(out) {}
  void Send(const uint8_t* bytes, size_t count, uint64_t delay_us, bool late) override {
    out_.push_back(Output{Bytes(bytes, bytes + count), delay_us, late});
  }

 private:
  std::vector<Output>& out_;
};

}  // namespace

void Device::OnBytes(const uint8_t* bytes, size_t count, uint64_t now_us, OutputSink& out) {
  events_.now_us = now_us;
  events_.out = &out;
  parser_.Feed(bytes, count, now_us, events_);
  events_.out = nullptr;
}

void Device::OnBytes(const uint8_t* bytes, size_t count, uint64_t now_us, std::vector<Output>& out) {
  CollectOutput sink(out);
  OnBytes(bytes, count, now_us, sink);
}

void Device::OnTick(uint64_t now_us) {
  events_.now_us = now_us;
  events_.out = nullptr;
  parser_.Tick(now_us, events_);
}

void Device::ParserEvents::OnRequest(const Request& request) {
  // A tick completes no request: frames complete only as bytes come.
  if (out) device_.HandleRequest(request, now_us, *out);
}

void Device::ParserEvents::OnDrop(DropReason reason, const Bytes& dropped) {
  device_.Trace(now_us, "drop", dropped, DropReasonName(reason));
  device_.Capture(capture::kToReader, 0, capture::kFlagNotAFrame | capture::kFlagDamaged, 0, 0, dropped.data(),
                  dropped.size());
}

const FaultRule* Device::PickFault(const Request& r, bool is_repeat, uint8_t context_code) {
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
    fired_ = s;
    ++f.fired;
    if (s.count != 0 && f.fired >= s.count) faults_.erase(faults_.begin() + static_cast<ptrdiff_t>(k));
    if (fired_.repeats && !is_repeat) armed_ = fired_;
    return &fired_;
  }
  if (is_repeat && armed_) return &*armed_;
  return nullptr;
}

void Device::HandleRequest(const Request& r, uint64_t now_us, OutputSink& out) {
  ++requests_;
  const bool is_repeat = r.code == kRepeatCode && r.parameter == kRepeatParameter;
  const uint8_t context_code = is_repeat ? last_code_ : r.code;
  if (!is_repeat) last_code_ = r.code;

  const uint8_t pass = is_repeat ? r.control : 0;  // a repeat request's control is its pass
  const uint8_t scrambled = r.clear ? 0 : capture::kFlagScrambled;
  // A key loaded into the reader stays out of the trace and the capture, which
  // are often kept and passed around: the data and the check byte read 00.
  const bool hide_key = CarriesKeys(r.code);
  if (trace_ || capture_) {
    shown_.assign(r.frame.begin(), r.frame.end());
    const size_t length = r.data.size();
    if (hide_key && shown_.size() == length + kFrameOverhead) {
      std::fill(shown_.begin() + 7, shown_.begin() + 7 + static_cast<ptrdiff_t>(length), 0);
      shown_[7 + length + 1] = 0;
    }
  }
  if (trace_) {
    char note[96];
    std::snprintf(note, sizeof note, "%s ctl=%02x param=%04x len=%zu%s%s", CommandName(r.code), r.control,
                  r.parameter, r.data.size(), r.clear ? " clear" : "", hide_key ? " key hidden" : "");
    Trace(now_us, "host>", shown_, note);
  }
  Capture(capture::kToReader, pass, scrambled | (hide_key ? capture::kFlagRedacted : 0), context_code, 0,
          shown_.data(), shown_.size());

  const FaultRule* fault = PickFault(r, is_repeat, context_code);

  Answer& answer = answer_;
  size_t serial_length = 0;  // the length a serial_length fault gives the answer
  if (is_repeat) {
    // The reader sends its previous answer again, unless it has none or is
    // told to refuse: then the repeat answer says so.
    if (!last_answer_ || (fault && fault->kind == FaultKind::kRefuseRepeat))
      answer = Answer{status::kCannotRepeat, {}, false};
    else
      answer = *last_answer_;
    answer.busy_us = 0;  // the answer is at hand: nothing to poll again
  } else {
    answer = model_.Handle(r, now_us / 1000);
    if (fault && fault->kind == FaultKind::kSerialLength) {
      serial_length = fault->length ? fault->length : 10;
      AnswerData d = model_.identity().selector0;
      d.resize(std::min(serial_length, AnswerData::kCapacity), 0x00);
      std::copy(answer.data.begin(), answer.data.begin() + static_cast<ptrdiff_t>(std::min<size_t>(4, serial_length)),
                d.begin());
      answer.data = d;
    }
    if (!answer.silent) last_answer_ = answer;
  }
  if (answer.silent) {
    // The answer's trace line names the command it answers, so that a search
    // for one command finds both directions.
    if (trace_)
      Trace(now_us, "<rdr", {},
            std::string(CommandName(context_code)) + (is_repeat ? " (repeated)" : "") + " no answer (allowed)");
    Capture(capture::kFromReader, pass, scrambled | capture::kFlagNoAnswer, context_code, 0, nullptr, 0);
    return;
  }

  // Damage that changes what the frame says is done before scrambling; damage
  // that cuts the frame short after.
  const FaultKind kind = fault ? fault->kind : FaultKind::kRefuseRepeat;
  const bool damaging = fault && kind != FaultKind::kRefuseRepeat && kind != FaultKind::kSerialLength;
  // An oversized answer claims (and carries) more data than the reader has.
  const size_t data_length = damaging && kind == FaultKind::kOversize ? (fault->length ? fault->length : 600)
                             : serial_length                          ? serial_length
                                                                      : answer.data.size();
  Bytes& frame = frame_;
  BuildAnswerFrame(answer, r.clear, data_length, frame);
  const size_t n = frame.size() - kFrameOverhead;
  size_t keep = frame.size();
  uint64_t delay_us = answer.busy_us;
  bool late = false;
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
      case FaultKind::kLate:
        delay_us += uint64_t{fault->delay_ms} * 1000;
        late = true;
        break;
      default: break;
    }
    keep = std::min(keep, frame.size());
  }
  if (trace_) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " status=%04x len=%zu", answer.status, serial_length ? n : answer.data.size());
    std::string note = std::string(CommandName(context_code)) + (is_repeat ? " (repeated)" : "") + buf;
    if (damaging) note += std::string(" fault=") + FaultKindName(kind);
    if (is_repeat && answer.status == status::kCannotRepeat) note += " cannot repeat";
    Trace(now_us, "<rdr", Bytes(frame.begin(), frame.begin() + static_cast<ptrdiff_t>(keep)), note);
  }
  if (capture_) {
    // A late answer goes out whole; what else a fault does shows in the bytes.
    const bool spoilt = damaging && kind != FaultKind::kLate;
    uint8_t flags = scrambled;
    if (keep == 0) flags |= capture::kFlagNoAnswer;  // the silence fault
    if (spoilt) flags |= capture::kFlagDamaged;
    // The result field is the library's: the reader cannot know it.
    Capture(capture::kFromReader, pass, flags, context_code, 0, frame.data(), keep);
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
  out.Send(frame.data(), frame.size(), delay_us, late);
}

void Device::Capture(uint8_t direction, uint8_t pass, uint8_t flags, uint8_t command, int32_t result,
                     const uint8_t* bytes, size_t size) {
  if (capture_ == nullptr) return;
  capture::PacketInfo info;
  info.direction = direction;
  info.pass = pass;
  info.flags = static_cast<uint8_t>(flags | capture::kFlagReaderSide);
  info.command = command;
  info.result = result;
  capture_->Packet(name_, info, bytes, size);
}

void Device::Trace(uint64_t now_us, const char* direction, const Bytes& bytes, const std::string& note) {
  if (!trace_) return;
  char head[64];
  std::snprintf(head, sizeof head, "%6llu.%03llu %s %s ", static_cast<unsigned long long>(now_us / 1000000),
                static_cast<unsigned long long>(now_us / 1000 % 1000), name_.c_str(), direction);
  trace_(std::string(head) + note + (bytes.empty() ? "" : " | " + FormatHex(bytes)));
}

}  // namespace corvane::sim
