#pragma once
// tamso-init's entry: the command line, the terminal set-up and give-back, and the exit status.

#include <span>
#include <string>

#include "cli/command.h"
#include "init/in_process_run.h"
#include "support/error.h"

namespace tamso::wizard {

using init::kInitVersion;

/// The command line of tamso-init.
cli::CommandSpec init_command();

/// The report of a failure on standard error: "Error: " and the message, then an empty line,
/// "Caused by:" and one indented line per cause (numbered from 0 when there are several).
std::string error_report(const Error& error);

/// Runs the program and returns its exit status.
int init_main(std::span<const std::string> args);

}  // namespace tamso::wizard
