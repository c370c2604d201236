#pragma once
// Keeps secrets out of log lines and dumps: credential-bearing header values and URL user info
// are replaced by a marker before anything is rendered.

#include <string>
#include <string_view>

#include "web/headers.h"

namespace tamso::web {

class Url;

/// The text that stands in for a secret.
inline constexpr std::string_view kRedacted = "[redacted]";

/// True for Authorization, Proxy-Authorization, Cookie, Set-Cookie and x-api-key (any letter case).
bool is_sensitive_header(std::string_view name);

/// `value`, or the marker when `name` is a sensitive header.
std::string_view redact_header_value(std::string_view name, std::string_view value);

/// The headers with the values of sensitive ones replaced by the marker.
HeaderList redact_headers(const HeaderList& headers);

/// The serialisation of `url` with its username and password replaced by the marker
/// ("https://[redacted]@host/").
std::string redact_url(const Url& url);

/// Like redact_url for URL text that may not parse: user info between "//" and the first "@" of
/// the authority is replaced. Other text is returned unchanged.
std::string redact_url_text(std::string_view text);

}  // namespace tamso::web
