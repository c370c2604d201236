/*
 * Maps each kind of HTTP failure to the fixed text that starts its message.
 */
#include "web/http_error.h"

namespace tamso::web {

std::string describe_kind(HttpError::Kind kind, std::uint16_t status) {
  switch (kind) {
    case HttpError::Kind::Builder: return "builder error";
    case HttpError::Kind::Request: return "error sending request";
    case HttpError::Kind::Redirect: return "error following redirect";
    // Only this kind looks at the status: 404 gives the client text, 500 and above the server
    // text.
    case HttpError::Kind::Status: return status >= 500 ? "HTTP status server error" : "HTTP status client error";
    case HttpError::Kind::Body: return "request or response body error";
    case HttpError::Kind::Decode: return "error decoding response body";
  }
  return "HTTP error";
}

}  // namespace tamso::web
