#include "support/secrets.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/logger.h"

namespace tamso {
namespace {

TEST(SecretNames, HeadersQueryParametersAndKeysThatCarryCredentials) {
  for (const char* name :
       {"Authorization", "PROXY-AUTHORIZATION", "cookie", "Set-Cookie", "X-Auth-Token", "x-auth", "X-AUTH-USER",
        "X-API-Key", "api-key", "apikey", "API_KEY", "X-Api-Key-Name", "token", "access_token", "refresh.token",
        "tokens_used", "X-Amz-Signature", "client_secret", "password", "passwd", "JSESSIONID", "session", "token_store_key_material"}) {
    EXPECT_TRUE(is_secret_name(name)) << name;
    EXPECT_EQ(redact_header_value(name, "v"), kRedactedText) << name;
  }
  for (const char* name : {"Accept", "Cookies-Policy", "Keyboard", "monkey", "KEY", "page", "keyword", "q",
                           "authorizations", "Author"}) {
    EXPECT_FALSE(is_secret_name(name)) << name;
    EXPECT_EQ(redact_header_value(name, "v"), "v") << name;
  }
}

TEST(RedactSecrets, HidesUserInfoQueryValuesAndHeaderValues) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"https://user:pw@host/p?q=a@b", "https://[redacted]@host/p?q=a@b"},
      {"https://user@host/", "https://[redacted]@host/"},
      {"https://host/a@b", "https://host/a@b"},
      {"proxy http://u:p@p1:3128 and http://u2:p2@p2/", "proxy http://[redacted]@p1:3128 and http://[redacted]@p2/"},
      {"http://a:b@", "http://[redacted]@"},
      {"GET /pets?token=abc&page=2", "GET /pets?token=[redacted]&page=2"},
      {"see https://h/x?page=1&access_token=abc#frag", "see https://h/x?page=1&access_token=[redacted]#frag"},
      {"/x?sessionId=a+b/c==&apiKey=k%2F1:2@3", "/x?sessionId=[redacted]&apiKey=[redacted]"},
      {"/x?monkey=banana&key=k", "/x?monkey=banana&key=k"},
      {"x-api-key: k1\nAccept: */*", "x-api-key: [redacted]\nAccept: */*"},
      {"Api-Key:k2", "Api-Key:[redacted]"},
      {"Authorization: Bearer t0", "Authorization: [redacted]"},
      {"X-Auth-Token: t1\r\nX-Request-Id: 7", "X-Auth-Token: [redacted]\r\nX-Request-Id: 7"},
      {R"({"Authorization": "Bearer t0", "Accept": "*/*"})", R"({"Authorization": "[redacted]", "Accept": "*/*"})"},
      {R"({"x-auth-token": "a\"b", "n": 1})", R"({"x-auth-token": "[redacted]", "n": 1})"},
      {R"(Map({"authorization": String("Bearer t0")}))", R"(Map({"authorization": String("[redacted]")}))"},
      {R"(Map({"x-api-key": [redacted]}), next)", R"(Map({"x-api-key": [redacted]}), next)"},
      {"the authorization failed", "the authorization failed"},
      {"https://api.example/a:b", "https://api.example/a:b"},
      {"?token=", "?token="},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.text), c.expected) << c.text;
}

// A hidden query value ends where the value ends in the URL: the text around it stays whole.
TEST(RedactSecrets, TextsAroundAHiddenQueryValueStayWhole) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Nothing provides the capability to load 'text/plain' (from http://127.0.0.1:9/a?token=t1)",
       "Nothing provides the capability to load 'text/plain' (from http://127.0.0.1:9/a?token=[redacted])"},
      {"Nothing has the capability to load 'text/plain' (http://127.0.0.1:9/a?api_key=t1)",
       "Nothing has the capability to load 'text/plain' (http://127.0.0.1:9/a?api_key=[redacted])"},
      {"error sending request for url (http://127.0.0.1:9/a?token=t1): connection refused",
       "error sending request for url (http://127.0.0.1:9/a?token=[redacted]): connection refused"},
      {"Sending request: Request { method: GET, url: http://h/a?token=t1, headers: {} }",
       "Sending request: Request { method: GET, url: http://h/a?token=[redacted], headers: {} }"},
      {R"(data: Map({"url": String("http://h/a?secret=t1\"")}))",
       R"(data: Map({"url": String("http://h/a?secret=[redacted]\"")}))"},
      {"'http://h/a?password=t1' and <http://h/b?passwd=t2>",
       "'http://h/a?password=[redacted]' and <http://h/b?passwd=[redacted]>"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.text), c.expected) << c.text;
}

// Names a server's settings or a test case's source give their credential become secrets too.
TEST(RedactSecrets, RegisteredNamesAreHiddenAsHeadersAndQueryParameters) {
  EXPECT_EQ(redact_secrets("X-Tenant-Auth: abc\n/x?tenantauth=def"), "X-Tenant-Auth: abc\n/x?tenantauth=def");
  const std::string names[] = {"X-Tenant-Auth", "tenantauth"};
  register_secret_names(names);
  EXPECT_EQ(redact_secrets("x-tenant-auth: abc\n/x?TenantAuth=def"),
            "x-tenant-auth: [redacted]\n/x?TenantAuth=[redacted]");
  EXPECT_TRUE(is_secret_name("X-TENANT-AUTH"));
}

// A credential value of the settings or a source is hidden wherever it shows, under any name.
TEST(RedactSecrets, RegisteredValuesAreHiddenAnywhere) {
  EXPECT_EQ(redact_secrets("echo: pl4nted-v4lue"), "echo: pl4nted-v4lue");
  const std::string values[] = {"pl4nted-v4lue", "Basic cGw0bnRlZC12NGx1ZQ==", "abc"};
  register_secret_values(values);
  EXPECT_EQ(redact_secrets("echo: pl4nted-v4lue, again pl4nted-v4lue"), "echo: [redacted], again [redacted]");
  EXPECT_EQ(redact_secrets("X-Custom: Basic cGw0bnRlZC12NGx1ZQ=="), "X-Custom: [redacted]");
  EXPECT_EQ(redact_secrets("abc stays: too short to hide"), "abc stays: too short to hide");
}

// Every output of the logger gets the record with its secrets hidden, message and fields alike.
TEST(RedactSecrets, EveryLogOutputGetsRedactedRecords) {
  support::testing::LogCapture capture;
  log::write(log::Level::Debug, "web", {{"url", "http://u:p@h/?token=t1"}}, "x-api-key: {}", "k1");
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "x-api-key: [redacted]");
  ASSERT_EQ(records[0].fields.size(), 1u);
  EXPECT_EQ(records[0].fields[0].value, "http://[redacted]@h/?token=[redacted]");
}

}  // namespace
}  // namespace tamso
