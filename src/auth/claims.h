#pragma once
// The claims of a signed token issued by the hosted service.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/json_reader.h"
#include "support/error.h"

namespace tamso::auth {

/// The scope a token was issued for, written "read" or "write".
enum class TokenScope { Read, Write };

std::string_view token_scope_name(TokenScope scope);

/// The payload of a signed token. Text members must be JSON strings, the times JSON integers in
/// the signed 64-bit range; optional members that are null count as absent; unknown members are
/// ignored; a repeated member is an error.
struct Claims {
  std::string aud;
  std::string iss;
  std::string sub;
  std::string name;
  std::optional<std::string> email;
  std::optional<std::string> org_id;  // "orgId"
  std::int64_t iat = 0;
  std::int64_t exp = 0;
  std::string jwks_uri;
  std::optional<TokenScope> scope;
  std::optional<std::string> mv_token;

  bool operator==(const Claims&) const = default;
};

/// Reads the claims from a parsed payload; the error is the reader's message
/// ("missing field `name`").
Result<Claims> read_claims(const JsonDocument& payload);

}  // namespace tamso::auth
