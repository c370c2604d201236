/*
 * Takes one run of the program from its words to its exit status. Logging is set up after the
 * parse, which supplies the level, and before the dispatch, because the login span asks the filter
 * whether to open.
 */
#include "auth_cli/auth_cli_run.h"

#include "auth_cli/auth_args.h"
#include "auth_cli/auth_log.h"
#include "auth_cli/login_command.h"
#include "auth_cli/session_commands.h"
#include "support/logger.h"

namespace tamso::auth_cli {

namespace {

// Joins the lambdas into one callable, from which std::visit picks by command type; a type that no
// lambda accepts does not compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

int auth_cli_run(const std::vector<std::string>& words, PromptTerminal& terminal, CommandOutput& output) {
  auto parsed = parse_global_args(words);
  // Help and version end here too; the exit itself knows its stream and status.
  if (!parsed) {
    if (parsed.error().to_stderr()) output.err(parsed.error().text);
    else output.out(parsed.error().text);
    return parsed.error().status();
  }
  init_auth_logging(parsed->log_level);

  // The login span records no arguments: they may hold the token.
  Result<void> result = std::visit(Overloaded{[&](const LoginCommand& login) {
                                                Span span("cmd_login");
                                                return cmd_login(login.args, terminal, output);
                                              },
                                              [&](const StatusCommand& status) { return cmd_status(status.args, output); },
                                              [&](const LogoutCommand& logout) { return cmd_logout(logout.args, output); }},
                                   parsed->command);
  if (!result) {
    output.err(fmt::format("Error: {:#}\n", result.error()));
    return 1;
  }
  log::trace(kTarget, "Process completed successfully");
  return 0;
}

}  // namespace tamso::auth_cli
