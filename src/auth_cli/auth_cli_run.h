#pragma once
// The frame of tamso-auth: command line, logger, dispatch to login, status or logout, and the
// report of a failed command.

#include <string>
#include <vector>

#include "auth_cli/command_output.h"
#include "auth_cli/prompt.h"

namespace tamso::auth_cli {

/// Runs the program on `words` (its name first): 0 on success and after help or version, 1 when
/// the command failed ("Error: " and the error with its causes on standard error), 2 for a command
/// line the parser rejects.
int auth_cli_run(const std::vector<std::string>& words, PromptTerminal& terminal, CommandOutput& output);

}  // namespace tamso::auth_cli
