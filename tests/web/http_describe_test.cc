#include "web/redact.h"

#include <gtest/gtest.h>

#include "web/http_client.h"
#include "web/url.h"

namespace tamso::web {
namespace {

TEST(Redact, HidesCredentialHeadersOnly) {
  for (const char* name :
       {"Authorization", "authorization", "PROXY-AUTHORIZATION", "Cookie", "set-cookie", "X-API-Key"}) {
    EXPECT_EQ(redact_header_value(name, "secret"), "[redacted]") << name;
  }
  for (const char* name : {"Content-Type", "X-Api-Key-Name", "Cookies-Policy"}) {
    EXPECT_EQ(redact_header_value(name, "shown"), "shown") << name;
  }
  const HeaderList redacted = redact_headers({{"Accept", "*/*"}, {"Cookie", "a=1"}});
  EXPECT_EQ(redacted, (HeaderList{{"Accept", "*/*"}, {"Cookie", "[redacted]"}}));
}

TEST(Redact, HidesUrlUserInfo) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"https://user:pw@host/p?q=a@b", "https://[redacted]@host/p?q=a@b"},
      {"https://user@host/", "https://[redacted]@host/"},
      {"https://host/a@b", "https://host/a@b"},
      {"proxy http://u:p@p1:3128 and http://u2:p2@p2/", "proxy http://[redacted]@p1:3128 and http://[redacted]@p2/"},
      {"no url here", "no url here"},
      {"http://a:b@", "http://[redacted]@"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_url_text(c.text), c.expected) << c.text;
  EXPECT_EQ(redact_url(*Url::parse("http://u:p@h/x")), "http://[redacted]@h/x");
  EXPECT_EQ(redact_url(*Url::parse("http://h/x")), "http://h/x");
}

TEST(Redact, RequestAndResponseRenderingsHideSecrets) {
  Request request;
  request.url = *Url::parse("http://u:pw@h/x");
  request.headers = {{"Authorization", "Bearer t"}, {"Accept", "*/*"}};
  request.body = "abc";
  EXPECT_EQ(describe_request(request),
            "Request { method: GET, url: http://[redacted]@h/x, headers: {\"Authorization\": \"[redacted]\", "
            "\"Accept\": \"*/*\"}, body: 3 bytes }");
  Response response;
  response.status = 200;
  response.version = "HTTP/1.1";
  response.url = *Url::parse("http://h/x");
  response.headers = {{"Set-Cookie", "s=1"}};
  EXPECT_EQ(describe_response(response),
            "Response { url: http://h/x, status: 200, version: HTTP/1.1, headers: {\"Set-Cookie\": \"[redacted]\"}, "
            "body: 0 bytes }");
}

}  // namespace
}  // namespace tamso::web
