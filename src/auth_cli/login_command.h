#pragma once
// The login command: tenant URL and bearer token from the command line, the settings or the
// prompts; the token exchange and key-set validation; the session stored; the result line.

#include <optional>
#include <string>
#include <vector>

#include "auth_cli/auth_args.h"
#include "auth_cli/command_output.h"
#include "auth_cli/prompt.h"
#include "auth_cli/setting_origin.h"
#include "support/error.h"
#include "web/url.h"

namespace tamso::auth_cli {

/// Where login took a value from. For the settings, every source that gives it, the last deciding.
struct ValueSource {
  enum class Kind { CommandLine, Prompt, Settings };
  Kind kind = Kind::CommandLine;
  std::vector<SettingOrigin> origins;

  /// "the command line", "the prompt", or the deciding source's description.
  std::string describe() const;
};

/// For a token taken from the settings: the notice that names the URL it goes to and where both
/// came from. An error when the URL comes only from the working directory's settings file and the
/// token from anywhere but that file. Nothing to say for a typed or given token.
Result<std::optional<std::string>> check_token_destination(const web::Url& url, const ValueSource& url_source,
                                                           const ValueSource& token_source);

/// The login command; prompts through `terminal`, notices on standard error, the result line on
/// standard output. Nothing is stored unless the exchanged token validates.
Result<void> cmd_login(const LoginArgs& args, PromptTerminal& terminal, CommandOutput& output);

}  // namespace tamso::auth_cli
