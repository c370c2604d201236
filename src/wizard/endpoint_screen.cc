/*
 * Filters the endpoints of an OpenAPI description and draws them as a list beside the details and
 * responses of the selected one. The filter text becomes a list of indices into draft.endpoints,
 * and state.selected is a position in that filtered list, not in the full one; the drawing and
 * selected_endpoint translate it in the same way. The filtered list is built again on each call
 * instead of being stored. A selection can therefore fall outside it after the filter changes, and
 * is range-checked before use.
 */
#include "wizard/endpoint_screen.h"

#include <fmt/format.h>
#include <unicode/unistr.h>

#include "tui/block.h"
#include "tui/layout.h"
#include "tui/list.h"
#include "tui/paragraph.h"
#include "wizard/text_field.h"

namespace tamso::wizard {

using namespace tui;

namespace {

const Style kDim = Style::fg_of(Named::DarkGray);
const Style kBold = Style{}.bold();
const Style kHeading = Style::fg_of(Named::Cyan).bold();

Block box(std::optional<Line> title = std::nullopt) {
  return Block{.borders = Borders::All, .style = Style::fg_of(Named::White), .title = std::move(title)};
}

// Pads by characters rather than bytes, so text with multi-byte letters still lines up. Text
// already at or over the width is returned uncut.
std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t count = length(out);
  if (count < width) out.append(width - count, ' ');
  return out;
}

Style selected_row_style(bool focused) {
  return Style::fg_of(Named::Black).with_bg(focused ? Named::Cyan : Named::DarkGray).bold();
}

// A list of one-row items drawn from the offset that keeps `selected` visible.
void render_scrolled(Frame& frame, const Rect& area, List list, std::size_t selected) {
  // The border takes rows away from the list, so the offset is based on the inner height; with the
  // full height the selected row could end up below the visible part.
  const Rect inner = list.block ? list.block->inner(area) : area;
  ListState state{.offset = list_offset(selected, list.items.size(), inner.height)};
  frame.render(list, area, state);
}

}  // namespace

// Builds the text from top to bottom in a fixed order. Parameters, request body and security keep
// their headings when they have no entries and say so in a grey line, so the layout stays alike
// from one endpoint to the next.
std::vector<Line> endpoint_details_lines(const init::Endpoint& e) {
  std::vector<Line> lines;
  lines.emplace_back(std::vector<Span>{Span("  "), method_badge(e.method), Span(" " + e.path, kBold)});
  if (e.summary) lines.emplace_back(Span("  " + *e.summary, kBold));
  lines.emplace_back("");
  if (e.description) {
    lines.emplace_back("  " + joined_lines(*e.description));
    lines.emplace_back("");
  }
  // The placeholder is for endpoints with neither text; a description alone is shown without it.
  if (!e.summary && !e.description) {
    lines.emplace_back(Span("  (no summary)", kDim));
    lines.emplace_back("");
  }
  lines.emplace_back(std::vector<Span>{Span("  ID: ", kBold), Span(e.operation_id, kDim)});
  lines.emplace_back("");
  lines.emplace_back(Span("  Parameters", kHeading));
  for (const init::EndpointParameter& p : e.parameters) {
    lines.emplace_back(std::vector<Span>{
        Span(p.required ? "    * " : "     "), Span(p.name, kBold),
        Span(p.required ? fmt::format("  ({}, required)", p.location) : fmt::format("  ({})", p.location), kDim)});
  }
  if (e.parameters.empty()) lines.emplace_back(Span("    none", kDim));
  lines.emplace_back("");
  lines.emplace_back(Span("  Request Body", kHeading));
  for (const std::string& type : e.request_body_content_types) lines.emplace_back("    " + type);
  if (e.request_body_content_types.empty()) lines.emplace_back(Span("    none", kDim));
  lines.emplace_back("");
  lines.emplace_back(Span("  Security", kHeading));
  for (const init::EndpointSecurity& s : e.security) {
    // For these two kinds security_label returns the stored text as it is, and the scheme name is
    // greyed to match it.
    const bool labelled = s.kind == init::SecurityKind::Unsupported || s.kind == init::SecurityKind::ApiKeyCookie;
    lines.emplace_back(
        std::vector<Span>{Span("    " + s.scheme_name + " ", labelled ? kDim : Style{}), Span(security_label(s), kDim)});
  }
  if (e.security.empty()) lines.emplace_back(Span("    (none)", kDim));
  return lines;
}

