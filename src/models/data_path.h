#pragma once
// Path expressions over a DataValue: a walk into maps by key, such as body.items.*.id, given as
// the segments of the dotted text.

#include <span>
#include <string_view>

#include "models/data_value.h"
#include "support/error.h"

namespace tamso::models {

/// Selects a part of `value` along `path`. The segment "*" takes every value of a map (or the
/// elements of a list, or a scalar as a one-element list); any other segment is a key: it looks
/// into a map, is applied to every element of a list (never as a position), and gives Null on a
/// scalar. A map without the key fails with "There is no entry with key '<key>'", also inside a
/// list. An empty path gives a copy of `value`. The result is always a new value.
Result<DataValue> evaluate_data_expression(const DataValue& value, std::span<const std::string_view> path);

}  // namespace tamso::models
