#include "sim/reader/device.h"

#include <algorithm>
#include <cstdio>

#include "protocol/command_table.h"

namespace corvane::sim {

Device::Device(std::string name, const ReaderIdentity& identity, Field& field, uint64_t frame_gap_us)
    : name_(std::move(name)),
      keystream_(std::make_unique<protocol::KeystreamTable>(identity.serial.data())),
      parser_(*keystream_, frame_gap_us),
      model_(identity, field) {}

void Device::AddFault(const FaultRule& fault) {
  if (!fault.device.empty() && fault.device != name_) return;
  faults_.push_back(ActiveFault{fault, 0});
}

namespace {

// System information selector 4: the reader's serial number.
constexpr uint16_t kSerialSelector = 4;
// What a fault does when the scenario leaves its size out: a serial number
// answer of the length of selector 0's, an oversized answer's length, the
// bytes of line noise, of a cut header, of a cut trailer.
constexpr size_t kSerialFaultLength = 10;
constexpr size_t kOversizeFaultLength = 600;
constexpr uint32_t kGarbageFaultBytes = 5;
constexpr uint32_t kTruncatedHeaderBytes = 3;
constexpr uint32_t kTruncatedTrailerBytes = 1;

// Refusing a repeat and the serial length change what the reader answers;
// the other faults spoil the frame it answers in.
bool SpoilsFrame(FaultKind kind) { return kind != FaultKind::kRefuseRepeat && kind != FaultKind::kSerialLength; }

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
  OnFound(parser_.Expire(now_us), now_us, &out);
  while (count > 0) {
    const RequestParser::Taken taken = parser_.Take(bytes, count, now_us);
    bytes += taken.count;
    count -= taken.count;
    OnFound(taken.found, now_us, &out);
  }
}

void Device::OnBytes(const uint8_t* bytes, size_t count, uint64_t now_us, std::vector<Output>& out) {
  CollectOutput sink(out);
  OnBytes(bytes, count, now_us, sink);
}

void Device::OnTick(uint64_t now_us) { OnFound(parser_.Expire(now_us), now_us, nullptr); }

void Device::OnFound(const RequestParser::Found& found, uint64_t now_us, OutputSink* out) {
  switch (found.kind) {
    case RequestParser::Found::Kind::kNothing: return;
    case RequestParser::Found::Kind::kRequest:
      // A tick completes no request: frames complete only as bytes come.
      if (out) HandleRequest(parser_.request(), now_us, *out);
      return;
    case RequestParser::Found::Kind::kDrop: {
      const Bytes& dropped = parser_.dropped();
      Trace(now_us, "drop", dropped, DropReasonName(found.reason));
      Capture(protocol::capture::kToReader, 0, protocol::capture::kFlagNotAFrame | protocol::capture::kFlagDamaged, 0,
              0, dropped.data(), dropped.size());
      return;
    }
  }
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
      match = r.code == protocol::cmd::Get_SysInfo && r.parameter == kSerialSelector &&
              (!s.request || *s.request == requests_);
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
  Exchange x = Begin(r, now_us);
  ShowRequest(x);
  x.fault = PickFault(r, x.is_repeat, x.code);
  const Answer& answer = x.is_repeat ? Repeat(x) : Serve(x);
  if (answer.silent) {
    ShowSilence(x);
    return;
  }
  SendAnswer(x, answer, out);
}

Device::Exchange Device::Begin(const Request& r, uint64_t now_us) {
  Exchange x{r};
  x.now_us = now_us;
  x.is_repeat = r.code == kRepeatCode && r.parameter == kRepeatParameter;
  x.code = x.is_repeat ? last_code_ : r.code;
  if (!x.is_repeat) last_code_ = r.code;
  x.pass = x.is_repeat ? r.control : 0;
  x.scrambled = r.clear ? 0 : protocol::capture::kFlagScrambled;
  return x;
}

void Device::ShowRequest(const Exchange& x) {
  const Request& r = x.request;
  // A key loaded into the reader stays out of the trace and the capture, which
  // are often kept and passed around: the data and the check byte read 00.
  const bool hide_key = protocol::CarriesKeys(r.code);
  if (trace_ || capture_) {
    shown_.assign(r.frame.begin(), r.frame.end());
    const size_t n = r.data.size();
    if (hide_key && shown_.size() == n + kFrameOverhead) {
      std::fill(shown_.begin() + protocol::frame::kDataOffset, shown_.begin() + static_cast<ptrdiff_t>(TrailerAt(n)),
                0);
      shown_[CheckByteAt(n)] = 0;
    }
  }
  if (trace_) {
    char note[96];
    std::snprintf(note, sizeof note, "%s ctl=%02x param=%04x len=%zu%s%s", protocol::CommandName(r.code), r.control,
                  r.parameter, r.data.size(), r.clear ? " clear" : "", hide_key ? " key hidden" : "");
    Trace(x.now_us, "host>", shown_, note);
  }
  Capture(protocol::capture::kToReader, x.pass, x.scrambled | (hide_key ? protocol::capture::kFlagRedacted : 0), x.code,
          0, shown_.data(), shown_.size());
}

const Answer& Device::Serve(Exchange& x) {
  Answer& answer = answer_;
  answer = model_.Handle(x.request, x.now_us / 1000);
  if (x.fault && x.fault->kind == FaultKind::kSerialLength) {
    // The serial number's answer at another length: the serial, then the
    // bytes of selector 0 after it, cut or padded with zeros.
    x.serial_length = x.fault->length ? x.fault->length : kSerialFaultLength;
    AnswerData d = model_.identity().selector0;
    d.resize(std::min(x.serial_length, AnswerData::kCapacity), 0x00);
    std::copy(answer.data.begin(), answer.data.begin() + static_cast<ptrdiff_t>(std::min<size_t>(4, x.serial_length)),
              d.begin());
    answer.data = d;
  }
  if (!answer.silent) last_answer_ = answer;
  return answer;
}

const Answer& Device::Repeat(const Exchange& x) {
  Answer& answer = answer_;
  // The reader sends its previous answer again, unless it has none or is
  // told to refuse: then the repeat answer says so.
  if (!last_answer_ || (x.fault && x.fault->kind == FaultKind::kRefuseRepeat))
    answer = Answer{status::kCannotRepeat, {}, false};
  else
    answer = *last_answer_;
  answer.busy_us = 0;  // the answer is at hand: nothing to poll again
  return answer;
}

void Device::ShowSilence(const Exchange& x) {
  // The answer's trace line names the command it answers, so that a search
  // for one command finds both directions.
  if (trace_)
    Trace(x.now_us, "<rdr", {},
          std::string(protocol::CommandName(x.code)) + (x.is_repeat ? " (repeated)" : "") + " no answer (allowed)");
  Capture(protocol::capture::kFromReader, x.pass, x.scrambled | protocol::capture::kFlagNoAnswer, x.code, 0, nullptr,
          0);
}

void Device::SendAnswer(const Exchange& x, const Answer& answer, OutputSink& out) {
  const FaultRule* damage = x.fault && SpoilsFrame(x.fault->kind) ? x.fault : nullptr;
  // An oversized answer claims (and carries) more data than the reader has.
  const size_t data_length = damage && damage->kind == FaultKind::kOversize
                                 ? (damage->length ? damage->length : kOversizeFaultLength)
                             : x.serial_length ? x.serial_length
                                               : answer.data.size();
  Bytes& frame = frame_;
  BuildAnswerFrame(answer, x.request.clear, data_length, frame);
  // Damage that changes what the frame says is done before scrambling; damage
  // that cuts the frame short after.
  const Delivery delivery = Damage(damage, answer, frame);
  ShowAnswer(x, answer, damage, frame, delivery.keep);
  if (!x.request.clear) {
    keystream_->SetPosition(x.request.answer_position);
    Scramble(*keystream_, frame.data(), frame.size());
  }
  frame.resize(delivery.keep);
  if (damage && damage->kind == FaultKind::kGarbage) {
    // Line noise before the answer; the same noise for the same request number.
    uint32_t seed = 0x9E3779B9u ^ requests_;
    Bytes noise(damage->bytes.value_or(kGarbageFaultBytes));
    for (auto& b : noise) {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      b = static_cast<uint8_t>(seed);
    }
    frame.insert(frame.begin(), noise.begin(), noise.end());
  }
  if (frame.empty()) return;
  out.Send(frame.data(), frame.size(), delivery.delay_us, delivery.late);
}

Device::Delivery Device::Damage(const FaultRule* damage, const Answer& answer, Bytes& frame) const {
  Delivery d{frame.size(), answer.busy_us, false};
  if (damage == nullptr) return d;
  const size_t n = frame.size() - kFrameOverhead;
  switch (damage->kind) {
    case FaultKind::kBadCheck: frame[CheckByteAt(n)] ^= 0xFF; break;
    case FaultKind::kTruncateHeader: d.keep = damage->bytes.value_or(kTruncatedHeaderBytes); break;
    case FaultKind::kTruncateData:
      if (n == 0) {
        // No data to cut: the header promises some that never comes.
        frame[protocol::frame::kLengthOffset + 1] = 4;
        d.keep = protocol::frame::kHeaderSize;
      } else {
        d.keep = protocol::frame::kDataOffset + n / 2;
      }
      break;
    case FaultKind::kTruncateTrailer: d.keep = TrailerAt(n) + damage->bytes.value_or(kTruncatedTrailerBytes); break;
    case FaultKind::kSilence: d.keep = 0; break;
    case FaultKind::kLate:
      d.delay_us += uint64_t{damage->delay_ms} * 1000;
      d.late = true;
      break;
    default: break;
  }
  d.keep = std::min(d.keep, frame.size());
  return d;
}

void Device::ShowAnswer(const Exchange& x, const Answer& answer, const FaultRule* damage, const Bytes& frame,
                        size_t keep) {
  if (trace_) {
    const size_t n = frame.size() - kFrameOverhead;
    char buf[64];
    std::snprintf(buf, sizeof buf, " status=%04x len=%zu", answer.status, x.serial_length ? n : answer.data.size());
    std::string note = std::string(protocol::CommandName(x.code)) + (x.is_repeat ? " (repeated)" : "") + buf;
    if (damage) note += std::string(" fault=") + FaultKindName(damage->kind);
    if (x.is_repeat && answer.status == status::kCannotRepeat) note += " cannot repeat";
    Trace(x.now_us, "<rdr", Bytes(frame.begin(), frame.begin() + static_cast<ptrdiff_t>(keep)), note);
  }
  if (capture_) {
    // A late answer goes out whole; what else a fault does shows in the bytes.
    const bool spoilt = damage && damage->kind != FaultKind::kLate;
    uint8_t flags = x.scrambled;
    if (keep == 0) flags |= protocol::capture::kFlagNoAnswer;  // the silence fault
    if (spoilt) flags |= protocol::capture::kFlagDamaged;
    // The result field is the library's: the reader cannot know it.
    Capture(protocol::capture::kFromReader, x.pass, flags, x.code, 0, frame.data(), keep);
  }
}

void Device::Capture(uint8_t direction, uint8_t pass, uint8_t flags, uint8_t command, int32_t result,
                     const uint8_t* bytes, size_t size) {
  if (capture_ == nullptr) return;
  protocol::capture::PacketInfo info;
  info.direction = direction;
  info.pass = pass;
  info.flags = static_cast<uint8_t>(flags | protocol::capture::kFlagReaderSide);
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
