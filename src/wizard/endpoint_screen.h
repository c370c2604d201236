#pragma once
// The endpoint selection screen: the filter rule, method badges, the operation list with details
// and responses, and the scroll rule its lists share with the plug-in list.

#include <utility>

#include "tui/frame.h"
#include "tui/text.h"
#include "wizard/frame.h"
#include "wizard/help.h"
#include "wizard/state.h"

namespace tamso::wizard {

/// Background and foreground of a method's badge, by the upper-cased method.
std::pair<tui::Named, tui::Named> method_badge_colors(std::string_view method);
/// " METHOD " with the method padded to seven columns, bold, in its colours.
tui::Span method_badge(std::string_view method);

/// Full Unicode lower-casing of UTF-8 text (invalid bytes are kept as they are).
std::string lower_case(std::string_view text);
/// True when `lowered_filter` occurs in the lower-cased method, path, operation id or summary.
bool endpoint_matches_filter(const init::Endpoint& endpoint, std::string_view lowered_filter);
/// Indices of the endpoints matching `filter`, in document order; all of them for an empty filter.
std::vector<std::size_t> filtered_endpoint_indices(const std::vector<init::Endpoint>& endpoints,
                                                   std::string_view filter);
/// The endpoint at shown row `state.selected`; none when that row does not exist.
const init::Endpoint* selected_endpoint(const EndpointSelectState& state);

/// The first row shown of a list of `count` one-row items in `height` rows, so that `selected`
/// is on screen (the list scrolls once the selection passes its last visible row).
std::size_t list_offset(std::size_t selected, std::size_t count, std::size_t height);

/// The details pane's lines of an operation: summary, description, id, parameters, request body
/// and security.
std::vector<tui::Line> endpoint_details_lines(const init::Endpoint& endpoint);
/// The label of a security entry ("HTTP Bearer", "API Key (header: X-Key)", ...).
std::string security_label(const init::EndpointSecurity& security);

void render_endpoint_select(tui::Frame& frame, const tui::Rect& area, const EndpointSelectState& state,
                            const StepList& steps);
std::pair<Hints, Hints> endpoint_help_bar_hints(const EndpointSelectState& state);

}  // namespace tamso::wizard
