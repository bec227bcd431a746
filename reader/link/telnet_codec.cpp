#include "reader/link/telnet_codec.h"

namespace corvane::link::telnet {
namespace {

constexpr uint8_t kOptions[] = {kBinary, kSuppressGoAhead, kComPortOption};

size_t Put(uint8_t* out, size_t at, uint8_t byte) {
  out[at] = byte;
  return at + 1;
}

size_t Verb(uint8_t verb, uint8_t option, uint8_t* out) {
  out[0] = kIac;
  out[1] = verb;
  out[2] = option;
  return 3;
}

}  // namespace

size_t Escape(const uint8_t* data, size_t count, uint8_t* out) {
  size_t at = 0;
  for (size_t k = 0; k < count; ++k) {
    if (data[k] == kIac) at = Put(out, at, kIac);
    at = Put(out, at, data[k]);
  }
  return at;
}

size_t ComPortCommand(uint8_t command, uint32_t value, size_t value_size, uint8_t* out) {
  size_t at = 0;
  at = Put(out, at, kIac);
  at = Put(out, at, kSb);
  at = Put(out, at, kComPortOption);
  at = Put(out, at, command);
  for (size_t k = value_size; k-- > 0;) {
    const uint8_t byte = static_cast<uint8_t>(value >> (8 * k));
    if (byte == kIac) at = Put(out, at, kIac);
    at = Put(out, at, byte);
  }
  at = Put(out, at, kIac);
  return Put(out, at, kSe);
}

int ComPortClient::IndexOf(uint8_t option) {
  for (int k = 0; k < kWantedCount; ++k) {
    if (kOptions[k] == option) return k;
  }
  return -1;
}

size_t ComPortClient::Opening(uint32_t baud, uint8_t* out) {
  size_t at = 0;
  for (int k = 0; k < kWantedCount; ++k) {
    at += Verb(kWill, kOptions[k], out + at);
    us_[k].asked = true;
    // The server's side of the COM port option is not ours to ask for.
    if (k == kComPort) continue;
    at += Verb(kDo, kOptions[k], out + at);
    him_[k].asked = true;
  }
  at += ComPortCommand(kSetBaudRate, baud, 4, out + at);
  at += ComPortCommand(kSetDataSize, 8, 1, out + at);
  at += ComPortCommand(kSetParity, kParityNone, 1, out + at);
  at += ComPortCommand(kSetStopSize, kStopOne, 1, out + at);
  at += ComPortCommand(kPurgeData, kPurgeBoth, 1, out + at);
  return at;
}

void ComPortClient::Refuse(const char* what) {
  if (refusal_ == nullptr) refusal_ = what;
}

// RFC 1143 in short: a request for what is already in force gets no answer,
// so that two sides never answer each other for ever; an offer or a request
// of an option this side does not take is declined.
void ComPortClient::Negotiate(uint8_t verb, uint8_t option, uint8_t* reply, size_t* at) {
  heard_ = true;
  const int index = IndexOf(option);
  const bool for_him = verb == kWill || verb == kWont;
  Side* side = nullptr;
  if (index >= 0 && (index != kComPort || !for_him)) side = for_him ? &him_[index] : &us_[index];
  const bool enable = verb == kWill || verb == kDo;
  if (side == nullptr) {
    // Declined; a WONT or DONT of what is off needs no answer.
    if (enable) *at += Verb(for_him ? kDont : kWont, option, reply + *at);
    return;
  }
  if (enable) {
    if (!side->on && !side->asked) *at += Verb(for_him ? kDo : kWill, option, reply + *at);
    side->on = true;
    side->asked = false;
    return;
  }
  const bool was = side->on || side->asked;
  const bool was_on = side->on;
  side->on = false;
  side->asked = false;
  if (was_on) *at += Verb(for_him ? kDont : kWont, option, reply + *at);
  if (!was) return;
  if (index == kBinaryIndex) Refuse("binary transmission");
  if (index == kComPort) Refuse("the COM port option");
}

void ComPortClient::Subnegotiation() {
  heard_ = true;
  if (sub_overflow_ || sub_size_ < 2 || sub_[0] != kComPortOption) return;
  const uint8_t command = sub_[1];
  const uint8_t* value = sub_ + 2;
  const size_t size = sub_size_ - 2;
  switch (command) {
    case kServerAnswer + kSetBaudRate:
      ++baud_answers_;
      last_baud_ =
          size == 4 ? uint32_t{value[0]} << 24 | uint32_t{value[1]} << 16 | uint32_t{value[2]} << 8 | value[3] : 0;
      break;
    case kServerAnswer + kSetDataSize:
      if (size == 1) data_size_ = value[0];
      break;
    case kServerAnswer + kSetParity:
      if (size == 1) parity_ = value[0];
      break;
    case kServerAnswer + kSetStopSize:
      if (size == 1) stop_size_ = value[0];
      break;
    case kServerAnswer + kPurgeData: ++purge_answers_; break;
    case kServerAnswer + kNotifyLineState:
    case kServerAnswer + kNotifyModemState: ++notifications_; break;
    default: break;  // answers and notifications the line has no use for
  }
}

ComPortClient::Fed ComPortClient::Feed(const uint8_t* in, size_t count, uint8_t* data, uint8_t* reply) {
  Fed fed;
  for (size_t k = 0; k < count; ++k) {
    const uint8_t byte = in[k];
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kCommand;
        } else {
          data[fed.data++] = byte;
        }
        break;
      case State::kCommand:
        if (byte == kIac) {
          data[fed.data++] = byte;
          state_ = State::kData;
        } else {
          Command(byte);
        }
        break;
      case State::kOption:
        Negotiate(verb_, byte, reply, &fed.reply);
        state_ = State::kData;
        break;
      case State::kSub:
        if (byte == kIac) {
          state_ = State::kSubIac;
        } else if (sub_size_ < kMaxSubnegotiation) {
          sub_[sub_size_++] = byte;
        } else {
          sub_overflow_ = true;
        }
        break;
      case State::kSubIac:
        if (byte == kIac) {
          if (sub_size_ < kMaxSubnegotiation) {
            sub_[sub_size_++] = byte;
          } else {
            sub_overflow_ = true;
          }
          state_ = State::kSub;
        } else if (byte == kSe) {
          Subnegotiation();
          state_ = State::kData;
        } else {
          // A command inside a subnegotiation ends it unread.
          Command(byte);
        }
        break;
    }
  }
  return fed;
}

// The byte after an IAC outside a subnegotiation (or one that ends it).
void ComPortClient::Command(uint8_t byte) {
  heard_ = true;
  if (byte >= kWill && byte <= kDont) {
    verb_ = byte;
    state_ = State::kOption;
  } else if (byte == kSb) {
    sub_size_ = 0;
    sub_overflow_ = false;
    state_ = State::kSub;
  } else {
    // NOP, GA, a stray SE, the data mark, break and the rest: nothing a
    // reader line uses.
    state_ = State::kData;
  }
}

}  // namespace corvane::link::telnet
