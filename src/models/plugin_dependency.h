#pragma once
// A plug-in that a test case requires, or a plug-in named on a command line.

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "models/binding.h"
#include "models/data_value.h"
#include "support/error.h"

namespace tamso::models {

/// A plug-in name with an optional version (absent means any) and configuration.
struct PluginDependency {
  std::string name;
  std::optional<std::string> version;
  std::optional<DataValue> config;

  /// Splits at the first ":" into name and version (both kept even when empty; a further ":" stays
  /// in the version); without ":" the whole text is the name. Never fails; nothing is trimmed.
  static PluginDependency parse(std::string_view text);

  /// "name:version", or "name:*" without a version. The configuration is not shown.
  std::string to_string() const;
  /// PluginDependency { name: "...", version: Some("..."), config: None }
  std::string to_debug_string() const;

  /// A copy with the bindings of name, version and config resolved. A name or version that does
  /// not resolve to a String keeps its text as written. Stops at the first error.
  Result<PluginDependency> resolve_expressions(DataResolver& resolver) const;

  bool operator==(const PluginDependency&) const = default;
};

}  // namespace tamso::models

template <>
struct fmt::formatter<tamso::models::PluginDependency> : fmt::formatter<std::string_view> {
  auto format(const tamso::models::PluginDependency& dependency, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(dependency.to_string(), ctx);
  }
};
