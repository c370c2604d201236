#pragma once
// Reading environment variables through a seam, so that parsing and colour decisions can be tested
// without touching the process environment.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tamso::cli {

/// Looks a variable up by name: its value (raw bytes, possibly not UTF-8), or nothing when unset.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

/// The process environment.
Environment process_environment();

}  // namespace tamso::cli
