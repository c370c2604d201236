/*
 * Reads the claims member by member from a parsed payload and stops at the first that fails, so
 * with several wrong members the error names the one read first.
 */
#include "auth/claims.h"

#include "support/try.h"

namespace tamso::auth {

std::string_view token_scope_name(TokenScope scope) { return scope == TokenScope::Read ? "read" : "write"; }

namespace {

// Absent and null both give no scope, while a word other than the two exact spellings is an error:
// "admin" or "Read" fails instead of passing as no scope.
Result<std::optional<TokenScope>> read_scope(const JsonObjectReader& reader) {
  auto text = TRY(reader.optional_string("scope"));
  if (!text) return std::optional<TokenScope>();
  if (*text == "read") return std::optional(TokenScope::Read);
  if (*text == "write") return std::optional(TokenScope::Write);
  return fail("unknown variant `{}`, expected `read` or `write`", *text);
}

}  // namespace

Result<Claims> read_claims(const JsonDocument& payload) {
  // A payload that is an array or a plain value fails here, before any member is looked up.
  auto reader = TRY(JsonObjectReader::of(payload, payload.root(), "struct Claims"));
  Claims claims;
  claims.aud = TRY(reader.required_string("aud"));
  claims.iss = TRY(reader.required_string("iss"));
  claims.sub = TRY(reader.required_string("sub"));
  claims.name = TRY(reader.required_string("name"));
  claims.email = TRY(reader.optional_string("email"));
  claims.org_id = TRY(reader.optional_string("orgId"));
  claims.iat = TRY(reader.required_i64("iat"));
  claims.exp = TRY(reader.required_i64("exp"));
  claims.jwks_uri = TRY(reader.required_string("jwks_uri"));
  claims.scope = TRY(read_scope(reader));
  claims.mv_token = TRY(reader.optional_string("mv_token"));
  return claims;
}

}  // namespace tamso::auth
