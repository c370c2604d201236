#pragma once
// One reader per settings file format, each producing a configuration value.

#include <string_view>

#include <nlohmann/json.hpp>

#include "support/error.h"

namespace tamso::config::detail {

/// Nesting deeper than this is refused, so that hostile files cannot exhaust the stack.
inline constexpr int kMaxNesting = 128;

Result<nlohmann::json> parse_toml(std::string_view text);
Result<nlohmann::json> parse_json(std::string_view text);
Result<nlohmann::json> parse_ini(std::string_view text);
Result<nlohmann::json> parse_yaml(std::string_view text);

}  // namespace tamso::config::detail
