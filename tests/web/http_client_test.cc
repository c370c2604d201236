/*
 * Drives an HttpClient through real requests to a loopback server and checks what the server
 * echoed back, how responses are exposed and which error kind each fault yields. Most tests share
 * a fixture with one server and one default client; a test that needs other options builds a
 * further client from an adjusted copy of the local ones. A request goes through send(), which
 * gives either a response or an error carrying a kind, a short message and a full text with its
 * causes. The proxy settings tests need no server, and the last test captures trace logging
 * through a sink of its own.
 */
#include "web/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include <fmt/format.h>

#include "support/logger.h"
#include "web/client_test_server.h"
#include "web/closed_port.h"

namespace tamso::web {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using support::testing::LoopbackServer;
using testing::client_test_server;
using namespace std::chrono_literals;

// The environment of the machine running the tests must not route loopback through a proxy,
// and no test may wait long for a fault.
ClientOptions local_options() {
  ClientOptions options;
  options.proxy = ProxySettings::none();
  // An upper bound for a hang rather than a value under test; the tests about time limits replace
  // it with a few hundred milliseconds.
  options.timeout = 20s;
  return options;
}

// Takes the options by value, so a test can keep its copy and build several clients from it. The
// check is an EXPECT because ASSERT macros cannot be used in a function that returns a value. Pass
// only options that create() accepts, as the result is dereferenced right after.
HttpClient make_client(ClientOptions options = local_options()) {
  auto client = HttpClient::create(std::move(options));
  EXPECT_TRUE(client.has_value());
  return std::move(*client);
}

// The URL has to parse, because the result is dereferenced without a check. Unsupported schemes
// such as ftp still parse, so their rejection is seen in send() and not here.
Request request_to(const std::string& url, std::string method = "GET") {
  Request request;
  request.method = std::move(method);
  request.url = *Url::parse(url);
  return request;
}

// GoogleTest builds a new fixture for each test, so no test inherits open connections or a
// connection count from another. The members are destroyed in reverse order: the client goes
// first, while the server it talks to still exists.
class HttpClientTest : public ::testing::Test {
 protected:
  LoopbackServer server_ = client_test_server();
  HttpClient client_ = make_client();
};

// curl labels every POST as a form unless told otherwise; a POST without a body has no content type.
TEST_F(HttpClientTest, PostWithoutBodySendsNoContentType) {
  const auto response = client_.send(request_to(server_.url("/echo"), "POST"));
  ASSERT_TRUE(response) << response.error().error().full();
  EXPECT_THAT(response->body, HasSubstr("POST /echo HTTP/1.1\r\n"));
  EXPECT_THAT(response->body, Not(HasSubstr("Content-Type")));
  // The search text starts with the line end of the previous header, so it matches a whole header
  // line and not the tail of a longer name.
  EXPECT_THAT(response->body, HasSubstr("\r\nContent-Length: 0\r\n"));
}

TEST_F(HttpClientTest, SendsMethodHeadersBodyAndPerCallUserAgent) {
  Request request = request_to(server_.url("/echo"), "POST");
  // The two X-A headers stand on either side of X-Empty to show that repeats are neither merged
  // nor reordered. The empty value is a case of its own because libcurl reads "Name:" with nothing
  // after it as an order to drop that header.
  request.headers = {{"X-A", "1"}, {"X-Empty", ""}, {"X-A", "2"}};
  request.body = "hello";
  request.user_agent = "Brenk/v0.0.13";
  const auto response = client_.send(request);
  ASSERT_TRUE(response) << response.error().error().full();
  EXPECT_EQ(response->status, 200);
  const std::string& echo = response->body;
  EXPECT_THAT(echo, HasSubstr("POST /echo HTTP/1.1\r\n"));
  EXPECT_THAT(echo, HasSubstr("\r\nX-A: 1\r\nX-Empty:\r\nX-A: 2\r\n"));
  EXPECT_THAT(echo, HasSubstr("\r\nUser-Agent: Brenk/v0.0.13\r\n"));
  EXPECT_THAT(echo, HasSubstr("\r\nAccept: */*\r\n"));
  EXPECT_THAT(echo, HasSubstr("\r\nContent-Length: 5\r\n"));
  EXPECT_THAT(echo, Not(HasSubstr("Content-Type")));
  // An Expect header would make the client wait for an interim answer before it sends the body.
  EXPECT_THAT(echo, Not(HasSubstr("Expect")));
  EXPECT_TRUE(echo.ends_with("\r\n\r\nhello"));
  // If the header were absent, find() would return npos and substr() would throw, which also fails
  // the test. The loop below cuts the text at the first line end, so an encoding name found
  // elsewhere in the echo does not count.
  const auto encodings = echo.substr(echo.find("Accept-Encoding: "));
  for (const char* encoding : {"gzip", "deflate", "br", "zstd"}) {
    EXPECT_THAT(encodings.substr(0, encodings.find("\r\n")), HasSubstr(encoding));
  }
}

TEST_F(HttpClientTest, UserAgentComesFromHeaderThenCallThenClient) {
  ClientOptions options = local_options();
  options.user_agent = "Tamso/v1";
  const HttpClient client = make_client(options);
  // Each row adds a source that outranks the one before: the client option alone, then the value
  // of the call, then an explicit header that beats both.
  struct Case {
    std::optional<std::string> per_call;
    HeaderList headers;
    const char* expected;  // nullptr: no User-Agent at all
  } cases[] = {
      {std::nullopt, {}, "User-Agent: Tamso/v1"},
      {"Brenk/v2", {}, "User-Agent: Brenk/v2"},
      {"Brenk/v2", {{"User-Agent", "mine"}}, "User-Agent: mine"},
  };
  for (const auto& c : cases) {
    Request request = request_to(server_.url("/echo"));
    request.user_agent = c.per_call;
    request.headers = c.headers;
    const auto response = client.send(request);
    ASSERT_TRUE(response);
    EXPECT_THAT(response->body, HasSubstr(c.expected));
    // The first and the last occurrence are at the same position only if the name appears once, so
    // the winning value replaces the others instead of being sent next to them.
    EXPECT_EQ(response->body.find("User-Agent"), response->body.rfind("User-Agent"));
  }
  // The default client names no user agent.
  const auto plain = client_.send(request_to(server_.url("/echo")));
  ASSERT_TRUE(plain);
  EXPECT_THAT(plain->body, Not(HasSubstr("User-Agent")));
}

TEST_F(HttpClientTest, SendsEveryMethodTokenAsWritten) {
  // Method names are case-sensitive in HTTP, so "get" must not become "GET", and REPORT shows that
  // less common tokens pass through as well.
  for (const char* method : {"GET", "PUT", "PATCH", "DELETE", "OPTIONS", "get", "REPORT"}) {
    const auto response = client_.send(request_to(server_.url("/echo"), method));
    ASSERT_TRUE(response) << method;
    EXPECT_TRUE(response->body.starts_with(std::string(method) + " /echo HTTP/1.1\r\n")) << response->body;
  }
  // HEAD stays out of the loop because its answer carries no body, which leaves no echo to
  // inspect. A client that waited for the announced length would run into the time limit here.
  const auto head = client_.send(request_to(server_.url("/echo"), "HEAD"));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
}

TEST_F(HttpClientTest, KeepsResponseHeadersInOrderWithRawBytesAndRepeats) {
  const auto response = client_.send(request_to(server_.url("/headers")));
  ASSERT_TRUE(response);
  // The whole list is compared, so order, spelling of the names and repeats all matter. The lone
  // byte 0xE9 is not valid UTF-8 and shows that values are handed on as bytes, without conversion.
  HeaderList expected = {{"Content-Length", "1"},
                         {"Set-Cookie", "a=1"},
                         {"X-Bin", "caf\xe9"},
                         {"Set-Cookie", "b=2"},
                         {"Content-Type", "text/plain; charset=utf-8"}};
  EXPECT_EQ(response->headers, expected);
  // Lookup ignores the case of the name, unlike the stored list, and gives the repeats in the
  // order they arrived.
  EXPECT_EQ(find_headers(response->headers, "set-cookie"), (std::vector<std::string_view>{"a=1", "b=2"}));
  EXPECT_EQ(response->header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(response->version, "HTTP/1.1");
  EXPECT_EQ(response->reason, "OK");
}

TEST_F(HttpClientTest, ErrorStatusesAreResponsesUntilAskedOtherwise) {
  // The placeholder in each expected text takes the URL of the request. The phrase comes from the
  // server's status line, not from a table of standard phrases.
  struct Case {
    int status;
    const char* expected;  // nullptr: no error
  } cases[] = {
      {404, "HTTP status client error (404 Custom Reason) for url ({})"},
      {503, "HTTP status server error (503 Custom Reason) for url ({})"},
      {204, nullptr},
  };
  for (const auto& c : cases) {
    const std::string url = server_.url(fmt::format("/status/{}", c.status));
    const auto response = client_.send(request_to(url));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    // send() succeeds for 404 and 503 too; only this call turns such a status into an error, and
    // 204 passes it unchanged.
    const auto status_error = response->error_for_status();
    if (c.expected == nullptr) {
      EXPECT_TRUE(status_error);
    } else {
      ASSERT_FALSE(status_error);
      EXPECT_EQ(status_error.error().kind(), HttpError::Kind::Status);
      // The pattern comes from the table at run time, so fmt::runtime is needed to get past fmt's
      // compile-time check of format strings.
      EXPECT_EQ(status_error.error().error().full(), fmt::format(fmt::runtime(c.expected), url));
    }
  }
}

TEST_F(HttpClientTest, FollowsRedirectsWithinThePolicy) {
  // Three hops lead from /redirect/3 over 2 and 1 to 0, and the response reports the URL that
  // finally answered, not the one requested.
  const auto followed = client_.send(request_to(server_.url("/redirect/3")));
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "done");
  EXPECT_EQ(followed->url.href(), server_.url("/redirect/0"));

  ClientOptions no_follow = local_options();
  no_follow.redirects = RedirectPolicy::none();
  // The client is a temporary that is gone after this statement, so the response must stay usable
  // without it. With redirects off, the 302 itself is the result and its location is left relative
  // as sent.
  const auto kept = make_client(no_follow).send(request_to(server_.url("/redirect/3")));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(kept->header("location"), "/redirect/2");

  ClientOptions two = local_options();
  // The limit counts the hops followed and includes its own value: /redirect/2 needs two and
  // arrives, /redirect/3 would need a third and fails.
  two.redirects = RedirectPolicy::limited(2);
  const auto within = make_client(two).send(request_to(server_.url("/redirect/2")));
  ASSERT_TRUE(within);
  EXPECT_EQ(within->body, "done");
  const auto beyond = make_client(two).send(request_to(server_.url("/redirect/3")));
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().kind(), HttpError::Kind::Redirect);
  EXPECT_THAT(beyond.error().message(), HasSubstr("error following redirect for url (http://127.0.0.1:"));

