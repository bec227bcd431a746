// What the tests of the simulator's reader model share: the model over the
// field of a scenario, taking requests straight, without frames or a line;
// and the parser's message for a scenario it refuses.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "sim/reader/reader_model.h"
#include "sim/scenario/scenario.h"

namespace corvane::sim {

class ModelTest : public ::testing::Test {
 protected:
  void Load(const Scenario& scenario) {
    scenario_ = scenario;
    field_ = std::make_unique<Field>(scenario_.cards);
    model_ = std::make_unique<ReaderModel>(scenario_.reader, *field_);
  }
  void Load(const std::string& json) { Load(ParseScenario(json, "test")); }

  // One request at now_ms_ and the model's answer.
  Answer Do(uint8_t code, uint16_t parameter, Bytes data = {}, uint8_t control = 0, uint8_t sequence = 0) {
    Request r;
    r.code = code;
    r.parameter = parameter;
    r.data = std::move(data);
    r.control = control;
    r.sequence = sequence;
    return model_->Handle(r, now_ms_);
  }

  Scenario scenario_;
  std::unique_ptr<Field> field_;
  std::unique_ptr<ReaderModel> model_;
  uint64_t now_ms_ = 0;
};

// The parser's message for json read as the file "s.json"; "" when it
// takes the scenario.
inline std::string ScenarioRefusal(const std::string& json) {
  try {
    ParseScenario(json, "s.json");
  } catch (const ScenarioError& e) {
    return e.what();
  }
  return "";
}

}  // namespace corvane::sim
