#pragma once
// The check that a token's key set lies on the tenant's own host, made before anything is fetched
// from it: a token must not be able to point its validation at a key set of its own choosing.

#include <string_view>

#include "auth/auth_error.h"
#include "web/url.h"

namespace tamso::auth {

/// Succeeds when `jwks_uri` parses as an absolute URL with the tenant URL's host and port (each
/// URL's explicit port or its scheme's default). Schemes and paths are not compared. Errors:
/// InvalidToken "jwks_uri is not a valid URL: ..." or
/// "jwks_uri host '...' does not match configured Merovant host '...'".
AuthResult<void> jwks_url_from_claims(std::string_view jwks_uri, const web::Url& tenant_url);

}  // namespace tamso::auth
