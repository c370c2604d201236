/*
 * Sends HTTP requests through libcurl and turns the outcome into a Response or an HttpError.
 * HttpClient::send checks the request, takes an easy handle from the connection pool, sets its
 * options and runs the transfer. Meanwhile curl's callbacks fill a Transfer on send's stack, which
 * yields the response or tells classify how far the exchange got. Global initialisation has to
 * precede other use of curl, so both create functions run it first. Clients given the same
 * ConnectionCache share its idle handles, connections, DNS entries and TLS sessions, guarded by
 * the pool's mutexes.
 */
#include "web/http_client.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "support/logger.h"
#include "support/text.h"
#include "web/curl_handles.h"
#include "web/http_status.h"
#include "support/secrets.h"
#include "support/utf8.h"

namespace tamso::web {
namespace {

constexpr std::string_view kTarget = "web::http";
using Clock = std::chrono::steady_clock;

std::once_flag global_init_once;
bool global_init_ok = false;

// Runs curl's global set-up once, however many threads arrive together; the others wait for the
// result. A failure is remembered and not tried again.
bool ensure_global_init() {
  std::call_once(global_init_once, [] { global_init_ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return global_init_ok;
}

HttpError make_error(HttpError::Kind kind, std::string_view url, std::string cause, std::uint16_t status = 0) {
  std::string message = describe_kind(kind, status);
  // A Status error carries its cause in the message itself and has no nested error. Other kinds
  // keep the message general and attach the cause as a nested Error.
  if (kind == HttpError::Kind::Status) message += fmt::format(" ({})", cause);
  if (!url.empty()) message += fmt::format(" for url ({})", redact_secrets(url));
  if (kind == HttpError::Kind::Status) return HttpError(kind, Error(std::move(message)));
  return HttpError(kind, Error(std::move(message), Error(redact_secrets(cause))));
}

bool is_redirect_status(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one transfer has received so far, filled in by curl's callbacks.
struct Transfer {
  const ClientOptions* options = nullptr;
  Response response;
  bool follow_redirects = true;
  bool has_location = false;
  bool final_head = false;  // the head of the response that will be answered has arrived
  // The wait for the first head counts from here, so name lookup and connecting use up the read
  // limit too.
  Clock::time_point started = Clock::now();
  // Set at the end of each head, interim and redirect heads included, so the time allowed for what
  // follows starts afresh with each one.
  std::optional<Clock::time_point> last_head;
  // Which limit made on_progress stop the transfer. curl reports both cases with the same code, so
  // classify reads this to tell them apart.
  enum class Expired { None, Head, Body } expired = Expired::None;
  std::optional<std::size_t> body_limit;
  bool body_too_large = false;

  // curl also reports the heads of interim answers and of redirects it follows. Whatever an
  // earlier head left behind is dropped here, so the response ends up holding the last one.
  void start_head(std::string_view line) {
    response.headers.clear();
    response.body.clear();
    has_location = false;
    const auto parts = text::split(text::trim(line), ' ');
    response.version = std::string(parts[0]);
    response.status = 0;
    if (parts.size() > 1) {
      for (const char c : parts[1]) {
        // Stops at the first character that is not a digit; a status without leading digits stays
        // 0.
        if (c < '0' || c > '9') break;
        response.status = static_cast<std::uint16_t>(response.status * 10 + (c - '0'));
      }
    }
    // The reason starts after the second space: in "HTTP/1.1 404 Not Found" the spaces are at 8
    // and 12, leaving "Not Found". With no space at all, npos + 1 wraps to 0 and the outer search
    // finds none either.
    const auto reason_at = line.find(' ', line.find(' ') + 1);
    response.reason = reason_at == std::string_view::npos ? "" : std::string(text::trim(line.substr(reason_at + 1)));
  }

  void end_head() {
    last_head = Clock::now();
    // A 302 with a Location is not final while redirects are followed, but the same 302 without
    // one is, since there is nowhere to go. classify uses the result to choose the error kind.
    const bool interim = response.status < 200;
    const bool followed = follow_redirects && is_redirect_status(response.status) && has_location;
    final_head = !interim && !followed;
  }

  void add_header_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if ((line.starts_with(' ') || line.starts_with('\t')) && !response.headers.empty()) {
      // An obsolete folded continuation belongs to the previous value.
      response.headers.back().value += " " + std::string(text::trim(line));
      return;
    }
    const auto colon = line.find(':');
    // A line without a colon is no header field and is dropped.
    if (colon == std::string_view::npos) return;
    Header header{std::string(line.substr(0, colon)), std::string(text::trim(line.substr(colon + 1)))};
    if (text::to_lower_ascii(header.name) == "location") has_location = true;
    response.headers.push_back(std::move(header));
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  // The data is not NUL-terminated, hence the explicit length. Returning anything but the full
  // count would make curl abort with a write error.
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) transfer.start_head(line);
  else if (line == "\r\n" || line == "\n") transfer.end_head();
  else transfer.add_header_line(line);
  return size * count;
}

// Gets the body after decoding, so a small compressed answer that expands without end stops too.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // The subtraction gives the room left and cannot go below zero. With a limit of 100 and 90 bytes
  // held, 10 more are accepted and 20 are refused; a refused chunk is not stored in part. The flag
  // lets classify tell this stop from other write errors.
  if (transfer.body_limit && n > *transfer.body_limit - std::min(*transfer.body_limit, transfer.response.body.size())) {
    transfer.body_too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  transfer.response.body.append(data, n);
  return n;
}

// Enforces the read limit: first until a response head arrives, then again until the body ends.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // curl calls this again and again during a transfer, about once a second when nothing moves, so
  // a limit may be noticed a little late. A nonzero return ends the transfer with
  // CURLE_ABORTED_BY_CALLBACK.
  auto& transfer = *static_cast<Transfer*>(user);
  const auto& limit = transfer.options->read_timeout;
  if (!limit) return 0;
  const auto now = Clock::now();
  if (!transfer.last_head && now - transfer.started > *limit) {
    transfer.expired = Transfer::Expired::Head;
    return 1;
  }
  // This bounds the whole time since the latest head, not the gap between reads, so a body that is
  // still arriving is stopped as well. With a limit of 5 s and a head after 4 s, the body has
  // until 9 s.
  if (transfer.last_head && now - *transfer.last_head > *limit) {
    transfer.expired = Transfer::Expired::Body;
    return 1;
  }
  return 0;
}

// A traced header line: a secret header shows its name only; `shown` renders any other line.
void trace_header(std::string_view direction, std::string_view line, std::string (*shown)(std::string_view)) {
  // `shown` differs by direction: outgoing lines pass through redact_secrets, incoming ones
  // through utf8::lossy because their bytes need not be valid UTF-8.
  const auto colon = line.find(':');
  if (colon != std::string_view::npos && is_secret_name(line.substr(0, colon))) {
    log::trace(kTarget, "{} header {}: {}", direction, line.substr(0, colon), kRedactedText);
  } else {
    log::trace(kTarget, "{} header {}", direction, shown(line));
  }
}

// Connection tracing: each read and write at TRACE, secrets redacted, payloads only counted.
int on_debug(CURL*, curl_infotype type, char* data, size_t size, void*) {
  std::string_view text(data, size);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  switch (type) {
    case CURLINFO_HEADER_OUT:
      // curl hands over the outgoing head as one block, so it is split to judge each line by its
      // own name. Incoming header lines come one at a time.
      for (auto line : text::split(text, '\n')) {
        line = text::trim(line);
        if (!line.empty()) trace_header("write", line, redact_secrets);
      }
      break;
    case CURLINFO_HEADER_IN: trace_header("read", text, utf8::lossy); break;
    // Counts use `size`, not `text`, which has lost any trailing line breaks.
    case CURLINFO_DATA_IN: log::trace(kTarget, "read {} body bytes", size); break;
    case CURLINFO_DATA_OUT: log::trace(kTarget, "write {} body bytes", size); break;
    case CURLINFO_TEXT:
      // Free text may quote credentials: only connection events are passed on.
      for (const std::string_view prefix : {"Connected to", "Connection #", "Re-using", "Closing connection",
                                            "SSL connection using", "ALPN", "Trying"}) {
        if (text::trim(text).starts_with(prefix)) {
          log::trace(kTarget, "{}", redact_secrets(text::trim(text)));
          // Leaves the loop over the prefixes, so a line is logged once at most.
          break;
        }
      }
      break;
    default: break;
  }
  return 0;
}

// libcurl 7.88 stacks a second HTTP/2 layer onto a reused cleartext prior-knowledge connection,
// so every exchange after the first fails with a framing error; 8.0.0 mends it.
bool reuses_h2c_badly() {
  const auto version = curl_version_info(CURLVERSION_NOW)->version_num;
  // The number holds major, minor and patch in one byte each: 0x58 is 88, so 0x075800 is 7.88.0.
  // It comes from the library loaded at run time, which may differ from the headers used to build.
  return version >= 0x075800 && version < 0x080000;
}

std::string without_fragment(const Url& url) {
  // A fragment is not part of what is sent to a server. The copy leaves the caller's URL as it
  // was.
  Url copy = url;
  copy.set_fragment(std::nullopt);
  return copy.href();
}

}  // namespace

// Members go in reverse order: the idle easy handles before the share handle they use, the share
// handle before the locks its cleanup still takes.
struct ConnectionCache::Pool {
  // One mutex for each kind of shared data, indexed by curl_lock_data, so a thread busy with the
  // DNS cache does not hold up one that needs a connection.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  detail::ShareHandle share;
  std::mutex pool_mutex;
  // Handles not in use. There is no cap: the list can grow to the largest number of transfers that
  // ran at once.
  std::vector<detail::EasyHandle> idle;

