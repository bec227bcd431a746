#include <cstring>

#include "exchange_hook.h"
#include "port_layer.h"
#include "session.h"
#include "wce_corvane.h"

namespace corvane::link {
namespace {

constexpr uint8_t kClearLead = 0x02;
constexpr uint8_t kEndByte = 0x03;
constexpr uint8_t kSysInfoCode = 1;
constexpr uint8_t kFirmwareBlockCode = 0;
constexpr uint8_t kRepeatCode = 14;
constexpr uint16_t kRepeatParameter = 0xBED0;
constexpr uint16_t kRepeatStatusUnavailable = 0x0103;
constexpr uint8_t kSilenceAllowed = 0x20;
constexpr uint32_t kFrameBufferSize = 522;

// Holds the outgoing frame, then the incoming answer data.
uint8_t g_frame[kFrameBufferSize];

ExchangeHook g_hook = nullptr;
void* g_hook_user = nullptr;

struct Pass {
  uint8_t control;
  uint8_t code;
  uint16_t parameter;
  uint16_t length;
  const uint8_t* data;
  uint16_t time;
};

// Result of one pass: done (a result to return as it is) or a damaged
// answer worth asking for again.
struct PassOutcome {
  bool repeatable;
  int32_t result;
};

PassOutcome RunPass(const Pass& pass, bool scrambled, KeystreamTable* host, KeystreamTable* reader, uint16_t limit,
                    uint8_t* reply, uint16_t* status, bool is_repeat, int32_t previous_error) {
  const uint16_t length = pass.length;
  uint8_t lead = kClearLead;
  if (scrambled) {
    lead = host->Take();
    reader->SetPosition(lead);
  }
  uint8_t* f = g_frame;
  f[0] = lead;
  f[1] = pass.control;
  f[2] = pass.code;
  f[3] = static_cast<uint8_t>(pass.parameter >> 8);
  f[4] = static_cast<uint8_t>(pass.parameter);
  f[5] = static_cast<uint8_t>(length >> 8);
  f[6] = static_cast<uint8_t>(length);
  uint8_t sequence = (pass.control & kSilenceAllowed) != 0 ? 0xFF : 0x00;
  if (length != 0) {
    std::memcpy(f + 7, pass.data, length);
    // The reader gives the sequence byte no meaning except in firmware
    // blocks, whose loader keeps the block counter right after the data;
    // for every other command the caller's buffer ends with the data.
    if (pass.code == kFirmwareBlockCode) sequence = pass.data[length];
  }
  uint8_t check = sequence;
  for (int k = 2; k < 7 + length; ++k) check ^= f[k];
  f[7 + length] = sequence;
  f[8 + length] = check;
  f[9 + length] = kEndByte;
  const uint16_t frame_length = static_cast<uint16_t>(length + 10);
  if (scrambled) {
    for (int k = 1; k < frame_length; ++k) f[k] = reader->TakeXor(f[k]);
  }

  PortPurge();
  int32_t written = PortWrite(f, frame_length);
  if (written == -1) return {false, CV_E_PORT};
  if (written != frame_length) return {false, CV_E_WRITE_SHORT};
  PortWaitSent();

  uint8_t header[7];
  int32_t got = PortRead(header, 7, pass.time);
  if (got == -1) return {false, CV_E_PORT};
  if (got == 0) {
    if ((pass.control & kSilenceAllowed) != 0) {
      *status = 0;
      return {false, 0};
    }
    return {false, CV_E_NO_ANSWER};
  }
  if (got < 7) return {true, CV_E_HEADER};
  if (scrambled) {
    for (uint8_t& b : header) b = reader->TakeXor(b);
  }
  *status = static_cast<uint16_t>(header[3] << 8 | header[4]);
  if (is_repeat && *status == kRepeatStatusUnavailable) return {false, previous_error};

  const uint16_t n = static_cast<uint16_t>(header[5] << 8 | header[6]);
  uint8_t sum = header[2] ^ header[3] ^ header[4] ^ header[5] ^ header[6];
  if (n != 0) {
    if (n > limit || n > kFrameBufferSize) return {true, CV_E_LENGTH};
    got = PortRead(g_frame, n, 1);
    if (got == -1) return {false, CV_E_PORT};
    if (got < n) return {true, CV_E_DATA};
    for (uint16_t k = 0; k < n; ++k) {
      if (scrambled) g_frame[k] = reader->TakeXor(g_frame[k]);
      sum ^= g_frame[k];
    }
    std::memcpy(reply, g_frame, n);
  }
  uint8_t trailer[3];
  got = PortRead(trailer, 3, 1);
  if (got == -1) return {false, CV_E_PORT};
  if (got < 3) return {true, CV_E_TRAILER};
  if (scrambled) {
    for (uint8_t& b : trailer) b = reader->TakeXor(b);
  }
  if (sum != static_cast<uint8_t>(trailer[0] ^ trailer[1])) return {true, CV_E_CHECK};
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
  if (length > CV_MAX_DATA) return CV_E_LENGTH;
  if (g_hook != nullptr) {
    return g_hook(ExchangeRequest{control, code, parameter, length, data, time, limit, reply, status}, g_hook_user);
  }
  if (!PortIsOpen()) return CV_E_NOT_OPEN;
  // Without somewhere to put it, no answer data can be taken.
  if (reply == nullptr) limit = 0;
  uint16_t ignored_status = 0;
  if (status == nullptr) status = &ignored_status;
  if (length != 0 && data == nullptr) return CV_E_LENGTH;

  const bool scrambled = code != kSysInfoCode;
  KeystreamTable* host = nullptr;
  KeystreamTable* reader = nullptr;
  if (scrambled) {
    LinkContext* context = Context();
    host = context != nullptr ? context->host() : nullptr;
    reader = context != nullptr ? context->reader() : nullptr;
    if (host == nullptr || reader == nullptr) return CV_E_KEYSTREAM;
  }

  Pass pass{control, code, parameter, static_cast<uint16_t>(length), data, time};
  int32_t error = 0;
  for (int number = 0; number < 3; ++number) {
    if (number > 0) {
      // Only codes from 14 up may be asked for again.
      if (code < kRepeatCode) return error;
      PortWaitQuiet();
      pass = Pass{static_cast<uint8_t>(number), kRepeatCode, kRepeatParameter, 0, nullptr, 1};
    }
    PassOutcome outcome = RunPass(pass, scrambled, host, reader, limit, reply, status, number > 0, error);
    if (!outcome.repeatable) return outcome.result;
    error = outcome.result;
  }
  return error;
}
