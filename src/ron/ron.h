#pragma once
// A reader for the part of RON (Rusty Object Notation) that settings files use: structs, maps,
// lists, tuples, Some/None, strings, characters, numbers, booleans and unit variants.

#include <string_view>

#include <nlohmann/json.hpp>

#include "support/error.h"

namespace tamso::ron {

/// Structures nested deeper than this are refused.
inline constexpr int kMaxDepth = 128;

/// Parses one RON value into the JSON value model:
/// - a struct, named or not, "(name: value, ...)" becomes an object (the name is dropped);
/// - a map "{key: value}" becomes an object whose keys are the text of strings, characters,
///   integers, floats and booleans;
/// - a list "[...]" and a tuple "(a, b)" become arrays; "()" and None become null; Some(v) is v;
/// - a bare identifier (a unit variant) becomes its name as text; a character becomes a text.
/// Integers must fit 64 bits (signed or unsigned). A failure names its place:
/// "line 3, column 9: expected ':' after the field name".
Result<nlohmann::json> parse(std::string_view text);

}  // namespace tamso::ron
