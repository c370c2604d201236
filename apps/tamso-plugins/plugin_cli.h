#pragma once
// The frame of tamso-plugins: command line, settings, logger, diagnostic dumps, plug-in manager, and
// the dispatch to one of the three tables, mapped to exit statuses.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace tamso::plugin_cli {

/// The program's version.
inline constexpr const char* kVersion = "0.0.9";

/// The command line: -l/--log-level and --tamso-home-dir (global), and the subcommands info,
/// default-plugins and installed-plugins.
cli::CommandSpec plugin_cli_command();

/// The log filter text for a level and the settings' filters: "Info,target=level,...".
std::string log_filter_text(std::string_view level_text, const std::map<std::string, std::string>& filters);

/// Runs the program on `words` (the program's name first): 0 success, 1 a failed command, 2 a usage
/// error or settings that cannot be loaded, 3 a plug-in manager that cannot be created.
int plugin_cli_main(const std::vector<std::string>& words);

}  // namespace tamso::plugin_cli
