/*
 * Shows or removes one tenant's stored session. Both commands load the settings, resolve the
 * tenant and build a client from it, then use the client's configuration to find the token store
 * and the tenant's key within it. Finding no session is an ordinary result: it is printed and the
 * command succeeds. They differ on a tenant that does not parse, which status reports as not
 * authenticated and logout returns as an error.
 */
#include "auth_cli/session_commands.h"

#include <fmt/format.h>

#include "auth/auth_client.h"
#include "auth/auth_session.h"
#include "auth/signed_token.h"
#include "auth/tenant_key.h"
#include "auth/tenant_url.h"
#include "auth_cli/auth_log.h"
#include "auth_cli/expiry.h"
#include "auth_cli/settings_loading.h"
#include "support/secrets.h"
#include "support/logger.h"
#include "support/try.h"

namespace tamso::auth_cli {

namespace {

constexpr std::string_view kNotAuthenticated = "Not authenticated.\n";
constexpr std::string_view kRunLogin = "Not authenticated. Run `tamso auth login`.\n";

Error error_of(const auth::AuthErrorKind& error) { return error.to_error(); }

std::string session_line(const auth::AuthSession& session) {
  const std::string expiry = fmt::format("(expires {} at {})", format_expiry_relative(session.expires_at),
                                         format_expiry_absolute(session.expires_at));
  if (session.email)
    return fmt::format("Authenticated as {} <{}> to {}  {}\n", session.name, *session.email, session.iss, expiry);
  return fmt::format("Authenticated as {} to {}  {}\n", session.name, session.iss, expiry);
}

// Validates the stored token against the key set stored beside it. A valid token gives the session
// line, an expired one gives its issuer and expiry time, and any other failure gives only the hint
// to log in.
void show_entry(const auth::StoredEntry& entry, CommandOutput& output) {
  auto claims = auth::validate_jwt(entry.jwt, entry.jwks);
  if (claims) {
    output.out(session_line(auth::session_from_claims(*claims)));
    return;
  }
  if (claims.error().kind() != auth::AuthErrorKind::Kind::TokenExpired) {
    output.out(kRunLogin);
    return;
  }
  // Failed validation returns no claims, so they are decoded again without verification, just to
  // fill in the message below. They must not be used as proof of a session.
  auto unverified = auth::decode_claims_unverified(entry.jwt);
  if (!unverified) {
    output.out(kRunLogin);
    return;
  }
  auto session = auth::session_from_claims(*unverified);
  output.out(fmt::format("Token for {} expired at {}. Run `tamso auth login`.\n", session.iss,
                         format_expiry_absolute(session.expires_at)));
}

// The kind alone is not enough: the payload must also equal kNoTenantMessage, or cmd_logout
// returns the error instead of printing that there is no session.
bool is_no_tenant(const auth::AuthErrorKind& error) {
  return error.kind() == auth::AuthErrorKind::Kind::Config && error.payload() == auth::kNoTenantMessage;
}

}  // namespace

std::string authenticated_line(const auth::AuthSession& session) { return session_line(session); }

Result<void> cmd_status(const SubcommandArgs& args, CommandOutput& output) {
  Span span("cmd_status");
  config::Settings settings = TRY(load_command_settings());
  auto config = auth::resolve_tenant_url(settings, args.url);
  // Each failure to resolve the tenant ends here as a success, whatever its cause; cmd_logout
  // sorts the causes with is_no_tenant.
  if (!config) {
    output.out(kNotAuthenticated);
    return {};
  }
  auto client = auth::make_auth_client(std::move(*config));
  if (!client) return std::unexpected(error_of(client.error()));

  const auth::TokenStoreLocation store = client->config.token_store();
  auto loaded = auth::read_token_store(store);
  if (!loaded) {
    // Reported, never deleted: only logout moves an unreadable store out of the way.
    output.err(fmt::format("The token store was left as it is: {}\n", loaded.error().display()));
    output.out(kRunLogin);
    return {};
  }
  const std::string key = auth::tenant_key(client->config.merovant_url);
  // Reading can succeed and still yield no store, so the optional is tested before the lookup; the
  // call to at() below relies on both tests.
  if (!*loaded || !(*loaded)->contains(key)) {
    output.out(kRunLogin);
    return {};
  }
  show_entry((*loaded)->at(key), output);
  return {};
}

Result<void> cmd_logout(const SubcommandArgs& args, CommandOutput& output) {
  Span span("cmd_logout");
  config::Settings settings = TRY(load_command_settings());
  auto config = auth::resolve_tenant_url(settings, args.url);
  if (!config) {
    // With no tenant anywhere nothing can be stored; a tenant that does not parse may hide a
    // stored token, so that is an error rather than a quiet success.
    if (!is_no_tenant(config.error())) return std::unexpected(error_of(config.error()));
    output.out(kNotAuthenticated);
    return {};
  }
  auto client = auth::make_auth_client(std::move(*config));
  if (!client) return std::unexpected(error_of(client.error()));

  // Taken from the client because the config was moved into it, and redacted because a tenant URL
  // may carry a password and this text is printed.
  const std::string url = redact_secrets(client->config.merovant_url.href());
  auto removal = auth::remove_token_store_entry(client->config.token_store(),
                                                auth::tenant_key(client->config.merovant_url));
  if (!removal) return std::unexpected(error_of(removal.error()));
  // Tested before `removed`, so that the user hears where the old store went rather than that no
  // session was stored. The command still succeeds.
  if (removal->moved_aside) {
    output.out(fmt::format("The token store could not be decrypted (key may have changed) and was moved to "
                           "\"{}\"; no usable session remains for {}\n",
                           removal->moved_aside->string(), url));
    return {};
  }
  if (!removal->removed) {
    output.out(fmt::format("No session was stored for {}\n", url));
    return {};
  }
  log::info("tamso_auth::client", "logged out");
  output.out(fmt::format("Logged out from {}\n", url));
  return {};
}

}  // namespace tamso::auth_cli
