#pragma once
// Parses a command line against a CommandSpec. A program declares its arguments in a table
// (command.h), parses once, and either reads the matches or ends with the outcome:
//
//   auto matches = cli::parse(command, cli::arguments(argc, argv));
//   if (!matches) {
//     std::fputs(matches.error().text.c_str(), matches.error().to_stderr() ? stderr : stdout);
//     return matches.error().status();
//   }

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "cli/arg_matches.h"
#include "cli/command.h"
#include "cli/environment.h"
#include "cli/parse_exit.h"

namespace tamso::cli {

struct ParseOptions {
  /// Where environment bindings are read.
  Environment environment = process_environment();
  /// Help texts carry SGR styling (headings bold and underlined, command words and option names bold).
  bool styled_help = false;
};

/// Parses `words`, the program's name first. The usage lines name the program by the file name part
/// of that first word. Options and values are taken left to right; help, version and the first error
/// end the parse where they occur; environment bindings, conflicts and required arguments are
/// checked after the last word. `command` must pass check_command().
std::expected<ArgMatches, ParseExit> parse(const CommandSpec& command, std::span<const std::string> words,
                                           const ParseOptions& options = {});

/// The process arguments as words for parse().
std::vector<std::string> arguments(int argc, const char* const* argv);

}  // namespace tamso::cli
