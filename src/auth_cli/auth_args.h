#pragma once
// The command line of tamso-auth: the records a command line is parsed into, and the parse.

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/command.h"
#include "cli/parse_exit.h"
#include "cli/parser.h"
#include "web/url.h"

namespace tamso::auth_cli {

/// The program's version.
inline constexpr const char* kVersion = "0.0.3";

/// The --log-level values, in the order help and errors list them.
enum class AuthLogLevel { Error, Warn, Info, Debug, Trace };

struct LoginArgs {
  std::optional<web::Url> url;
  /// As typed: never trimmed; an empty text is a value.
  std::optional<std::string> token;
};

struct SubcommandArgs {
  std::optional<web::Url> url;
};

struct LoginCommand {
  LoginArgs args;
};
struct StatusCommand {
  SubcommandArgs args;
};
struct LogoutCommand {
  SubcommandArgs args;
};
using AuthCommand = std::variant<LoginCommand, StatusCommand, LogoutCommand>;

struct GlobalArgs {
  std::optional<AuthLogLevel> log_level;
  AuthCommand command;
};

/// The declaration of the whole command line.
cli::CommandSpec auth_command_line();

/// Parses `words` (the program's name first). Help, version and usage errors come back as the
/// parser's outcome, which the program prints and exits with.
std::expected<GlobalArgs, cli::ParseExit> parse_global_args(const std::vector<std::string>& words,
                                                            const cli::ParseOptions& options = {});

}  // namespace tamso::auth_cli
