#pragma once
// Free-form YAML values of a test case (parameters, expectations, configuration) as data values.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "models/data_value.h"
#include "models/source_span.h"
#include "yaml/node.h"

namespace tamso::models {

/// Why a YAML node could not become a data value. A wrapping error's message already holds its
/// cause's message, so the outermost message reads as the whole chain.
struct YamlConversionError {
  std::optional<SourceSpan> span;  // the node at which the conversion failed
  std::string message;
  std::shared_ptr<const YamlConversionError> cause;  // the child node's failure; immutable, so shared

  /// The last error of the cause chain (this one when there is no cause).
  const YamlConversionError& innermost() const;
};

/// Null, Boolean, Integer, Double or String for a value node, a List for a sequence and a Map for
/// a mapping (a key is read as text; a later key with the same text replaces an earlier one).
/// Tagged, alias, bad and unresolved nodes fail.
std::expected<DataValue, YamlConversionError> data_value_from_yaml(const yaml::Node& node);

/// The same conversion, keeping the node's span.
std::expected<WithSpan<DataValue>, YamlConversionError> data_value_from_yaml_with_span(const yaml::Node& node);

/// The span of a YAML node as character offsets.
inline SourceSpan span_of(const yaml::Node& node) { return SourceSpan{node.span().start.index, node.span().end.index}; }

}  // namespace tamso::models
