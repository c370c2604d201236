#pragma once
// The literal text form that users type for a DataValue (the VALUE of --plugin-value NAME:KEY=VALUE
// and of the shell's plugin-config): null, true, false, numbers, 'quoted strings', bare identifiers
// and flat lists of scalars such as [1, 'a', null].

#include <optional>
#include <string_view>

#include "models/data_value.h"
#include "support/error.h"

namespace tamso::models::data {

/// Parses a literal. Leading and trailing Unicode white space is ignored; an empty or blank text is
/// Null. A text the grammar refuses gives an error whose message describes the failure, for
/// example "found 'x' expected something else, '.', 'e', 'E', or end of input"; an integer that
/// does not fit 64 bits gives an error naming it. Never produces Map, Bytes or Error values, and
/// list elements are never lists. Pure: safe on any thread.
Result<DataValue> parse_data_value(std::string_view text);

/// The value of a number literal from its parts: whether a "-" led, the integer digits, the
/// fraction with its "." and the exponent with its letter and sign. With a fraction or an
/// exponent the result is a Double (rounded to nearest; too large gives an infinity, too small a
/// zero, both signed); otherwise a UInteger, or an Integer when negative. Digits beyond the 64-bit
/// ranges (including -9223372036854775808) give an error naming the number.
Result<DataValue> number_from_parts(bool negative, std::string_view digits, std::optional<std::string_view> fraction,
                                    std::optional<std::string_view> exponent);

}  // namespace tamso::models::data
