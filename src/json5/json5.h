#pragma once
// A reader for JSON5 documents (JSON with comments, unquoted keys, single quotes, trailing commas,
// hexadecimal numbers, Infinity and NaN), producing the same value model as JSON.

#include <string_view>

#include <nlohmann/json.hpp>

#include "support/error.h"

namespace tamso::json5 {

/// Objects and arrays nested deeper than this are refused.
inline constexpr int kMaxDepth = 128;

/// Parses one JSON5 value. Integers that fit 64 bits stay integers (signed or unsigned), others
/// become doubles. A failure names its place: "line 2, column 7: expected ':' after the key".
Result<nlohmann::json> parse(std::string_view text);

}  // namespace tamso::json5
