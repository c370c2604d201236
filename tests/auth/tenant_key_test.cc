#include "auth/tenant_key.h"

#include <gtest/gtest.h>

#include "auth/auth_http.h"
#include "auth/jwks_url.h"

namespace tamso::auth {
namespace {

web::Url url(std::string_view text) { return web::Url::parse(text).value(); }

TEST(TenantKey, KeepsSchemeHostAndAnOwnPort) {
  struct Case {
    std::string_view url, key;
  } cases[] = {
      {"HTTPS://Tenant.Example:443/x", "https://tenant.example"},
      {"https://tenant.example/a/b?q=1#f", "https://tenant.example"},
      {"https://user:secret@tenant.example", "https://tenant.example"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://[::1]:80/", "http://[::1]"},
      {"https://tenant.example:80", "https://tenant.example:80"},
      {"custom:/path", "custom://"},
  };
  for (const auto& c : cases) EXPECT_EQ(tenant_key(url(c.url)), c.key) << c.url;
}

TEST(ExchangeUrl, ReplacesOnlyThePath) {
  EXPECT_EQ(exchange_url(url("https://tenant.example/base/")).href(), "https://tenant.example/auth/jwt-tokens");
  EXPECT_EQ(exchange_url(url("http://127.0.0.1:9000/x?region=eu")).href(),
            "http://127.0.0.1:9000/auth/jwt-tokens?region=eu");
}

TEST(JwksUrl, MustNameTheTenantsHostAndPort) {
  struct Case {
    std::string_view jwks_uri, tenant, error;  // empty error: accepted
  } cases[] = {
      {"https://tenant.example/.well-known/jwks.json", "https://tenant.example/", ""},
      {"http://tenant.example:443/keys", "https://tenant.example", ""},
      {"https://TENANT.example:443/keys", "https://tenant.example", ""},
      {"https://tenant.example:8443/keys", "https://tenant.example",
       "invalid token: jwks_uri host 'tenant.example' does not match configured Merovant host 'tenant.example'"},
      {"https://evil.example/keys", "https://tenant.example",
       "invalid token: jwks_uri host 'evil.example' does not match configured Merovant host 'tenant.example'"},
      {"custom:/keys", "https://tenant.example",
       "invalid token: jwks_uri host '<none>' does not match configured Merovant host 'tenant.example'"},
      {"/keys", "https://tenant.example", "invalid token: jwks_uri is not a valid URL: relative URL without a base"},
  };
  for (const auto& c : cases) {
    auto checked = jwks_url_from_claims(c.jwks_uri, url(c.tenant));
    EXPECT_EQ(checked ? "" : checked.error().display(), c.error) << c.jwks_uri;
  }
}

}  // namespace
}  // namespace tamso::auth
