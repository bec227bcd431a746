// The frame exchange as a fuzz input plays it: each exchange a command sends
// takes its answer from the input, in the shapes the real exchange can hand
// back (an answer with its status word and data, a failure after the header
// with the status word written, a failure before any header, silence), and
// never more data than the request's reply limit. It also reads every byte
// the real exchange reads (the data, and for a firmware block the sequence
// byte after them), so that a command that hands it a short buffer is caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/wince/fake/fake_wince.h"
#include "reader/link/exchange_hook.h"
#include "wce_corvane.h"

namespace corvane::fuzz {

class ScriptedExchange {
 public:
  // Installs itself as the exchange hook; clock: the fake whose ticks each
  // exchange advances (commands that poll within a time budget end).
  explicit ScriptedExchange(corvane::wince::FakeWince& clock) : clock_(clock) { link::SetExchangeHook(&Hook, this); }
  ~ScriptedExchange() { link::SetExchangeHook(nullptr, nullptr); }
  ScriptedExchange(const ScriptedExchange&) = delete;
  ScriptedExchange& operator=(const ScriptedExchange&) = delete;

  void Reset(const uint8_t* data, size_t size) {
    data_ = data;
    size_ = size;
    at_ = 0;
    exchanges_ = 0;
  }
  size_t exchanges() const { return exchanges_; }
  bool exhausted() const { return at_ >= size_; }
  // Status words with which a helper says it refused its arguments and sent
  // nothing.
  static bool IsRefusalWord(uint16_t word) {
    return (word >= CV_SW_MIFARE_SECTOR && word <= CV_SW_MIFARE_LENGTH) || word == CV_SW_FELICA_ARGUMENTS;
  }
  // The next input byte, for a harness that takes its arguments from the
  // same input (0 once it is used up).
  uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  static int32_t Hook(const link::ExchangeRequest& r, void* user) {
    return static_cast<ScriptedExchange*>(user)->Answer(r);
  }

  int32_t Answer(link::ExchangeRequest r) {
    ++exchanges_;
    // What the real exchange does with missing buffers.
    uint16_t ignored_status = 0;
    if (r.status == nullptr) r.status = &ignored_status;
    if (r.reply == nullptr) r.limit = 0;
    if (r.length != 0) {
      if (r.data == nullptr) return CV_E_LENGTH;
      uint8_t sum = 0;
      const uint32_t sent = r.code == 0 ? r.length + 1 : r.length;
      for (uint32_t i = 0; i < sent; ++i) sum ^= r.data[i];
      sink_ = sum;
    }
    if (exhausted()) {
      // A reader that has gone quiet: the header deadline passes.
      clock_.ticks += 10u * r.time + 300;
      return (r.control & 0x20) != 0 ? Silent(r) : CV_E_NO_ANSWER;
    }
    clock_.ticks += 2;
    const uint8_t kind = Next();
    switch (kind >> 5) {
      case 6: {  // failure before any header: the status word stays as it was
        static constexpr int32_t kBefore[] = {CV_E_NO_ANSWER, CV_E_WRITE_SHORT, CV_E_HEADER, CV_E_PORT};
        return kBefore[kind % 4];
      }
      case 7:
        if ((kind & 0x10) != 0) return (r.control & 0x20) != 0 ? Silent(r) : CV_E_NO_ANSWER;
        [[fallthrough]];
      default: break;
    }
    *r.status = Status(kind);
    size_t n = Length(r.limit);
    const bool failed_after_header = (kind >> 5) == 5;
    if (n > r.limit) return CV_E_LENGTH;  // an answer longer than the caller's buffer
    size_t k = 0;
    // Shaped answers: the request's own first bytes come back first, as
    // card frames echo their command (plus one) and the card's identifier.
    if ((kind & 0x08) != 0 && r.length > 0) {
      for (; k < n && k < r.length && k < 9; ++k) r.reply[k] = r.data[k];
      if (k > 0) r.reply[0] = static_cast<uint8_t>(r.reply[0] + 1);
    }
    for (; k < n; ++k) r.reply[k] = Next();
    if (failed_after_header) {
      static constexpr int32_t kAfter[] = {CV_E_LENGTH, CV_E_CHECK, CV_E_DATA, CV_E_TRAILER};
      return kAfter[kind % 4];
    }
    return static_cast<int32_t>(n);
  }

  static int32_t Silent(const link::ExchangeRequest& r) {
    *r.status = 0;
    return 0;
  }

  // Status words the commands look for, or any two bytes.
  uint16_t Status(uint8_t kind) {
    static constexpr uint16_t kWords[] = {0x9000, 0x0000, 0x6400, 0x6581, 0x6283, 0x6A82, 0x0103};
    const unsigned pick = kind & 0x07;
    if (pick < 7) return kWords[pick];
    const uint16_t high = Next();
    const auto word = static_cast<uint16_t>(high << 8 | Next());
    // The words the helpers write when they refuse their arguments are kept
    // for them, so a harness can tell a refusal from a reader's answer.
    return IsRefusalWord(word) ? static_cast<uint16_t>(word ^ 0x8000) : word;
  }

  // Small lengths as they are; the top values stand for the limit and its
  // neighbours, where the edge cases are.
  size_t Length(uint16_t limit) {
    const uint8_t b = Next();
    if (b < 0xF8) return b;
    if (b == 0xFF) {
      const size_t high = Next();
      return (high << 8 | Next()) % 1024;
    }
    const int delta = static_cast<int>(b) - 0xFC;  // -4 .. +2 around the limit
    const int n = static_cast<int>(limit) + delta;
    return n < 0 ? 0 : static_cast<size_t>(n);
  }

  corvane::wince::FakeWince& clock_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t at_ = 0;
  size_t exchanges_ = 0;
  volatile uint8_t sink_ = 0;
};

}  // namespace corvane::fuzz
