#pragma once
// The test execution screen, the Completion screen and the Error screen.

#include <string>
#include <vector>

#include "tui/frame.h"
#include "wizard/frame.h"
#include "wizard/state.h"

namespace tamso::wizard {

/// "[" 50 cells of "█" and "░" "]" for `progress` clamped to 0..1.
std::string progress_bar(double progress);
/// "0%" to "100%".
std::string progress_percent(double progress);
/// The newest `height` lines of `log` (all when they fit): the output box follows the end.
std::vector<std::string> visible_log(const std::vector<std::string>& log, std::size_t height);
/// The lines of an error message: split at line feeds, a carriage return before one dropped, no
/// empty line for a final line feed.
std::vector<std::string> message_lines(std::string_view message);

void render_test_execution(tui::Frame& frame, const tui::Rect& area, const TestExecutionState& state,
                           std::uint64_t spinner);
void render_completion(tui::Frame& frame, const tui::Rect& area, const CompletionState& state, const StepList& steps);
void render_error(tui::Frame& frame, const tui::Rect& area, const ErrorInfo& error);

}  // namespace tamso::wizard
