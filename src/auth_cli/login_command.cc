/*
 * Works out which tenant URL and token to use, keeps track of where each came from, and runs the
 * login. cmd_login settles both values first, labels each with a ValueSource, and passes them
 * through check_token_destination before a client is built, so a refusal ends the command before
 * the token reaches the login task. The labels are worked out separately from the values, so their
 * conditions have to follow the precedence in prompt_tenant_url and prompt_bearer_token.
 */
#include "auth_cli/login_command.h"

#include <fmt/format.h>

#include "auth/auth_client.h"
#include "auth/tenant_url.h"
#include "auth_cli/session_commands.h"
#include "auth_cli/settings_loading.h"
#include "support/secrets.h"
#include "support/try.h"

namespace tamso::auth_cli {

namespace {

// A trusted source (anything but the working directory's file) that gives the same value.
bool only_from_working_directory(const ValueSource& source) {
  if (source.kind != ValueSource::Kind::Settings || source.origins.empty()) return false;
  const SettingOrigin& deciding = source.origins.back();
  if (deciding.kind != OriginKind::WorkingDirectory) return false;
  // Origins are compared by value: if a user file and the working directory both give A, the
  // result is false; if the environment gives B and only the working directory gives A, it is
  // true.
  for (const auto& origin : source.origins)
    if (origin.kind != OriginKind::WorkingDirectory && origin.value == deciding.value) return false;
  return true;
}

// Looks at the deciding origin alone. When that is the working directory's file, the refusal in
// check_token_destination does not apply and the notice is returned instead.
bool token_from_working_directory(const ValueSource& source) {
  return !source.origins.empty() && source.origins.back().kind == OriginKind::WorkingDirectory;
}

ValueSource settings_source(std::string_view key) {
  return ValueSource{ValueSource::Kind::Settings, tenant_setting_origins(key)};
}

}  // namespace

std::string ValueSource::describe() const {
  switch (kind) {
    case Kind::CommandLine: return "the command line";
    case Kind::Prompt: return "the prompt";
    case Kind::Settings: return origins.empty() ? "the settings" : origins.back().describe();
  }
  return "the settings";
}

Result<std::optional<std::string>> check_token_destination(const web::Url& url, const ValueSource& url_source,
                                                           const ValueSource& token_source) {
  // Returns before the URL's origin is looked at, so a token that was typed or given may go to a
  // URL that only the working directory supplies.
  if (token_source.kind != ValueSource::Kind::Settings) return std::optional<std::string>();
  // What the user reads; the tenant URL may carry a password.
  const std::string href = redact_secrets(url.href());
  if (only_from_working_directory(url_source) && !token_from_working_directory(token_source))
    return fail(
        "not sending the token from {} to {}: that URL comes only from {}, which a cloned repository can bring "
        "along; to use it, give it on the command line: tamso auth login {}",
        token_source.describe(), href, url_source.describe(), href);
  return std::optional(
      fmt::format("Sending the token from {} to {} (URL from {})\n", token_source.describe(), href, url_source.describe()));
}

Result<void> cmd_login(const LoginArgs& args, PromptTerminal& terminal, CommandOutput& output) {
  config::Settings settings = TRY(load_command_settings());

  web::Url url = TRY(prompt_tenant_url(terminal, args.url, settings));
  ValueSource url_source{args.url ? ValueSource::Kind::CommandLine : ValueSource::Kind::Prompt, {}};
  if (!args.url && settings.tenant && settings.tenant->url) url_source = settings_source("url");

  const std::optional<std::string> configured = settings.tenant ? settings.tenant->token : std::nullopt;
  std::string token = TRY(prompt_bearer_token(terminal, args.token, configured));
  ValueSource token_source{args.token ? ValueSource::Kind::CommandLine : ValueSource::Kind::Prompt, {}};
  // An empty configured token falls through to the prompt in prompt_bearer_token, so it must keep
  // the Prompt label here.
  if (!args.token && configured && !configured->empty()) token_source = settings_source("token");

  if (auto notice = TRY(check_token_destination(url, url_source, token_source))) output.err(*notice);

  auto config = auth::resolve_tenant_url(settings, url);
  if (!config) return std::unexpected(config.error().to_error());
  auto client = auth::make_auth_client(std::move(*config));
  if (!client) return std::unexpected(client.error().to_error());
  auto session = auth::login_task(*client, token);
  if (!session) return std::unexpected(session.error().to_error());
  output.out("\n" + authenticated_line(*session));
  return {};
}

}  // namespace tamso::auth_cli
