#pragma once
// Reading and validating the signed tokens (JWT) that the hosted service issues, against the key
// set (JWKS) that the token names.

#include <cstdint>
#include <string_view>

#include "auth/auth_error.h"
#include "auth/claims.h"

namespace tamso::auth {

/// The audience every valid token carries.
inline constexpr std::string_view kTokenAudience = "api-clients";

/// Seconds past `exp` during which a token still counts as valid.
inline constexpr std::int64_t kExpiryLeewaySeconds = 60;

/// Reads the claims without any check: no key, no expiry, no audience. The token must still have
/// three segments, a header naming a known algorithm and readable claims; otherwise
/// InvalidToken "JWT decode failed: ...".
AuthResult<Claims> decode_claims_unverified(std::string_view token);

/// Validates `token` completely against the key set document `jwks`: key chosen by the header's
/// "kid", algorithms agreeing, signature, readable claims, expiry (with the leeway) and audience.
/// TokenExpired for an expired token; InvalidToken with the failing check otherwise.
AuthResult<Claims> validate_jwt(std::string_view token, std::string_view jwks);

/// The same, with the current time given in seconds since the Unix epoch.
AuthResult<Claims> validate_jwt_at(std::string_view token, std::string_view jwks, std::int64_t now);

}  // namespace tamso::auth
