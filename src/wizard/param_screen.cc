/*
 * Turns an operation's parameters and security schemes into editable rows, moves the focus among
 * them and draws them with the request body. The draft in ParamInputState holds the rows, while
 * panel, field, cursor and the two scroll offsets say what is focused and shown. Drawing only
 * reads that state: parameter_lines lays out the text, visible_scroll fits it to the box, and
 * render_param_input divides the space. The focus functions change the state, and focused_text
 * hands out a pointer for editing it. Layout and scroll rule both assume the order of kLocations
 * and two lines per row, so parameter_lines and params_scroll_for must change together.
 */
#include "wizard/param_screen.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "tui/block.h"
#include "tui/layout.h"
#include "tui/paragraph.h"
#include "wizard/text_field.h"

namespace tamso::wizard {

using namespace tui;
using init::CredentialKind;

namespace {

const Style kDim = Style::fg_of(Named::DarkGray);
const Style kBold = Style{}.bold();
const Style kValue = Style::fg_of(Named::White);
const Style kEditing = Style::fg_of(Named::White).bold();
// Inverted colours draw the cursor as an ordinary cell of the text, so a cursor at the end of a
// value needs a blank cell to stand on.
const Style kCursor = Style::fg_of(Named::Black).with_bg(Named::White);
// This order decides the order of the rows, of the groups on screen and of the line count in
// params_scroll_for. kGroupTitles is read with the same index, so the two arrays must keep the
// same length and order.
constexpr std::string_view kLocations[] = {"path", "query", "header", "cookie"};
constexpr std::string_view kGroupTitles[] = {"Path Parameters", "Query Parameters", "Header Parameters",
                                             "Cookie Parameters"};

Block box() { return Block{.borders = Borders::All, .style = Style::fg_of(Named::White)}; }

std::string dots(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "●";
  return out;
}

// The editing view: "  ▶ ", the text before the cursor, the cursor cell, the text after it.
Line editing_line(const std::string& value, std::size_t cursor, bool secret) {
  // The cursor counts in the units of length(), not in bytes; byte_offset translates it before the
  // string is cut, so a multi-byte character is not split. A cursor beyond the end is drawn at the
  // end.
  const std::size_t count = length(value);
  cursor = std::min(cursor, count);
  const std::size_t split = byte_offset(value, cursor);
  std::string before = value.substr(0, split);
  std::string cell = " ";
  std::string after;
  // With "abcd" and cursor 2 the parts are "ab", "c" and "d". With cursor 4 there is no character
  // to cover, so the cell keeps its blank and nothing follows.
  if (cursor < count) {
    const std::size_t next = byte_offset(value, cursor + 1);
    cell = value.substr(split, next - split);
    after = value.substr(next);
  }
  // Masking comes after the split and replaces all three parts, the cell under the cursor
  // included. For "abcd" with cursor 2 that is two dots, the cell's dot and 4 - 2 - 1 = 1 dot.
  if (secret) {
    before = dots(cursor);
    after = dots(cursor < count ? count - cursor - 1 : 0);
    cell = "●";
  }
  return Line({Span("  ▶ "), Span(before, kEditing), Span(cell, kCursor), Span(after, kEditing)});
}

// A summary that is set but empty counts as none. parameter_lines and params_scroll_for both ask
// here, so they agree on whether the summary takes a line.
bool has_summary(const init::Endpoint& e) { return e.summary && !e.summary->empty(); }

// Only ASCII letters are raised, whatever the locale: method "get" and path "/pets" give "GET
// /pets".
std::string heading(const init::Endpoint& e) {
  std::string method = e.method;
  for (char& c : method)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return method + "  " + e.path;
}

// The panel's text before wrapping, with the place of the focus as an index into its lines rather
// than a screen row; visible_scroll turns that index into rows.
struct ParameterText {
  std::vector<Line> lines;
  /// The name line of the focused parameter or credential; its value line follows it.
  std::optional<std::size_t> focus;
};

ParameterText parameter_lines(const ParamInputState& state) {
  const Draft& draft = state.draft;
  ParameterText text;
  std::vector<Line>& lines = text.lines;
  lines = {Line(""), Line(Span(heading(draft.endpoint), kBold))};
  if (has_summary(draft.endpoint)) lines.emplace_back(Span(*draft.endpoint.summary, kDim));
  for (std::size_t g = 0; g < std::size(kLocations); ++g) {
    bool first = true;
    for (std::size_t i = 0; i < draft.params.size(); ++i) {
      const ParamField& field = draft.params[i];
      if (field.location != kLocations[g]) continue;
      if (first) {
        lines.emplace_back("");
        lines.emplace_back(Span(std::string(kGroupTitles[g]), Style::fg_of(Named::Yellow).bold()));
        first = false;
      }
      std::vector<Span> name{Span("  " + field.name, kBold)};
      const auto declared = std::find_if(draft.endpoint.parameters.begin(), draft.endpoint.parameters.end(),
                                         [&](const auto& p) { return p.name == field.name; });
      // The mark is red while a required value is empty and grey once something is typed. It only
      // informs: nothing here stops an empty value.
      if (declared != draft.endpoint.parameters.end() && declared->required)
        name.emplace_back("  (required)", Style::fg_of(field.value.empty() ? Named::Red : Named::DarkGray));
      lines.emplace_back(std::move(name));
      if (state.panel == ParamPanel::Params && state.field == i) {
        // Taken before the value line is added, so it points at the name line. Set afterwards, it
        // would make visible_scroll count past the end of the text when the last row has the
        // focus.
        text.focus = lines.size() - 1;
        lines.push_back(editing_line(field.value, state.cursor, false));
      } else if (field.value.empty()) lines.emplace_back(std::vector<Span>{Span("    "), Span("  (empty)", kDim)});
      else lines.emplace_back(std::vector<Span>{Span("    "), Span("  " + field.value, kValue)});
    }
  }
  if (!draft.credentials.empty()) {
    lines.emplace_back("");
    lines.emplace_back(Span("Security", Style::fg_of(Named::Yellow).bold()));
    for (std::size_t i = 0; i < draft.credentials.size(); ++i) {
      const CredentialField& c = draft.credentials[i];
      const bool secret = is_secret(c.kind);
      lines.emplace_back(std::vector<Span>{Span("  " + c.scheme_name + " ", kDim), Span("(" + c.label + ")", kEditing)});
      if (state.panel == ParamPanel::Credentials && state.field == i) {
        text.focus = lines.size() - 1;
        lines.push_back(editing_line(c.value, state.cursor, secret));
      } else if (c.value.empty()) lines.emplace_back(std::vector<Span>{Span("    "), Span("(empty)", kDim)});
      else lines.emplace_back(std::vector<Span>{Span("    "), Span(secret ? dots(length(c.value)) : c.value, kValue)});
    }
  }
  return text;
}

// The scroll offset that shows the focused field whole (its name and value rows) in a box with
// `rows` inner rows: the stored offset follows a rule made for one box height, and the box's
// height depends on the terminal and on whether the operation has a body.
std::uint16_t visible_scroll(const ParameterText& text, const ParamInputState& state, std::uint16_t width,
                             std::size_t rows) {
  // Counts the screen rows of the first `count` lines after wrapping. Width and wrap setting must
  // equal those of the paragraph that render_param_input draws, or the rows counted here are not
  // the rows shown.
  const auto rows_of = [&](std::size_t count) {
    const Paragraph part{.text = Text(std::vector<Line>(text.lines.begin(), text.lines.begin() + count)),
                         .wrap = Wrap{.trim = false}};
    return part.line_count(width);
  };
  const std::size_t total = rows_of(text.lines.size());
  // Limits the stored offset to the last full page. The comparison comes first because total -
  // rows is unsigned and would wrap around when the text is shorter than the box.
  std::size_t scroll = std::min(state.params_scroll, total > rows ? total - rows : 0);
  if (text.focus && rows > 0) {
    // `first` is the number of rows above the name and `end` the number through the value, which
    // needs the two lines from focus on to exist. With 10 rows, first 14 and end 16, an offset of
    // 0 becomes 6 and rows 6 to 15 show.
    const std::size_t first = rows_of(*text.focus), end = rows_of(*text.focus + 2);
    if (end > scroll + rows) scroll = end - rows;
    // Checked last so that the top wins: when a wrapped value is taller than the box, the name
    // stays visible and the end of the value is cut.
    if (first < scroll) scroll = first;
  }
  // The paragraph's offset has 16 bits; a larger one stops at 65535 instead of wrapping back
  // towards the top.
  return static_cast<std::uint16_t>(std::min<std::size_t>(scroll, 0xFFFF));
}

}  // namespace

std::vector<ParamField> build_param_rows(const init::Endpoint& endpoint) {
  std::vector<ParamField> rows;
  // The outer loop over locations does the grouping, and within a group the declared order stays.
  // A query "limit" declared before a path "id" yields id, then limit. Row index and screen
  // position therefore rise together, which focus_down and focus_up need to move visibly down and
  // up. A parameter with another location gets no row.
  for (std::string_view location : kLocations)
    for (const init::EndpointParameter& p : endpoint.parameters)
      if (p.location == location)
        rows.push_back({.name = p.name, .location = p.location, .value = p.example.value_or(""), .example = p.example});
  return rows;
}

std::vector<CredentialField> build_credential_rows(const init::Endpoint& endpoint) {
  std::vector<CredentialField> rows;
  for (const init::EndpointSecurity& s : endpoint.security) {
    // `detail` becomes the row's name and carries the scheme's own text for the kinds that have
    // one; bearer and basic rows leave it empty. Basic is the one kind with two rows, tied
    // together by the same scheme_name.
    const auto row = [&](CredentialKind kind, std::string label, std::string detail = {}) {
      rows.push_back({.kind = kind, .name = std::move(detail), .scheme_name = s.scheme_name, .label = std::move(label)});
    };
    switch (s.kind) {
      case init::SecurityKind::HttpBearer: row(CredentialKind::BearerToken, "Bearer Token"); break;
      case init::SecurityKind::HttpBasic:
        row(CredentialKind::BasicUsername, "Username");
        row(CredentialKind::BasicPassword, "Password");
        break;
      case init::SecurityKind::HttpOther: row(CredentialKind::SchemeValue, "Credentials", s.text.value_or("")); break;
      case init::SecurityKind::ApiKeyHeader: row(CredentialKind::HeaderValue, "API Key", s.text.value_or("")); break;
      case init::SecurityKind::ApiKeyQuery: row(CredentialKind::QueryValue, "API Key", s.text.value_or("")); break;
      case init::SecurityKind::Unsupported:
      case init::SecurityKind::ApiKeyCookie: break;
    }
  }
  return rows;
}

// Written as an exception to the rule, so a CredentialKind added later is masked unless it is
// exempted here.
bool is_secret(CredentialKind kind) { return kind != CredentialKind::BasicUsername; }

// Steps within a section, then to the first row of the next section that has rows. With two
// parameters, one credential and a body the round is parameter 0, parameter 1, credential 0, body,
// parameter 0. An index left beyond the end moves on to the next section, and with nothing to
// focus the state settles on Params, field 0.
void focus_down(ParamInputState& s) {
  const std::size_t params = s.draft.params.size(), creds = s.draft.credentials.size();
  const bool body = s.draft.body.has_value();
  const auto go = [&](ParamPanel panel, std::size_t field) {
    s.panel = panel;
    s.field = field;
  };
  switch (s.panel) {
    case ParamPanel::Params:
      if (s.field + 1 < params) go(ParamPanel::Params, s.field + 1);
      else if (creds > 0) go(ParamPanel::Credentials, 0);
      else if (body) go(ParamPanel::Body, 0);
      else go(ParamPanel::Params, 0);
      break;
    case ParamPanel::Credentials:
      if (s.field + 1 < creds) go(ParamPanel::Credentials, s.field + 1);
      else if (body) go(ParamPanel::Body, 0);
      else if (params > 0) go(ParamPanel::Params, 0);
      else go(ParamPanel::Credentials, 0);
      break;
    case ParamPanel::Body:
      if (params > 0) go(ParamPanel::Params, 0);
      else if (creds > 0) go(ParamPanel::Credentials, 0);
      break;
  }
}

// Runs the round of focus_down backwards and enters a section at its last row: from parameter 0 to
// the body, then the last credential, then the last parameter.
void focus_up(ParamInputState& s) {
  const std::size_t params = s.draft.params.size(), creds = s.draft.credentials.size();
  const bool body = s.draft.body.has_value();
  const auto go = [&](ParamPanel panel, std::size_t field) {
    s.panel = panel;
    s.field = field;
  };
  switch (s.panel) {
    case ParamPanel::Params:
      // An index one past the end still steps back to the last row; one further out is treated
      // like the top row, so field - 1 is used only where it names a row.
      if (s.field > 0 && s.field <= params) go(ParamPanel::Params, s.field - 1);
      else if (body) go(ParamPanel::Body, 0);
      else if (creds > 0) go(ParamPanel::Credentials, creds - 1);
      else go(ParamPanel::Params, params > 0 ? params - 1 : 0);
      break;
    case ParamPanel::Credentials:
      if (s.field > 0 && s.field <= creds) go(ParamPanel::Credentials, s.field - 1);
      else if (params > 0) go(ParamPanel::Params, params - 1);
      else if (body) go(ParamPanel::Body, 0);
      else go(ParamPanel::Credentials, creds > 0 ? creds - 1 : 0);
      break;
    case ParamPanel::Body:
      if (creds > 0) go(ParamPanel::Credentials, creds - 1);
      else if (params > 0) go(ParamPanel::Params, params - 1);
      break;
  }
}

// Counts unwrapped lines and assumes a fixed box height, so the result is a first estimate that
// visible_scroll corrects at drawing time. Credentials and the body give 0 here; a focused
// credential is brought into view by visible_scroll alone.
std::size_t params_scroll_for(const ParamInputState& state) {
  const Draft& draft = state.draft;
  if (state.panel != ParamPanel::Params || state.field >= draft.params.size()) return 0;
  const std::string& location = draft.params[state.field].location;
  std::size_t line = has_summary(draft.endpoint) ? 3 : 2;
  std::optional<std::size_t> focused;
  for (std::string_view group : kLocations) {
    std::size_t rows = 0;
    for (std::size_t i = 0; i < draft.params.size(); ++i) {
      if (draft.params[i].location != group) continue;
      if (i == state.field) focused = line + 2 * rows;
      ++rows;
    }
    // A blank line and a title, then two lines per row; a group without rows draws nothing and
    // adds nothing.
    if (rows > 0) line += 2 + 2 * rows;
  }
  if (!focused || location.empty()) return 0;
  const std::size_t l = *focused, s = state.params_scroll;
  if (l < s) return l;
  if (l < s + 13) return s;
  return l - 11;
}

// The pointer leads into the draft's own vectors, so edits take effect at once. It must not be
// kept across a change to those vectors, which may move their elements.
std::string* focused_text(ParamInputState& state) {
  Draft& draft = state.draft;
  if (state.panel == ParamPanel::Params && state.field < draft.params.size()) return &draft.params[state.field].value;
  if (state.panel == ParamPanel::Credentials && state.field < draft.credentials.size())
    return &draft.credentials[state.field].value;
  return nullptr;
}

std::string body_display_text(const std::optional<std::string>& body) {
  if (!body) return {};
  // With exceptions switched off, text that is not JSON comes back as a discarded value and is
  // shown as it stands. ordered_json is needed because the plain json type would sort the members
  // by name.
  const nlohmann::ordered_json value = nlohmann::ordered_json::parse(*body, nullptr, false);
  if (value.is_discarded()) return *body;
  // The default handler throws on a string that is not valid UTF-8; replacing the bad bytes keeps
  // an exception out of the drawing.
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void render_body_panel(Frame& frame, const Rect& area, const ParamInputState& state, bool focused) {
  Block block{.borders = Borders::All,
              .title = Line({Span(" Request Body ", Style::fg_of(focused ? Named::Cyan : Named::Yellow).bold()),
                             Span(fmt::format("({}) ", state.draft.content_type.value_or("application/json")), kDim)})};
  if (focused) block.border_style = Style::fg_of(Named::Cyan);
  frame.render(Paragraph{.text = Text(body_display_text(state.draft.body)),
                         .block = std::move(block),
                         .scroll_y = static_cast<std::uint16_t>(state.body_scroll & 0xFFFF)},
               area);
}

// Draws the frame around the content, then one of three bodies: a notice when there is nothing to
// fill in, the body panel alone, or the rows with the body panel below them if there is a body.
void render_param_input(Frame& frame, const Rect& area, const ParamInputState& state, const StepList& steps) {
  const StandardAreas areas = standard_layout(area, steps.empty() ? 0 : 1, {Min(0)});
  render_header(frame, areas.header, Line(Span("Parameter Input", Style::fg_of(Named::Cyan).bold())));
  render_step_line(frame, areas.steps, steps);
  const auto [left, right] = param_help_bar_hints(state);
  render_help_bar(frame, areas.help_bar, left, right);
  const Rect content = areas.body[0];
  const bool no_fields = state.draft.params.empty() && state.draft.credentials.empty();

  if (no_fields && !state.draft.body) {
    const std::vector<Line> lines{Line(""),
                                  Line(Span(heading(state.draft.endpoint), kBold)),
                                  Line(Span(state.draft.endpoint.summary.value_or(""), kDim)),
                                  Line(""),
                                  Line(Span("No parameters or request body for this operation.", kDim)),
                                  Line(""),
                                  Line(Span("Press Enter to continue.", kDim))};
    frame.render(Paragraph{.text = Text(lines), .block = box()}, content);
    return;
  }
  const bool body_focused = state.panel == ParamPanel::Body;
  if (no_fields) {
    render_body_panel(frame, vertical(content, {Min(6)})[0], state, body_focused);
    return;
  }
  const ParameterText text = parameter_lines(state);
  const auto inner_width = static_cast<std::uint16_t>(content.width > 2 ? content.width - 2 : 0);
  Paragraph params{.text = Text(text.lines), .block = box(), .wrap = Wrap{.trim = false}};
  Rect params_area = content;
  if (state.draft.body) {
    // The box takes the rows its text needs, borders included, and leaves the body panel at
    // least ten.
    const std::size_t h = content.height;
    // With 30 rows and 12 rows of text the box gets min(20, 14) = 14 and the body 16; with 40 rows
    // of text it gets 20 and scrolls. Below ten rows the box asks for none and the body panel has
    // the space.
    const std::size_t p = std::min<std::size_t>(h < 10 ? 0 : h - 10, params.line_count(inner_width) + 2);
    const auto parts = vertical(content, {Length(static_cast<std::uint16_t>(p)), Min(6)});
    params_area = parts[0];
    render_body_panel(frame, parts[1], state, body_focused);
  }
  const std::size_t inner_rows = params_area.height > 2 ? params_area.height - 2 : 0;
  // Has to follow the split, since the offset depends on the height the box finally got.
  params.scroll_y = visible_scroll(text, state, inner_width, inner_rows);
  frame.render(params, params_area);
}

// l, c and Backspace are offered only on the body panel, where focused_text has no text for them
// to edit.
std::pair<Hints, Hints> param_help_bar_hints(const ParamInputState& state) {
  const bool body = state.panel == ParamPanel::Body;
  Hints left{{"↑↓", "Navigate"}};
  if (body) left.insert(left.end(), {{"l", "Load"}, {"c", "Copy"}});
  return {left, {{"⏎", "Continue"}, {body ? "␛/⌫" : "␛", "Back"}, {"^X", "Exit"}}};
}

}  // namespace tamso::wizard
