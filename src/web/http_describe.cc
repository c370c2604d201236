/*
 * Renders requests and responses as single log lines. Both public functions pass the URL through
 * redact_secrets and the headers through describe_headers, which runs each value through
 * redact_header_value before utf8::lossy. Bodies appear only as a byte count.
 */
#include <fmt/format.h>

#include "support/text.h"
#include "web/http_client.h"
#include "support/secrets.h"
#include "support/utf8.h"

namespace tamso::web {
namespace {

std::string describe_headers(const HeaderList& headers) {
  std::string out = "{";
  for (const auto& header : headers) {
    // The opening brace alone has size 1, so anything longer means a header is already written and
    // needs a separator.
    if (out.size() > 1) out += ", ";
    out += fmt::format("\"{}\": \"{}\"", header.name, utf8::lossy(redact_header_value(header.name, header.value)));
  }
  return out + "}";
}

}  // namespace

std::string describe_request(const Request& request) {
  return fmt::format("Request {{ method: {}, url: {}, headers: {}, body: {} }}", request.method,
                     redact_secrets(request.url.href()), describe_headers(request.headers),
                     request.body ? fmt::format("{} bytes", request.body->size()) : "none");
}

std::string describe_response(const Response& response) {
  return fmt::format("Response {{ url: {}, status: {}, version: {}, headers: {}, body: {} bytes }}",
                     redact_secrets(response.url.href()), response.status, response.version, describe_headers(response.headers),
                     response.body.size());
}

}  // namespace tamso::web
