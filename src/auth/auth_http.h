#pragma once
// The HTTP side of authentication: the token exchange and the key set fetch, behind a small
// interface so that the client holds a shared backend rather than an HTTP client.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/auth_error.h"
#include "web/url.h"

namespace tamso::auth {

/// The path of the token exchange, directly under the tenant's host.
inline constexpr std::string_view kTokenExchangePath = "/auth/jwt-tokens";

class AuthHttp {
 public:
  virtual ~AuthHttp() = default;

  /// POST to `url` with "Authorization: Bearer <token>" and, when given, `body` as compact JSON
  /// ("Content-Type: application/json"). The body text for a status below 400; Unauthorized
  /// "Merovant rejected the bearer token (HTTP <status>)" for 401 and 403; Network otherwise.
  virtual AuthResult<std::string> post_bearer(std::string_view url, std::string_view token,
                                              const std::optional<nlohmann::json>& body) const = 0;

  /// GET `url` without authorisation. The body text for a status below 400; Network otherwise.
  virtual AuthResult<std::string> get_text(std::string_view url) const = 0;
};

/// Limits of every request to the hosted service, so that an unresponsive tenant fails instead of
/// hanging the program.
struct AuthHttpTimeouts {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds overall{30'000};
};

/// The backend over the platform HTTP client; Network when the client cannot be created.
AuthResult<std::shared_ptr<const AuthHttp>> build_auth_http_client(AuthHttpTimeouts timeouts = {});

/// The exchange URL: the tenant URL with its path replaced by the exchange path; scheme, user
/// information, host, port, query and fragment stay.
web::Url exchange_url(const web::Url& tenant_url);

/// True for a URL whose host is on this machine: 127.0.0.0/8, [::1], "localhost" or a name under
/// ".localhost". Only there may an API token travel over plain http.
bool is_loopback(const web::Url& url);

}  // namespace tamso::auth
