// The relative and absolute texts of a token's expiry.

#include "auth_cli/expiry.h"

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

namespace tamso::auth_cli {
namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

TEST(Expiry, RelativeTextPicksTheUnitFromTwoOfIt) {
  const sys_seconds now{seconds(1'800'000'000)};
  const struct {
    std::int64_t remaining;
    std::string text;
  } cases[] = {
      {10 * 86'400, "in 10 days"},
      {13 * 86'400 + 23 * 3'600, "in 13 days"},
      {14 * 86'400, "in 2 weeks"},
      {30 * 86'400, "in 4 weeks"},
      {47 * 3'600 + 59 * 60, "in 47 hours"},
      {48 * 3'600, "in 2 days"},
      {7'199, "in 119 minutes"},
      {120, "in 2 minutes"},
      {119, "in 119 seconds"},
      {1, "in 1 seconds"},
      {0, "in 0 seconds"},
      {-30, "in -30 seconds"},
      {-10 * 86'400, "in -864000 seconds"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_expiry_relative(now + seconds(c.remaining), now), c.text) << c.remaining;
}

TEST(Expiry, PastFractionsTruncateTowardZero) {
  // An instant 30.x seconds ago gives -30, never -31. Taken early in a second, so that the clock
  // cannot tick into the next one before the text is made.
  auto now = std::chrono::system_clock::now();
  while (now - std::chrono::floor<seconds>(now) > std::chrono::milliseconds(800)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    now = std::chrono::system_clock::now();
  }
  EXPECT_EQ(format_expiry_relative(std::chrono::floor<seconds>(now) - seconds(30)), "in -30 seconds");
}

TEST(Expiry, AbsoluteTextIsLocalTimeWithoutZone) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  EXPECT_EQ(format_expiry_absolute(sys_seconds(seconds(0))), "1970-01-01 01:00:00");
  EXPECT_EQ(format_expiry_absolute(sys_seconds(seconds(1'782'000'000))), "2026-06-21 02:00:00");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(format_expiry_absolute(sys_seconds(seconds(1'782'000'000))), "2026-06-21 00:00:00");
  EXPECT_FALSE(format_expiry_absolute(sys_seconds(seconds(INT64_MAX / 2))).empty()) << "no crash far out";
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace tamso::auth_cli
