#pragma once
// Framed text dumps of an HTTP exchange that a plug-in makes through the host, for people to read.
// Credentials never show: the values of credential headers and query parameters, and the user info
// of a URL in "base-uri" or "path", are replaced by kRedactedText (the project's rule, support/secrets.h).

#include <string>
#include <string_view>

#include "models/data_value.h"
#include "support/secrets.h"

namespace tamso::plugin_manager::wit {

namespace pack_unpack {

/// The request dump of a request Map with the keys "base-uri", "method", "path", "query", "headers"
/// and "body": an empty line, the request frame line, "Host BASE-URI" when it is a String, the request
/// line ("GET /" by default), the headers sorted by name, the body, and the closing frame line. A value
/// that is no Map shows only what needs no key.
std::string dump_http_request(const models::DataValue& request);

/// The response dump of a response Map with the keys "status-code" (or "status_code"), "headers" and
/// "body": the status line ("??" without one), headers, body and frame lines as for the request.
std::string dump_http_response(const models::DataValue& response);

}  // namespace pack_unpack

}  // namespace tamso::plugin_manager::wit
