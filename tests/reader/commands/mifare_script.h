// A scripted reader for the MIFARE Classic helpers: each step says what goes
// on the line (code, parameter, data) and what comes back (result, status
// word, reply bytes). Requests past the end of the script are recorded and
// answered with CV_E_NO_ANSWER, so a helper that sends too much shows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/reader/commands/exchange_recorder.h"
#include "wce_corvane.h"

namespace corvane::test {

using ByteList = std::vector<uint8_t>;

struct Step {
  uint8_t code;
  uint16_t parameter;
  ByteList data;  // the data bytes expected on the line
  int32_t result;
  uint16_t status;
  ByteList reply;  // written to the reply buffer, at most up to the limit
};

using SentRequest = SentExchange;

class ScriptedReader : public ExchangeScript {
 public:
  explicit ScriptedReader(std::vector<Step> steps = {})
      : ExchangeScript([this](const SentExchange& sent) { return Next(sent); }), steps_(std::move(steps)) {}

  void Expect(std::vector<Step> steps) {
    steps_ = std::move(steps);
    next_ = 0;
    ClearSent();
  }
  bool AllStepsDone() const { return next_ == steps_.size(); }

 private:
  ExchangeAnswer Next(const SentExchange& sent) {
    if (next_ >= steps_.size()) {
      ADD_FAILURE() << "unexpected request: code " << int{sent.code} << " parameter " << sent.parameter;
      return {CV_E_NO_ANSWER, 0, {}, false};
    }
    const Step& step = steps_[next_++];
    EXPECT_EQ(int{sent.code}, int{step.code}) << "request " << next_;
    EXPECT_EQ(sent.parameter, step.parameter) << "request " << next_;
    EXPECT_EQ(sent.data, step.data) << "request " << next_;
    // As the exchange does: the status word comes with any answer header.
    return {step.result, step.status, step.reply, step.result >= 0 || !step.reply.empty()};
  }

  std::vector<Step> steps_;
  size_t next_ = 0;
};

}  // namespace corvane::test
