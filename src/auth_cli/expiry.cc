/*
 * Puts a token's expiry into words, as a distance from now or as a local date and time. The
 * one-argument relative form measures against the system clock and leaves the choice of unit to
 * the two-argument form.
 */
#include "auth_cli/expiry.h"

#include <ctime>

#include <fmt/format.h>

namespace tamso::auth_cli {

std::string format_expiry_relative(std::chrono::sys_seconds instant, std::chrono::sys_seconds now) {
  const std::int64_t s = (instant - now).count();
  // Division drops the remainder: 1'209'599 seconds, one short of two weeks, gives "in 13 days".
  if (s >= 1'209'600) return fmt::format("in {} weeks", s / 604'800);
  if (s >= 172'800) return fmt::format("in {} days", s / 86'400);
  if (s >= 7'200) return fmt::format("in {} hours", s / 3'600);
  if (s >= 120) return fmt::format("in {} minutes", s / 60);
  return fmt::format("in {} seconds", s);
}

std::string format_expiry_relative(std::chrono::sys_seconds instant) {
  // Truncated toward zero: a token 30.5 s past its expiry shows -30 seconds.
  auto now = std::chrono::system_clock::now();
  auto difference = std::chrono::duration_cast<std::chrono::seconds>(instant - now);
  // The difference is already in whole seconds, so it is passed as an instant measured from zero.
  return format_expiry_relative(std::chrono::sys_seconds(difference), std::chrono::sys_seconds(std::chrono::seconds(0)));
}

std::string format_expiry_absolute(std::chrono::sys_seconds instant) {
  const std::time_t raw = static_cast<std::time_t>(instant.time_since_epoch().count());
  std::tm local{};
  if (::localtime_r(&raw, &local) == nullptr)
    return fmt::format("{} (seconds since 1970, UTC)", instant.time_since_epoch().count());
  // Widened before 1900 is added, since a far year could overflow int.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", std::int64_t(local.tm_year) + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace tamso::auth_cli
