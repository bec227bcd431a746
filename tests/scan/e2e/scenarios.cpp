#include "tests/scan/e2e/scenarios.h"

namespace e2e {

std::string Scenario(const std::string& name) { return std::string(CORVANE_SCENARIO_DIR) + "/" + name; }

}  // namespace e2e
