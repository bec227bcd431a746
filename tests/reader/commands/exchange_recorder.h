// Stands in for the line: installs the frame exchange's hook and records
// what each export hands to the exchange, so a test states the request.
#pragma once

#include <cstdint>
#include <vector>

#include "exchange_hook.h"

namespace corvane::testing {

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

}  // namespace corvane::testing
