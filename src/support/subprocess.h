#pragma once
// Running a program to its end within a time limit.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tamso {

/// Where a child's standard output or standard error goes.
enum class ChildOutput {
  Inherit,  ///< this process's own stream
  Capture,  ///< collected into SubprocessExit::output (standard output only)
  Discard,  ///< /dev/null
};

/// A program to run and how.
struct Subprocess {
  std::string path;               ///< the program, run as given (no search of PATH); also argv[0]
  std::vector<std::string> args;  ///< the arguments after argv[0]
  /// Written to standard input, which is then closed; nothing inherits this process's input.
  std::optional<std::string_view> input;
  ChildOutput output = ChildOutput::Inherit;
  ChildOutput errors = ChildOutput::Inherit;  ///< Inherit or Discard
  std::chrono::milliseconds time_limit{0};
  /// Starts it in a process group of its own, so that the time limit kills the children it left
  /// running too.
  bool own_process_group = false;
};

/// A program that ended by itself.
struct SubprocessExit {
  int wait_status = 0;  ///< as waitpid(2) reports it
  std::string output;   ///< what it wrote to standard output, when captured
  /// A failure reading standard output, which ended the capture early (the program still ran on).
  std::error_code output_error;
};

/// Why a program could not be run to its end.
struct SubprocessFailure {
  enum class Kind {
    Pipe,       ///< a pipe to it could not be made
    Spawn,      ///< it could not be started
    Wait,       ///< waiting for it failed
    TimeLimit,  ///< it was still running at the time limit and was killed
  };
  Kind kind;
  int error = 0;  ///< the errno value; 0 for TimeLimit
};

/// Runs `program` and waits for it (not for the end of its output, which a child it left running
/// may hold open), feeding its input and collecting its output meanwhile. Past the time limit it is
/// killed (with SIGKILL) and waited for.
std::expected<SubprocessExit, SubprocessFailure> run_subprocess(const Subprocess& program);

}  // namespace tamso
