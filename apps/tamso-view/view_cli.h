#pragma once
// tamso-view's command line and main sequence.

#include <string>
#include <vector>

#include "cli/command.h"

namespace tamso::view_cli {

/// The declared command line: FILE, --json, --yaml (conflicting), help, version.
const cli::CommandSpec& command();

/// Parses, checks FILE, reads it and prints the chosen form; returns the exit status.
int view_main(const std::vector<std::string>& words);

}  // namespace tamso::view_cli