  // The default policy has to be bounded as well, or a redirect to itself would only end at the
  // time limit.
  const auto loop = client_.send(request_to(server_.url("/loop")));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().kind(), HttpError::Kind::Redirect);

  // An unsupported scheme reached through a redirect is a Redirect error, whereas the same scheme
  // in the caller's own URL is a Builder error.
  const auto elsewhere = client_.send(request_to(server_.url("/redirect-to?ftp://127.0.0.1/x")));
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().kind(), HttpError::Kind::Redirect);
}

TEST_F(HttpClientTest, DecodesCompressedBodies) {
  for (const char* encoding : {"gzip", "deflate", "br", "zstd"}) {
    const auto response = client_.send(request_to(server_.url(std::string("/") + encoding)));
    ASSERT_TRUE(response) << encoding << ": " << response.error().error().full();
    EXPECT_EQ(response->body, testing::kCompressedText) << encoding;
  }
  ClientOptions raw = local_options();
  raw.decompress = false;
  const auto undecoded = make_client(raw).send(request_to(server_.url("/gzip")));
  ASSERT_TRUE(undecoded);
  // These are the two bytes every gzip stream starts with, so the body was passed on as it came
  // over the wire.
  EXPECT_TRUE(undecoded->body.starts_with("\x1f\x8b"));
}

