#pragma once
// Throw-away signing keys and signed tokens for tests, made with OpenSSL at test time.

#include <cstdint>
#include <initializer_list>
#include <string>

#include <nlohmann/json.hpp>

#include "auth/jwt/algorithm.h"
#include "auth/openssl_handles.h"

namespace tamso::auth::testing {

/// A signing key with its public JWK.
class TestKey {
 public:
  /// A key for `alg` (RSA keys are made once per process and shared: generating them is slow).
  static TestKey make(jwt::Algorithm alg, std::string kid);

  /// The public JWK: kid, alg and the key material.
  nlohmann::json jwk() const;
  /// A compact token with header {"alg","kid","typ"} (`header` members added or replaced).
  std::string sign(const nlohmann::json& claims, const nlohmann::json& header = nlohmann::json::object()) const;
  /// Signs an already encoded "header.payload".
  std::string signature_of(const std::string& signing_input) const;

  jwt::Algorithm alg() const { return alg_; }
  const std::string& kid() const { return kid_; }

 private:
  TestKey(jwt::Algorithm alg, std::string kid, std::shared_ptr<EVP_PKEY> key, std::string secret)
      : alg_(alg), kid_(std::move(kid)), key_(std::move(key)), secret_(std::move(secret)) {}

  jwt::Algorithm alg_;
  std::string kid_;
  std::shared_ptr<EVP_PKEY> key_;
  std::string secret_;
};

/// Claims that pass every check, expiring at `exp`.
nlohmann::json valid_claims(std::int64_t exp);

/// Seconds since the Unix epoch now.
std::int64_t now_seconds();

/// {"keys":[...]} of the keys' public JWKs, as text.
std::string jwks_of(std::initializer_list<nlohmann::json> keys);

/// base64url of the JSON text of `value` (for hand-made token segments).
std::string segment(const nlohmann::json& value);

}  // namespace tamso::auth::testing
