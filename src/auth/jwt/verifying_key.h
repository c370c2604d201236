#pragma once
// A public (or, for HMAC, shared) key built from one JSON Web Key, able to check a signature.
// Errors carry the decoder's failure names ("InvalidSignature", "InvalidAlgorithm") or the forms
// "Base64 error: ...", "RSA key invalid: ...", "JSON error: ...", "Crypto error: ...".

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/jwt/algorithm.h"
#include "auth/openssl_handles.h"
#include "support/error.h"

namespace tamso::auth::jwt {

class VerifyingKey {
 public:
  enum class Type { Rsa, Ec, Okp, Oct };

  /// Builds the key from a JWK object by its "kty": RSA (n, e), EC (crv P-256 or P-384, x, y),
  /// OKP (crv Ed25519 or Ed448, x) or oct (k).
  static Result<VerifyingKey> from_jwk(const nlohmann::json& jwk);

  /// Checks `signature` (raw bytes, as decoded from the token) over `message`. "InvalidAlgorithm"
  /// when the key does not fit the algorithm, "InvalidSignature" when the signature is wrong.
  Result<void> verify(Algorithm algorithm, std::string_view message, std::string_view signature) const;

  Type type() const { return type_; }

 private:
  VerifyingKey(Type type, ossl::Pkey key, std::string secret, std::string curve)
      : type_(type), key_(std::move(key)), secret_(std::move(secret)), curve_(std::move(curve)) {}

  bool fits(Algorithm algorithm) const;

  Type type_;
  ossl::Pkey key_;      // all but oct
  std::string secret_;  // oct only
  std::string curve_;   // EC and OKP
};

}  // namespace tamso::auth::jwt