TEST_F(HttpClientTest, BrokenCompressedBodyIsADecodeError) {
  const std::string url = server_.url("/broken-gzip");
  const auto response = client_.send(request_to(url));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind(), HttpError::Kind::Decode);
  // Decode errors count as body errors too, so a caller can test for both without listing the
  // kinds.
  EXPECT_TRUE(response.error().is_body_error());
  // message() holds the outermost text only; full() appends the causes, each after a colon.
  EXPECT_EQ(response.error().message(), "error decoding response body for url (" + url + ")");
  EXPECT_THAT(response.error().error().full(), HasSubstr(": the body is not valid 'gzip' data: "));
}

// An answer longer than the call's limit, counted after decoding, ends in an error naming the URL and
// the limit; within the limit the body is whole.
TEST_F(HttpClientTest, BodyLimitStopsEndlessAndExpandingAnswers) {
  // 32 MiB of zeros shrink to some tens of kilobytes, far below the 1 MiB limit, so this case
  // fails as expected only if decoded bytes are counted.
  server_.route("/bomb", {200, "OK", {{"Content-Encoding", "gzip"}},
                          testing::compress_text("gzip", std::string(32 * 1024 * 1024, '\0'))});
  server_.route("/exact", {200, "OK", {}, std::string(1000, 'a')});
  // The same 1000-byte answer runs with limits of 1000 and 999 to pin the edge: a body exactly as
  // long as the limit fits, one byte more does not.
  struct Case {
    const char* path;
    std::size_t limit;
    bool fits;
  } cases[] = {
      {"/endless", 1024 * 1024, false},
      {"/bomb", 1024 * 1024, false},
      {"/exact", 1000, true},
      {"/exact", 999, false},
      {"/gzip", testing::kCompressedText.size(), true},
  };
  for (const auto& c : cases) {
    Request request = request_to(server_.url(c.path));
    request.body_limit = c.limit;
    const auto response = client_.send(request);
    if (c.fits) {
      ASSERT_TRUE(response) << c.path << ": " << response.error().error().full();
      // In the rows that fit, the limit equals the full decoded length, so this also proves that
      // nothing was cut off.
      EXPECT_EQ(response->body.size(), c.limit) << c.path;
      continue;
    }
    ASSERT_FALSE(response) << c.path;
    EXPECT_EQ(response.error().kind(), HttpError::Kind::Body) << c.path;
    EXPECT_EQ(response.error().error().full(),
              fmt::format("request or response body error for url ({}): the answer is longer than the limit of {} bytes",
                          server_.url(c.path), c.limit))
        << c.path;
  }
}

