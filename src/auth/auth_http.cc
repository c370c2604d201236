#include "auth/auth_http.h"

#include "support/logger.h"
#include "support/secrets.h"
#include "web/http_client.h"
#include "web/text_decoding.h"

namespace tamso::auth {

namespace {

constexpr std::string_view kTarget = "tamso_auth::client";

// No token exchange answer or key set comes near this; a longer answer is not one.
constexpr std::size_t kAnswerLimit = 1024 * 1024;

// The client's own description travels in the error; its causes (a refused connection, a time
// limit) are kept for the debug log, since the shown text is one line without causes. A body error
// keeps its cause, which says how the answer broke off (past the size limit, for one).
AuthErrorKind network_error(const web::HttpError& error) {
  log::write(log::Level::Debug, kTarget, {{"error", error.error().full()}}, "request to Merovant failed");
  if (error.kind() == web::HttpError::Kind::Body) return AuthErrorKind::network(error.error().full());
  return AuthErrorKind::network(error.message());
}

class CurlAuthHttp final : public AuthHttp {
 public:
  explicit CurlAuthHttp(web::HttpClient client) : client_(std::make_shared<web::HttpClient>(std::move(client))) {}

  AuthResult<std::string> post_bearer(std::string_view url_text, std::string_view token,
                                      const std::optional<nlohmann::json>& body) const override {
    auto url = parse(url_text);
    if (!url) return std::unexpected(url.error());
    // An API token must not cross the network in the clear; a local stand-in may use http.
    if (url->scheme() == "http" && !is_loopback(*url))
      return std::unexpected(AuthErrorKind::config(
          fmt::format("refusing to send the API token over plain http to '{}'; use an https tenant URL",
                      url->host_str())));
    web::Request request{.method = "POST", .url = std::move(*url)};
    request.headers.push_back({"Authorization", fmt::format("Bearer {}", token)});
    if (body) {
      request.headers.push_back({"Content-Type", "application/json"});
      request.body = body->dump();
    } else {
      // An empty body rather than none: for a POST without one the HTTP client would let curl
      // label the request as a form, and the exchange must go without any content type.
      request.body = std::string();
    }
    auto response = send(request);
    if (!response) return std::unexpected(response.error());
    if (response->status == 401 || response->status == 403)
      return std::unexpected(
          AuthErrorKind::unauthorized(fmt::format("Merovant rejected the bearer token (HTTP {})", response->status)));
    return body_text(*response);
  }

  AuthResult<std::string> get_text(std::string_view url_text) const override {
    auto url = parse(url_text);
    if (!url) return std::unexpected(url.error());
    auto response = send(web::Request{.method = "GET", .url = std::move(*url)});
    if (!response) return std::unexpected(response.error());
    return body_text(*response);
  }

 private:
  static AuthResult<web::Url> parse(std::string_view text) {
    auto url = web::Url::parse(text);
    if (!url) return std::unexpected(AuthErrorKind::network(
        fmt::format("builder error for url ({})", redact_secrets(text))));
    return std::move(*url);
  }

  AuthResult<web::Response> send(web::Request request) const {
    request.body_limit = kAnswerLimit;
    // Each call holds its own reference, so a running request never borrows the backend.
    std::shared_ptr<const web::HttpClient> client = client_;
    auto response = client->send(request);
    if (!response) return std::unexpected(network_error(response.error()));
    return std::move(*response);
  }

  static AuthResult<std::string> body_text(const web::Response& response) {
    if (auto status = response.error_for_status(); !status) return std::unexpected(network_error(status.error()));
    return web::decode_body_text(response.body, response.header("Content-Type"));
  }

  std::shared_ptr<const web::HttpClient> client_;
};

}  // namespace

bool is_loopback(const web::Url& url) {
  if (!url.host()) return false;
  const web::Host& host = *url.host();
  const std::string& text = host.serialized();
  switch (host.kind()) {
    case web::Host::Kind::Ipv4: return text.starts_with("127.");
    case web::Host::Kind::Ipv6: return text == "[::1]";
    case web::Host::Kind::Domain: return text == "localhost" || text.ends_with(".localhost");
    default: return false;
  }
}

AuthResult<std::shared_ptr<const AuthHttp>> build_auth_http_client(AuthHttpTimeouts timeouts) {
  web::ClientOptions options;
  options.connect_timeout = timeouts.connect;
  options.timeout = timeouts.overall;
  auto client = web::HttpClient::create(std::move(options));
  if (!client) return std::unexpected(network_error(client.error()));
  return std::shared_ptr<const AuthHttp>(std::make_shared<CurlAuthHttp>(std::move(*client)));
}

web::Url exchange_url(const web::Url& tenant_url) {
  web::Url url = tenant_url;
  url.set_path(kTokenExchangePath);
  return url;
}

}  // namespace tamso::auth
