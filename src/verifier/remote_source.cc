/*
 * Downloads a source over HTTP while letting event listeners rewrite both the request and the
 * response. The request starts as a DataValue map built from the URL and the credentials, goes
 * through the "http:request" event, and only then becomes a web::Request that is sent hop by hop.
 * The response takes the reverse way: it becomes a map, goes through "http:response", and the
 * status, media type and body are read from that map, not from the response itself. Secrets are
 * registered while the credentials are made, before the request is first logged. The body ends in
 * a TempFile whose ownership passes to the caller.
 */
#include "verifier/remote_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "config/server_selection.h"
#include "models/capability.h"
#include "support/files.h"
#include "support/logger.h"
#include "support/secrets.h"
#include "support/text.h"
#include "support/try.h"
#include "verifier/text_lists.h"
#include "web/http_client.h"
#include "support/secrets.h"
#include "web/url.h"

namespace tamso::verifier {

using models::DataValue;

namespace {

constexpr std::string_view kTarget = "verifier::remote";
constexpr auto kRequestTimeout = std::chrono::seconds(30);
// Counts followed redirects, not requests: with 10, up to 11 requests go out, and a redirect in
// the eleventh response is the failure.
constexpr unsigned kRedirectLimit = 10;

// The error number is a parameter because its origin differs: lseek and mkostemp leave it in
// errno, while write_all hands it back in its result.
Error os_error(std::string_view what, const std::filesystem::path& path, int error_number) {
  return Error(fmt::format("Failed to {} '{}': {}", what, path.string(), std::strerror(error_number)));
}

// Takes the input in groups of 3 bytes, fills a short last group with zero bits and cuts the 24
// bits into four 6-bit indexes. "a:b" becomes "YTpi"; the single byte "a" becomes "YQ==". Empty
// input gives an empty string.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      // Without the cast to unsigned char, a byte from 0x80 up would be sign-extended where char
      // is signed and overwrite the bits of the bytes before it.
      group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0U);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      // A group of n bytes fills n + 1 characters and the rest is padding: n = 1 gives two letters
      // and "==", n = 2 gives three letters and "=".
      out += j <= n ? kAlphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
    }
  }
  return out;
}

/// A credential header to send.
struct AuthHeader {
  std::string name;
  std::string value;
};

// Builds the header for one scheme; a given header name replaces the scheme's default name, but
// the form of the value still follows the scheme. An unknown scheme is an error, so a mistyped one
// does not lead to a request without credentials.
Result<AuthHeader> auth_header(const std::optional<std::string>& scheme, const std::optional<std::string>& header,
                               const std::optional<std::string>& username, const std::string& secret) {
  // A header of the credentials' own naming is hidden in logs and results like the standard ones.
  if (header) register_secret_names(std::span(&*header, 1));
  AuthHeader made;
  // A missing or empty scheme counts as basic. Without a username the encoded text is ":" followed
  // by the secret.
  if (!scheme || scheme->empty() || *scheme == "basic") {
    made = {header.value_or("authorization"), "Basic " + base64(fmt::format("{}:{}", username.value_or(""), secret))};
  } else if (*scheme == "bearer") {
    made = {header.value_or("authorization"), "Bearer " + secret};
  } else if (*scheme == "api-key") {
    made = {header.value_or("x-api-key"), secret};
  } else {
    return fail("'{}' is not a known authentication scheme", *scheme);
  }
  // The values themselves too, wherever a script, plug-in or server echoes them.
  const std::string values[] = {secret, made.value};
  // Both forms are needed: with basic the header value holds the secret only in base64, so a
  // search for the plain secret would not find it there.
  register_secret_values(values);
  return made;
}

// "scheme://host[:port]": the server a source is fetched from, without anything secret.
std::string server_of(const web::Url& url) {
  std::string text = fmt::format("{}://{}", url.scheme(), url.host_str());
  if (url.port()) text += fmt::format(":{}", *url.port());
  return text;
}