// Each case stalls or drops at a different point; the kind says where.
TEST_F(HttpClientTest, TimeLimitsAndDroppedConnectionsEndInErrors) {
  ClientOptions read_limit = local_options();
  read_limit.read_timeout = 200ms;
  ClientOptions overall_limit = local_options();
  overall_limit.timeout = 300ms;
  // The table below keeps pointers to these clients, so they need names and must outlive the loop.
  const HttpClient read_client = make_client(read_limit);
  const HttpClient overall_client = make_client(overall_limit);
  // Running out of time during the body gives Decode, while losing the connection at that point
  // gives Body. Before the head has arrived, both end as Request.
  struct Case {
    const HttpClient* client;
    const char* path;
    HttpError::Kind kind;
    const char* cause;
  } cases[] = {
      {&read_client, "/slow-head", HttpError::Kind::Request, "no response head within 200 ms"},
      {&read_client, "/slow-body", HttpError::Kind::Decode, "the body did not arrive within 200 ms of the response head"},
      {&overall_client, "/slow-head", HttpError::Kind::Request, "Operation timed out"},
      {&overall_client, "/slow-body", HttpError::Kind::Decode, "Operation timed out"},
      {&client_, "/drop", HttpError::Kind::Request, ""},
      {&client_, "/drop-body", HttpError::Kind::Body, ""},
  };
  for (const auto& c : cases) {
    const auto response = c.client->send(request_to(server_.url(c.path)));
    ASSERT_FALSE(response) << c.path;
    EXPECT_EQ(response.error().kind(), c.kind) << c.path << ": " << response.error().error().full();
    // This must be an ASSERT, since the next line indexes the first cause.
    ASSERT_EQ(response.error().error().causes().size(), 1u);
    EXPECT_THAT(response.error().error().causes()[0], HasSubstr(c.cause)) << c.path;
  }
}

TEST(HttpClient, RefusedConnectionIsASendError) {
  // The closing slash is written out so that the string equals the URL as the error prints it.
  const std::string url = fmt::format("http://127.0.0.1:{}/", testing::closed_port());
  const auto response = make_client().send(request_to(url));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind(), HttpError::Kind::Request);
  EXPECT_EQ(response.error().message(), "error sending request for url (" + url + ")");
  EXPECT_THAT(response.error().error().full(), HasSubstr("Connection refused"));
}

