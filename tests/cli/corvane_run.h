// corvane run as a user runs it, with CORVANE_DEVICES pointing at a device
// folder (a simulator's, or one that does not exist).
#pragma once

#include <filesystem>
#include <string>

#include "testing/program_run.h"

namespace corvane::test {

using corvane::test::ProgramOptions;
using corvane::test::ProgramRun;

// args as a shell would split them ("scan --card-data '/my cards'").
inline ProgramRun RunCorvane(const std::string& args, const std::filesystem::path& devices,
                             ProgramOptions options = {}) {
  options.env.emplace_back("CORVANE_DEVICES", devices.string());
  return corvane::test::RunProgram(CORVANE_CLI_PATH, corvane::test::SplitArguments(args), options);
}

}  // namespace corvane::test