  // curl calls this before it touches shared data of the given kind and calls unlock afterwards.
  // The access mode is ignored, so readers exclude each other too.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Pool*>(user)->share_locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Pool*>(user)->share_locks[data].unlock(); }

  detail::EasyHandle acquire() {
    {
      std::lock_guard guard(pool_mutex);
      if (!idle.empty()) {
        detail::EasyHandle handle = std::move(idle.back());
        idle.pop_back();
        // The reset drops the last transfer's options. set_options depends on this, because it
        // sets many of them only when wanted: after a HEAD, a leftover CURLOPT_NOBODY would rob
        // the next GET of its body.
        curl_easy_reset(handle.get());
        return handle;
      }
    }
    // May be null when curl cannot make a handle; send checks for that. It is created outside the
    // lock, so other threads can use the pool meanwhile.
    return detail::EasyHandle(curl_easy_init());
  }

  // Call this once the transfer is over and the handle no longer points at the caller's header
  // list and error buffer: another thread may take it at once.
  void release(detail::EasyHandle handle) {
    std::lock_guard guard(pool_mutex);
    idle.push_back(std::move(handle));
  }
};

ConnectionCache::ConnectionCache(std::unique_ptr<Pool> pool) : pool_(std::move(pool)) {}
ConnectionCache::~ConnectionCache() = default;

std::expected<std::shared_ptr<ConnectionCache>, HttpError> ConnectionCache::create() {
  if (!ensure_global_init()) {
    return std::unexpected(make_error(HttpError::Kind::Builder, "", "the HTTP library could not be initialised"));
  }
  // The pool lives on the heap because curl keeps its address as the user data of the lock
  // functions. Moving the unique_ptr into the cache below leaves that address valid.
  auto pool = std::make_unique<Pool>();
  pool->share.reset(curl_share_init());
  if (!pool->share) {
    return std::unexpected(make_error(HttpError::Kind::Builder, "", "the HTTP library could not be initialised"));
  }
  CURLSH* share = pool->share.get();
  // The share is configured before any easy handle joins it, as curl refuses changes to a share in
  // use.
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::lock);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
  curl_share_setopt(share, CURLSHOPT_USERDATA, pool.get());
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return std::shared_ptr<ConnectionCache>(new ConnectionCache(std::move(pool)));
}

struct HttpClient::Impl {
  ClientOptions options;
  // Not owned: options.connections keeps the pool alive for as long as this Impl exists.
  ConnectionCache::Pool* pool = nullptr;  // of options.connections

