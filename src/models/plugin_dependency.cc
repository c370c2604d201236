/*
 * Converts a plug-in dependency between its "name:version" text and its fields, and resolves the
 * expressions in them. The config has no place in that text, so parsing leaves it empty and
 * to_string() omits it.
 */
#include "models/plugin_dependency.h"

#include "models/debug_text.h"
#include "support/try.h"

namespace tamso::models {

PluginDependency PluginDependency::parse(std::string_view text) {
  // The first colon splits: "a:1:2" gives name "a" and version "1:2", while "a:" gives an empty
  // but present version.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return PluginDependency{std::string(text), std::nullopt, std::nullopt};
  return PluginDependency{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1)), std::nullopt};
}

// Parsing "a" and writing it gives "a:*".
std::string PluginDependency::to_string() const { return name + ":" + version.value_or("*"); }

std::string PluginDependency::to_debug_string() const {
  return fmt::format("PluginDependency {{ name: {}, version: {}, config: {} }}", detail::debug_quote(name),
                     detail::debug_optional(version), detail::debug_optional(config));
}

Result<PluginDependency> PluginDependency::resolve_expressions(DataResolver& resolver) const {
  PluginDependency resolved = *this;
  const DataValue new_name = TRY(resolve_expressions_in_str(name, std::nullopt, resolver));
  if (const std::string* text = new_name.if_string()) resolved.name = *text;
  if (version) {
    const DataValue new_version = TRY(resolve_expressions_in_str(*version, std::nullopt, resolver));
    if (const std::string* text = new_version.if_string()) resolved.version = *text;
  }
  // Unlike name and version, the config takes a result of whatever kind.
  if (config) resolved.config = TRY(resolve_data_value(*config, std::nullopt, resolver));
  return resolved;
}

}  // namespace tamso::models
