/*
 * Translates signature algorithms to and from their written names through one table searched in
 * order, and separately recognises a few key-encryption names.
 */
#include "auth/jwt/algorithm.h"

#include <array>
#include <utility>

namespace tamso::auth::jwt {

namespace {

// Both lookups read this table, so a new algorithm needs a row here and a larger size.
constexpr std::array<std::pair<Algorithm, std::string_view>, 12> kNames = {{
    {Algorithm::HS256, "HS256"}, {Algorithm::HS384, "HS384"}, {Algorithm::HS512, "HS512"},
    {Algorithm::ES256, "ES256"}, {Algorithm::ES384, "ES384"},
    {Algorithm::RS256, "RS256"}, {Algorithm::RS384, "RS384"}, {Algorithm::RS512, "RS512"},
    {Algorithm::PS256, "PS256"}, {Algorithm::PS384, "PS384"}, {Algorithm::PS512, "PS512"},
    {Algorithm::EdDSA, "EdDSA"},
}};

}  // namespace

// The comparison is exact, case included: "RS256" is found, "rs256" gives nothing.
std::optional<Algorithm> algorithm_from_name(std::string_view name) {
  for (const auto& [algorithm, text] : kNames)
    if (text == name) return algorithm;
  return std::nullopt;
}

std::string_view algorithm_name(Algorithm algorithm) {
  for (const auto& [candidate, text] : kNames)
    if (candidate == algorithm) return text;
  return "unknown";
}

// None of these names has a row in the table, so algorithm_from_name gives nothing for them.
bool is_encryption_algorithm_name(std::string_view name) {
  return name == "RSA1_5" || name == "RSA-OAEP" || name == "RSA-OAEP-256";
}

}  // namespace tamso::auth::jwt
