/*
 * Builds quoted and optional text on the diagnostic form of DataValue, so escaping is the same
 * everywhere.
 */
#include "models/debug_text.h"

namespace tamso::models::detail {

std::string debug_quote(std::string_view text) {
  const std::string debug = DataValue::from_str_slice(text).to_debug_string();
  // String("ab") has 12 characters; skipping 7 and keeping 12 - 8 = 4 leaves "ab" with its quotes.
  return debug.substr(7, debug.size() - 8);  // drop the String( ... ) around it
}

std::string debug_optional(const std::optional<std::string>& text) {
  return text ? "Some(" + debug_quote(*text) + ")" : "None";
}

std::string debug_optional(const std::optional<DataValue>& value) {
  return value ? "Some(" + value->to_debug_string() + ")" : "None";
}

}  // namespace tamso::models::detail
