#include <cstring>

#include "protocol/frame_layout.h"
#include "reader/link/exchange_claim.h"
#include "reader/link/exchange_hook.h"
#include "reader/link/frame_trace.h"
#include "reader/link/port_layer.h"
#include "reader/link/session.h"
#include "wce_corvane.h"

namespace corvane::link {
namespace {

using namespace corvane::protocol::frame;

// This command travels in the clear in both directions, so it works even when no keystream is
// available.
constexpr uint8_t kSysInfoCode = 1;
constexpr uint8_t kFirmwareBlockCode = 0;
constexpr uint32_t kFrameBufferSize = kMaxFrame;

// Holds the outgoing frame, then the incoming answer data.
uint8_t g_frame[kFrameBufferSize];

// While this is null, calls go to the port; g_hook_user is handed back to the hook untouched.
ExchangeHook g_hook = nullptr;
void* g_hook_user = nullptr;

struct Pass {
  uint8_t control;
  uint8_t code;
  uint16_t parameter;
  uint16_t length;
  const uint8_t* data;
  uint16_t time;
  uint8_t command;  // the caller's code, which a repeat request asks about
};

// Result of one pass: done (a result to return as it is) or a damaged
// answer worth asking for again.
struct PassOutcome {
  bool repeatable;
  int32_t result;
};

TracedPart Clear(const uint8_t* bytes, size_t size) { return TracedPart{bytes, size, nullptr, 0}; }

// A part cut short stays scrambled; the trace unscrambles its own copy from
// the keystream's current position, which it leaves as it is.
TracedPart Raw(const uint8_t* bytes, size_t size, const protocol::KeystreamTable* reader) {
  if (reader == nullptr) return Clear(bytes, size);
  return TracedPart{bytes, size, reader->table(), static_cast<uint8_t>(reader->position())};
}

// Tells the trace what came of a pass.
void TracePass(FrameTrace* trace, const Pass& pass, bool is_repeat, AnswerOutcome outcome, int32_t error,
               TracedPart header = {}, TracedPart data = {}, TracedPart trailer = {}) {
  TracedAnswer answer;
  answer.command = pass.command;
  answer.repeated = is_repeat;
  answer.pass = is_repeat ? pass.control : 0;  // a repeat request's control is its pass
  // Judged by the caller's command, because a repeat request carries a code of its own.
  answer.scrambled = pass.command != kSysInfoCode;
  answer.outcome = outcome;
  answer.error = error;
  answer.header = header;
  answer.data = data;
  answer.trailer = trailer;
  trace->Answer(PortLabel(), answer);
}

PassOutcome RunPass(const Pass& pass, bool scrambled, protocol::KeystreamTable* host, protocol::KeystreamTable* reader,
                    uint16_t limit, uint8_t* reply, uint16_t* status, bool is_repeat, int32_t previous_error) {
  FrameTrace* const trace = CurrentTrace();
  const uint16_t length = pass.length;
  uint8_t lead = kClearLead;
  if (scrambled) {
    lead = host->Take();
    reader->SetPosition(lead);
  }
  uint8_t* f = g_frame;
  f[kLeadOffset] = lead;
  f[kControlOffset] = pass.control;
  f[kCodeOffset] = pass.code;
  f[kParameterOffset] = static_cast<uint8_t>(pass.parameter >> 8);
  f[kParameterOffset + 1] = static_cast<uint8_t>(pass.parameter);
  f[kLengthOffset] = static_cast<uint8_t>(length >> 8);
  f[kLengthOffset + 1] = static_cast<uint8_t>(length);
  uint8_t sequence = (pass.control & kSilenceAllowed) != 0 ? 0xFF : 0x00;
  if (length != 0) {
    std::memcpy(f + kDataOffset, pass.data, length);
    // The reader gives the sequence byte no meaning except in firmware
    // blocks, whose loader keeps the block counter right after the data;
    // for every other command the caller's buffer ends with the data.
    if (pass.code == kFirmwareBlockCode) sequence = pass.data[length];
  }
  uint8_t check = sequence;
  for (size_t k = kCheckedFrom; k < kDataOffset + length; ++k) check ^= f[k];
  f[kDataOffset + length] = sequence;
  f[kDataOffset + length + 1] = check;
  f[kDataOffset + length + 2] = kEndByte;
  const uint16_t frame_length = static_cast<uint16_t>(length + kOverhead);
  if (trace != nullptr) trace->Request(PortLabel(), f, frame_length);
  if (scrambled) {
    for (size_t k = kLeadOffset + 1; k < frame_length; ++k) f[k] = reader->TakeXor(f[k]);
  }

  PortPurge();
  int32_t written = PortWrite(f, frame_length);
  if (written == -1 || written != frame_length) {
    const int32_t error = written == -1 ? CV_E_PORT : CV_E_WRITE_SHORT;
    if (trace != nullptr) TracePass(trace, pass, is_repeat, AnswerOutcome::kNotSent, error);
    return {false, error};
  }
  PortWaitSent();

  const protocol::KeystreamTable* const scrambler = scrambled ? reader : nullptr;
  uint8_t header[kHeaderSize];
  int32_t got = PortRead(header, kHeaderSize, pass.time);
  if (got == -1) {
    if (trace != nullptr) TracePass(trace, pass, is_repeat, AnswerOutcome::kFailed, CV_E_PORT);
    return {false, CV_E_PORT};
  }
  if (got == 0) {
    if ((pass.control & kSilenceAllowed) != 0) {
      *status = 0;
      if (trace != nullptr) TracePass(trace, pass, is_repeat, AnswerOutcome::kSilent, 0);
      return {false, 0};
    }
    if (trace != nullptr) TracePass(trace, pass, is_repeat, AnswerOutcome::kFailed, CV_E_NO_ANSWER);
    return {false, CV_E_NO_ANSWER};
  }
  if (got < static_cast<int32_t>(kHeaderSize)) {
    if (trace != nullptr) {
      TracePass(trace, pass, is_repeat, AnswerOutcome::kFailed, CV_E_HEADER,
                Raw(header, static_cast<size_t>(got), scrambler));
    }
    return {true, CV_E_HEADER};
  }
  if (scrambled) {
    for (uint8_t& b : header) b = reader->TakeXor(b);
  }
  *status = static_cast<uint16_t>(header[kStatusOffset] << 8 | header[kStatusOffset + 1]);
  if (is_repeat && *status == kRepeatUnavailable) {
    if (trace != nullptr) {
      TracePass(trace, pass, is_repeat, AnswerOutcome::kFailed, previous_error, Clear(header, kHeaderSize));
    }
    return {false, previous_error};
  }

  const uint16_t n = static_cast<uint16_t>(header[kLengthOffset] << 8 | header[kLengthOffset + 1]);
  uint8_t sum = 0;
  for (size_t k = kCheckedFrom; k < kHeaderSize; ++k) sum ^= header[k];
  if (n != 0) {
    if (n > limit || n > kFrameBufferSize) {
      if (trace != nullptr) {
        TracePass(trace, pass, is_repeat, AnswerOutcome::kFailed, CV_E_LENGTH, Clear(header, kHeaderSize));
      }
      return {true, CV_E_LENGTH};
    }
    got = PortRead(g_frame, n, 1);
    if (got == -1 || got < n) {
      const int32_t error = got == -1 ? CV_E_PORT : CV_E_DATA;
      if (trace != nullptr) {
        TracePass(trace, pass, is_repeat, AnswerOutcome::kFailed, error, Clear(header, kHeaderSize),
                  Raw(g_frame, got == -1 ? 0 : static_cast<size_t>(got), scrambler));
      }
      return {error == CV_E_DATA, error};
    }
    for (uint16_t k = 0; k < n; ++k) {
      if (scrambled) g_frame[k] = reader->TakeXor(g_frame[k]);
      sum ^= g_frame[k];
    }
    std::memcpy(reply, g_frame, n);
  }
  uint8_t trailer[kTrailerSize];
  got = PortRead(trailer, kTrailerSize, 1);
  if (got == -1 || got < static_cast<int32_t>(kTrailerSize)) {
    const int32_t error = got == -1 ? CV_E_PORT : CV_E_TRAILER;
    if (trace != nullptr) {
      TracePass(trace, pass, is_repeat, AnswerOutcome::kFailed, error, Clear(header, kHeaderSize), Clear(g_frame, n),
                Raw(trailer, got == -1 ? 0 : static_cast<size_t>(got), scrambler));
    }
    return {error == CV_E_TRAILER, error};
  }
  if (scrambled) {
    for (uint8_t& b : trailer) b = reader->TakeXor(b);
  }
  const bool sound = sum == static_cast<uint8_t>(trailer[0] ^ trailer[1]);
  if (trace != nullptr) {
    TracePass(trace, pass, is_repeat, sound ? AnswerOutcome::kSound : AnswerOutcome::kFailed, sound ? 0 : CV_E_CHECK,
              Clear(header, kHeaderSize), Clear(g_frame, n), Clear(trailer, kTrailerSize));
  }
  if (!sound) return {true, CV_E_CHECK};
  return {false, n};
}

}  // namespace

void SetExchangeHook(ExchangeHook hook, void* user) {
  g_hook = hook;
  g_hook_user = user;
}

}  // namespace corvane::link

