/*
 * Converts between nanosecond UTC instants and RFC 3339 text. Formatting splits the instant into a
 * calendar day and a time of day. Parsing reads date and time from fixed columns, then moves a
 * cursor over the optional fraction and the required zone, and finally subtracts the zone's
 * offset.
 */
#include "auth/utc_time.h"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

namespace tamso::auth {

namespace chr = std::chrono;

std::string format_rfc3339(UtcTime time) {
  // Rounding down, not toward zero, keeps the time of day non-negative before 1970: one nanosecond
  // before the epoch is 1969-12-31 at 23:59:59.999999999.
  auto day = chr::floor<chr::days>(time);
  chr::year_month_day date(day);
  chr::hh_mm_ss clock(chr::floor<chr::nanoseconds>(time - day));
  auto nanos = clock.subseconds().count();
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(date.year()), unsigned(date.month()),
                                 unsigned(date.day()), clock.hours().count(), clock.minutes().count(),
                                 clock.seconds().count());
  if (nanos == 0) {
  } else if (nanos % 1'000'000 == 0) {
    text += fmt::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    text += fmt::format(".{:06}", nanos / 1'000);
  } else {
    text += fmt::format(".{:09}", nanos);
  }
  return text + "Z";
}

namespace {

// Reads exactly `width` decimal digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t width) {
  if (pos + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

Result<UtcTime> parse_rfc3339(std::string_view text) {
  auto bad = [&] { return fail("'{}' is not an RFC 3339 date-time", text); };
  auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  // The digit checks must come first: once `second` has been read the text has at least 19
  // characters, so the separator positions exist.
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text[13] != ':' || text[16] != ':')
    return bad();
  chr::year_month_day date{chr::year(*year), chr::month(unsigned(*month)), chr::day(unsigned(*day))};
  // Second 60 admits a leap second; added as a duration below, 23:59:60 becomes 00:00:00 of the
  // next day.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return bad();
  // Nanoseconds since the epoch in 64 bits reach from 1677 to 2262.
  if (*year < 1678 || *year > 2261) return fail("'{}' is outside the supported range of years", text);

  std::size_t pos = 19;
  std::int64_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    std::size_t start = ++pos;
    // Worth of the next digit: ".25" adds 200'000'000 and 50'000'000. After the ninth digit it is
    // 0, so further digits are consumed without effect.
    int scale = 100'000'000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      nanos += (text[pos] - '0') * std::int64_t(scale);
      scale /= 10;
      ++pos;
    }
    if (pos == start) return bad();
  }
  std::int64_t offset_minutes = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    auto off_hour = digits(text, pos + 1, 2), off_minute = digits(text, pos + 4, 2);
    // A readable `off_minute` proves that the colon's position before it exists.
    if (!off_hour || !off_minute || text[pos + 3] != ':' || *off_hour > 23 || *off_minute > 59) return bad();
    offset_minutes = (*off_hour * 60 + *off_minute) * (text[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != text.size()) return bad();

  UtcTime local = chr::sys_days(date) + chr::hours(*hour) + chr::minutes(*minute) + chr::seconds(*second) +
                  chr::nanoseconds(nanos);
  // Local time is ahead of UTC by the offset, so 10:00+02:00 gives 08:00Z. The year limits leave
  // room for this shift.
  return local - chr::minutes(offset_minutes);
}

}  // namespace tamso::auth
