#pragma once
// Internal to the reader: how a scalar's text becomes a typed value.

#include <optional>
#include <string_view>

#include "yaml/node.h"

namespace tamso::yaml {

/// What a tag of the core schema (or the non-specific "!") asks for.
enum class TagTyping { NonSpecific, String, Integer, Float, Boolean, Null, Sequence, Mapping };

/// The typing of a resolved tag text; empty for a tag outside the core schema.
std::optional<TagTyping> core_tag_typing(std::string_view tag);

/// The scalar that `text` gives under `typing`; empty when the text does not fit the tag.
std::optional<Scalar> typed_scalar(TagTyping typing, std::string_view text);

}  // namespace tamso::yaml
