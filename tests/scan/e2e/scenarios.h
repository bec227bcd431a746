// The scenario files the scan's end-to-end tests, the demo's tests and the
// command line's share (tests/scan/scenarios).
#pragma once

#include <string>

namespace corvane::test {

// The path of a scenario file of tests/scan/scenarios.
std::string Scenario(const std::string& name);

}  // namespace corvane::test
