/*
 * Replaces secrets in headers and URLs before they are logged, leaving the decision of what counts
 * as secret to support/secrets.h.
 */
#include "web/redact.h"

#include "support/secrets.h"
#include "web/url.h"

namespace tamso::web {

bool is_sensitive_header(std::string_view name) { return is_secret_header(name); }

// The result is either the marker or a view of the caller's `value`, so it must not outlive that
// text.
std::string_view redact_header_value(std::string_view name, std::string_view value) {
  return is_sensitive_header(name) ? kRedacted : value;
}

HeaderList redact_headers(const HeaderList& headers) {
  HeaderList out;
  out.reserve(headers.size());
  for (const auto& header : headers) out.push_back({header.name, std::string(redact_header_value(header.name, header.value))});
  return out;
}

std::string redact_url(const Url& url) { return redact_url_text(url.href()); }

std::string redact_url_text(std::string_view text) { return redact_secrets(text); }

}  // namespace tamso::web
