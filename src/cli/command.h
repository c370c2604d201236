#pragma once
// The declarative description of a command line: a program lists its arguments in a table of ArgSpec
// records and hands the CommandSpec to cli::parse (parser.h).
//
//   const cli::CommandSpec command{
//       .name = "verifier-cli", .version = "0.0.13", .about = "Tamso Test Case Verifier",
//       .args = {{.id = "log_level", .long_name = "log-level", .short_name = 'l', .value_name = "LOG_LEVEL",
//                 .help = "Logging level to use", .env = "LOG_LEVEL", .possible_values = ..., .ignore_case = true},
//                {.id = "failed", .kind = cli::ArgKind::Flag, .long_name = "failed", ...}},
//       .help_when_empty = true};

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tamso::cli {

/// What an argument takes from the command line.
enum class ArgKind : std::uint8_t {
  Option,      ///< "--name VALUE", "--name=VALUE", "-n VALUE" or "-nVALUE"
  Flag,        ///< "--name" or "-n": true when present; at most once
  Count,       ///< "-v", "-vv": the number of occurrences (at most 255)
  Positional,  ///< the next word that is no option, in declaration order
};

/// How a value is read.
enum class ValueType : std::uint8_t {
  Text,  ///< valid UTF-8 (otherwise a usage error); the empty text is a value
  Path,  ///< any bytes, in the operating system's own form; the empty text is a usage error
};

/// One accepted value with the help text that the long help lists beside it (may be empty).
struct PossibleValue {
  std::string name;
  std::string help;
};

/// A program's own check of one value. On failure, the error's full text becomes the reason in
/// "invalid value '{}' for '{}': {reason}".
using ValueCheck = std::function<Result<void>(std::string_view value)>;

/// One argument of a command.
struct ArgSpec {
  /// Key of the argument in the matches; also the name in the missing_by_id message.
  std::string id;
  ArgKind kind = ArgKind::Option;
  /// Long name without the leading "--"; empty for none.
  std::string long_name;
  /// Short name without the "-"; 0 for none.
  char short_name = 0;
  /// Shown in angle brackets in help, usage and errors; the id in capitals when empty.
  std::string value_name;
  /// The help text of the short help (-h).
  std::string help;
  /// The help text of the long help (--help): paragraphs separated by an empty line ("\n\n");
  /// the short text when empty.
  std::string long_help;
  /// Environment variable that supplies the value when the argument is absent from the command line.
  /// An unset or empty variable supplies nothing.
  std::string env;
  ValueType value_type = ValueType::Text;
  /// The only values accepted, listed in help and in errors in this order; none means any value.
  std::vector<PossibleValue> possible_values;
  /// Possible values match without regard to ASCII letter case; the matches keep the declared name.
  bool ignore_case = false;
  /// Applied to every value (each piece after a delimiter split), including values from `env`.
  ValueCheck check;
  /// A usage error when absent (after the environment is consulted).
  bool required = false;
  /// With `required`: a missing value is reported as "the following required argument was not
  /// provided: {id}" instead of the parser's listing of missing arguments.
  bool missing_by_id = false;
  /// The option may be repeated; its values are kept in command-line order. Without it a second
  /// occurrence is a usage error.
  bool multiple = false;
  /// Each value is split at this character into several values; 0 for no split.
  char delimiter = 0;
  /// Accepted before or after the name of any subcommand; its value is kept in the matches of the
  /// command that declares it.
  bool global = false;
  /// Ids of arguments of the same command that may not be present together with this one.
  std::vector<std::string> conflicts_with;
  /// Ids of arguments of the same command that must be present when this one is.
  std::vector<std::string> requires_args;
};

/// A command (or subcommand) with its arguments and subcommands.
struct CommandSpec {
  /// The command name: the first word of the version line; the word that selects a subcommand.
  std::string name;
  /// The version text; empty for a command without -V/--version.
  std::string version;
  /// First line of the short help; of the subcommand listing for subcommands.
  std::string about;
  /// Head of the long help; `about` when empty.
  std::string long_about;
  std::vector<ArgSpec> args;
  std::vector<CommandSpec> subcommands;
  /// A command line that names no subcommand is a usage error.
  bool subcommand_required = false;
  /// The built-in "help [COMMAND]..." subcommand, listed after the others.
  bool help_subcommand = false;
  /// A command line without any argument (and no value from the environment) shows the short help
  /// on standard error with status 2 instead of running.
  bool help_when_empty = false;
  /// Subcommands get -V/--version too, printing this command's version line.
  bool propagate_version = false;
};

/// Checks a description for mistakes of its author: duplicate ids, long or short names, names that
/// clash with -h/--help/-V/--version, positionals with names, references to unknown ids, positionals
/// after a subcommand list, a delimiter on a flag. Programs' tests call it; parse() assumes it holds.
Result<void> check_command(const CommandSpec& command);

}  // namespace tamso::cli
