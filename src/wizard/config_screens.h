#pragma once
// The plug-in and server steps: their drawing, the server URL check and the plug-in selection.

#include <optional>
#include <string>
#include <utility>

#include "tui/frame.h"
#include "wizard/frame.h"
#include "wizard/help.h"
#include "wizard/state.h"

namespace tamso::wizard {

/// The enabled rows, in row order.
std::vector<PluginSelection> plugin_selection(const std::vector<PluginEntry>& rows);
/// The selected names joined by ", ", or "None configured".
std::string plugin_summary(const std::vector<PluginSelection>& selection);

/// "URL cannot be empty", "Invalid URL: <cause>", "URL must use http or https scheme", or none.
std::optional<std::string> server_url_check(std::string_view url);

void render_plugin_config(tui::Frame& frame, const tui::Rect& area, const PluginConfigState& state,
                          const StepList& steps, std::uint64_t spinner);
void render_server_config(tui::Frame& frame, const tui::Rect& area, const ServerConfigState& state,
                          const StepList& steps, std::uint64_t spinner);
std::pair<Hints, Hints> server_help_bar_hints(const ServerConfigState& state);

}  // namespace tamso::wizard
