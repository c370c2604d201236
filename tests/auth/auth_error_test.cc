/*
 * Pairs error values with the full message a user should read, then renders each one twice in a
 * single loop. Payload text such as a storage or config detail must come out unchanged behind the
 * prefix of its kind.
 */
#include "auth/auth_error.h"

#include <gtest/gtest.h>

namespace tamso::auth {
namespace {

TEST(AuthErrorKind, DisplayTexts) {
  struct Case {
    AuthErrorKind error;
    // The I/O rows differ in who supplies the number: for an error code, display() adds "(os error
    // 13)" to the system's text, while io_message passes on a finished text.
    std::string_view text;
  } cases[] = {
      {AuthErrorKind::not_authenticated(), "not authenticated: run `tamso auth login` to authenticate"},
      {AuthErrorKind::token_expired(), "token has expired: run `tamso auth login` to re-authenticate"},
      {AuthErrorKind::unauthorized("Merovant rejected the bearer token (HTTP 401)"),
       "not authorized to use Tamso: Merovant rejected the bearer token (HTTP 401)"},
      {AuthErrorKind::network("builder error"), "network error: builder error"},
      {AuthErrorKind::invalid_token("JWT header missing 'kid' field"), "invalid token: JWT header missing 'kid' field"},
      {AuthErrorKind::storage("ciphertext too short"), "storage error: ciphertext too short"},
      {AuthErrorKind::config("invalid [tenant].url: empty host"), "configuration error: invalid [tenant].url: empty host"},
      {AuthErrorKind::io(std::error_code(13, std::system_category())), "I/O error: Permission denied (os error 13)"},
      {AuthErrorKind::io_message("File exists (os error 17) at path \"/x/.tmpAbc123\""),
       "I/O error: File exists (os error 17) at path \"/x/.tmpAbc123\""},
      {AuthErrorKind::unexpected("no runtime"), "unexpected error: no runtime"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.text);
    // Formatting through fmt must agree with display(), so log lines and reports show the same
    // words.
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
  }
}

}  // namespace
}  // namespace tamso::auth
