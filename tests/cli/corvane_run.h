// corvane run as a user runs it, with CORVANE_DEVICES pointing at a device
// folder (a simulator's, or one that does not exist).
#pragma once

#include <filesystem>
#include <string>

#include "testing/program_run.h"

namespace cli_test {

using corvane::support::ProgramOptions;
using corvane::support::ProgramRun;

// args as a shell would split them ("scan --card-data '/my cards'").
inline ProgramRun RunCorvane(const std::string& args, const std::filesystem::path& devices,
                             ProgramOptions options = {}) {
  options.env.emplace_back("CORVANE_DEVICES", devices.string());
  return corvane::support::RunProgram(CORVANE_CLI_PATH, corvane::support::SplitArguments(args), options);
}

}  // namespace cli_test
