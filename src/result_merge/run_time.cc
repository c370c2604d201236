/*
 * Turns a run's time stamp into a UTC instant and orders runs by it. The parser reads from left to
 * right through one shared view: each helper cuts what it accepts off the front, so the calls must
 * follow the order of the text. Whatever remains after the fraction must be the offset, to the
 * last character. Range checks come after the syntax has matched, and a failure at either stage
 * yields no instant, which the comparison then sorts behind the parsed ones.
 */
#include "result_merge/run_time.h"

#include <chrono>

namespace tamso::result_merge {

namespace {

// Reads exactly `count` digits.
std::optional<int> digits(std::string_view& text, std::size_t count) {
  // The view is shortened only on success; callers ask for at most four digits, so the value
  // cannot overflow.
  if (text.size() < count) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  text.remove_prefix(count);
  return value;
}

bool literal(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

bool literal_one_of(std::string_view& text, std::string_view choices) {
  if (text.empty() || choices.find(text.front()) == std::string_view::npos) return false;
  text.remove_prefix(1);
  return true;
}

// ".123456789..." after the seconds: up to nine digits count, further digits are read and dropped.
std::optional<std::uint32_t> fraction(std::string_view& text) {
  // A missing fraction is zero, but a point without a digit after it is an error.
  if (!literal(text, '.')) return 0;
  std::uint32_t nanoseconds = 0;
  std::size_t count = 0;
  while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
    if (count < 9) nanoseconds = nanoseconds * 10 + static_cast<std::uint32_t>(text.front() - '0');
    ++count;
    text.remove_prefix(1);
  }
  if (count == 0) return std::nullopt;
  // Scales short fractions to nanoseconds: ".5" gives 5 after one digit, and eight multiplications
  // make it 500000000.
  for (std::size_t i = count; i < 9; ++i) nanoseconds *= 10;
  return nanoseconds;
}

bool utc_word(std::string_view text) {
  if (text.size() != 3) return false;
  // Setting bit 0x20 folds ASCII upper case to lower.
  return (text[0] | 0x20) == 'u' && (text[1] | 0x20) == 't' && (text[2] | 0x20) == 'c';
}

// The offset east of UTC in seconds.
std::optional<int> offset(std::string_view text) {
  if (text == "Z" || text == "z") return 0;
  std::size_t spaces = 0;
  while (spaces < text.size() && text[spaces] == ' ') ++spaces;
  if (utc_word(text.substr(spaces))) return 0;
  if (text.empty() || (text.front() != '+' && text.front() != '-')) return std::nullopt;
  const int sign = text.front() == '-' ? -1 : 1;
  text.remove_prefix(1);
  const auto hours = digits(text, 2);
  if (!hours || !literal(text, ':')) return std::nullopt;
  const auto minutes = digits(text, 2);
  if (!minutes || !text.empty() || *hours > 23 || *minutes > 59) return std::nullopt;
  return sign * (*hours * 3600 + *minutes * 60);
}

}  // namespace

std::optional<Instant> parse_instant(std::string_view text) {
  const auto year = digits(text, 4);
  if (!year || !literal(text, '-')) return std::nullopt;
  const auto month = digits(text, 2);
  if (!month || !literal(text, '-')) return std::nullopt;
  const auto day = digits(text, 2);
  if (!day || !literal_one_of(text, "Tt ")) return std::nullopt;
  const auto hour = digits(text, 2);
  if (!hour || !literal(text, ':')) return std::nullopt;
  const auto minute = digits(text, 2);
  if (!minute || !literal(text, ':')) return std::nullopt;
  const auto second = digits(text, 2);
  if (!second) return std::nullopt;
  auto nanoseconds = fraction(text);
  const auto offset_seconds = offset(text);
  if (!nanoseconds || !offset_seconds) return std::nullopt;

  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Must precede the conversion to days, which is only meaningful for a date that exists; 30
  // February stops here.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  // A leap second counts as the last second of its minute, after all of that second's fractions.
  const int whole_second = *second == 60 ? 59 : *second;
  // 23:59:60.25 becomes second 59 with 1250000000 nanoseconds, so it sorts after
  // 23:59:59.999999999 and before the next midnight.
  if (*second == 60) *nanoseconds += 1'000'000'000;
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  // The offset lies east of UTC, hence subtracted: 10:00:00+02:00 is 08:00:00 UTC.
  const std::int64_t seconds = days * 86400 + *hour * 3600 + *minute * 60 + whole_second - *offset_seconds;
  return Instant{seconds, *nanoseconds};
}

std::weak_ordering compare_run_times(const RunTime& a, const RunTime& b) {
  if (a.instant && b.instant) return *a.instant <=> *b.instant;
  if (a.instant) return std::weak_ordering::less;
  if (b.instant) return std::weak_ordering::greater;
  return a.text <=> b.text;
}

}  // namespace tamso::result_merge