namespace {

void render_responses(Frame& frame, const Rect& area, const init::Endpoint& e, const EndpointSelectState& state) {
  if (e.responses.empty()) {
    frame.render(Paragraph{.text = Text(std::vector<Line>{
                               Line(""), Line(Span("This operation cannot continue because the OpenAPI operation "
                                                   "declares no responses.",
                                                   Style::fg_of(Named::Yellow)))}),
                           .block = box(Line("Responses")),
                           .wrap = Wrap{.trim = true}},
                 area);
    return;
  }
  List list{.block = box(Line("Responses"))};
  if (state.responses_focus) list.block->border_style = Style::fg_of(Named::Cyan);
  // response_selected is a position in this sorted order, not in e.responses, so code that reads
  // the chosen response has to sort in the same way.
  const std::vector<init::ResponseSummary> responses = sorted_responses(e);
  for (std::size_t j = 0; j < responses.size(); ++j) {
    const bool selected = j == state.response_selected;
    const Style style = selected ? selected_row_style(state.responses_focus) : Style{};
    const std::string description =
        responses[j].description ? " " + *responses[j].description : std::string(" (no description)");
    list.items.emplace_back(
        Line({Span(selected ? "> " : "  "), Span(padded(responses[j].status, 7), style), Span(description, style)}));
  }
  render_scrolled(frame, area, std::move(list), state.response_selected);
}

}  // namespace

// Gives the background first and the text colour second. Only ASCII letters are raised for the
// lookup, so "get" finds GET whatever the locale; a method missing from the table gets black on
// grey.
std::pair<Named, Named> method_badge_colors(std::string_view method) {
  static const std::pair<std::string_view, std::pair<Named, Named>> kColors[] = {
      {"GET", {Named::Green, Named::Black}},      {"POST", {Named::Yellow, Named::Black}},
      {"PUT", {Named::Blue, Named::White}},       {"DELETE", {Named::Red, Named::White}},
      {"PATCH", {Named::LightBlue, Named::Black}}, {"HEAD", {Named::LightGreen, Named::Black}},
      {"OPTIONS", {Named::Magenta, Named::White}}, {"TRACE", {Named::DarkGray, Named::White}},
      {"CONNECT", {Named::LightYellow, Named::Black}}};
  std::string upper(method);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const auto& [name, colors] : kColors)
    if (name == upper) return colors;
  return {Named::Gray, Named::Black};
}

Span method_badge(std::string_view method) {
  const auto [bg, fg] = method_badge_colors(method);
  // The longest names in the colour table, OPTIONS and CONNECT, have 7 letters, so badges for the
  // methods listed there are 9 cells wide and the paths after them line up. The method is shown as
  // given, not in capitals.
  return Span(" " + padded(method, 7) + " ", Style::fg_of(fg).with_bg(bg).bold());
}

std::string lower_case(std::string_view text) {
  // ICU also lowers letters outside ASCII, which a byte-wise conversion would miss. Malformed
  // UTF-8 is replaced by U+FFFD rather than reported.
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  std::string out;
  unicode.toLower().toUTF8String(out);
  return out;
}

// Expects the filter already in lower case: the fields are lowered here but the filter is not, so
// a capital "P" in it would not find "/pets". The description is not searched.
bool endpoint_matches_filter(const init::Endpoint& endpoint, std::string_view lowered_filter) {
  const auto has = [&](std::string_view field) {
    return lower_case(field).find(lowered_filter) != std::string::npos;
  };
  return has(endpoint.method) || has(endpoint.path) || has(endpoint.operation_id) ||
         (endpoint.summary && has(*endpoint.summary));
}

std::vector<std::size_t> filtered_endpoint_indices(const std::vector<init::Endpoint>& endpoints,
                                                   std::string_view filter) {
  std::vector<std::size_t> rows;
  const std::string lowered = lower_case(filter);
  // Indices are added in rising order, so the list keeps the order of the endpoints. If the filter
  // matches endpoints 0 and 2 of three, rows is {0, 2}, and a selection of 1 means endpoint 2.
  for (std::size_t i = 0; i < endpoints.size(); ++i)
    if (filter.empty() || endpoint_matches_filter(endpoints[i], lowered)) rows.push_back(i);
  return rows;
}

// The pointer leads into state.draft.endpoints, so it is valid only while that state lives and its
// vector is unchanged. Null means the selection is beyond the filtered rows, as with a filter that
// matches nothing.
const init::Endpoint* selected_endpoint(const EndpointSelectState& state) {
  const std::vector<std::size_t> rows = filtered_endpoint_indices(state.draft.endpoints, state.filter);
  if (state.selected >= rows.size() || rows[state.selected] >= state.draft.endpoints.size()) return nullptr;
  return &state.draft.endpoints[rows[state.selected]];
}

std::size_t list_offset(std::size_t selected, std::size_t count, std::size_t height) {
  // Past this test selected is at least height, so the unsigned subtraction below cannot wrap. A
  // selection outside the list falls back to the top.
  if (height == 0 || selected >= count || selected < height) return 0;
  // Puts the selected row last in view: with selected 9 and height 5 the offset is 5, and rows 5
  // to 9 show. No earlier offset is known here, so moving up keeps the row at the bottom until it
  // is within the first page.
  return selected + 1 - height;
}

