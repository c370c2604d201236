#pragma once
// The reply of the token exchange.

#include <string>
#include <string_view>

#include "support/error.h"

namespace tamso::auth {

/// {"token": "<signed token>"}; other members are ignored.
struct TokenResponse {
  std::string token;
};

/// Reads the exchange reply: an object with a string member "token", or a one-element array
/// holding that string. The error is the reader's message ("missing field `token`").
Result<TokenResponse> parse_token_response(std::string_view body);

}  // namespace tamso::auth
