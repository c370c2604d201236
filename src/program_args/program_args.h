#pragma once
// Command-line arguments that several programs declare alike: the log level and the home directory.

#include <optional>

#include "cli/arg_matches.h"
#include "cli/command.h"
#include "config/log_level.h"

namespace tamso::program_args {

/// -l/--log-level LOG_LEVEL, also from the environment variable LOG_LEVEL: one of the five level
/// names in any letter case, listed with their help texts.
cli::ArgSpec log_level_arg();

/// --tamso-home-dir TAMSO_HOME_DIR, also from the environment variable TAMSO_HOME_DIR.
cli::ArgSpec home_dir_arg(cli::ValueType type = cli::ValueType::Text);

/// The level that log_level_arg() matched; none when it is absent.
std::optional<config::LogLevel> chosen_log_level(const cli::ArgMatches& matches);

}  // namespace tamso::program_args
