/*
 * Holds a token's key set URL to the tenant's host and port; only the URL text is examined, and
 * nothing is fetched.
 */
#include "auth/jwks_url.h"

#include <fmt/format.h>

namespace tamso::auth {

namespace {

std::string host_or_none(const web::Url& url) { return url.host() ? url.host_str() : "<none>"; }

}  // namespace

AuthResult<void> jwks_url_from_claims(std::string_view jwks_uri, const web::Url& tenant_url) {
  auto url = web::Url::parse(jwks_uri);
  if (!url) return std::unexpected(AuthErrorKind::invalid_token("jwks_uri is not a valid URL: " + url.error().message()));
  if (url->host() != tenant_url.host() || url->port_or_known_default() != tenant_url.port_or_known_default())
    return std::unexpected(AuthErrorKind::invalid_token(
        fmt::format("jwks_uri host '{}' does not match configured Merovant host '{}'", host_or_none(*url),
                    host_or_none(tenant_url))));
  return {};
}

}  // namespace tamso::auth
