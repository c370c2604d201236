/*
 * Produces the two results the authentication step waits for and sends each as an event. The
 * stored-login path goes from settings to tenant URL, auth client and stored token, and the first
 * step that fails ends it with an empty result. The login path parses the URL, makes a client and
 * logs in, then puts either the session or the error text in the outcome. The test that can hold a
 * login back is separate: check_credentials does not call it.
 */
#include "wizard/auth_tasks.h"

#include "auth/auth_client.h"
#include "auth/auth_http.h"
#include "auth/signed_token.h"
#include "auth/tenant_url.h"
#include "config/loader.h"
#include "web/url.h"

namespace tamso::wizard {

namespace {

AuthStatusInfo status_of(const web::Url& url, std::string name, std::optional<std::string> email, std::int64_t exp) {
  return AuthStatusInfo{.tenant_url = url.href(),
                        .user_name = std::move(name),
                        .user_email = std::move(email),
                        .expires_at = std::chrono::sys_seconds(std::chrono::seconds(exp))};
}

}  // namespace

AppEvent::AuthStatus find_auth_status() {
  auto settings = config::load_settings(std::nullopt, std::nullopt, std::nullopt);
  if (!settings) return {};
  auto config = auth::resolve_tenant_url(*settings, std::nullopt);
  if (!config) return {};
  // Copied before the next line moves config away, since the status needs the URL at the end.
  const web::Url url = config->merovant_url;
  auto client = auth::make_auth_client(std::move(*config));
  if (!client) return {};
  auto entry = auth::load_stored_token(*client);
  if (!entry) return {};
  auto claims = auth::validate_jwt(entry->jwt, entry->jwks);
  // An expired login is still shown, with its past expiry.
  if (!claims && claims.error().kind() == auth::AuthErrorKind::Kind::TokenExpired)
    claims = auth::decode_claims_unverified(entry->jwt);
  // Claims are still missing here if validation failed for a reason other than expiry, or if the
  // expired token could not be decoded.
  if (!claims) return {};
  AuthStatusInfo status = status_of(url, claims->name, claims->email, claims->exp);
  return {.status = status, .url = status.tenant_url};
}

void auth_status_task(AppEventSender sender) { sender.send(find_auth_status()); }

// Tests the accepted cases first, so the last two returns tell plain http to another machine from
// a different scheme.
std::optional<std::string> credential_check_blocker(std::string_view text) {
  auto url = web::Url::parse(text);
  if (!url) return "Waiting for a complete URL such as https://tenant.example.com";
  if (url->scheme() == "https") return std::nullopt;
  if (url->scheme() == "http" && auth::is_loopback(*url)) return std::nullopt;
  if (url->scheme() == "http") return "The token is sent only over https (plain http only to this machine)";
  return "The URL must start with https://";
}

AppEvent::CredentialsChecked check_credentials(std::string url_text, std::string token) {
  // The inputs are copied into the result before the first step that can fail, so a failure also
  // says which URL and token it belongs to.
  AppEvent::CredentialsChecked checked{.url = url_text, .token = token, .outcome = {}};
  auto url = web::Url::parse(url_text);
  if (!url) {
    checked.outcome = std::unexpected("Invalid URL: " + url.error().full());
    return checked;
  }
  auto client = auth::make_auth_client(auth::AuthConfig{.merovant_url = *url});
  if (!client) {
    checked.outcome = std::unexpected("Failed to create auth client: " + client.error().display());
    return checked;
  }
  auto session = auth::login_task(*client, token);
  if (!session) {
    checked.outcome = std::unexpected(session.error().display());
    return checked;
  }
  checked.outcome = AuthStatusInfo{.tenant_url = url->href(),
                                   .user_name = session->name,
                                   .user_email = session->email,
                                   .expires_at = session->expires_at};
  return checked;
}

void wizard_login_task(std::string url, std::string token, AppEventSender sender) {
  sender.send(check_credentials(std::move(url), std::move(token)));
}

}  // namespace tamso::wizard
