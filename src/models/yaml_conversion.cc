/*
 * Converts a tree of YAML nodes into a DataValue by recursion. data_value_from_yaml picks the
 * branch by node kind, and the sequence and mapping branches call it again for each child. The
 * first child that fails ends the conversion, and each level on the way out wraps the error in its
 * own, so no partial value is ever returned.
 */
#include "models/yaml_conversion.h"

#include <fmt/format.h>

#include "models/testcases/yaml_nodes.h"
#include "yaml/reader.h"

namespace tamso::models {

// Conversion recurses once per level; the reader's nesting limit keeps it within the data value limit.
static_assert(yaml::kMaxNestingDepth <= kMaxDataDepth);

namespace {

using Converted = std::expected<DataValue, YamlConversionError>;

// Ties the failure to the span of the given node. A cause is moved into shared, immutable storage,
// so copies of the error share one chain.
std::unexpected<YamlConversionError> conversion_error(const yaml::Node& node, std::string message,
                                                      std::optional<YamlConversionError> cause = std::nullopt) {
  YamlConversionError error{span_of(node), std::move(message), nullptr};
  if (cause) error.cause = std::make_shared<const YamlConversionError>(std::move(*cause));
  return std::unexpected(std::move(error));
}

DataValue from_scalar(const yaml::Scalar& scalar) {
  return std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return DataValue::null();
        else if constexpr (std::is_same_v<T, bool>) return DataValue::boolean(v);
        else if constexpr (std::is_same_v<T, std::int64_t>) return DataValue::integer(v);
        else if constexpr (std::is_same_v<T, double>) return DataValue::real(v);
        else return DataValue::string(v);
      },
      scalar);
}

Converted from_sequence(const yaml::Node& node) {
  DataList items;
  const auto& elements = *node.if_sequence();
  items.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto item = data_value_from_yaml(elements[i]);
    if (!item) {
      // The message is built before the child's error is moved away, because it quotes that
      // error's text. For [1, [*a]] with an alias node inside, the result reads "Failed to convert
      // YAML sequence 1: Failed to convert YAML sequence 0: Can't convert an Alias to a data
      // value". The span is that of the whole sequence; the element's own span is found through
      // the cause.
      std::string message = fmt::format("Failed to convert YAML sequence {}: {}", i, item.error().message);
      return conversion_error(node, std::move(message), std::move(item.error()));
    }
    items.push_back(std::move(*item));
  }
  return DataValue::list(std::move(items));
}

Converted from_mapping(const yaml::Node& node) {
  DataMap entries;
  for (const auto& entry : node.if_mapping()->entries()) {
    auto key = testcases::scalar_to_text(entry.key);
    // A sequence or mapping used as a key has no text. This error carries the key's span and has
    // no cause.
    if (!key) return conversion_error(entry.key, "Only values convertable to Strings can be used for Map keys");
    auto value = data_value_from_yaml(entry.value);
    if (!value) {
      std::string message = fmt::format("Failed to convert YAML mapping '{}': {}", *key, value.error().message);
      return conversion_error(entry.value, std::move(message), std::move(value.error()));
    }
    // Keys are compared by their text, so the integer 1 and the string "1" are the same key, and
    // the later one wins.
    entries.insert_or_assign(std::move(*key), std::move(*value));
  }
  return DataValue::map(std::move(entries));
}

}  // namespace

// The reference points into the cause chain, so it must not outlive the errors that hold that
// chain.
const YamlConversionError& YamlConversionError::innermost() const {
  const YamlConversionError* error = this;
  while (error->cause) error = error->cause.get();
  return *error;
}

std::expected<DataValue, YamlConversionError> data_value_from_yaml(const yaml::Node& node) {
  switch (node.kind()) {
    case yaml::NodeKind::Value: return from_scalar(*node.if_value());
    case yaml::NodeKind::Sequence: return from_sequence(node);
    case yaml::NodeKind::Mapping: return from_mapping(node);
    default: return conversion_error(node, fmt::format("Can't convert {} to a data value", testcases::node_kind_name(node)));
  }
}

std::expected<WithSpan<DataValue>, YamlConversionError> data_value_from_yaml_with_span(const yaml::Node& node) {
  auto value = data_value_from_yaml(node);
  if (!value) return std::unexpected(std::move(value.error()));
  return WithSpan<DataValue>{std::move(*value), span_of(node)};
}

}  // namespace tamso::models
