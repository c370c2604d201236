/*
 * Turns YAML nodes into plain words and text: a kind name for messages, and the text of a scalar.
 * A lookup by key hands the value it finds to scalar_to_text, so a direct read and a keyed read
 * give the same text. No function here reports an error; a node of the wrong kind gives an empty
 * optional, and the caller decides what that means.
 */
#include "models/testcases/yaml_nodes.h"

#include "models/data_value.h"

namespace tamso::models::testcases {

std::string_view node_kind_name(const yaml::Node& node) {
  switch (node.kind()) {
    case yaml::NodeKind::Representation: return "a Representation";
    case yaml::NodeKind::Value:
      // The case numbers are positions in the yaml::Scalar variant, so they hold only while its
      // order is null, bool, integer, double, string.
      switch (node.if_value()->index()) {
        case 0: return "a Null";
        case 1: return "a Boolean";
        case 2: return "an Integer";
        case 3: return "a Floating Point";
        default: return "a String";
      }
    case yaml::NodeKind::Sequence: return "a Sequence";
    case yaml::NodeKind::Mapping: return "a Mapping";
    case yaml::NodeKind::Tagged: return "a Tagged Value";
    case yaml::NodeKind::Alias: return "an Alias";
    case yaml::NodeKind::BadValue: return "a Bad Value";
  }
  return "a Bad Value";
}

std::optional<std::string> scalar_to_text(const yaml::Node& node) {
  const yaml::Scalar* scalar = node.if_value();
  if (scalar == nullptr) return std::nullopt;
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        // A null scalar still has text, so a key written with a null value yields "null" and not
        // the empty result of an absent key.
        if constexpr (std::is_same_v<T, std::monostate>) return "null";
        else if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
        else if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(v);
        else if constexpr (std::is_same_v<T, double>) return format_double(v);
        else return v;
      },
      *scalar);
}

std::optional<ScalarText> mapping_scalar_text(const yaml::Node& mapping, std::string_view key) {
  const yaml::Mapping* entries = mapping.if_mapping();
  if (entries == nullptr) return std::nullopt;
  const yaml::MappingEntry* entry = entries->find(key);
  if (entry == nullptr) return std::nullopt;
  auto text = scalar_to_text(entry->value);
  if (!text) return std::nullopt;
  return ScalarText{std::move(*text), entry->value.span()};
}

}  // namespace tamso::models::testcases
