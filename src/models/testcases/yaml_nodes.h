#pragma once
// Reading YAML nodes the way every check of a test case file does.

#include <optional>
#include <string>
#include <string_view>

#include "yaml/node.h"

namespace tamso::models::testcases {

/// The node's kind with its article, for messages ending in "got {}": "a Null", "an Integer",
/// "a Floating Point", "a Sequence", "a Tagged Value", ...
std::string_view node_kind_name(const yaml::Node& node);

/// The text of a value node: "null", "true"/"false", decimal integers, floats in their shortest
/// positional form ("inf", "-inf", "NaN"), strings as read. Empty for every other kind.
std::optional<std::string> scalar_to_text(const yaml::Node& node);

/// A keyed value's text and the span of the value node.
struct ScalarText {
  std::string text;
  yaml::Span span;
};

/// The text of the value under the string key `key` of a mapping node, when that value is a value
/// node; empty when the key is absent or its value is of any other kind (or `mapping` is not a mapping).
std::optional<ScalarText> mapping_scalar_text(const yaml::Node& mapping, std::string_view key);

}  // namespace tamso::models::testcases
