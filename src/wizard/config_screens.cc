/*
 * Draws the plug-in step and the server step, and holds the small checks behind them. Both screens
 * draw the header, step line and help bar before the changing body, so an early return still
 * leaves these in place. Plug-in rows become a selection of the enabled ones, which can be turned
 * into a one-line summary. Scrolling is worked out anew for each frame from the selected row with
 * list_offset, shared with the endpoint screen.
 */
#include "wizard/config_screens.h"

#include <fmt/format.h>

#include "tui/block.h"
#include "tui/layout.h"
#include "tui/list.h"
#include "tui/paragraph.h"
#include "web/url.h"
#include "wizard/auth_screen.h"
#include "wizard/endpoint_screen.h"
#include "wizard/text_field.h"

namespace tamso::wizard {

using namespace tui;

namespace {

const Style kDim = Style::fg_of(Named::DarkGray);

Block box(std::optional<Line> title = std::nullopt) {
  return Block{.borders = Borders::All, .style = Style::fg_of(Named::White), .title = std::move(title)};
}

Line plugin_row(const PluginEntry& p, std::size_t i, std::size_t selected) {
  // Locked wins over enabled, so a required plug-in has a grey box whether or not it is ticked.
  const Style check = p.locked ? kDim : p.enabled ? Style::fg_of(Named::Green) : Style{};
  std::vector<Span> spans{Span(p.enabled ? "[x] " : "[ ] ", check),
                          Span(p.name, i == selected ? Style::fg_of(Named::Black).with_bg(Named::Cyan).bold() : Style{}),
                          Span(" v" + p.version, kDim)};
  if (p.locked) spans.emplace_back(" (required)", kDim);
  return Line(std::move(spans));
}

// The input line: the text with the cursor cell black on white.
Line url_input_line(const std::string& url, std::size_t cursor) {
  // The cursor counts characters while substr needs bytes, so both edges of the cell go through
  // byte_offset. In "añb" with the cursor at 1, split is 1 and next is 3, so the two-byte "ñ"
  // stays whole.
  const std::size_t count = length(url);
  // A cursor past the end is pulled back to the end, where the cell is a space and the text after
  // it is empty.
  cursor = std::min(cursor, count);
  const std::size_t split = byte_offset(url, cursor);
  const std::size_t next = cursor < count ? byte_offset(url, cursor + 1) : split;
  const std::string cell = cursor < count ? url.substr(split, next - split) : " ";
  return Line({Span(url.substr(0, split)), Span(cell, Style::fg_of(Named::Black).with_bg(Named::White).bold()),
               Span(url.substr(next))});
}

}  // namespace

std::vector<PluginSelection> plugin_selection(const std::vector<PluginEntry>& rows) {
  std::vector<PluginSelection> selection;
  for (const PluginEntry& row : rows)
    if (row.enabled) selection.push_back({.name = row.name, .version = row.version});
  return selection;
}

std::string plugin_summary(const std::vector<PluginSelection>& selection) {
  if (selection.empty()) return "None configured";
  std::string summary;
  for (const PluginSelection& p : selection) summary += (summary.empty() ? "" : ", ") + p.name;
  return summary;
}

std::optional<std::string> server_url_check(std::string_view url) {
  // Tested before parsing so that an empty field gets its own message instead of a parse error.
  if (url.empty()) return "URL cannot be empty";
  auto parsed = web::Url::parse(url);
  if (!parsed) return "Invalid URL: " + parsed.error().message();
  if (parsed->scheme() != "http" && parsed->scheme() != "https") return "URL must use http or https scheme";
  return std::nullopt;
}

void render_plugin_config(Frame& frame, const Rect& area, const PluginConfigState& state, const StepList& steps,
                          std::uint64_t spinner) {
  const StandardAreas areas = standard_layout(area, steps.empty() ? 0 : 1, {Min(0)});
  render_header(frame, areas.header, Line(Span("Configure Plugins & Test Data", Style::fg_of(Named::Cyan).bold())));
  render_step_line(frame, areas.steps, steps);
  render_help_bar(frame, areas.help_bar, {{"↑↓", "Navigate"}, {"Space", "Toggle"}},
                  {{"⏎", "Continue"}, {"␛/⌫", "Back"}, {"^X", "Exit"}});
  const Rect content = areas.body[0];
  if (!state.loaded) {
    const auto rows = vertical(content, {Length(1), Length(1), Min(0)});
    frame.render(Paragraph{.text = Text(fmt::format("{} Scanning for installed plugins…", spinner_symbol(spinner))),
                           .style = Style::fg_of(Named::Cyan)},
                 rows[1]);
    return;
  }
  const auto panes = horizontal(content, {Percentage(40), Percentage(60)});
  List list{.block = box(Line("Plugins"))};
  for (std::size_t i = 0; i < state.plugins.size(); ++i) list.items.emplace_back(plugin_row(state.plugins[i], i, state.selected));
  // Uses the height inside the border. With 20 plug-ins, 10 visible rows and row 12 selected, the
  // offset is 3, which puts row 12 on the last line.
  ListState list_state{.offset = list_offset(state.selected, state.plugins.size(), list.block->inner(panes[0]).height)};
  frame.render(list, panes[0], list_state);
  // Guards the index: with no plug-ins even selected 0 is out of range, and an empty About box is
  // drawn instead.
  if (state.selected < state.plugins.size()) {
    const PluginEntry& p = state.plugins[state.selected];
    frame.render(Paragraph{.text = Text(p.description),
                           .block = box(Line(fmt::format("About: {} (v{})", p.name, p.version))),
                           .wrap = Wrap{.trim = false}},
                 panes[1]);
  } else {
    frame.render(box(Line("About")), panes[1]);
  }
}

void render_server_config(Frame& frame, const Rect& area, const ServerConfigState& state, const StepList& steps,
                          std::uint64_t spinner) {
  const StandardAreas areas = standard_layout(area, steps.empty() ? 0 : 1, {Length(5), Length(1), Min(0)});
  render_header(frame, areas.header, Line(Span("Configure Server URL", Style::fg_of(Named::Cyan).bold())));
  render_step_line(frame, areas.steps, steps);
  const auto [left, right] = server_help_bar_hints(state);
  render_help_bar(frame, areas.help_bar, left, right);

  std::vector<Line> input{Line(""), Line("URL:"), url_input_line(state.draft.server_url, state.cursor)};
  frame.render(Paragraph{.text = Text(std::move(input)), .block = box()}, areas.body[0]);

  // A URL that does not parse says why on the status line: the input box has no row left for it.
  Paragraph status;
  // A URL error hides the server status, so the result of a check is not shown beside a URL that
  // was turned down.
  if (state.url_error) {
    status.text = Text(" ✗ " + *state.url_error);
    status.style = Style::fg_of(Named::Red);
  } else {
    switch (state.server_status) {
      case ServerStatus::NotChecked: break;
      case ServerStatus::Checking:
        status.text = Text(fmt::format("{} Checking server…", spinner_symbol(spinner)));
        status.style = Style::fg_of(Named::Cyan);
        break;
      case ServerStatus::Responding:
        status.text = Text(" ✓ Server is responding");
        status.style = Style::fg_of(Named::Green);
        break;
      case ServerStatus::NotResponding:
        status.text = Text(" ⚠ Server did not respond");
        status.style = Style::fg_of(Named::Yellow);
        break;
    }
  }
  frame.render(status, areas.body[1]);

  const Rect suggestions = areas.body[2];
  // An empty list has two meanings: while the probe runs the box says so, and once it is done the
  // area is left without a box.
  if (state.suggestions.empty()) {
    if (!state.probe_done)
      frame.render(Paragraph{.text = Text(Line(Span("  Scanning local ports…", kDim))), .block = box()}, suggestions);
    return;
  }
  std::vector<Line> lines{Line("Suggestions:")};
  for (std::size_t i = 0; i < state.suggestions.size(); ++i) {
    const init::PortSuggestion& s = state.suggestions[i];
    // The label for the other sources is blank but as wide as "[live] ", seven cells, so the URLs
    // line up.
    const bool live = s.source == init::PortSource::Answered;
    const bool highlighted = state.suggestion_active && i == state.suggestion_index;
    lines.emplace_back(std::vector<Span>{
        live ? Span("[live] ", Style::fg_of(Named::Green).bold()) : Span("       ", kDim),
        Span(s.url + "  " + s.label, highlighted ? Style::fg_of(Named::Cyan).bold() : Style{})});
  }
  // The highlighted suggestion stays in view in a short box.
  const std::size_t inner = suggestions.height > 2 ? suggestions.height - 2 : 0;
  const std::size_t row = state.suggestion_active ? state.suggestion_index + 1 : 0;
  const std::size_t scroll = list_offset(row, lines.size(), inner);
  frame.render(Paragraph{.text = Text(std::move(lines)), .block = box(), .scroll_y = static_cast<std::uint16_t>(scroll)},
               suggestions);
}

std::pair<Hints, Hints> server_help_bar_hints(const ServerConfigState& state) {
  Hints left;
  if (!state.suggestions.empty()) left.push_back({"↑↓/↹", "Cycle suggestions"});
  return {left, {{"⏎", "Continue"}, {"␛", "Back"}, {"^X", "Exit"}}};
}

}  // namespace tamso::wizard
