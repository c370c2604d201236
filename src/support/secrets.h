#pragma once
// Names under which credentials travel, so that every library hides the same ones.

#include <string_view>

namespace tamso {

/// True for a key whose value is a credential: "secret", "token", "password", "api_key",
/// "key_material" and names ending in one of them (any letter case), "authorization" and "cookie".
bool is_secret_key(std::string_view key);

}  // namespace tamso
