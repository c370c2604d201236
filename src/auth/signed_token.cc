/*
 * Turns a signed token into claims, either unchecked or after full validation against a key set.
 * Both ways split the token first and end in the same claims reader. In between, validation picks
 * a key by the header's "kid", requires the header and the key to agree on the algorithm, and only
 * then verifies the signature. The inner steps fail with plain text, which the entry points wrap
 * as InvalidToken behind a prefix naming the stage; expiry alone becomes TokenExpired.
 */
#include "auth/signed_token.h"

#include <chrono>
#include <optional>

#include "auth/jwt/token.h"
#include "support/log.h"
#include "support/logger.h"
#include "support/try.h"

namespace tamso::auth {

namespace {

constexpr std::string_view kTarget = "tamso_auth::jwks";

using nlohmann::json;

// The claims read from a payload, with the reader's message in the decoder's "JSON error" form.
Result<Claims> claims_of(const jwt::TokenSegments& segments) {
  JsonDocument payload = TRY(jwt::decode_payload(segments));
  auto claims = read_claims(payload);
  if (!claims) return fail("JSON error: {}", claims.error().message());
  return std::move(*claims);
}

// The key set must be an object whose "keys" is a list of key objects; each key's "kid" must be
// text and its "alg", when present, a known signature or key-encryption algorithm.
Result<void> check_key_set(const JsonDocument& document) {
  auto set = TRY(JsonObjectReader::of(document, document.root(), "struct JwkSet"));
  const json* keys = TRY(set.member("keys"));
  if (keys == nullptr) return fail("missing field `keys`");
  if (!keys->is_array()) return fail("invalid type for field `keys`: {}, expected a sequence", describe_json(*keys));
  // An empty list passes this check; the later lookup then reports that no key matches.
  for (const json& key : *keys) {
    auto reader = TRY(JsonObjectReader::of(document, key, "struct Jwk"));
    TRY(reader.optional_string("kid"));
    auto alg = TRY(reader.optional_string("alg"));
    // One unknown name refuses the whole set, even when the token's "kid" selects another key.
    // Encryption algorithms are let through, so a set that also holds an "RSA-OAEP" key stays
    // usable for signatures.
    if (alg && !jwt::algorithm_from_name(*alg) && !jwt::is_encryption_algorithm_name(*alg))
      return fail("unknown variant `{}`, expected one of {}, `RSA1_5`, `RSA-OAEP`, `RSA-OAEP-256`", *alg,
                  jwt::kAlgorithmNameList);
  }
  return {};
}

// The first key of the set whose "kid" is `kid`; keys without a "kid" never match.
const json* find_key(const json& keys, const std::string& kid) {
  for (const json& key : keys) {
    auto found = key.find("kid");
    // get_ref throws when the value is not text, so the type is tested before the comparison.
    if (found != key.end() && found->is_string() && found->get_ref<const std::string&>() == kid) return &key;
  }
  return nullptr;
}

AuthErrorKind invalid(std::string text) { return AuthErrorKind::invalid_token(std::move(text)); }

}  // namespace

AuthResult<Claims> decode_claims_unverified(std::string_view token) {
  // Inside the lambda TRY returns from the lambda only, so the prefix is added in one place for
  // every step.
  auto decoded = [&]() -> Result<Claims> {
    auto segments = TRY(jwt::split_token(token));
    // The header's contents are dropped; decoding it makes a malformed one fail before the claims
    // are read.
    TRY(jwt::decode_header(segments));
    return claims_of(segments);
  }();
  if (!decoded) return std::unexpected(invalid("JWT decode failed: " + decoded.error().message()));
  return std::move(*decoded);
}

AuthResult<Claims> validate_jwt(std::string_view token, std::string_view jwks) {
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return validate_jwt_at(token, jwks, now.count());
}

AuthResult<Claims> validate_jwt_at(std::string_view token, std::string_view jwks, std::int64_t now) {
  auto segments = jwt::split_token(token);
  // A failed split is passed on as the header's error, so one message covers both; past the next
  // check `segments` is known to hold a value.
  auto header = segments ? jwt::decode_header(*segments) : std::unexpected(segments.error());
  if (!header) return std::unexpected(invalid("invalid JWT header: " + header.error().message()));
  if (!header->kid) return std::unexpected(invalid("JWT header missing 'kid' field"));
  const std::string& kid = *header->kid;
  log::write(log::Level::Trace, kTarget, {{"kid", kid}}, "validating JWT against JWKS");

  auto key_set = JsonDocument::parse(jwks);
  // Has to come before the key lookup: at("keys") and the later get_ref on "alg" throw on a
  // document of another shape.
  Result<void> key_set_shape = key_set ? check_key_set(*key_set) : std::unexpected(key_set.error());
  if (!key_set_shape) return std::unexpected(invalid("invalid JWKS: " + key_set_shape.error().message()));
  const json* jwk = find_key(key_set->root().at("keys"), kid);
  if (jwk == nullptr) return std::unexpected(invalid(fmt::format("no JWK found for kid '{}'", kid)));
  auto key_alg = jwk->find("alg");
  if (key_alg == jwk->end() || key_alg->is_null())
    return std::unexpected(invalid(fmt::format("JWK for kid '{}' does not specify an 'alg' field", kid)));
  auto algorithm = jwt::algorithm_from_name(key_alg->get_ref<const std::string&>());
  if (!algorithm)
    return std::unexpected(invalid(fmt::format("JWK for kid '{}' specifies an unrecognised algorithm", kid)));
  // The key's own algorithm is the one used for verification. The header must agree with it, so a
  // token cannot choose how it is verified.
  if (header->alg != *algorithm)
    return std::unexpected(invalid(fmt::format("JWT header algorithm '{}' does not match JWKS algorithm '{}' for kid '{}'",
                                               jwt::algorithm_name(header->alg), jwt::algorithm_name(*algorithm), kid)));
  auto key = jwt::VerifyingKey::from_jwk(*jwk);
  if (!key) return std::unexpected(invalid(fmt::format("unusable JWK for kid '{}': {}", kid, key.error().message())));

  // The checks run in the decoder's order: signature, claims, expiry, audience.
  bool expired = false;
  auto claims = [&]() -> Result<Claims> {
    TRY(jwt::verify_signature(*segments, *algorithm, *key));
    Claims read = TRY(claims_of(*segments));
    if (read.exp < 0) return fail("JSON error: invalid value for field `exp`: integer `{}`, expected u64", read.exp);
    // With the 60 second leeway, a token whose `exp` is 1000 is accepted at 1060 (1000 < 1000 is
    // false) and expired at 1061 (1000 < 1001).
    if (read.exp < now - kExpiryLeewaySeconds) {
      expired = true;
      return fail("ExpiredSignature");
    }
    // Tested after expiry, so an expired token for another audience is reported as expired.
    if (read.aud != kTokenAudience) return fail("InvalidAudience");
    return read;
  }();
  if (expired) {
    log::debug(kTarget, "JWT has expired");
    return std::unexpected(AuthErrorKind::token_expired());
  }
  if (!claims) return std::unexpected(invalid("JWT validation failed: " + claims.error().message()));
  log::write(log::Level::Trace, kTarget, {{"sub", claims->sub}}, "JWT validated successfully");
  return std::move(*claims);
}

}  // namespace tamso::auth
