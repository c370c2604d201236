#pragma once
// Pieces of the diagnostic form shared by the test case records.

#include <optional>
#include <string>
#include <string_view>

#include "models/data_value.h"

namespace tamso::models::detail {

/// The text quoted and escaped as the diagnostic form of a String writes it: "a\"b".
std::string debug_quote(std::string_view text);

/// Some("text") or None.
std::string debug_optional(const std::optional<std::string>& text);

/// Some(<diagnostic form>) or None.
std::string debug_optional(const std::optional<DataValue>& value);

}  // namespace tamso::models::detail
