#pragma once
// The command line of tamso-verify: its option table, its value checks and the reading of a parse
// into a Cli record.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "cli/arg_matches.h"
#include "cli/command.h"
#include "cli/parse_exit.h"
#include "cli/parser.h"
#include "support/error.h"
#include "verifier_cli/cli.h"

namespace tamso::verifier_cli {

/// The version every component of tamso-verify is handed.
inline constexpr std::string_view kVersion = "0.0.13";

/// The "verifier-cli" command, completed by build_cli_command.
cli::CommandSpec cli_command();

/// Adds the thirteen options, the about text, the version and help on an empty command line.
void build_cli_command(cli::CommandSpec& command);

/// The check of one --tags piece: an optional leading '!', then Unicode letters and digits, '-'
/// or '_'. Gives the value unchanged, '!' included.
Result<std::string> parse_tag_value(std::string_view value);

/// Reads a successful parse of cli_command() into the record. A missing required value is a usage
/// error (cannot happen after a parse that passed).
std::expected<Cli, cli::ParseExit> cli_from_arg_matches(const cli::ArgMatches& matches);

/// Builds the command, parses `words` (program name first) and reads the record; help, version
/// and usage errors come back as the outcome to print.
std::expected<Cli, cli::ParseExit> parse_cli(std::span<const std::string> words, const cli::ParseOptions& options = {});

}  // namespace tamso::verifier_cli
