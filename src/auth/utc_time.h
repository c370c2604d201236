#pragma once
// UTC date-times with nanosecond resolution and their RFC 3339 text form, as the token store
// records them.

#include <chrono>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tamso::auth {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

/// "2026-12-17T20:29:42Z"; a fraction only when it is not zero: 3 digits for whole
/// milliseconds, 6 for whole microseconds, else 9.
std::string format_rfc3339(UtcTime time);

/// Reads any RFC 3339 date-time ("T", "t" or a blank between date and time; "Z", "z" or a
/// numeric offset) and converts it to UTC. Digits of the fraction beyond nanoseconds are dropped.
Result<UtcTime> parse_rfc3339(std::string_view text);

}  // namespace tamso::auth
