// The simulator program as a child process lives in the shared support
// library (support/sim_process.h, target corvane_sim_process); this path
// keeps working for tests that include it, and adds the scenario files of
// tests/app/scenarios.
#pragma once

#include <string>

#include "../../../support/include/support/sim_process.h"

namespace e2e {

// A scenario file of tests/app/scenarios.
std::string Scenario(const std::string& name);

}  // namespace e2e
