/*
 * Joins a scenario's name to CORVANE_SCENARIO_DIR, without checking that the file exists.
 */
#include "tests/scan/e2e/scenarios.h"

namespace corvane::test {

std::string Scenario(const std::string& name) { return std::string(CORVANE_SCENARIO_DIR) + "/" + name; }

}  // namespace corvane::test
