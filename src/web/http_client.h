#pragma once
// A blocking HTTP/1.1 and HTTP/2 client with TLS, redirects, time limits, response decoding and
// proxies. One client keeps its connections alive across requests and may be shared by threads.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "support/error.h"
#include "web/headers.h"
#include "web/http_error.h"
#include "web/proxy.h"
#include "web/url.h"

namespace tamso::web {

/// Whether redirects are followed, and how many at most.
struct RedirectPolicy {
  bool follow = true;
  unsigned limit = 10;

  static RedirectPolicy none() { return {false, 0}; }
  static RedirectPolicy limited(unsigned limit) { return {true, limit}; }
};

enum class HttpVersion {
  Auto,                 ///< HTTP/2 when TLS negotiates it, else HTTP/1.1
  Http1Only,            ///< HTTP/1.1 always
  /// HTTP/2 without negotiation, also over plain TCP (where libcurl 7.88 cannot reuse such a
  /// connection, each exchange opens its own)
  Http2PriorKnowledge,
};

/// Connections, DNS answers and TLS sessions kept for reuse by every client made with it, each client
/// keeping its own settings (a connection is reused only where libcurl finds the settings match; no
/// cookies are kept). Open connections close when the cache and every client using it are gone.
class ConnectionCache {
 public:
  /// Fails with "builder error" when the HTTP library cannot be set up.
  static std::expected<std::shared_ptr<ConnectionCache>, HttpError> create();
  ~ConnectionCache();
  ConnectionCache(const ConnectionCache&) = delete;
  ConnectionCache& operator=(const ConnectionCache&) = delete;

  struct Pool;
  Pool& pool() const { return *pool_; }

 private:
  explicit ConnectionCache(std::unique_ptr<Pool> pool);
  std::unique_ptr<Pool> pool_;
};

/// Client settings. The defaults: up to 10 redirects, no time limits, no user agent, an
/// "Accept: */*" header when the request has none, gzip/deflate/br/zstd decoding with the
/// matching Accept-Encoding, certificate verification against the system roots, proxies from the
/// environment.
struct ClientOptions {
  RedirectPolicy redirects;
  /// Limit for establishing the connection (TCP and TLS).
  std::optional<std::chrono::milliseconds> connect_timeout;
  /// Limit from sending the request to the response head, and again from the head to the end
  /// of the body.
  std::optional<std::chrono::milliseconds> read_timeout;
  /// Limit for the whole exchange, reading the body included.
  std::optional<std::chrono::milliseconds> timeout;
  /// The User-Agent of every request unless the request names its own.
  std::optional<std::string> user_agent;
  /// Decode gzip, deflate, br and zstd bodies (and announce them in Accept-Encoding).
  bool decompress = true;
  /// PEM file of the only trusted roots; none means the system's roots.
  std::optional<std::string> ca_file;
  ProxySettings proxy = ProxySettings::from_environment();
  HttpVersion version = HttpVersion::Auto;
  /// Connections shared with other clients; none: the client keeps its own.
  std::shared_ptr<ConnectionCache> connections;
};

/// One request. Headers are sent in order; a User-Agent or Accept header here replaces the
/// client's. No Content-Type is added for a body.
struct Request {
  std::string method = "GET";
  Url url;
  HeaderList headers;
  std::optional<std::string> body;
  /// The user agent of this call, replacing the client's (a User-Agent header still wins).
  std::optional<std::string> user_agent;
  /// The most bytes of body this call keeps, counted after decoding: a longer answer fails with a
  /// Body error naming the URL and the limit as soon as it passes it. Give one for every answer
  /// read from a server that is not under test.
  std::optional<std::size_t> body_limit;
};

/// The final response (after redirects), with its body read in full and decoded.
struct Response {
  std::uint16_t status = 0;
  /// The reason phrase as sent (HTTP/2 sends none).
  std::string reason;
  /// "HTTP/1.1", "HTTP/2", ...
  std::string version;
  /// The final response's headers in the order received, raw values, repeats kept.
  HeaderList headers;
  std::string body;
  /// The URL that answered, after redirects.
  Url url;

  /// The first value of a header (name compared without regard to letter case).
  std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }

  /// Fails with "HTTP status client error (404 Not Found) for url (URL)" (or "server error")
  /// for a status from 400 to 599.
  std::expected<void, HttpError> error_for_status() const;
};

using HttpResult = std::expected<Response, HttpError>;

/// The client. Movable, not copyable; safe to call from several threads at once.
class HttpClient {
 public:
  /// Builds a client; fails with "builder error" when the HTTP library cannot be set up.
  static std::expected<HttpClient, HttpError> create(ClientOptions options = {});

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  /// Sends `request` and waits for the whole response. HTTP error statuses are responses, not
  /// failures. Never blocks past the configured limits (give at least one for untrusted servers).
  HttpResult send(const Request& request) const;

  const ClientOptions& options() const;

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

/// A one-line rendering of a request for logs: method, URL and headers, secrets redacted.
std::string describe_request(const Request& request);

/// A one-line rendering of a response for logs: status, URL, headers and body size, secrets
/// redacted.
std::string describe_response(const Response& response);

}  // namespace tamso::web