  std::expected<void, HttpError> check(const Request& request, std::string_view url) const;
  std::expected<detail::HeaderSlist, HttpError> header_list(const Request& request, std::string_view url) const;
  void set_options(CURL* easy, const Request& request, Transfer& transfer) const;
  HttpError classify(CURL* easy, CURLcode code, const Transfer& transfer, std::string_view url,
                     const char* error_buffer) const;
};

// Runs before a handle is taken, so a request refused here opens no connection. The header checks
// matter because curl sends the lines as given: a CR or LF inside a value would end the line and
// begin another header.
std::expected<void, HttpError> HttpClient::Impl::check(const Request& request, std::string_view url) const {
  const auto& scheme = request.url.scheme();
  if (scheme != "http" && scheme != "https") {
    return std::unexpected(make_error(HttpError::Kind::Builder, url, fmt::format("URL scheme '{}' is not supported", scheme)));
  }
  if (request.url.host_str().empty()) {
    return std::unexpected(make_error(HttpError::Kind::Builder, url, "URL has no host"));
  }
  if (!is_valid_method(request.method)) {
    return std::unexpected(make_error(HttpError::Kind::Builder, url, fmt::format("invalid HTTP method '{}'", request.method)));
  }
  for (const auto& header : request.headers) {
    if (!is_valid_header_name(header.name)) {
      return std::unexpected(make_error(HttpError::Kind::Builder, url, fmt::format("invalid header name '{}'", header.name)));
    }
    if (!is_valid_header_value(header.value)) {
      // The value itself may be a secret: only the name is reported.
      return std::unexpected(
          make_error(HttpError::Kind::Builder, url, fmt::format("invalid value of header '{}'", header.name)));
    }
  }
  return {};
}

std::expected<detail::HeaderSlist, HttpError> HttpClient::Impl::header_list(const Request& request,
                                                                           std::string_view url) const {
  detail::HeaderSlist list;
  bool ok = true;
  for (const auto& header : request.headers) {
    // "Name;" is curl's way of sending a header with an empty value.
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    // After a failed append the remaining ones are skipped, and the list built so far is still
    // owned and freed. curl copies the line, so the temporary string may go.
    ok = ok && list.append(line.c_str());
  }
  // curl would otherwise announce "Expect: 100-continue" for large bodies and label every body
  // as a form; the caller decides the content type.
  if (!find_header(request.headers, "expect")) ok = ok && list.append("Expect:");
  // A POST without a body counts too, since set_options sends it with an empty one.
  if ((request.body || request.method == "POST") && !find_header(request.headers, "content-type")) {
    ok = ok && list.append("Content-Type:");
  }
  if (!ok) return std::unexpected(make_error(HttpError::Kind::Builder, url, "out of memory for the header list"));
  return list;
}

// Expects a new or freshly reset handle. `transfer` must stay in place until the transfer ends,
// because the callbacks receive its address.
void HttpClient::Impl::set_options(CURL* easy, const Request& request, Transfer& transfer) const {
  curl_easy_setopt(easy, CURLOPT_SHARE, pool->share.get());
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Without this curl would resolve "/../" and "/./" in the path itself and might request a path
  // other than the one in the URL.
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are limited as well, so a Location cannot lead to another protocol that curl
  // supports.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options.redirects.follow ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(options.redirects.limit));
  if (options.connect_timeout) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout->count()));
  // Covers the transfer as a whole, from name lookup to the last body byte and across redirects,
  // unlike the read limit that on_progress enforces.
  if (options.timeout) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout->count()));
  if (options.decompress) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  if (options.ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, options.ca_file->c_str());
  // The default asks for HTTP/2 during the TLS handshake and uses HTTP/1.1 for plain http. Prior
  // knowledge speaks HTTP/2 at once, without negotiation.
  const long version = options.version == HttpVersion::Http1Only             ? CURL_HTTP_VERSION_1_1
                       : options.version == HttpVersion::Http2PriorKnowledge ? CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE
                                                                             : CURL_HTTP_VERSION_2TLS;
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, version);
  if (options.version == HttpVersion::Http2PriorKnowledge && request.url.scheme() == "http" && reuses_h2c_badly()) {
    // Both are needed: the first ignores connections already cached, the second closes this one
    // afterwards so that no later transfer picks it up.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  }
  // An explicit empty proxy keeps curl from reading the environment on its own.
  const auto proxy = options.proxy.proxy_for(request.url);
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
  // A user agent on the request takes precedence over the client's.
  const auto& agent = request.user_agent ? request.user_agent : options.user_agent;
  if (agent) curl_easy_setopt(easy, CURLOPT_USERAGENT, agent->c_str());

  if (request.method == "HEAD") {
    // Naming HEAD as a custom method instead would leave curl waiting for a body that does not
    // come.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
  } else if (request.method != "GET" || request.body) {
    // A GET with a body needs its name set here, because the post fields below switch curl to
    // POST. A custom method is also kept across redirects, while a plain POST turns into GET after
    // a 301, 302 or 303.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body || request.method == "POST") {
    const std::string& body = request.body ? *request.body : std::string();
    // The size has to come before the copy. Otherwise curl would measure the body with strlen and
    // cut it at the first NUL byte.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  if (options.read_timeout) {
    // curl skips the progress callback unless NOPROGRESS is turned off.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
  }
  if (log::enabled(log::Level::Trace, kTarget)) {
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, on_debug);
  }
}

