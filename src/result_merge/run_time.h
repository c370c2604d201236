#pragma once
// The time stamp of a run as a results file records it, and the order in which runs are combined.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamso::result_merge {

/// A point in time: seconds since the Unix epoch and nanoseconds (a leap second has 1e9 and more).
struct Instant {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  auto operator<=>(const Instant&) const = default;
};

/// Parses an RFC 3339 date-time with its UTC offset: "2026-03-02T10:00:00+02:00". The date and
/// time may also be separated by "t" or a space, the offset written "Z", "z" or "UTC" in any case
/// (after optional spaces), and fractions of a second carry up to nine digits that count.
/// Nothing when the text is not such a date-time or names an impossible date or time.
std::optional<Instant> parse_instant(std::string_view text);

/// A run's time stamp with its parsed instant, kept beside the text.
struct RunTime {
  explicit RunTime(std::string text) : text(std::move(text)), instant(parse_instant(this->text)) {}
  std::string text;
  std::optional<Instant> instant;
};

/// The order of runs: two parsed instants by time, two unparseable texts bytewise, and a parsed
/// instant before any unparseable text, so that the order is total even when the two kinds mix.
/// Equal instants with different texts compare equivalent.
std::weak_ordering compare_run_times(const RunTime& a, const RunTime& b);

}  // namespace tamso::result_merge
