/*
 * Checks that a UTC instant with an offset prints as the shifted wall clock in both text forms,
 * and that the current time prints without fractions of a second.
 */
#include "verifier/local_time.h"

#include <gtest/gtest.h>

namespace tamso::verifier {
namespace {

using namespace std::chrono;

TEST(LocalTime, FormsWithTheOffset) {
  // 2026-03-01T13:05:09Z
  const sys_seconds instant = sys_days(year(2026) / 3 / 1) + hours(13) + minutes(5) + seconds(9);
  struct Case {
    seconds offset;
    std::string rfc3339, compact;
  } cases[] = {
      {hours(1), "2026-03-01T14:05:09+01:00", "20260301140509"},
      {seconds(0), "2026-03-01T13:05:09Z", "20260301130509"},
      {-(hours(13) + minutes(30)), "2026-02-28T23:35:09-13:30", "20260228233509"},
  };
  for (const auto& c : cases) {
    const LocalTime time{instant, c.offset};
    EXPECT_EQ(time.rfc3339(), c.rfc3339);
    EXPECT_EQ(time.compact(), c.compact);
  }
}

TEST(LocalTime, NowHasWholeSeconds) {
  const LocalTime now = LocalTime::now();
  // "2026-03-01T13:05:09Z" has 20 characters; an offset such as "+01:00" puts six characters in
  // place of the Z, which gives 25. Fraction digits would make either longer.
  EXPECT_EQ(now.rfc3339().size(), now.offset.count() == 0 ? 20u : 25u);
}

}  // namespace
}  // namespace tamso::verifier
