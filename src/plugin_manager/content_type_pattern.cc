/*
 * Decides whether a declared pattern covers a content type by splitting both into type, bare
 * subtype and optional suffix and comparing the parts. Text that does not parse as a media type
 * can match through equality alone.
 */
#include "plugin_manager/content_type_pattern.h"

#include <optional>
#include <string>

#include "web/media_type.h"

namespace tamso::plugin_manager {
namespace {

// A media type's parts as the patterns compare them: the subtype without its "+suffix".
struct TypeParts {
  std::string type;
  std::string subtype;
  std::optional<std::string> suffix;
};

std::optional<TypeParts> parts_of(std::string_view text) {
  auto parsed = web::MediaType::parse(text);
  if (!parsed) return std::nullopt;
  TypeParts parts{parsed->type(), parsed->subtype(), std::nullopt};
  if (const auto suffix = parsed->suffix()) {
    parts.suffix = std::string(*suffix);
    // Cuts off the suffix and its "+": "vnd.api+json" has 12 characters, less 4 and 1 leaves 7,
    // "vnd.api". In the same way "*+json" becomes "*", which the wildcard test relies on.
    parts.subtype.resize(parts.subtype.size() - suffix->size() - 1);
  }
  return parts;
}

bool suffix_matches(const TypeParts& pattern, const TypeParts& asked) {
  return pattern.suffix && asked.suffix && (*pattern.suffix == "*" || *pattern.suffix == *asked.suffix);
}

}  // namespace

bool content_type_matches(std::string_view pattern, std::string_view asked) {
  if (pattern == asked) return true;
  const auto wanted = parts_of(pattern);
  const auto given = parts_of(asked);
  if (!wanted || !given || wanted->type != given->type) return false;
  if (wanted->subtype == "*") return !wanted->suffix || suffix_matches(*wanted, *given);
  return wanted->subtype == given->subtype && suffix_matches(*wanted, *given);
}

}  // namespace tamso::plugin_manager
