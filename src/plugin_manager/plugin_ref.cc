/*
 * Converts between a plug-in's name and version and their text forms.
 */
#include "plugin_manager/plugin_ref.h"

#include <fmt/format.h>

namespace tamso::plugin_manager {

PluginRef PluginRef::parse(std::string_view text) {
  // Only the first colon splits: "csv:1:2" gives version "1:2", and "csv:" gives an empty version,
  // which is not the same as none.
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return {std::string(text), std::nullopt};
  return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

std::string PluginRef::to_string() const { return fmt::format("{}:{}", name, version ? *version : "*"); }

std::string PluginRef::to_debug_string() const {
  return fmt::format("PluginRef {{ name: \"{}\", version: {} }}", name,
                     version ? fmt::format("Some(\"{}\")", *version) : "None");
}

}  // namespace tamso::plugin_manager
