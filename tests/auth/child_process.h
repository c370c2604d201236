#pragma once
// Running a program as a child process for end-to-end tests: exact environment, working
// directory, standard input from /dev/null, standard output and error captured.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tamso::auth::testing {

struct ProcessResult {
  int status = -1;  ///< the exit status; 128 + signal number when a signal ended the process
  std::string out;
  std::string err;
};

struct ProcessOptions {
  /// The child starts a session of its own, so it has no controlling terminal.
  bool new_session = false;
};

/// Runs `argv` with exactly `env` in `cwd` and waits for it.
ProcessResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                          const std::filesystem::path& cwd, ProcessOptions options = {});

/// Waits for `pid`; its exit status, or 128 + the signal that ended it.
int wait_for_exit(int pid);

/// "NAME=value" for each variable.
std::vector<std::string> environment_lines(const std::map<std::string, std::string>& env);

/// Null-terminated pointers to `texts`, for exec and spawn calls.
std::vector<char*> c_strings(std::vector<std::string>& texts);

/// The whole content of a file (empty when it cannot be read).
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace tamso::auth::testing
