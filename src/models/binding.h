#pragma once
// Binding expressions ${namespace:name} inside texts, and their resolution through a resolver.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "models/data_value.h"
#include "support/error.h"

namespace tamso::models {

/// One parsed ${...}. `expression` points into the parsed text and lives no longer than it.
struct Binding {
  std::string_view expression;
  std::size_t start = 2;  // offset of the expression from the "$"
  std::size_t end = 0;    // offset of the closing "}" from the "$"

  /// Binding { expression: "...", start: 2, end: N }
  std::string to_debug_string() const;
};

/// Answers bindings at run time. An empty optional means "not handled": this resolver does not
/// serve the namespace, and a combined resolver asks the next one.
class DataResolver {
 public:
  virtual ~DataResolver() = default;
  virtual Result<std::optional<DataValue>> resolve_value(std::string_view namespace_, std::string_view name,
                                                         const std::optional<DataValue>& actual_value) = 0;
};

/// Whether resolution writes its trace records; Quiet for texts that hold a secret, whose value and
/// resolution must never reach the log.
enum class BindingTrace { Traced, Quiet };

/// Parses the binding that starts at byte `index` of `s`; offsets count from `index`.
Result<Binding> parse_binding_expression(std::string_view s, std::size_t index);

/// Resolves every binding of `text` (trimmed first). A text that is exactly one binding yields the
/// resolved value whatever its variant; any other text yields a String.
Result<DataValue> resolve_expressions_in_str(std::string_view text, std::optional<DataValue> actual_value,
                                             DataResolver& resolver, BindingTrace trace = BindingTrace::Traced);

/// Resolves every text holding "${" inside `value`, keeping its shape. Each child sees the part of
/// `actual_value` at the same key or position.
Result<DataValue> resolve_data_value(const DataValue& value, std::optional<DataValue> actual_value,
                                     DataResolver& resolver);

}  // namespace tamso::models
