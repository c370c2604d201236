#pragma once
// The entry of tamso-verify: command line, settings, logger, authentication, components, filter,
// run, usage event and exit status.

#include <span>
#include <string>

namespace tamso::verifier_cli {

/// Exit statuses of the program.
inline constexpr int kExitPassed = 0;
inline constexpr int kExitFailed = 1;   ///< a test case failed, or the engine returned an error
inline constexpr int kExitUsage = 2;    ///< a usage error, or the settings could not be loaded
inline constexpr int kExitSetup = 3;    ///< authentication or the plug-in manager could not be set up

/// Runs the program on the process arguments (program name first) and gives its exit status.
/// Writes to standard output and standard error; never ends the process itself.
int run_verifier(std::span<const std::string> words);

}  // namespace tamso::verifier_cli
