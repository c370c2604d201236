#pragma once
// Runs a program as a subprocess in a scratch directory with a small, fixed environment, and collects
// its exit status and output.

#include <map>
#include <string>
#include <vector>

namespace tamso::testing {

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

/// Runs `program` with `args` in `directory`. The environment holds PATH, HOME and XDG_CONFIG_HOME
/// (both inside `directory`), NO_COLOR=1 and `env` (an empty value removes a variable).
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
                       const std::map<std::string, std::string>& env = {});

}  // namespace tamso::testing
