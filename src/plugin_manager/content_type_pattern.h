#pragma once
// Content-type patterns that data-format plug-ins declare in their "content-type" metadata.

#include <string_view>

namespace tamso::plugin_manager {

/// True when the declared `pattern` covers the `asked` content type. Equal texts match. Otherwise both
/// must parse as media types (letter case then plays no part, parameters never do) and:
/// "type/*" matches any subtype of the type; "type/*+suffix" matches subtypes with that suffix;
/// "type/sub+suffix" matches the same subtype and suffix; a suffix "*" matches any suffix. A pattern
/// with neither "*" nor a suffix matches only its own text.
bool content_type_matches(std::string_view pattern, std::string_view asked);

}  // namespace tamso::plugin_manager
