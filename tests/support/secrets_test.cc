#include "support/secrets.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/logger.h"

namespace tamso {
namespace {

TEST(SecretNames, HeadersAndQueryParametersThatCarryCredentials) {
  for (const char* name : {"Authorization", "PROXY-AUTHORIZATION", "cookie", "Set-Cookie", "X-API-Key", "api-key"}) {
    EXPECT_TRUE(is_secret_header(name)) << name;
    EXPECT_TRUE(is_secret_key(name)) << name;
  }
  for (const char* name : {"Accept", "X-Api-Key-Name", "Cookies-Policy", "Keyboard"}) {
    EXPECT_FALSE(is_secret_header(name)) << name;
  }
  for (const char* name : {"token", "access_token", "apiKey", "api-key", "KEY", "X-Amz-Signature", "client_secret",
                           "password", "refresh.token"}) {
    EXPECT_TRUE(is_secret_query_parameter(name)) << name;
  }
  for (const char* name : {"page", "keyword", "tokens_used", "q", "sort"}) {
    EXPECT_FALSE(is_secret_query_parameter(name)) << name;
  }
}

TEST(RedactSecrets, HidesUserInfoQueryValuesAndHeaderValues) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"https://user:pw@host/p?q=a@b", "https://[redacted]@host/p?q=a@b"},
      {"GET /pets?token=abc&page=2", "GET /pets?token=[redacted]&page=2"},
      {"see https://h/x?page=1&access_token=abc#frag", "see https://h/x?page=1&access_token=[redacted]#frag"},
      {"x-api-key: k1\nAccept: */*", "x-api-key: [redacted]\nAccept: */*"},
      {"Api-Key:k2", "Api-Key:[redacted]"},
      {"Authorization: Bearer t0", "Authorization: [redacted]"},
      {R"({"Authorization": "Bearer t0", "Accept": "*/*"})", R"({"Authorization": "[redacted]", "Accept": "*/*"})"},
      {R"(Map({"authorization": String("Bearer t0")}))", R"(Map({"authorization": String("[redacted]")}))"},
      {R"(Map({"x-api-key": [redacted]}), next)", R"(Map({"x-api-key": [redacted]}), next)"},
      {"X-Api-Key-Name: shown", "X-Api-Key-Name: shown"},
      {"the authorization failed", "the authorization failed"},
      {"?token=", "?token="},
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
  EXPECT_TRUE(is_secret_header("X-TENANT-AUTH"));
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
