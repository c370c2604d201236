#pragma once
// Keeping credentials out of diagnostic renderings of configuration values.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tamso::config {

/// True for a key whose value is a credential: "secret", "token", "password", "api_key",
/// "key_material" and names ending in one of them (any letter case), "authorization" and "cookie".
bool is_secret_key(std::string_view key);

/// Replaces the user information of a URL ("https://user:pw@host/") and the values of its credential
/// query parameters by "[redacted]" (redact_secrets).
std::string redact_url_userinfo(std::string_view text);

/// A one-line rendering of a configuration value for diagnostics: the value of every secret key is
/// shown as <set>, and URL user information and credential query values are masked.
std::string render_redacted(const nlohmann::json& value);

}  // namespace tamso::config
