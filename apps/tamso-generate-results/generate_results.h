#pragma once
// The frame of tamso-generate-results: command line, settings, logger, the scan of the output
// directory, the plug-in manager, the combination and the final table, mapped to exit statuses.

#include <string>
#include <vector>

#include "cli/command.h"

namespace tamso::generate_results {

/// The program's version; it also goes to the plug-in manager and into the bundle.
inline constexpr const char* kVersion = "0.0.13";

/// The command line: OUT, -l/--log-level and --tamso-home-dir.
cli::CommandSpec generate_results_command();

/// Runs the program on `words` (the program's name first): 0 the bundle was written, 1 the work
/// failed, 2 a usage error or settings that cannot be loaded, 3 no plug-in manager.
int generate_results_main(const std::vector<std::string>& words);

}  // namespace tamso::generate_results