// Sorts a curl failure by how far the exchange got. It queries the handle, so it has to run before
// the handle goes back to the pool.
HttpError HttpClient::Impl::classify(CURL* easy, CURLcode code, const Transfer& transfer, std::string_view url,
                                     const char* error_buffer) const {
  // curl does not fill the buffer for every failure; the general text for the code stands in when
  // it is empty.
  std::string cause = *error_buffer != '\0' ? error_buffer : curl_easy_strerror(code);
  long os_error = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
  if (os_error != 0 && code == CURLE_COULDNT_CONNECT) cause += fmt::format(" ({})", std::strerror(static_cast<int>(os_error)));
  long redirects = 0;
  curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
  using Kind = HttpError::Kind;
  const auto limit_ms = options.read_timeout ? options.read_timeout->count() : 0;
  switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
      if (transfer.expired == Transfer::Expired::Head) {
        return make_error(Kind::Request, url, fmt::format("no response head within {} ms", limit_ms));
      }
      return make_error(Kind::Decode, url, fmt::format("the body did not arrive within {} ms of the response head", limit_ms));
    case CURLE_OPERATION_TIMEDOUT:
      // A timeout while waiting for the target of a followed redirect is still a Request error,
      // since the redirect's own head was not final.
      return make_error(transfer.final_head ? Kind::Decode : Kind::Request, url, cause);
    case CURLE_TOO_MANY_REDIRECTS:
      return make_error(Kind::Redirect, url, cause);
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      // A redirect count above zero means the bad URL came from a Location header and not from the
      // caller.
      return make_error(redirects > 0 ? Kind::Redirect : Kind::Builder, url, cause);
    case CURLE_WRITE_ERROR:
      // The flag is raised only when a limit is set, so body_limit can be dereferenced here.
      if (transfer.body_too_large) {
        return make_error(Kind::Body, url,
                          fmt::format("the answer is longer than the limit of {} bytes", *transfer.body_limit));
      }
      return make_error(transfer.final_head ? Kind::Body : Kind::Request, url, cause);
    case CURLE_BAD_CONTENT_ENCODING: {
      const auto encoding = find_header(transfer.response.headers, "content-encoding").value_or("");
      return make_error(Kind::Decode, url, fmt::format("the body is not valid '{}' data: {}", encoding, cause));
    }
    default:
      return make_error(transfer.final_head ? Kind::Body : Kind::Request, url, cause);
  }
}

