#pragma once
// How the expiry of a signed token is shown: relative to now ("in 3 days") and as a local time.

#include <chrono>
#include <cstdint>
#include <string>

namespace tamso::auth_cli {

/// "in {} weeks|days|hours|minutes|seconds" for the whole seconds from `now` to `instant`
/// (truncated toward zero). Each unit starts at two of it; seconds take zero and negative values.
std::string format_expiry_relative(std::chrono::sys_seconds instant, std::chrono::sys_seconds now);

/// The relative text against the current time.
std::string format_expiry_relative(std::chrono::sys_seconds instant);

/// "YYYY-MM-DD hh:mm:ss" in the local time zone; an instant the C library cannot convert shows as
/// its seconds since the Unix epoch followed by " (seconds since 1970, UTC)".
std::string format_expiry_absolute(std::chrono::sys_seconds instant);

}  // namespace tamso::auth_cli
