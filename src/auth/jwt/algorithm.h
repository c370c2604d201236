#pragma once
// The signature algorithms a signed token may name.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tamso::auth::jwt {

enum class Algorithm : std::uint8_t {
  HS256, HS384, HS512,
  ES256, ES384,
  RS256, RS384, RS512,
  PS256, PS384, PS512,
  EdDSA,
};

/// The algorithm named exactly `name` ("RS256", "EdDSA"), or nothing.
std::optional<Algorithm> algorithm_from_name(std::string_view name);

/// The algorithm's name as written in tokens and keys.
std::string_view algorithm_name(Algorithm algorithm);

/// True for the key-encryption names a key may carry instead of a signature algorithm.
bool is_encryption_algorithm_name(std::string_view name);

/// The names accepted in a key's "alg", for messages.
inline constexpr std::string_view kAlgorithmNameList =
    "`HS256`, `HS384`, `HS512`, `ES256`, `ES384`, `RS256`, `RS384`, `RS512`, `PS256`, `PS384`, "
    "`PS512`, `EdDSA`";

}  // namespace tamso::auth::jwt
