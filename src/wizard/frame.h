#pragma once
// What every wizard frame shares: the minimum size, the header box, the step line.

#include <string_view>
#include <utility>
#include <vector>

#include "tui/frame.h"
#include "tui/paragraph.h"
#include "tui/layout.h"
#include "tui/text.h"
#include "wizard/state.h"

namespace tamso::wizard {

inline constexpr std::uint16_t MIN_TERMINAL_WIDTH = 80;
inline constexpr std::uint16_t MIN_TERMINAL_HEIGHT = 24;
/// Whether a terminal of this size shows the wizard's screens (else only that it is too small).
inline bool fits(const tui::Rect& area) {
  return area.width >= MIN_TERMINAL_WIDTH && area.height >= MIN_TERMINAL_HEIGHT;
}

inline constexpr std::string_view WIZARD_STEPS[] = {"Auth",    "File",   "Endpoint", "Params",    "Plugins",
                                                     "Server", "Review", "Verify",   "Next Steps"};

enum class StepState : std::uint8_t { Done, Current, Pending, Available };

using StepList = std::vector<std::pair<std::string_view, StepState>>;

/// The steps shown for `screen`; empty on Welcome, TestExecution and Error.
StepList build_step_list(const Screen& screen, bool editing_from_review);

/// The 3-row box with the product word at the left and `title` centred.
void render_header(tui::Frame& frame, const tui::Rect& area, const tui::Line& title);
/// One line: a space, then each step's icon and name in its state's style, separated by " › ".
/// Where the line does not fit, only the steps around the current one are shown, with "…" at the
/// cut ends; the current step and its neighbours are always whole.
void render_step_line(tui::Frame& frame, const tui::Rect& area, const StepList& steps);

/// A document's text (a description) as one paragraph line: line breaks become spaces.
std::string joined_lines(std::string_view text);
/// Scrolls a bordered pane by `wanted` rows, no further than its last row at the bottom.
void scroll_pane(tui::Paragraph& pane, const tui::Rect& area, std::size_t wanted);
/// Rows PageUp and PageDown scroll a preview pane.
inline constexpr std::size_t kPageRows = 5;

/// The areas of the standard layout: header, step line, the screen's own rows, and the help bar.
struct StandardAreas {
  tui::Rect header;
  tui::Rect steps;
  std::vector<tui::Rect> body;
  tui::Rect help_bar;
};
/// Splits `area` into body and a 3-row help bar, then the body into header (3 rows), step line
/// (`step_rows`) and `rows`.
StandardAreas standard_layout(const tui::Rect& area, std::uint16_t step_rows, std::vector<tui::Constraint> rows);

/// The title a screen shows in its header.
std::string_view screen_title(const Screen& screen);
/// Whether the screen's frame shows the spinner (something it waits for is under way).
bool shows_spinner(const Screen& screen);

}  // namespace tamso::wizard
