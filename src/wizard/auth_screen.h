#pragma once
// The Authentication screen: the loading view, the stored login, and the form with its live check
// and the configuration snippet.

#include <string>

#include "tui/frame.h"
#include "tui/text.h"
#include "wizard/help.h"
#include "wizard/state.h"

namespace tamso::wizard {

/// The ten spinner characters.
inline constexpr std::string_view SPINNER_FRAMES[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
/// The spinner's character for a frame number.
std::string_view spinner_symbol(std::uint64_t frame);

/// The first `n` characters of `text`.
std::string text_before_cursor(const std::string& text, std::size_t n);
/// The characters after the first n + 1.
std::string text_after_cursor(const std::string& text, std::size_t n);
/// The label, the text before the cursor, the cursor cell (black on white) and the rest.
tui::Line input_field_line(const std::string& label, const std::string& text, std::size_t cursor, bool focused);

void render_auth_loading(tui::Frame& frame, const tui::Rect& area, std::uint64_t spinner);
void render_auth_status(tui::Frame& frame, const tui::Rect& area, const AuthState& auth);
void render_auth_edit(tui::Frame& frame, const tui::Rect& area, const AuthState& auth, std::uint64_t spinner);

/// The help bar's left and right hints of the screen.
std::pair<Hints, Hints> auth_help_bar_hints(const AuthState& auth);

}  // namespace tamso::wizard