std::expected<HttpClient, HttpError> HttpClient::create(ClientOptions options) {
  if (!ensure_global_init()) {
    return std::unexpected(make_error(HttpError::Kind::Builder, "", "the HTTP library could not be initialised"));
  }
  // Without a cache from the caller the client makes its own. Passing the same one to several
  // clients lets them reuse each other's connections.
  if (!options.connections) {
    auto cache = ConnectionCache::create();
    if (!cache) return std::unexpected(std::move(cache).error());
    options.connections = std::move(*cache);
  }
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  // Read through impl->options, as `options` has been moved from. Impl stays at one heap address,
  // so moving the client does not disturb pointers into it.
  impl->pool = &impl->options.connections->pool();
  return HttpClient(std::move(impl));
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

const ClientOptions& HttpClient::options() const { return impl_->options; }

// Blocks until the transfer ends. Concurrent calls use separate handles and Transfers, and meet in
// the pool and the share, which have their own locks. A 404 is a result here, not an error;
// error_for_status makes that distinction.
HttpResult HttpClient::send(const Request& request) const {
  const std::string url = without_fragment(request.url);
  if (auto checked = impl_->check(request, url); !checked) return std::unexpected(checked.error());
  auto headers = impl_->header_list(request, url);
  if (!headers) return std::unexpected(headers.error());
  detail::EasyHandle easy = impl_->pool->acquire();
  if (!easy) return std::unexpected(make_error(HttpError::Kind::Builder, url, "the HTTP library could not start a transfer"));

  Transfer transfer;
  transfer.options = &impl_->options;
  transfer.follow_redirects = impl_->options.redirects.follow;
  transfer.response.url = request.url;
  transfer.body_limit = request.body_limit;
  char error_buffer[CURL_ERROR_SIZE] = {};
  impl_->set_options(easy.get(), request, transfer);
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  // curl keeps only the pointer to this list and to the error buffer, so both must outlive
  // curl_easy_perform.
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers->get());
  curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error_buffer);

  const CURLcode code = curl_easy_perform(easy.get());
  char* effective = nullptr;
  curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
  // The effective URL belongs to the handle, so it is copied before the handle can be reset or
  // used by another thread.
  const std::string final_url = effective != nullptr ? effective : url;
  HttpResult result = [&]() -> HttpResult {
    if (code != CURLE_OK) return std::unexpected(impl_->classify(easy.get(), code, transfer, final_url, error_buffer));
    // If curl's final URL does not parse, the response keeps the request's URL set above.
    if (auto parsed = Url::parse(final_url)) transfer.response.url = std::move(*parsed);
    return std::move(transfer.response);
  }();
  // Options that point into this call's memory go before the handle returns to the pool.
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, nullptr);
  // A failed transfer's handle goes back as well; curl allows it to be used again, and acquire
  // resets it first.
  impl_->pool->release(std::move(easy));
  return result;
}

std::expected<void, HttpError> Response::error_for_status() const {
  // Only 400 to 599 count as errors, so an unfollowed redirect passes.
  if (status < 400 || status > 599) return {};
  return std::unexpected(make_error(HttpError::Kind::Status, url.href(), describe_status(status, reason), status));
}

}  // namespace tamso::web