TEST_F(HttpClientTest, ReusesOneConnectionAcrossRequests) {
  std::vector<std::string> carriers;
  for (int i = 0; i < 3; ++i) {
    const auto response = client_.send(request_to(server_.url("/conn")));
    ASSERT_TRUE(response);
    carriers.push_back(response->body);
  }
  // The bodies show that the first connection carried all three requests; the count below shows
  // that no further one was opened on the side.
  EXPECT_EQ(carriers, (std::vector<std::string>(3, "1")));
  EXPECT_EQ(server_.connections(), 1);
}

TEST_F(HttpClientTest, RejectsRequestsItCannotBuild) {
  const std::string url = server_.url("/echo");
  // A bad header name or method is quoted in the message, but for a bad value only the header is
  // named, because values may be secret. Keep it that way when adding cases.
  struct Case {
    std::string url;
    std::string method;
    HeaderList headers;
    const char* expected;
  } cases[] = {
      {url, "GET", {{"bad name", "x"}}, "builder error for url ({}): invalid header name 'bad name'"},
      {url, "GET", {{"X-Secret", "a\nb"}}, "builder error for url ({}): invalid value of header 'X-Secret'"},
      {url, "GET", {{"X-Del", "a\x7f"}}, "builder error for url ({}): invalid value of header 'X-Del'"},
      {url, "BAD METHOD", {}, "builder error for url ({}): invalid HTTP method 'BAD METHOD'"},
      {"ftp://127.0.0.1/x", "GET", {}, "builder error for url ({}): URL scheme 'ftp' is not supported"},
      {"foo:opaque", "GET", {}, "builder error for url ({}): URL scheme 'foo' is not supported"},
  };
  for (const auto& c : cases) {
    Request request = request_to(c.url, c.method);
    request.headers = c.headers;
    const auto response = client_.send(request);
    ASSERT_FALSE(response) << c.expected;
    EXPECT_EQ(response.error().kind(), HttpError::Kind::Builder);
    EXPECT_EQ(response.error().error().full(), fmt::format(fmt::runtime(c.expected), c.url));
  }
}

TEST(HttpClient, TalksTlsWithATrustedCertificateOnly) {
  LoopbackServer server = client_test_server(/*tls=*/true);
  ClientOptions trusting = local_options();
  // A self-signed certificate is its own root, so naming it as the CA file is enough for
  // verification to succeed.
  trusting.ca_file = server.certificate_file();
  const auto trusted = make_client(trusting).send(request_to(server.url("/echo")));
  ASSERT_TRUE(trusted) << trusted.error().error().full();
  EXPECT_EQ(trusted->status, 200);
  // Verification also compares the host with the certificate, so the name is tried as well as the
  // address.
  const auto by_name = make_client(trusting).send(request_to(fmt::format("https://localhost:{}/conn", server.port())));
  ASSERT_TRUE(by_name) << by_name.error().error().full();

  // This client does not know the certificate. The handshake fails before any request is sent,
  // hence the Request kind; only one word is matched because the rest of the text comes from the
  // TLS library.
  const auto untrusted = make_client().send(request_to(server.url("/echo")));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind(), HttpError::Kind::Request);
  EXPECT_THAT(untrusted.error().error().full(), HasSubstr("certificate"));
}

TEST_F(HttpClientTest, SendsThroughTheProxyForTheScheme) {
  ClientOptions proxied = local_options();
  // The test server plays the proxy. The host in the request ends in .invalid, a domain reserved
  // never to resolve, so an answer can only have come through the proxy, which is sent the
  // absolute URL in the request line.
  proxied.proxy.http = server_.url("");
  Request request = request_to("http://service.invalid/x?y=1");
  const auto response = make_client(proxied).send(request);
  ASSERT_TRUE(response) << response.error().error().full();
  EXPECT_TRUE(response->body.starts_with("GET http://service.invalid/x?y=1 HTTP/1.1\r\n")) << response->body;
}

