#pragma once
// Directive filters written "TARGET=LEVEL" or "LEVEL", comma-separated.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/log.h"

namespace tamso::log {

/// Decides which records pass. The directive with the longest target that is a prefix of the
/// record's target (at a "::" boundary or whole) decides; without one, the default level does.
class Filter {
 public:
  /// A filter that lets through `default_level` and above everywhere.
  explicit Filter(std::optional<Level> default_level = Level::Info) : default_(default_level) {}

  /// Adds comma-separated directives; each one that does not parse is skipped and returned
  /// (the caller reports it).
  std::vector<std::string> add_directives(std::string_view directives);

  /// Adds one directive; false when it does not parse.
  bool add_directive(std::string_view directive);

  bool enabled(Level level, std::string_view target) const;

  /// The most verbose level any directive or the default lets through, for a cheap early check.
  std::optional<Level> most_verbose() const;

 private:
  struct Directive {
    std::string target;
    std::optional<Level> level;  // empty means "off"
  };
  std::optional<Level> default_;
  std::vector<Directive> directives_;
};

}  // namespace tamso::log
