#include "result_merge/run_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tamso::result_merge {
namespace {

TEST(ParseInstant, ReadsRfc3339AndItsLooserForms) {
  constexpr std::int64_t k20260302 = 1772409600;  // 2026-03-02T00:00:00Z
  struct Case {
    const char* text;
    std::optional<Instant> expected;
  } cases[] = {
      {"1970-01-01T00:00:00Z", Instant{0, 0}},
      {"2026-03-02T10:00:00+02:00", Instant{k20260302 + 8 * 3600, 0}},
      {"2026-03-02t08:00:00z", Instant{k20260302 + 8 * 3600, 0}},
      {"2026-03-02 07:30:00-00:30", Instant{k20260302 + 8 * 3600, 0}},
      {"2026-03-02 08:00:00 UTC", Instant{k20260302 + 8 * 3600, 0}},
      {"2026-03-02T08:00:00utc", Instant{k20260302 + 8 * 3600, 0}},
      {"2026-03-02T00:00:00.5Z", Instant{k20260302, 500'000'000}},
      {"2026-03-02T00:00:00.1234567899Z", Instant{k20260302, 123'456'789}},
      {"2016-12-31T23:59:60Z", Instant{1483228799, 1'000'000'000}},
      {"1969-12-31T23:59:59Z", Instant{-1, 0}},
      {"2024-02-29T00:00:00Z", Instant{1709164800, 0}},
      {"2026-02-29T00:00:00Z", std::nullopt},
      {"2026-03-02T24:00:00Z", std::nullopt},
      {"2026-03-02T10:00:00", std::nullopt},
      {"2026-03-02T10:00:00+0200", std::nullopt},
      {"2026-03-02T10:00:00+24:00", std::nullopt},
      {"2026-03-02T10:00:00.Z", std::nullopt},
      {"2026-03-02T10:00:00Z ", std::nullopt},
      {"2026-03-02X10:00:00Z", std::nullopt},
      {"26-03-02T10:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_instant(c.text), c.expected) << c.text;
}

TEST(CompareRunTimes, IsATotalOrderEvenWhenParsedAndUnparsedMix) {
  const std::vector<RunTime> times = {
      RunTime("2026-03-02T09:30:00+00:00"), RunTime("2026-03-02T10:00:00+02:00"), RunTime("2026-03-02T08:00:00Z"),
      RunTime("yesterday"),                 RunTime("2026-03-02"),                RunTime("2026-03-02T08:00:00.1Z"),
      RunTime("0"),                         RunTime("2026-03-02T11:00:00+02:00Z"), RunTime("1999-01-01T00:00:00Z"),
  };
  // A strict weak order: irreflexive, transitive, and equivalence transitive. A comparator without
  // these can make a sort misbehave.
  const auto less = [&](std::size_t a, std::size_t b) { return compare_run_times(times[a], times[b]) < 0; };
  const auto same = [&](std::size_t a, std::size_t b) { return compare_run_times(times[a], times[b]) == 0; };
  for (std::size_t a = 0; a < times.size(); ++a) {
    EXPECT_FALSE(less(a, a));
    for (std::size_t b = 0; b < times.size(); ++b) {
      EXPECT_EQ(less(a, b), compare_run_times(times[b], times[a]) > 0) << a << " " << b;
      for (std::size_t c = 0; c < times.size(); ++c) {
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c)) << a << " " << b << " " << c;
        }
        if (same(a, b) && same(b, c)) {
          EXPECT_TRUE(same(a, c)) << a << " " << b << " " << c;
        }
      }
    }
  }

  std::vector<std::string> sorted;
  std::vector<RunTime> order = times;
  std::stable_sort(order.begin(), order.end(),
                   [](const RunTime& a, const RunTime& b) { return compare_run_times(a, b) < 0; });
  for (const auto& time : order) sorted.push_back(time.text);
  // By instant (offsets applied), equal instants in their given order; then the texts bytewise.
  const std::vector<std::string> expected = {
      "1999-01-01T00:00:00Z",      "2026-03-02T10:00:00+02:00", "2026-03-02T08:00:00Z",
      "2026-03-02T08:00:00.1Z",    "2026-03-02T09:30:00+00:00", "0",
      "2026-03-02",                "2026-03-02T11:00:00+02:00Z", "yesterday",
  };
  EXPECT_EQ(sorted, expected);
}

}  // namespace
}  // namespace tamso::result_merge