// The source's own credentials win, and if their expressions cannot be resolved the fetch fails
// instead of falling back to the configured server. With neither, the result is an empty optional
// and no credential header is sent.
Result<std::optional<AuthHeader>> credentials(const web::Url& url, const models::SourceFile& source,
                                              const config::Settings& settings, models::DataResolver& resolver) {
  if (source.auth) {
    auto resolved = source.auth->resolve_expressions(resolver);
    if (!resolved) {
      return std::unexpected(std::move(resolved.error())
                                 .context(fmt::format("Cannot use the credentials of source '{}' for the server {}",
                                                      source.name, server_of(url))));
    }
    const models::ServerAuth& auth = *resolved;
    return TRY(auth_header(auth.scheme, auth.header, auth.username, auth.secret));
  }
  const std::optional<config::Server> server = config::select_server_for_url(settings.servers, url.href());
  if (!server) return std::optional<AuthHeader>();
  return TRY(auth_header(server->scheme, server->header, server->username, server->secret));
}

DataValue initial_request_data(const web::Url& url, const std::optional<AuthHeader>& auth) {
  web::Url base = url;
  base.set_path("/");
  models::DataMap data{{"base-uri", DataValue::string(base.href())},
                       {"path", DataValue::string(url.path())},
                       {"method", DataValue::string("GET")}};
  // Resolving the path against the base drops the base's query; carry it so the source keeps it.
  if (url.query()) data.emplace("query", DataValue::string(*url.query()));
  if (auth) data.emplace("headers", DataValue::map({{auth->name, DataValue::string(auth->value)}}));
  return DataValue::map(std::move(data));
}

// Puts the URL together again from the map, which a listener may have changed, so each key may be
// absent or of another type. A missing or unparsable "base-uri" falls back to the source's own
// URI, a path that is no string is joined as empty text, and headers that are no map are ignored.
Result<web::Request> build_request(const DataValue& data, const web::Url& uri) {
  web::Url url = uri;
  if (const DataValue* base = data.find("base-uri")) {
    if (auto parsed = web::Url::parse(base->to_string())) url = std::move(*parsed);
  }
  if (const DataValue* path = data.find("path")) {
    const std::string text = path->is_string() ? *path->if_string() : std::string();
    auto joined = url.join(text);
    if (!joined) return std::unexpected(path_error(path->to_string(), joined.error()));
    url = std::move(*joined);
  }
  // Must come after the join, which replaces the URL and its query. Text is used as it is, a map
  // is joined into pairs with "&", and other types leave the URL as joined.
  if (const DataValue* query = data.find("query")) {
    if (const std::string* text = query->if_string()) {
      url.set_query(*text);
    } else if (query->is_map()) {
      url.set_query(join_query_pairs(*query, "&"));
    }
  }
  web::Request request;
  request.url = std::move(url);
  if (const DataValue* method = data.find("method")) request.method = method->to_string();
  if (!web::is_valid_method(request.method)) return fail("'{}' is not a known HTTP method", request.method);
  if (const DataValue* headers = data.find("headers"); headers && headers->is_map()) {
    for (const auto& [name, value] : *headers->if_map()) request.headers.push_back({name, value.to_string()});
  }
  return request;
}

bool same_origin(const web::Url& a, const web::Url& b) {
  return a.scheme() == b.scheme() && a.host_str() == b.host_str() && a.port_or_known_default() == b.port_or_known_default();
}

// Header names are case-insensitive, so both sides are lowered first. The second test covers a
// header name that the credentials chose themselves.
bool is_credential_header(std::string_view name, const std::optional<AuthHeader>& auth) {
  const std::string lower = text::to_lower_ascii(name);
  return is_secret_name(lower) || (auth && lower == text::to_lower_ascii(auth->name));
}

