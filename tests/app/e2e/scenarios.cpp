/*
 * Joins a scenario's file name to the directory fixed at compile time.
 */
#include "sim_process.h"

namespace e2e {

std::string Scenario(const std::string& name) { return std::string(CORVANE_SCENARIO_DIR) + "/" + name; }

}  // namespace e2e
