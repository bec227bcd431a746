// A scenario file is outside input: any text must either load or be refused
// with a ScenarioError naming the problem, never crash or throw anything else.
#include <cstdint>
#include <string>

#include "sim/scenario/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    corvane::sim::ParseScenario(text, "fuzz.json");
  } catch (const corvane::sim::ScenarioError&) {
  }
  return 0;
}
