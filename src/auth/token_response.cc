/*
 * Takes the token out of an exchange reply: an array root is handled here, and any other root goes
 * to the object reader.
 */
#include "auth/token_response.h"

#include "auth/json_reader.h"
#include "support/try.h"

namespace tamso::auth {

Result<TokenResponse> parse_token_response(std::string_view body) {
  JsonDocument document = TRY(JsonDocument::parse(body));
  const nlohmann::json& root = document.root();
  if (root.is_array()) {
    // This also refuses an empty array, so root[0] exists below.
    if (root.size() != 1) return fail("invalid length {}, expected struct TokenResponse with 1 element", root.size());
    if (!root[0].is_string()) return fail("invalid type: {}, expected a string", describe_json(root[0]));
    return TokenResponse{root[0].get<std::string>()};
  }
  auto reader = TRY(JsonObjectReader::of(document, root, "struct TokenResponse"));
  return TokenResponse{TRY(reader.required_string("token"))};
}

}  // namespace tamso::auth
