/*
 * Builds a readable summary of the settings and logs each line as its own debug record. The fields
 * are picked by hand, so a new member of Settings stays out of the log until a line is added here.
 */
#include "config/resolved_config.h"

#include <fmt/format.h>

#include "config/redact.h"
#include "support/secrets.h"
#include "support/log.h"
#include "support/logger.h"
#include "support/text.h"

namespace tamso::config {

std::vector<std::string> resolved_config_lines(const Settings& settings) {
  std::vector<std::string> lines;
  lines.emplace_back("=== Resolved Config ===");
  lines.push_back("Home Directory  : " + text::quote(settings.home_dir));
  // The Some(...) wrapper tells a directory that is called None from an absent one.
  lines.push_back("Plugin Directory: " +
                  (settings.plugin_dir ? "Some(" + text::quote(*settings.plugin_dir) + ")" : std::string("None")));
  lines.push_back(fmt::format("Log Level       : {}", log_level_text(settings.log_level)));
  // Filters that are present but empty still get their line, whereas an empty plug-in list below
  // gets none.
  if (settings.log_filters) {
    std::vector<std::string> filters;
    for (const auto& [target, level] : *settings.log_filters) filters.push_back(target + "=" + level);
    lines.push_back(fmt::format("Log Filters     : {}", fmt::join(filters, ", ")));
  }
  if (settings.core_plugins && !settings.core_plugins->empty()) {
    // A plug-in named by URL may carry user information; it is masked like every logged URL.
    std::vector<std::string> names;
    for (const auto& name : *settings.core_plugins) names.push_back(redact_secrets(name));
    lines.push_back(fmt::format("Core Plugins    : {}", fmt::join(names, ", ")));
  }
  return lines;
}

void print_resolved_config(const Settings& settings) {
  for (const auto& line : resolved_config_lines(settings)) log::debug("tamso_config::config", "{}", line);
}

}  // namespace tamso::config