std::string security_label(const init::EndpointSecurity& security) {
  const std::string text = security.text.value_or("");
  switch (security.kind) {
    case init::SecurityKind::HttpBearer: return "HTTP Bearer";
    case init::SecurityKind::HttpBasic: return "HTTP Basic";
    case init::SecurityKind::HttpOther: return "HTTP " + text;
    case init::SecurityKind::ApiKeyHeader: return fmt::format("API Key (header: {})", text);
    case init::SecurityKind::ApiKeyQuery: return fmt::format("API Key (query: {})", text);
    case init::SecurityKind::Unsupported:
    case init::SecurityKind::ApiKeyCookie: return text;
  }
  // Covers a kind value outside the enumerators; the switch has no default, and without this line
  // the function could end without returning a string.
  return text;
}

void render_endpoint_select(Frame& frame, const Rect& area, const EndpointSelectState& state, const StepList& steps) {
  const StandardAreas areas = standard_layout(area, steps.empty() ? 0 : 1, {Length(3), Min(0)});
  render_header(frame, areas.header, Line(Span("Select API Endpoint", Style::fg_of(Named::Cyan).bold())));
  render_step_line(frame, areas.steps, steps);
  const auto [left, right] = endpoint_help_bar_hints(state);
  render_help_bar(frame, areas.help_bar, left, right);

  const Line filter_line = state.filter.empty()
                               ? Line(Span("Type to filter endpoints...", kDim))
                               : Line({Span("Filter: ", Style::fg_of(Named::Yellow)),
                                       Span(state.filter, Style::fg_of(Named::White))});
  frame.render(Paragraph{.text = Text(filter_line), .block = box()}, areas.body[0]);

  const auto panes = horizontal(areas.body[1], {Percentage(40), Percentage(60)});
  // Worked out once per frame and shared by the list, its title and the details pane, so the three
  // agree.
  const std::vector<std::size_t> rows = filtered_endpoint_indices(state.draft.endpoints, state.filter);
  if (rows.empty()) {
    frame.render(Paragraph{.text = Text(std::vector<Line>{Line(""),
                                                          Line(state.filter.empty()
                                                                   ? "No endpoints found in this OpenAPI specification."
                                                                   : "No endpoints match the current filter."),
                                                          Line(""), Line("Press Esc to clear the filter.")}),
                           .block = box(Line("Endpoints")),
                           .alignment = Alignment::Center,
                           .wrap = Wrap{.trim = true}},
                 panes[0]);
  } else {
    List list{.block = box(Line(fmt::format("Endpoints ({}/{})", rows.size(), state.draft.endpoints.size())))};
    if (!state.responses_focus) list.block->border_style = Style::fg_of(Named::Cyan);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const init::Endpoint& e = state.draft.endpoints[rows[i]];
      const bool selected = i == state.selected;
      list.items.emplace_back(Line({Span(selected ? "> " : "  "), method_badge(e.method),
                                    Span(" " + e.path, selected ? selected_row_style(!state.responses_focus) : Style{})}));
    }
    render_scrolled(frame, panes[0], std::move(list), state.selected);
  }

  const auto details_box = [&](const char* message) {
    frame.render(Paragraph{.text = Text(std::vector<Line>{Line(""), Line(message)}), .block = box(Line("Details"))},
                 panes[1]);
  };
  // Must come before rows is indexed below. It also covers the empty list, where selected 0 is
  // already out of range.
  if (state.selected >= rows.size()) return details_box("No endpoint selected");
  if (rows[state.selected] >= state.draft.endpoints.size()) return details_box("Invalid endpoint index");
  const init::Endpoint& e = state.draft.endpoints[rows[state.selected]];
  const auto preview = vertical(panes[1], {Min(8), Length(10)});
  Paragraph details{.text = Text(endpoint_details_lines(e)), .block = box(Line("Details")), .wrap = Wrap{.trim = true}};
  // Has to run before the draw, because the scroll position is part of the paragraph.
  scroll_pane(details, preview[0], state.details_scroll);
  frame.render(details, preview[0]);
  render_responses(frame, preview[1], e, state);
}

std::pair<Hints, Hints> endpoint_help_bar_hints(const EndpointSelectState& state) {
  // With a filter set, the Esc hint is to clear it and the Back hint disappears. With none, the
  // first hint names the pane that has the focus.
  if (!state.filter.empty()) return {{{"↑↓", "Navigate"}}, {{"⏎", "Select"}, {"␛", "Clear Filter"}, {"^X", "Exit"}}};
  return {{{"↑↓", state.responses_focus ? "Responses" : "Endpoints"}, {"↹/←→", "Switch Panel"}, {"type", "Filter"}},
          {{"⏎", "Select"}, {"␛/⌫", "Back"}, {"^X", "Exit"}}};
}

}  // namespace tamso::wizard
