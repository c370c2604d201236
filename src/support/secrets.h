#pragma once
// The one rule for what is a credential, so that every library, log output and written file hides
// the same things: credential headers, credential query parameters and URL user info.

#include <span>
#include <string>
#include <string_view>

namespace tamso {

/// The text that stands in for a secret.
inline constexpr std::string_view kRedactedText = "[redacted]";

/// True for a key whose value is a credential: "secret", "token", "password", "api_key",
/// "key_material" and names ending in one of them (any letter case), "authorization", "cookie",
/// and every credential header name (is_secret_header).
bool is_secret_key(std::string_view key);

/// True for Authorization, Proxy-Authorization, Cookie, Set-Cookie, x-api-key, api-key and every
/// registered name (any letter case).
bool is_secret_header(std::string_view name);

/// True for a query parameter whose name holds a word ending in token, key, secret, password,
/// passwd or signature ("access_token", "apiKey", "X-Amz-Signature"), and every registered name
/// (any letter case).
bool is_secret_query_parameter(std::string_view name);

/// Adds header and query parameter names that carry credentials here: those a server's settings or
/// a test case's source name for its secret. Kept for the rest of the process.
void register_secret_names(std::span<const std::string> names);

/// `text` with every secret replaced by kRedactedText: URL user info ("scheme://user:pw@host"), the
/// values of secret query parameters ("?token=..."), and the values of secret headers written
/// "Name: value" or "\"Name\": \"value\"" (to the closing quote, else to the end of the line).
std::string redact_secrets(std::string_view text);

}  // namespace tamso
