#include "support/os_error.h"

#include <gtest/gtest.h>

#include <future>

namespace tamso {
namespace {

// Users read "description (os error N)" for system and generic codes alike; a library's own
// category has no errno, so its message stands alone.
TEST(OsError, TextNamesTheSystemErrorAndItsNumber) {
  struct Case {
    std::error_code code;
    std::string expected;
  } cases[] = {
      {{EACCES, std::system_category()}, "Permission denied (os error 13)"},
      {std::make_error_code(std::errc::no_such_file_or_directory), "No such file or directory (os error 2)"},
      {std::make_error_code(std::future_errc::broken_promise), "Broken promise"},
  };
  for (const auto& c : cases) EXPECT_EQ(os_error_text(c.code), c.expected) << c.code;
  EXPECT_EQ(os_error_text(EISDIR), "Is a directory (os error 21)");
  EXPECT_EQ(os_error(EACCES), Error("Permission denied (os error 13)"));
}

}  // namespace
}  // namespace tamso
