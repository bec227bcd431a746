// Stands in for the line through the frame exchange's hook, so that a test
// states the request an export makes and what comes back: ExchangeRecorder
// keeps the buffers it was handed and answers every exchange alike;
// ExchangeScript, the base of the scripted readers of the command and tool
// tests, copies each request and answers it as its script says.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "reader/link/exchange_hook.h"

namespace corvane::test {

// One exchange as an export handed it over, its data copied before any
// reply is written (the helpers may give one buffer for both).
struct SentExchange {
  uint8_t control = 0;
  uint8_t code = 0;
  uint16_t parameter = 0;
  std::vector<uint8_t> data;
  uint16_t time = 0;
  uint16_t limit = 0;
  int sequence = -1;  // the byte after the data of a code-0 frame (a firmware block's counter)
};

// What comes back for it.
struct ExchangeAnswer {
  int32_t result = 0;
  uint16_t status = 0;
  std::vector<uint8_t> reply;  // written up to the request's limit
  bool writes_status = true;   // false: it failed before any answer header
};

class ExchangeScript {
 public:
  using Answerer = std::function<ExchangeAnswer(const SentExchange&)>;

  explicit ExchangeScript(Answerer answer) : answer_(std::move(answer)) {
    link::SetExchangeHook(&ExchangeScript::Hook, this);
  }
  ~ExchangeScript() { link::SetExchangeHook(nullptr, nullptr); }
  ExchangeScript(const ExchangeScript&) = delete;
  ExchangeScript& operator=(const ExchangeScript&) = delete;

  const std::vector<SentExchange>& sent() const { return sent_; }
  // The exchanges with this command code, in order.
  std::vector<SentExchange> WithCode(uint8_t code) const {
    std::vector<SentExchange> found;
    std::copy_if(sent_.begin(), sent_.end(), std::back_inserter(found),
                 [code](const SentExchange& s) { return s.code == code; });
    return found;
  }
  void ClearSent() { sent_.clear(); }

 private:
  static int32_t Hook(const link::ExchangeRequest& request, void* user) {
    auto* self = static_cast<ExchangeScript*>(user);
    SentExchange sent{request.control, request.code, request.parameter, {}, request.time, request.limit};
    if (request.length != 0 && request.data != nullptr) {
      sent.data.assign(request.data, request.data + request.length);
      if (request.code == 0) sent.sequence = request.data[request.length];
    }
    self->sent_.push_back(sent);
    const ExchangeAnswer answer = self->answer_(sent);
    if (answer.writes_status && request.status != nullptr) *request.status = answer.status;
    if (request.reply != nullptr) {
      std::copy_n(answer.reply.begin(), std::min<size_t>(answer.reply.size(), request.limit), request.reply);
    }
    return answer.result;
  }

  Answerer answer_;
  std::vector<SentExchange> sent_;
};

struct RecordedRequest {
  uint8_t control;
  uint8_t code;
  uint16_t parameter;
  uint32_t length;
  const uint8_t* data;
  std::vector<uint8_t> data_bytes;  // the length bytes that would go on the line
  uint16_t time;
  uint16_t limit;
  uint8_t* reply;
  uint16_t* status;
};

class ExchangeRecorder {
 public:
  ExchangeRecorder() { link::SetExchangeHook(&ExchangeRecorder::Hook, this); }
  ~ExchangeRecorder() { link::SetExchangeHook(nullptr, nullptr); }
  ExchangeRecorder(const ExchangeRecorder&) = delete;
  ExchangeRecorder& operator=(const ExchangeRecorder&) = delete;

  // What the next exchanges answer: the result, and reply bytes written up
  // to the request's limit.
  void Answer(int32_t result, std::vector<uint8_t> reply = {}) {
    result_ = result;
    reply_ = std::move(reply);
  }

  const std::vector<RecordedRequest>& requests() const { return requests_; }
  void Clear() { requests_.clear(); }

 private:
  static int32_t Hook(const link::ExchangeRequest& request, void* user) {
    auto* self = static_cast<ExchangeRecorder*>(user);
    RecordedRequest recorded{request.control, request.code,  request.parameter, request.length, request.data, {},
                             request.time,    request.limit, request.reply,     request.status};
    if (request.length != 0 && request.data != nullptr) {
      recorded.data_bytes.assign(request.data, request.data + request.length);
    }
    self->requests_.push_back(std::move(recorded));
    if (request.reply != nullptr) {
      for (std::size_t i = 0; i < self->reply_.size() && i < request.limit; ++i) request.reply[i] = self->reply_[i];
    }
    return self->result_;
  }

  int32_t result_ = 0;
  std::vector<uint8_t> reply_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace corvane::test
