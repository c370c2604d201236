#pragma once
// The outcomes of a parse that end the program instead of running it: help, version, usage errors.

#include <cstdint>
#include <optional>
#include <string>

namespace tamso::cli {

enum class ExitKind : std::uint8_t {
  Help,         ///< -h, --help or the help subcommand: the help text on standard output, status 0
  Version,      ///< -V or --version: the version line on standard output, status 0
  /// No arguments at all where the command asks for help then: the short help on standard error,
  /// status 2. A shell that parses typed lines shows it like Help.
  HelpOnEmpty,
  UsageError,   ///< the command line is not valid: the error text on standard error, status 2
};

/// The cause of a usage error, for callers that react to some of them.
enum class UsageErrorKind : std::uint8_t {
  MissingRequired,         ///< "the following required arguments were not provided:" (or the by-id form)
  MissingSubcommand,       ///< "'{}' requires a subcommand but one was not provided"
  UnknownArgument,         ///< "unexpected argument '{}' found"
  UnrecognizedSubcommand,  ///< "unrecognized subcommand '{}'"
  ArgumentConflict,        ///< "the argument '{}' cannot be used with '{}'"
  RepeatedArgument,        ///< "the argument '{}' cannot be used multiple times"
  InvalidValue,            ///< "invalid value '{}' for '{}'" (possible values or a check's reason)
  EmptyValue,              ///< "a value is required for '{}' but none was supplied"
  UnexpectedValue,         ///< "unexpected value '{}' for '{}' found; no more were expected"
  InvalidUtf8,             ///< "invalid UTF-8 was detected in one or more arguments"
};

/// A parse outcome that ends the program. `text` is complete, ends with a line feed, and is written
/// as it is to the stream that to_stderr() names.
struct ParseExit {
  ExitKind kind = ExitKind::UsageError;
  /// Set for ExitKind::UsageError.
  std::optional<UsageErrorKind> error;
  std::string text;

  /// 0 for help and version, 2 otherwise.
  int status() const { return kind == ExitKind::Help || kind == ExitKind::Version ? 0 : 2; }
  bool to_stderr() const { return status() != 0; }
};

}  // namespace tamso::cli
