/*
 * Pairs a UTC instant with its local offset and formats the two as local time. LocalTime::at looks
 * up the offset once and stores it, so both text forms go through civil and need no further zone
 * lookup.
 */
#include "verifier/local_time.h"

#include <fmt/format.h>

#include <ctime>

namespace tamso::verifier {

namespace {

struct Civil {
  int year;
  unsigned month, day;
  long hour, minute, second;
};

Civil civil(const LocalTime& time) {
  using namespace std::chrono;
  // The sum still has the type of a UTC time point, but its calendar fields now read as local
  // time. Flooring to days keeps the clock part non-negative for instants before 1970.
  const auto local = time.utc + time.offset;
  const auto day = floor<days>(local);
  const year_month_day date{day};
  const hh_mm_ss clock{local - day};
  return {int(date.year()),      unsigned(date.month()),  unsigned(date.day()),
          clock.hours().count(), clock.minutes().count(), clock.seconds().count()};
}

}  // namespace

LocalTime LocalTime::at(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto utc = floor<seconds>(instant);
  const std::time_t raw = system_clock::to_time_t(utc);
  std::tm parts{};
  // Without a zone database in the standard library of this compiler, localtime_r gives the offset.
  if (localtime_r(&raw, &parts) == nullptr) return {utc, seconds(0)};
  return {utc, seconds(parts.tm_gmtoff)};
}

LocalTime LocalTime::now() { return at(std::chrono::system_clock::now()); }

std::string LocalTime::rfc3339() const {
  const Civil c = civil(*this);
  std::string text =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
  if (offset.count() == 0) return text + "Z";
  // The sign is written separately, so the division works on the absolute value: -12600 seconds
  // gives 210 minutes and "-03:30".
  const long minutes = std::labs(offset.count()) / 60;
  return text + fmt::format("{}{:02}:{:02}", offset.count() < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

std::string LocalTime::compact() const {
  const Civil c = civil(*this);
  return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

}  // namespace tamso::verifier
