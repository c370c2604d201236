/*
 * Pins the exact text in which requests and responses are rendered for logs and messages, with
 * credentials and secret header values replaced.
 */
#include "web/http_client.h"

#include <gtest/gtest.h>

#include "web/url.h"

namespace tamso::web {
namespace {

TEST(HttpDescribe, RequestAndResponseRenderingsHideSecrets) {
  Request request;
  request.url = *Url::parse("http://u:pw@h/x");
  // X-Auth-Token is hidden along with the standard Authorization, while Accept stays readable.
  request.headers = {{"Authorization", "Bearer t"}, {"Accept", "*/*"}, {"X-Auth-Token", "t2"}};
  // The rendering gives only the body's length, here 3 bytes, so its content does not leak.
  request.body = "abc";
  EXPECT_EQ(describe_request(request),
            "Request { method: GET, url: http://[redacted]@h/x, headers: {\"Authorization\": \"[redacted]\", "
            "\"Accept\": \"*/*\", \"X-Auth-Token\": \"[redacted]\"}, body: 3 bytes }");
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
