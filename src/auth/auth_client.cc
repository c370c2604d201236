/*
 * Gives out the session of one tenant, from the token store when possible and over the network
 * otherwise. get_valid_token validates the stored token against the key set stored beside it; when
 * that does not succeed, login_task exchanges an API token for a new signed token. The API token
 * is the configured one, or else the one renewal_from_store finds inside the stored token.
 * login_task writes under the same tenant key that load_stored_token reads, so a later call can be
 * answered without a request.
 */
#include "auth/auth_client.h"

#include "auth/jwks_url.h"
#include "auth/signed_token.h"
#include "auth/tenant_key.h"
#include "auth/token_response.h"
#include "support/logger.h"
#include "support/try.h"
#include "support/secrets.h"

namespace tamso::auth {

namespace {

constexpr std::string_view kTarget = "tamso_auth::client";

// The renewal's API token and body, taken from the stored token itself.
struct StoredRenewal {
  std::string api_token;
  std::optional<nlohmann::json> body;
};

// Decodes without validating, because the stored token may be the very one that has just failed
// validation, for example by expiring. A token that carries no API token gives NotAuthenticated.
AuthResult<StoredRenewal> renewal_from_store(const AuthClient& client) {
  StoredEntry entry = TRY(load_stored_token(client));
  Claims claims = TRY(decode_claims_unverified(entry.jwt));
  if (!claims.mv_token) return std::unexpected(AuthErrorKind::not_authenticated());
  std::optional<nlohmann::json> body;
  if (claims.scope) body = nlohmann::json{{"scope", token_scope_name(*claims.scope)}};
  return StoredRenewal{std::move(*claims.mv_token), std::move(body)};
}

}  // namespace

AuthResult<AuthClient> make_auth_client(AuthConfig config, AuthHttpTimeouts timeouts) {
  auto http = TRY(build_auth_http_client(timeouts));
  return AuthClient{std::move(config), std::move(http)};
}

AuthResult<StoredEntry> load_stored_token(const AuthClient& client) {
  TokenStoreLocation store = client.config.token_store();
  std::string key = tenant_key(client.config.merovant_url);
  auto loaded = TRY(load_token_store(store));
  if (!loaded) return std::unexpected(AuthErrorKind::not_authenticated());
  auto found = loaded->find(key);
  if (found == loaded->end()) return std::unexpected(AuthErrorKind::not_authenticated());
  return std::move(found->second);
}

AuthResult<AuthSession> login_task(const AuthClient& client, std::string_view api_token,
                                   const std::optional<nlohmann::json>& body) {
  const web::Url& tenant = client.config.merovant_url;
  std::string url = exchange_url(tenant).href();
  log::write(log::Level::Debug, kTarget, {{"url", redact_secrets(url)}},
             "exchanging Merovant bearer token for Tamso JWT");
  std::string reply = TRY(client.http->post_bearer(url, api_token, body));
  auto response = parse_token_response(reply);
  if (!response)
    return std::unexpected(AuthErrorKind::invalid_token("unexpected token endpoint response: " +
                                                        response.error().message()));

  // The key set's address stands inside the token, so it has to be read before the signature can
  // be checked; until validate_jwt succeeds, only this address is used.
  Claims unverified = TRY(decode_claims_unverified(response->token));
  // Has to come before the fetch, so that an address refused for this tenant is not requested.
  TRY(jwks_url_from_claims(unverified.jwks_uri, tenant));
  log::write(log::Level::Debug, kTarget, {{"url", redact_secrets(unverified.jwks_uri)}}, "fetching JWKS");
  std::string jwks = TRY(client.http->get_text(unverified.jwks_uri));
  Claims claims = TRY(validate_jwt(response->token, jwks));

  std::string key = tenant_key(tenant);
  // The key set is moved only now, after validate_jwt has read it.
  StoredEntry entry{response->token, std::move(jwks), std::chrono::system_clock::now()};
  // insert_or_assign replaces this tenant's entry and leaves those under other keys alone.
  TRY(update_token_store(client.config.token_store(),
                         [&](TokenStoreEntries& entries) { entries.insert_or_assign(key, std::move(entry)); }));
  log::write(log::Level::Info, kTarget, {{"sub", claims.sub}}, "authenticated successfully");
  return session_from_claims(claims);
}

AuthResult<AuthSession> get_valid_token(const AuthClient& client) {
  if (auto stored = load_stored_token(client)) {
    if (auto claims = validate_jwt(stored->jwt, stored->jwks)) return session_from_claims(*claims);
  }
  // Whatever kept the stored token from serving (none, unreadable, expired, invalid), the session
  // is renewed; that first error is of no further use.
  if (client.config.bearer_token) return login_task(client, *client.config.bearer_token, std::nullopt);
  StoredRenewal renewal = TRY(renewal_from_store(client));
  log::debug(kTarget, "refreshing token");
  return login_task(client, renewal.api_token, renewal.body);
}

}  // namespace tamso::auth
