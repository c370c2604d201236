#pragma once
// The OpenAPI selection screen: the scan's spinner, the found files with their previews, or the
// message that nothing was found.

#include <filesystem>
#include <string>

#include "tui/frame.h"
#include "wizard/help.h"
#include "wizard/state.h"

namespace tamso::wizard {

/// "./" and the path relative to `base` when it lies under it; the path unchanged otherwise.
std::string display_path(const std::string& path, const std::filesystem::path& base);

/// The preview pane's lines of the selected file: title, version, description, paths, count; for a
/// file that failed to load, its error wrapped to `inner` and cut where the pane ends.
std::vector<tui::Line> openapi_preview_lines(const OpenApiSelectState& state, const tui::Rect& inner = {});
/// The screen's body below the step line; the files are shown relative to `base`.
void render_openapi_select(tui::Frame& frame, const tui::Rect& area, const OpenApiSelectState& state,
                           std::uint64_t spinner, const std::filesystem::path& base);
std::pair<Hints, Hints> openapi_help_bar_hints(const OpenApiSelectState& state);

}  // namespace tamso::wizard
