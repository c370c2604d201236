#pragma once
// A plug-in named by text: "<name>[:<version>]", the form in which programs, test cases and
// catalogue entries name the plug-ins they need.

#include <optional>
#include <string>
#include <string_view>

namespace tamso::plugin_manager {

struct PluginRef {
  std::string name;
  /// Absent: any version, the greatest version text wins.
  std::optional<std::string> version;

  /// Splits at the first ":" into name and version (both kept even when empty); without ":" the whole
  /// text is the name.
  static PluginRef parse(std::string_view text);

  /// "name:version", or "name:*" without a version.
  std::string to_string() const;
  /// PluginRef { name: "...", version: Some("...") } (None without a version).
  std::string to_debug_string() const;

  bool operator==(const PluginRef&) const = default;
};

}  // namespace tamso::plugin_manager
