#pragma once
// YAML node trees as JSON values, for descriptions that may be written in either.

#include <nlohmann/json.hpp>

#include "support/error.h"
#include "yaml/node.h"

namespace tamso::init {

/// The JSON value of a YAML node, mapping entries in the order written. Scalar keys become their text (200 becomes "200"). Fails on a
/// collection used as a key, two keys with the same text, an alias (anchors are not kept by the
/// reader, so an alias cannot be expanded) and a scalar that does not fit its tag.
Result<nlohmann::ordered_json> yaml_to_json(const yaml::Node& node);

}  // namespace tamso::init
