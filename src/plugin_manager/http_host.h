#pragma once
// The host side of the import http.execute-request: a plug-in's request value is sent to the server
// under test with a blocking client made for the call, and the response comes back as a value.
//
// Request Map keys: "base-uri" (absolute URL, required), "path", "query" (String, or Map of name to
// String), "method" (default GET), "headers" (Map of name to String), "body" (String, Bytes, or any
// value as its text), "options" ({"followRedirects": false} stops redirects). Response Map:
// "status_code" (UInteger), "headers" (lower-case names; a repeated name gives a List; values that are
// not visible ASCII are Bytes), "body" (Bytes, decoded).
//
// The request and response dumps and the "Sending request" line at DEBUG show no credentials:
// Authorization, Proxy-Authorization, Cookie and Set-Cookie values and URL user info are redacted.

#include <expected>
#include <string>

#include "models/data_value.h"
#include "plugin_manager/wit/types.h"
#include "support/error.h"
#include "web/http_client.h"
#include "web/proxy.h"
#include "web/url.h"

namespace tamso::plugin_manager {

/// What a call takes from the plug-in's store and the environment.
struct HttpHostOptions {
  /// The program's version: the User-Agent is "Tamso/v{host_version}" unless the request names one.
  std::string host_version;
  web::ProxySettings proxy = web::ProxySettings::from_environment();
  /// Connections kept between requests; none: the request's own.
  std::shared_ptr<web::ConnectionCache> connections = nullptr;
};

/// The URL a request value names: "base-uri" joined with "path" and "query". Fails with
/// "'base-uri' is missing", "'base-uri' is not valid: {parser text}" or "'path' is not valid: {parser
/// text}".
Result<web::Url> build_request_url(const models::DataValue& request);

/// Sends the request and answers the response value, or the error text for the plug-in: "Failed to
/// build url: {...}", "Failed to build HTTP client: {...}", the client's error text when the exchange
/// fails before the response head, "Failed to read response body: {...}" after it. HTTP error
/// statuses are responses. Logs under `plugin_manager::plugins`; never fails otherwise.
std::expected<models::DataValue, std::string> execute_http_request(const models::DataValue& request,
                                                                   const HttpHostOptions& options);

/// The function as the linker registers it: WIT `result<data-value, string-value>`, the error a
/// string-value with no encoding.
std::expected<wit::WitDataValue, wit::StringValue> host_http_execute_request(const HttpHostOptions& options,
                                                                             wit::WitDataValue request);

}  // namespace tamso::plugin_manager