using namespace corvane::link;

extern "C" int32_t CVTL_Transceive(uint8_t control, uint8_t code, uint16_t parameter, uint32_t length,
                                   const uint8_t* data, uint16_t time, uint16_t limit, uint8_t* reply,
                                   uint16_t* status) {
  // The arguments first, before anything else is looked at: a request that
  // cannot be sent whole, or an answer with nowhere to go, is refused with
  // nothing sent.
  if (length > CV_MAX_DATA || (length != 0 && data == nullptr)) return CV_E_LENGTH;
  if ((limit != 0 && reply == nullptr) || status == nullptr) return CV_E_NULL_OUTPUT;
  const ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  if (g_hook != nullptr) {
    return g_hook(ExchangeRequest{control, code, parameter, length, data, time, limit, reply, status}, g_hook_user);
  }
  if (!PortIsOpen()) return CV_E_NOT_OPEN;

  const bool scrambled = code != kSysInfoCode;
  corvane::protocol::KeystreamTable* host = nullptr;
  corvane::protocol::KeystreamTable* reader = nullptr;
  if (scrambled) {
    corvane::protocol::LinkContext* context = Context();
    host = context != nullptr ? context->host() : nullptr;
    reader = context != nullptr ? context->reader() : nullptr;
    if (host == nullptr || reader == nullptr) return CV_E_KEYSTREAM;
  }

  Pass pass{control, code, parameter, static_cast<uint16_t>(length), data, time, code};
  int32_t error = 0;
  for (int number = 0; number < kPassCount; ++number) {
    if (number > 0) {
      // Only codes from 14 up may be asked for again.
      if (code < kRepeatCode) return error;
      PortWaitQuiet();
      pass = Pass{static_cast<uint8_t>(number), kRepeatCode, kRepeatParameter, 0, nullptr, 1, code};
    }
    PassOutcome outcome = RunPass(pass, scrambled, host, reader, limit, reply, status, number > 0, error);
    if (!outcome.repeatable) return outcome.result;
    error = outcome.result;
  }
  return error;
}
