/*
 * Checks how a status code is put into words: a phrase that was sent wins over the standard one,
 * and an unknown code without a phrase gets a placeholder.
 */
#include "web/http_status.h"

#include <gtest/gtest.h>

namespace tamso::web {
namespace {

TEST(HttpStatus, DescribesCodeWithTheSentOrStandardPhrase) {
  EXPECT_EQ(describe_status(404), "404 Not Found");
  EXPECT_EQ(describe_status(404, "Not Found"), "404 Not Found");
  EXPECT_EQ(describe_status(404, "Nope"), "404 Nope");
  EXPECT_EQ(describe_status(500, ""), "500 Internal Server Error");
  EXPECT_EQ(describe_status(599), "599 <unknown status code>");
  EXPECT_EQ(describe_status(599, "Custom"), "599 Custom");
}

}  // namespace
}  // namespace tamso::web