// Other 3xx codes, such as 300 and 304, are not followed; their response is handed back as the
// final one.
bool is_followed_redirect(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/// Sends the request and follows redirects itself, so that credentials never leave the origin of the
/// first request: the HTTP library would forward custom credential headers to any host.
Result<web::Response> send_following_redirects(const web::HttpClient& client, web::Request request,
                                               const std::optional<AuthHeader>& auth) {
  // A copy of the first URL, taken after the listeners had their say, because request.url changes
  // with each hop. Later hops are compared with this one, not with the hop before.
  const web::Url origin = request.url;
  for (unsigned redirects = 0;; ++redirects) {
    log::debug(kTarget, "Sending request: {}", web::describe_request(request));
    auto response = client.send(request);
    if (!response) {
      if (response.error().is_body_error()) {
        log::error(kTarget, "Failed to read response body: {}", response.error().error().full());
        return fail("Failed to read response body: {}", response.error().error().full());
      }
      return std::unexpected(response.error().error());
    }
    const std::optional<std::string_view> location = response->header("location");
    // A redirect status without a Location header has nowhere to go and counts as the final
    // response.
    if (!is_followed_redirect(response->status) || !location) return std::move(*response);
    if (redirects == kRedirectLimit) {
      return fail("Too many redirects while fetching {}", redact_secrets(origin.href()));
    }
    // Resolved against the URL just requested, so a relative Location such as "/b" stays on the
    // current host.
    auto next = web::Url::parse(*location, request.url);
    if (!next) {
      return fail_with(next.error(), "Failed to follow the redirect from {} to '{}'", redact_secrets(request.url.href()),
                       redact_secrets(*location));
    }
    // Only 303 turns the method into GET; the other redirect codes repeat the method, which a
    // listener may have changed.
    if (response->status == 303 && request.method != "HEAD") request.method = "GET";
    request.url = std::move(*next);
    if (!same_origin(request.url, origin)) {
      // The headers are removed from the request itself, so they stay away on later hops, even
      // when one leads back to the first origin.
      std::erase_if(request.headers, [&](const web::Header& header) { return is_credential_header(header.name, auth); });
    }
  }
}

// Bytes from 0x80 up are rejected whether char is signed (then negative, below 0x20) or unsigned
// (then above 0x7E). An empty value passes.
bool is_visible_ascii(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// Header names are stored in lower case, which media_type_of relies on when it looks up
// "content-type". The body is stored as bytes, even when it is empty.
DataValue response_data(const web::Response& response) {
  models::DataMap data{{"status-code", DataValue::uinteger(response.status)}};
  if (!response.headers.empty()) {
    models::DataMap headers;
    for (const auto& header : response.headers) {
      DataValue value = is_visible_ascii(header.value) ? DataValue::string(header.value)
                                                       : DataValue::from_byte_slice(std::string_view(header.value));
      const std::string name = text::to_lower_ascii(header.name);
      auto [it, inserted] = headers.try_emplace(name, value);
      // A header that occurs again is merged into the stored value instead of being dropped. The
      // value is still usable here because try_emplace was given an lvalue and so did not move
      // from it.
      if (!inserted) it->second = it->second.merge(value);
    }
    data.emplace("headers", DataValue::map(std::move(headers)));
  }
  data.emplace("body", DataValue::from_byte_slice(std::string_view(response.body)));
  return DataValue::map(std::move(data));
}

Result<void> check_status(const DataValue& data, std::string_view uri) {
  const DataValue* code = data.find("status-code");
  // A listener may have removed or retyped the code, and then no error is raised. The range test
  // keeps the cast from wrapping: 65940 would otherwise turn into 404.
  if (code == nullptr || code->if_uinteger() == nullptr || *code->if_uinteger() > 0xFFFF) return {};
  auto status = models::HttpStatusClass::from_code(static_cast<std::uint16_t>(*code->if_uinteger()));
  if (status && status->is_error()) {
    return fail("Request to {} failed with code {}", redact_secrets(uri), status->to_string());
  }
  return {};
}

Result<web::MediaType> media_type_of(const DataValue& data) {
  std::string text = "text/plain";
  if (const DataValue* headers = data.find("headers")) {
    if (const DataValue* type = headers->find("content-type")) text = type->to_string();
  }
  auto media_type = web::MediaType::parse(text);
  if (!media_type) return std::unexpected(media_type_error(text, media_type.error()));
  return media_type;
}

}  // namespace

Error http_client_error(const Error& cause) { return Error(fmt::format("Failed to build HTTP client: {:#}", cause)); }

Error path_error(std::string_view path, const Error& cause) {
  return Error(fmt::format("path '{}' is not valid: {:#}", path, cause));
}

Error media_type_error(std::string_view text, const Error& cause) {
  return Error(fmt::format("'{}' is not a valid MIME type: {}", text, cause));
}

Result<TempFile> TempFile::create() {
  std::error_code error;
  std::filesystem::path directory = std::filesystem::temp_directory_path(error);
  if (error) return fail("Failed to find the temporary directory: {}", error.message());
  std::string name = (directory / ".tmpXXXXXX").string();
  // mkostemp writes the random characters over the six X in place, so the name must be a mutable
  // string and holds the real file name afterwards. O_CLOEXEC keeps programs started by this
  // process from inheriting the descriptor.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error("create the temporary file", name, errno));
  return TempFile(std::filesystem::path(name), fd);
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {
  // A moved-from path has no specified content; clearing it makes sure that the destructor of the
  // old object does not unlink the file now owned by the new one.
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  // Without this test a self-move would delete the object's own file in release().
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    other.path_.clear();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TempFile::~TempFile() { release(); }

// Resets both members, so a second call does nothing; that also covers moved-from objects, which
// have descriptor -1 and an empty path.
void TempFile::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());  // a file already gone is no error here
  path_.clear();
}

Result<void> TempFile::write_all_and_rewind(std::string_view bytes) {
  if (auto error = write_all(fd_, bytes)) return std::unexpected(os_error("write", path_, error.value()));
  // The write leaves the position at the end, so without the rewind a reader of the descriptor
  // would find no bytes.
  if (::lseek(fd_, 0, SEEK_SET) < 0) return std::unexpected(os_error("rewind", path_, errno));
  return {};
}

// The order of the steps matters: credentials come before the first event so that listeners see
// the header, and the second event comes before the checks so that these judge what the listeners
// answered. Each failing step returns at once.
Result<FetchedSource> fetch_remote_source(std::string_view uri, const models::SourceFile& source, PluginHost& host,
                                          const config::Settings& settings, models::DataResolver& resolver,
                                          std::string_view version, std::shared_ptr<web::ConnectionCache> connections) {
  log::info(kTarget, "Loading source file from URI {}", redact_secrets(uri));
  auto url = web::Url::parse(uri);
  if (!url) return fail("'uri' is not valid: {:#}", url.error());

  web::ClientOptions options;
  options.user_agent = fmt::format("Brenk/v{}", version);
  options.timeout = kRequestTimeout;
  options.redirects = web::RedirectPolicy::none();  // followed by hand, see send_following_redirects
  options.connections = std::move(connections);
  auto client = web::HttpClient::create(std::move(options));
  if (!client) return std::unexpected(http_client_error(client.error().error()));

  const std::optional<AuthHeader> auth = TRY(credentials(*url, source, settings, resolver));
  DataValue request_data = initial_request_data(*url, auth);
  // The answer takes the place of the whole map, so a key that it lacks, such as "headers", is
  // also lacking in the request.
  if (auto replaced = host.fire_event("http:request", request_data)) request_data = std::move(*replaced);

  web::Request request = TRY(build_request(request_data, *url));
  const web::Response response = TRY(send_following_redirects(*client, std::move(request), auth));

  DataValue data = response_data(response);
  if (auto replaced = host.fire_event("http:response", data)) data = std::move(*replaced);
  TRY(check_status(data, uri));
  web::MediaType media_type = TRY(media_type_of(data));

  std::string_view body;
  // A body that is not of the bytes type leaves the view empty and so ends in the length error
  // below.
  if (const DataValue* bytes = data.find("body"); bytes && bytes->if_bytes()) {
    const auto& content = bytes->if_bytes()->data();
    // The view points into the map's storage, so data must stay alive and unchanged until the file
    // is written and the header copied.
    body = {reinterpret_cast<const char*>(content.data()), content.size()};
  }
  // Guards the header copy below, which reads exactly kFileHeaderSize bytes: a body of 31 bytes
  // fails, one of 32 passes. No file has been created yet at this point.
  if (body.size() < kFileHeaderSize) return fail("Failed to read the first 32 bytes of the response");

  TempFile file = TRY(TempFile::create());
  // If writing fails, the early return destroys the TempFile and thereby removes the partly
  // written file.
  TRY(file.write_all_and_rewind(body));
  std::vector<std::uint8_t> header(body.begin(), body.begin() + kFileHeaderSize);
  return FetchedSource{std::move(media_type), std::move(header), std::move(file)};
}

}  // namespace tamso::verifier
