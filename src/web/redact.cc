#include "web/redact.h"

#include "support/text.h"
#include "web/url.h"

namespace tamso::web {

bool is_sensitive_header(std::string_view name) {
  const std::string lower = text::to_lower_ascii(name);
  // x-api-key carries the metrics endpoint's key.
  return lower == "authorization" || lower == "proxy-authorization" || lower == "cookie" || lower == "set-cookie" ||
         lower == "x-api-key";
}

std::string_view redact_header_value(std::string_view name, std::string_view value) {
  return is_sensitive_header(name) ? kRedacted : value;
}

HeaderList redact_headers(const HeaderList& headers) {
  HeaderList out;
  out.reserve(headers.size());
  for (const auto& header : headers) out.push_back({header.name, std::string(redact_header_value(header.name, header.value))});
  return out;
}

std::string redact_url(const Url& url) {
  if (!url.has_credentials()) return url.href();
  return redact_url_text(url.href());
}

std::string redact_url_text(std::string_view text) {
  std::string out(text);
  std::size_t from = 0;
  // Every "//authority" in the text: a proxy list or a message may name several URLs.
  while ((from = out.find("//", from)) != std::string::npos) {
    const std::size_t start = from + 2;
    const std::size_t end = out.find_first_of("/?# \t\r\n\"'", start);
    const std::size_t authority_end = end == std::string::npos ? out.size() : end;
    const std::size_t at = out.rfind('@', authority_end - (authority_end > start ? 1 : 0));
    if (at != std::string::npos && at >= start && at < authority_end) {
      out.replace(start, at - start, kRedacted);
      from = start + kRedacted.size() + 1;
    } else {
      from = start;
    }
  }
  return out;
}

}  // namespace tamso::web
