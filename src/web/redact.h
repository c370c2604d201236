#pragma once
// Keeps secrets out of log lines and dumps: credential-bearing header values and URL user info
// are replaced by a marker before anything is rendered.

#include <string>
#include <string_view>

#include "support/secrets.h"
#include "web/headers.h"

namespace tamso::web {

class Url;

/// The text that stands in for a secret.
inline constexpr std::string_view kRedacted = kRedactedText;

/// The project's credential header rule (is_secret_header): Authorization, Proxy-Authorization,
/// Cookie, Set-Cookie, x-api-key, api-key and the registered names, in any letter case.
bool is_sensitive_header(std::string_view name);

/// `value`, or the marker when `name` is a sensitive header.
std::string_view redact_header_value(std::string_view name, std::string_view value);

/// The headers with the values of sensitive ones replaced by the marker.
HeaderList redact_headers(const HeaderList& headers);

/// The serialisation of `url` with its username and password, and the values of its credential
/// query parameters, replaced by the marker ("https://[redacted]@host/?token=[redacted]").
std::string redact_url(const Url& url);

/// Like redact_url for URL text that may not parse, or text holding URLs (redact_secrets).
std::string redact_url_text(std::string_view text);

}  // namespace tamso::web
