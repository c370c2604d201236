/*
 * Turns key hints into drawn text for two places: a one-line bar, whose left and right groups the
 * caller passes in, and a popup, whose entries are derived here from the current screen.
 * help_entries picks the list by the type held in the screen variant, and the helper functions
 * narrow it to the keys that apply in that screen's present mode, panel or focus. Nothing is kept
 * between calls, so a change of state shows at the next draw. The code describes keys but handles
 * none, so a key whose effect changes needs its hint changed here too.
 */
#include "wizard/help.h"

#include "tui/block.h"
#include "tui/clear.h"
#include "tui/layout.h"
#include "tui/paragraph.h"
#include "tui/utf8.h"
#include "wizard/app.h"
#include "wizard/review_screen.h"

namespace tamso::wizard {

using namespace tui;

namespace {

const Style kKeyStyle = Style::fg_of(Named::Black).with_bg(Named::White).bold();

// Loading and Status return from inside the switch; Edit breaks out of it to the list built below,
// which gains the copy entry only while the snippet has the focus.
Hints auth_entries(const AuthState& auth) {
  switch (auth.mode) {
    case AuthMode::Loading: return {{"␛", "Back"}};
    case AuthMode::Status: {
      Hints hints;
      // Without a tenant URL there is nothing to continue with, so the list then starts at Update
      // Credentials.
      if (auth.status.tenant_url) hints.push_back({"⏎", "Continue"});
      hints.insert(hints.end(), {{"u", "Update Credentials"}, {"c", "Copy Config"}, {"␛", "Back"}});
      return hints;
    }
    case AuthMode::Edit: break;
  }
  Hints hints{{"⏎", "Continue"}, {"↹", "Switch Field"}, {"␛", "Back"}};
  if (auth.snippet_focus) hints.push_back({"c", "Copy Config"});
  return hints;
}

Hints openapi_entries(const OpenApiSelectState& state) {
  // Files are tested before the scan flag, so files found while a scan is still running already
  // get the navigation keys. Retry Scan remains for the last case: no files and no scan under way.
  if (!state.files.empty()) return {{"↑↓", "Navigate"}, {"⏎", "Select"}, {"PgUp/PgDn", "Scroll preview"}, {"␛", "Back"}};
  if (state.scanning) return {{"␛", "Back"}};
  return {{"r", "Retry Scan"}, {"␛", "Back"}};
}

Hints endpoint_entries(const EndpointSelectState& state) {
  Hints hints;
  // With a filter typed, Esc is described as clearing it instead of leaving the screen, so the two
  // lists must differ in that entry. Only the unfiltered list names the pane the arrows act on.
  if (!state.filter.empty()) {
    hints = {{"↑↓", "Navigate"}, {"↹/←→", "Switch Panel"}, {"⏎", "Continue"}, {"␛", "Clear Filter"}};
  } else {
    hints = {{"↑↓", state.responses_focus ? "Responses" : "Endpoints"},
             {"↹/←→", "Switch Panel"},
             {"⏎", "Continue"},
             {"␛", "Back"}};
  }
  hints.insert(hints.end(), {{"type", "Filter endpoints"}, {"⌫", "Delete filter character"}, {"PgUp/PgDn", "Scroll details"}});
  return hints;
}

Hints param_entries(const ParamInputState& state) {
  Hints hints{{"↑↓", "Navigate"}, {"⏎", "Continue"}, {"␛", "Back"}};
  // The clipboard keys are listed for the body panel only; in the other panels typing edits the
  // focused parameter.
  if (state.panel == ParamPanel::Body) hints.insert(hints.end(), {{"l", "Load from clipboard"}, {"c", "Copy to clipboard"}});
  else hints.push_back({"type", "Edit focused param"});
  return hints;
}

Hints server_entries(const ServerConfigState& state) {
  Hints hints{{"⏎", "Continue"}, {"␛", "Back"}};
  if (!state.suggestions.empty()) hints.push_back({"↑↓/↹", "Cycle suggestions"});
  hints.insert(hints.end(), {{"a-z", "Type URL"}, {"⌫", "Delete character"}, {"←→", "Move cursor"}});
  return hints;
}

Hints review_entries(const ReviewState& state) {
  Hints hints{{"↑↓", "Navigate"}, {"↹/←→", "Switch Panel"}};
  // Enter is listed in two areas only, and for a step its wording depends on the selected item. In
  // any other area the list goes straight from the panel keys to Back.
  if (state.area == ReviewArea::AiAssist) hints.push_back({"⏎", "Copy Prompt"});
  else if (state.area == ReviewArea::Steps) hints.push_back({"⏎", enter_word(state.item)});
  hints.push_back({"␛", "Back"});
  return hints;
}

// The key centred in a field of five characters, the odd space to the right; never cut.
std::string key_cell(const std::string& key) {
  const std::size_t count = char_count(key);
  if (count >= 5) return key;
  // Integer division puts the odd space on the right: "^X" has two characters, so left is (5 - 2)
  // / 2 = 1 and two spaces follow it. "PgUp/PgDn" has nine and was returned unchanged above, which
  // also keeps this subtraction from going below zero.
  const std::size_t left = (5 - count) / 2;
  return std::string(left, ' ') + key + std::string(5 - count - left, ' ');
}

}  // namespace

std::vector<Span> hint_spans(const Hints& hints) {
  std::vector<Span> spans;
  for (const KeyHint& hint : hints) {
    // The spaces belong to the styled span, so the coloured box reaches one cell past the key on
    // both sides. These two spaces and the two around the description are the 4 that
    // render_help_bar adds per hint.
    spans.emplace_back(" " + hint.key + " ", kKeyStyle);
    spans.emplace_back(" " + hint.description + " ");
  }
  return spans;
}

void render_help_bar(Frame& frame, const Rect& area, const Hints& left, const Hints& right) {
  std::size_t right_width = 0;
  // Must match the text hint_spans builds. For "⏎" with "Select" that is 1 + 6 + 4 = 11
  // characters; a smaller sum would cut the right group short.
  for (const KeyHint& hint : right) right_width += char_count(hint.key) + char_count(hint.description) + 4;
  // The right group gets its exact width and the left one whatever remains, so in a narrow area it
  // is the left hints that give way.
  const auto parts = horizontal(area, {Min(0), Length(static_cast<std::uint16_t>(right_width))});
  frame.render(Paragraph{.text = Text(Line(hint_spans(left)))}, parts[0]);
  frame.render(Paragraph{.text = Text(Line(hint_spans(right)))}, parts[1]);
}

Hints help_entries(const Screen& screen) {
  // One overload per screen type: std::visit must be able to call the visitor for each
  // alternative, so a screen type added to the variant does not compile until it has its entries
  // here.
  struct Entries {
    Hints operator()(const WelcomeState&) const { return {{"⏎", "Start"}}; }
    Hints operator()(const AuthState& s) const { return auth_entries(s); }
    Hints operator()(const OpenApiSelectState& s) const { return openapi_entries(s); }
    Hints operator()(const EndpointSelectState& s) const { return endpoint_entries(s); }
    Hints operator()(const ParamInputState& s) const { return param_entries(s); }
    Hints operator()(const PluginConfigState&) const {
      return {{"↑↓", "Navigate"}, {"Space", "Toggle"}, {"⏎", "Continue"}, {"␛", "Back"}};
    }
    Hints operator()(const ServerConfigState& s) const { return server_entries(s); }
    Hints operator()(const ReviewState& s) const { return review_entries(s); }
    Hints operator()(const TestExecutionState&) const { return {{"(wait)", "Test is running..."}}; }
    Hints operator()(const CompletionState&) const { return {{"␛", "Back"}}; }
    Hints operator()(const ErrorInfo&) const { return {{"a-z", "Select recovery option"}}; }
  };
  return std::visit(Entries{}, screen);
}

void render_help_overlay(Frame& frame, const App& app) {
  // The popup is the middle cell of a three by three split. In a frame of 100 by 50 it is 60
  // columns wide from column 20 and 40 rows high from row 5.
  const auto rows = vertical(frame.area(), {Percentage(10), Percentage(80), Percentage(10)});
  const Rect popup = horizontal(rows[1], {Percentage(20), Percentage(60), Percentage(20)})[1];
  // The popup is drawn over a finished screen, so its cells are emptied first; otherwise old text
  // would show wherever the popup writes nothing.
  frame.render(Clear{}, popup);

  std::vector<Line> lines;
  lines.emplace_back("");
  lines.emplace_back(Line(Span("Keyboard Shortcuts", Style::fg_of(Named::Cyan).bold())));
  lines.emplace_back("");
  lines.emplace_back(Line(Span("Global:", Style{}.bold())));
  for (const auto& [key, text] : {std::pair{" ^X  ", "  Exit application"}, std::pair{"  ?  ", "  Toggle this help"},
                                  std::pair{" Esc ", "  Close this help"}})
    lines.emplace_back(std::vector<Span>{Span(key, kKeyStyle), Span(text)});
  lines.emplace_back("");
  lines.emplace_back(Line(Span("Current Screen:", Style{}.bold())));
  for (const KeyHint& hint : help_entries(app.screen))
    lines.emplace_back(std::vector<Span>{Span("  "), Span(key_cell(hint.key), kKeyStyle), Span("  " + hint.description)});
  lines.emplace_back("");

  frame.render(Paragraph{.text = Text(std::move(lines)),
                         .block = Block{.borders = Borders::All,
                                        .border_style = Style::fg_of(Named::Cyan),
                                        .title = Line(" Help "),
                                        .title_alignment = Alignment::Center},
                         .wrap = Wrap{.trim = false}},
               popup);
}

}  // namespace tamso::wizard
