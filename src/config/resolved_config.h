#pragma once
// The resolved-settings dump written at start-up when the log level is trace or debug.

#include <string>
#include <vector>

#include "config/settings.h"

namespace tamso::config {

/// The dump's lines: "=== Resolved Config ===", home directory, plug-in directory, log level, the
/// log filters when present and the core plug-ins when not empty. Output directory, plug-in
/// configuration, servers, token store, tenant and the service keys never appear.
std::vector<std::string> resolved_config_lines(const Settings& settings);

/// Writes resolved_config_lines as DEBUG records under `tamso_config::config`. Cannot fail.
void print_resolved_config(const Settings& settings);

}  // namespace tamso::config
