#pragma once
// The one rule for what is a credential, so that every library, log output and written file hides
// the same things: credential headers and query parameters, URL user info, and the credential
// values the settings and test case sources hold.

#include <span>
#include <string>
#include <string_view>

namespace tamso {

/// The text that stands in for a secret.
inline constexpr std::string_view kRedactedText = "[redacted]";

/// True for a header, query parameter or settings key whose value is a credential: Authorization,
/// Proxy-Authorization, Cookie and Set-Cookie; names starting with "x-auth"; names containing
/// token, secret, password, passwd, apikey, api-key, api_key, session or signature; and every
/// registered name. Any letter case.
bool is_secret_name(std::string_view name);

/// Adds header and query parameter names that carry credentials here: those a server's settings or
/// a test case's source name for its secret. Kept for the rest of the process.
void register_secret_names(std::span<const std::string> names);

/// Adds credential values (a server's secret, a source's secret, the header value built from one)
/// that are hidden wherever they appear in a text. Values shorter than four bytes are not taken:
/// hiding every "ab" would wreck the text and show the value by its pattern anyway.
void register_secret_values(std::span<const std::string> values);

/// `value`, or the marker when `name` is a secret name.
std::string_view redact_header_value(std::string_view name, std::string_view value);

/// `text` with every secret replaced by kRedactedText: registered values, URL user info
/// ("scheme://user:pw@host"), the values of secret query parameters ("?token=..."), and the values
/// of secret headers written "Name: value" or "\"Name\": \"value\"" (to the closing quote, else to
/// the end of the line).
std::string redact_secrets(std::string_view text);

}  // namespace tamso
