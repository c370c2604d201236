/*
 * Drives the HTTP client of the authentication code against a loopback server that lives inside
 * the test. Each request's result is folded into one string, so bodies and errors are compared by
 * the same kind of check. The tests cover body decoding, the mapping of HTTP statuses to errors,
 * URLs that are refused, and a server that accepts a request but doesn't answer.
 */
#include "auth/auth_http.h"

#include <gtest/gtest.h>

#include "support/loopback_server.h"

namespace tamso::auth {
namespace {

using support::testing::Answer;
using support::testing::RecordedRequest;
using support::testing::LoopbackServer;

std::shared_ptr<const AuthHttp> backend(AuthHttpTimeouts timeouts = {}) {
  auto http = build_auth_http_client(timeouts);
  EXPECT_TRUE(http);
  return *http;
}

// The "error: " prefix keeps a failure distinct from a body with the same text, and lets one table
// column hold either result.
std::string outcome(const AuthResult<std::string>& result) {
  return result ? *result : "error: " + result.error().display();
}

// The byte E9 is "é" in ISO-8859-1 and becomes C3 A9 in UTF-8. With no charset it is read as
// UTF-8, where it is an incomplete sequence, and turns into the replacement character EF BF BD. A
// byte order mark is dropped, even a UTF-8 one under a Latin-1 label. The UTF-16 body needs its
// explicit length of 4 because it contains a zero byte.
TEST(AuthHttp, DecodesBodiesByTheirCharset) {
  struct Case {
    std::string content_type, body, text;
  } cases[] = {
      {"application/json; charset=iso-8859-1", "\xE9", "\xC3\xA9"},
      {"application/json", "\xE9", "\xEF\xBF\xBD"},
      {"application/json; charset=iso-8859-1", "\xEF\xBB\xBF{}", "{}"},
      {"text/plain; charset=utf-16le", std::string("\xFF\xFE" "a\0", 4), "a"},
  };
  for (const auto& c : cases) {
    LoopbackServer server([&](const RecordedRequest&) {
      return Answer{200, "OK", {{"Content-Type", c.content_type}}, c.body};
    });
    EXPECT_EQ(outcome(backend()->get_text(server.url() + "/jwks.json")), c.text) << c.content_type;
    EXPECT_EQ(outcome(backend()->post_bearer(server.url() + "/auth/jwt-tokens", "t", std::nullopt)), c.text);
  }
}

TEST(AuthHttp, StatusesMapOntoAuthenticationErrors) {
  // The server's handler reads this variable by reference, so the loop must set it before sending
  // a request.
  int status = 0;
  LoopbackServer server([&](const RecordedRequest&) {
    return Answer{status, status == 401 ? "Unauthorized" : status == 403 ? "Forbidden" : "Internal Server Error",
                          {}, "{}"};
  });
  std::string exchange = server.url() + "/auth/jwt-tokens";
  std::string keys = server.url() + "/jwks.json";
  // A 401 or 403 means a rejected token only for the POST that carries one; the same status on the
  // key set GET is a network error that names the URL. A 500 is a network error for both.
  struct Case {
    int status;
    std::string post, get;
  } cases[] = {
      {401, "error: not authorized to use Tamso: Merovant rejected the bearer token (HTTP 401)",
       "error: network error: HTTP status client error (401 Unauthorized) for url (" + keys + ")"},
      {403, "error: not authorized to use Tamso: Merovant rejected the bearer token (HTTP 403)",
       "error: network error: HTTP status client error (403 Forbidden) for url (" + keys + ")"},
      {500, "error: network error: HTTP status server error (500 Internal Server Error) for url (" + exchange + ")",
       "error: network error: HTTP status server error (500 Internal Server Error) for url (" + keys + ")"},
  };
  for (const auto& c : cases) {
    status = c.status;
    EXPECT_EQ(outcome(backend()->post_bearer(exchange, "t", std::nullopt)), c.post);
    EXPECT_EQ(outcome(backend()->get_text(keys)), c.get);
  }
}

TEST(AuthHttp, UnusableAndUnsafeUrlsSendNothing) {
  EXPECT_EQ(outcome(backend()->get_text("not a url")), "error: network error: builder error for url (not a url)");
  // The refusal depends on the host: the other tests post a token over plain http to the loopback
  // server and get an answer.
  EXPECT_EQ(outcome(backend()->post_bearer("http://tenant.example/auth/jwt-tokens", "secret", std::nullopt)),
            "error: configuration error: refusing to send the API token over plain http to 'tenant.example'; use an "
            "https tenant URL");
}

TEST(AuthHttp, UnresponsiveServerFailsWithinTheLimit) {
  LoopbackServer server([](const RecordedRequest&) { return Answer{.hang = true}; });
  // Explicit limits of 2000 ms and 200 ms keep the wait for the silent server short.
  auto http = backend({std::chrono::milliseconds(2000), std::chrono::milliseconds(200)});
  EXPECT_EQ(outcome(http->post_bearer(server.url() + "/auth/jwt-tokens", "t", std::nullopt)),
            "error: network error: error sending request for url (" + server.url() + "/auth/jwt-tokens)");
}

}  // namespace
}  // namespace tamso::auth
