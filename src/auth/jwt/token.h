#pragma once
// The compact form of a signed token: three base64url segments joined by dots. Errors carry the
// decoder's failure texts ("InvalidToken", "Base64 error: ...", "JSON error: ...").

#include <optional>
#include <string>
#include <string_view>

#include "auth/json_reader.h"
#include "auth/jwt/algorithm.h"
#include "auth/jwt/verifying_key.h"
#include "support/error.h"

namespace tamso::auth::jwt {

/// The segments of a token, viewing the caller's text.
struct TokenSegments {
  std::string_view header;
  std::string_view payload;
  std::string_view signature;
  std::string_view signing_input;  // header "." payload
};

/// Splits a token into its three segments; "InvalidToken" unless there are exactly three.
Result<TokenSegments> split_token(std::string_view token);

/// The fields of a token header that validation uses; other members are ignored.
struct Header {
  Algorithm alg;
  std::optional<std::string> kid;
};

/// Decodes the header segment: a JSON object whose "alg" names a known algorithm.
Result<Header> decode_header(const TokenSegments& segments);

/// Decodes the payload segment as a JSON document (not yet read as claims).
Result<JsonDocument> decode_payload(const TokenSegments& segments);

/// Checks the signature segment over the signing input with `key` under `algorithm`.
Result<void> verify_signature(const TokenSegments& segments, Algorithm algorithm, const VerifyingKey& key);

}  // namespace tamso::auth::jwt
