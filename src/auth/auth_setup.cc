/*
 * Goes from settings to a usable session in four steps: the tenant's config, the HTTP backend,
 * get_valid_token, and a second validation of what the store then holds. The first step that fails
 * ends the set-up with a log line and a report; success returns an empty report.
 */
#include "auth/auth_setup.h"

#include "auth/auth_client.h"
#include "auth/signed_token.h"
#include "auth/tenant_url.h"
#include "support/logger.h"

namespace tamso::auth {

namespace {

constexpr std::string_view kTarget = "verifier_cli";

struct Words {
  std::string error, login;
};

Words words(bool styled) {
  if (!styled) return {"ERROR", "tamso auth login"};
  return {"\x1b[31mERROR\x1b[0m", "\x1b[1mtamso auth login\x1b[0m"};
}

std::string login_hint(const Words& w, std::string_view lead) {
  return fmt::format("\n{}\n\nRun:\n  {}\n", lead, w.login);
}

AuthSetupOutcome refuse(std::string report) { return {false, std::move(report)}; }

}  // namespace

AuthSetupOutcome setup_auth(const config::Settings& settings, bool styled, AuthHttpTimeouts timeouts) {
  const Words w = words(styled);

  auto config = resolve_tenant_url(settings, std::nullopt);
  if (!config) {
    log::error(kTarget, "Could not initialise the authentication config: {}", config.error());
    return refuse(fmt::format("\n{}: Could not initialise the authentication config: {}\n", w.error, config.error()) +
                  login_hint(w, "Consider re-authenticating to continue using Tamso."));
  }

  auto http = build_auth_http_client(timeouts);
  if (!http) {
    log::error(kTarget, "Could not initialise the authentication client: {}", http.error());
    return refuse(fmt::format("\n{}: Could not initialise the auth client: {}\n", w.error, http.error()));
  }
  // From here on the config is reached through client, since the local one has been moved from.
  AuthClient client{std::move(*config), std::move(*http)};

  if (auto session = get_valid_token(client); !session) {
    log::error(kTarget, "Authentication failed: {}", session.error());
    std::string report = fmt::format("\n{}: Could not authenticate with Merovant: {}\n", w.error, session.error());
    // get_valid_token renews with a configured API token in preference to the stored one, so the
    // advice is to check that token and the URL rather than to log in.
    if (client.config.bearer_token) report += "\nCheck that Merovant URL and token are correct.\n";
    else report += login_hint(w, "Try re-authenticating to continue using Tamso.");
    return refuse(std::move(report));
  }

  // login_task may just have written a new entry, so the store is read again: the run goes on only
  // if the token can be loaded back and validates.
  auto confirmed = [&]() -> AuthResult<Claims> {
    auto entry = load_stored_token(client);
    if (!entry) return std::unexpected(entry.error());
    return validate_jwt(entry->jwt, entry->jwks);
  }();
  if (!confirmed) {
    log::error(kTarget, "Not authorized: {}", confirmed.error());
    return refuse(fmt::format("\n{}: Could not validate your Merovant session: {}\n", w.error, confirmed.error()) +
                  login_hint(w, "Try re-authenticating to continue using Tamso."));
  }
  return {true, {}};
}

}  // namespace tamso::auth
