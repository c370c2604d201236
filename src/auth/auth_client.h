#pragma once
// The authentication client of one tenant: a valid signed token from the store while it still
// validates, otherwise a new one from the token exchange, checked against the service's key set
// and stored.

#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/auth_config.h"
#include "auth/auth_http.h"
#include "auth/auth_session.h"
#include "auth/token_store.h"

namespace tamso::auth {

/// Read-only once built; may be shared.
struct AuthClient {
  AuthConfig config;
  std::shared_ptr<const AuthHttp> http;
};

/// A client of `config` over a new HTTP backend; Network when the backend cannot be built.
AuthResult<AuthClient> make_auth_client(AuthConfig config, AuthHttpTimeouts timeouts = {});

/// The stored entry of the client's tenant; NotAuthenticated when there is none (also for a
/// missing or discarded store); the store's own errors otherwise.
AuthResult<StoredEntry> load_stored_token(const AuthClient& client);

/// Exchanges `api_token` (with the optional JSON `body`) for a signed token, checks its key set
/// URL, fetches and validates against the key set, stores token and key set under the tenant's
/// key and returns the session. Nothing is stored when any check fails.
AuthResult<AuthSession> login_task(const AuthClient& client, std::string_view api_token,
                                   const std::optional<nlohmann::json>& body = std::nullopt);

/// The stored session when its token validates against its stored key set (no request, no write);
/// otherwise a renewal with the configured API token, or else with the API token carried inside
/// the stored token (sending its scope).
AuthResult<AuthSession> get_valid_token(const AuthClient& client);

}  // namespace tamso::auth
