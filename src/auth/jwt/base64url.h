#pragma once
// The unpadded base64url encoding of token segments and JSON Web Key members.

#include <string>
#include <string_view>

#include "support/error.h"

namespace tamso::auth::jwt {

/// Decodes unpadded base64url. Padding, characters outside the URL-safe alphabet, an impossible
/// length and stray bits in the last character are refused.
Result<std::string> base64url_decode(std::string_view text);

/// Encodes bytes as unpadded base64url.
std::string base64url_encode(std::string_view bytes);

}  // namespace tamso::auth::jwt
