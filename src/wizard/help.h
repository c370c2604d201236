#pragma once
// The one-line help bar of key hints and the keyboard-shortcut popup.

#include <string>
#include <vector>

#include "tui/frame.h"
#include "tui/text.h"
#include "wizard/state.h"

namespace tamso::wizard {

class App;

/// A key label ("⏎", "^X") and what the key does.
struct KeyHint {
  std::string key;
  std::string description;
  bool operator==(const KeyHint&) const = default;
};
using Hints = std::vector<KeyHint>;

/// Per hint: the key with a space either side, black on white and bold; the description with a
/// space either side, unstyled.
std::vector<tui::Span> hint_spans(const Hints& hints);
/// Left hints from the left edge, right hints flush against the right edge (sized in characters).
void render_help_bar(tui::Frame& frame, const tui::Rect& area, const Hints& left, const Hints& right);
/// The current screen's entries of the help popup.
Hints help_entries(const Screen& screen);
/// The popup over the middle 60% by 80% of the frame.
void render_help_overlay(tui::Frame& frame, const App& app);

}  // namespace tamso::wizard
