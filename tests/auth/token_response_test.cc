#include "auth/token_response.h"

#include <gtest/gtest.h>

#include "auth/auth_session.h"

namespace tamso::auth {
namespace {

TEST(TokenResponse, ReadsTheTokenMember) {
  struct Case {
    std::string_view body;
    std::string result;  // the token, or "error: " and the message
  } cases[] = {
      {R"({"token":"a.b.c","expires":[1,{}]})", "a.b.c"},
      {" [\"a.b.c\"]\r\n\t", "a.b.c"},
      {"{}", "error: missing field `token`"},
      {"[]", "error: invalid length 0, expected struct TokenResponse with 1 element"},
      {R"(["a","b"])", "error: invalid length 2, expected struct TokenResponse with 1 element"},
      {R"({"token":"a","token":"b"})", "error: duplicate field `token`"},
      {R"({"token":5})", "error: invalid type for field `token`: integer `5`, expected a string"},
      {R"("a.b.c")", "error: invalid type: string \"a.b.c\", expected struct TokenResponse"},
      {R"({"token":"a"} x)",
       "error: parse error at line 1, column 15: syntax error while parsing value - invalid literal; last read: "
       "'\"a\"} x'; expected end of input"},
  };
  for (const auto& c : cases) {
    auto response = parse_token_response(c.body);
    EXPECT_EQ(response ? response->token : "error: " + response.error().message(), c.result) << c.body;
  }
}

TEST(AuthSession, ExpiryOutsideTheCalendarRangeBecomesTheEpoch) {
  Claims claims{.aud = "api-clients", .iss = "iss", .sub = "sub", .name = "Ada", .email = "a@x", .exp = 0};
  struct Case {
    std::int64_t exp, expires_at;
  } cases[] = {
      {1'800'000'000, 1'800'000'000},
      {-86'400, -86'400},
      {9'404'918'380'800, 0},  // the year 300000
      {8'210'266'876'799, 8'210'266'876'799},  // the last second of the year 262142
      {8'210'266'876'800, 0},
      {-8'334'601'228'800, -8'334'601'228'800},  // the first second of the year -262143
      {-8'334'601'228'801, 0},
  };
  for (const auto& c : cases) {
    claims.exp = c.exp;
    EXPECT_EQ(session_from_claims(claims).expires_at.time_since_epoch().count(), c.expires_at) << c.exp;
  }
}

}  // namespace
}  // namespace tamso::auth