TEST(ProxySettings, PicksTheSchemesProxyUnlessTheHostBypassesIt) {
  // No https proxy is set, so https URLs fall back to the one for all schemes, while http prefers
  // its own. A bypass entry covers the host and its subdomains, with or without a leading dot, and
  // blanks after commas are ignored. The match starts at a label boundary: a.internal.example is
  // bypassed, xinternal.example is not.
  ProxySettings settings;
  settings.http = "http://p1:3128";
  settings.all = "http://p2:3128";
  settings.no_proxy = "internal.example, .corp.example,10.0.0.1";
  struct Case {
    const char* url;
    std::optional<std::string> expected;
  } cases[] = {
      {"http://api.example/", "http://p1:3128"},
      {"https://api.example/", "http://p2:3128"},
      {"http://internal.example/", std::nullopt},
      {"http://a.internal.example/", std::nullopt},
      {"http://xinternal.example/", "http://p1:3128"},
      {"http://corp.example/", std::nullopt},
      {"http://deep.in.corp.example/", std::nullopt},
      {"http://10.0.0.1/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(settings.proxy_for(*Url::parse(c.url)), c.expected) << c.url;
  settings.no_proxy = "*";
  EXPECT_EQ(settings.proxy_for(*Url::parse("http://any/")), std::nullopt);
}

TEST(ProxySettings, ReadsLowerCaseVariablesBeforeUpperCase) {
  const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                         "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  // The environment belongs to the whole process, so values set on the machine are removed first
  // to keep them out of the result.
  for (const char* name : names) ::unsetenv(name);
  ::setenv("HTTP_PROXY", "http://upper:1", 1);
  ::setenv("http_proxy", "http://lower:1", 1);
  ::setenv("HTTPS_PROXY", "http://secure:1", 1);
  ::setenv("all_proxy", "", 1);
  ::setenv("NO_PROXY", "localhost", 1);
  const auto settings = ProxySettings::from_environment();
  // Cleared before the checks, so even a failing check leaves no proxy variables behind for later
  // tests.
  for (const char* name : names) ::unsetenv(name);
  EXPECT_EQ(settings.http, "http://lower:1");
  EXPECT_EQ(settings.https, "http://secure:1");
  EXPECT_EQ(settings.all, std::nullopt);
  EXPECT_EQ(settings.no_proxy, "localhost");
}

}  // namespace
}  // namespace tamso::web

namespace tamso::web {
namespace {

// Keeps each record as formatted text. The mutex lets records arrive from other threads, and
// lines() returns a copy so the caller can walk through it without holding the lock.
class Collect final : public log::Sink {
 public:
  void write(const log::Record& record) override {
    std::lock_guard guard(mutex_);
    lines_.push_back(log::format_record(record, false));
  }
  std::vector<std::string> lines() {
    std::lock_guard guard(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(HttpClientTracing, LogsConnectionTrafficWithoutSecrets) {
  LoopbackServer server = client_test_server();
  // Everything stays at Warn except web::http, which is opened down to trace, the level where
  // header lines are logged.
  log::Filter filter(log::Level::Warn);
  ASSERT_TRUE(filter.add_directive("web::http=trace"));
  log::set_filter(filter);
  auto sink = std::make_shared<Collect>();
  {
    const log::SinkHandle attached = log::add_sink(sink);
    Request request = request_to("http://user:pass-secret@" + server.url("/headers").substr(7));
    request.headers = {{"Authorization", "Bearer token-secret"}, {"Cookie", "c=cookie-secret"},
                       {"Proxy-Authorization", "Basic proxy-secret"}};
    ASSERT_TRUE(make_client().send(request));
  }
  // The filter is global and would otherwise stay at trace for the tests that follow. The sink is
  // still owned here, so its lines can be read after the handle is gone.
  log::set_filter(log::Filter(log::Level::Info));
  const auto lines = sink->lines();
  std::string all;
  for (const auto& line : lines) all += line;
  // These positive checks come first because an empty log would satisfy the loop below without
  // proving anything.
  EXPECT_THAT(all, HasSubstr("read header Set-Cookie: [redacted]"));
  EXPECT_THAT(all, HasSubstr("write header Authorization: [redacted]"));
  EXPECT_THAT(all, HasSubstr("write header Cookie: [redacted]"));
  // The last two entries are the cookie values the server sets on /headers, so received secrets
  // are covered as well as sent ones.
  for (const char* secret : {"token-secret", "cookie-secret", "proxy-secret", "pass-secret", "a=1", "b=2"}) {
    EXPECT_THAT(all, Not(HasSubstr(secret)));
  }
}

}  // namespace
}  // namespace tamso::web
