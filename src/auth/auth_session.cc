/*
 * Copies parts of the claims into a session and replaces an expiry outside the supported years by
 * the epoch.
 */
#include "auth/auth_session.h"

namespace tamso::auth {

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date, for years far beyond what
// std::chrono::year holds.
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years start in March here, so that a leap day is the last day of its year.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // For 1970-01-01 the era is 4 and day_of_era is 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

constexpr std::int64_t kFirstSecond = days_from_civil(-262143, 1, 1) * 86400;
// The second before year 262143 begins, so 262142 is the last full year.
constexpr std::int64_t kLastSecond = days_from_civil(262143, 1, 1) * 86400 - 1;

}  // namespace

AuthSession session_from_claims(const Claims& claims) {
  std::int64_t exp = claims.exp >= kFirstSecond && claims.exp <= kLastSecond ? claims.exp : 0;
  return AuthSession{claims.sub, claims.name, claims.iss, claims.email,
                     std::chrono::sys_seconds(std::chrono::seconds(exp)), claims.scope};
}

}  // namespace tamso::auth
