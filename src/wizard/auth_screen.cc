/*
 * Draws the sign-in step in its three modes: waiting for the stored login, showing it, and editing
 * the URL and token. The functions read an AuthState and change nothing in it; the spinner moves
 * by a frame count that the caller passes in. Text fields are cut into the parts before, under and
 * after the cursor, which input_field_line joins into one line. The edit form measures its snippet
 * first and then gives up spacing until the rows fit the height. The key hints for the help bar
 * are chosen by the same mode.
 */
#include "wizard/auth_screen.h"

#include <fmt/chrono.h>

#include "tui/block.h"
#include "tui/layout.h"
#include "tui/paragraph.h"
#include "tui/utf8.h"
#include "web/url.h"

namespace tamso::wizard {

using namespace tui;

namespace {

const Style kDim = Style::fg_of(Named::DarkGray);

Block box(std::optional<std::string> title, Style style = Style::fg_of(Named::White)) {
  Block block{.borders = Borders::All, .style = style};
  if (title) block.title = Line(*title);
  return block;
}

// " — name (email)", " — name" or " — email" from what the login has.
std::string user_text(const AuthStatusInfo& status, std::string_view format_both, std::string_view format_one) {
  // The formats arrive at run time, so they are not checked when compiling: format_both needs two
  // placeholders and format_one a single one. With neither name nor email the result is empty,
  // which render_auth_status uses to leave out the line.
  if (status.user_name && status.user_email)
    return fmt::format(fmt::runtime(format_both), *status.user_name, *status.user_email);
  if (status.user_name) return fmt::format(fmt::runtime(format_one), *status.user_name);
  if (status.user_email) return fmt::format(fmt::runtime(format_one), *status.user_email);
  return "";
}

// The page of the hosted service's web application where API tokens are made: on the settings'
// host, else on the typed URL's host and port.
std::string token_page(const AuthState& auth) {
  // An empty host in the settings counts as none. A set one is used as it stands, without parsing.
  if (auth.token_page_host && !auth.token_page_host->empty()) return *auth.token_page_host + "/settings/api-tokens";
  auto url = web::Url::parse(auth.tenant_url);
  std::string host = url && !url->host_str().empty() ? url->host_str() : "<your Merovant host>";
  if (url && url->port()) host += ":" + std::to_string(*url->port());
  return host + "/settings/api-tokens";
}

Line check_line(const AuthState& auth, std::uint64_t spinner) {
  switch (auth.check.kind) {
    case CredentialCheck::Kind::NotChecked: return Line("");
    case CredentialCheck::Kind::Checking:
      return Line(Span(fmt::format("{} Validating credentials…", spinner_symbol(spinner)), Style::fg_of(Named::Cyan)));
    case CredentialCheck::Kind::Valid: {
      Line line(Span(" ✓ Credentials valid", Style::fg_of(Named::Green)));
      // The user is named just when the status has a tenant URL; otherwise the line ends after the
      // check mark.
      if (auth.status.tenant_url) line.spans.emplace_back(user_text(auth.status, " — {} ({})", " — {}"), kDim);
      return line;
    }
    // Leaves the switch for the return below it, which shows the message of the failed check.
    case CredentialCheck::Kind::Invalid: break;
  }
  return Line(Span(" ✗ " + auth.check.message, Style::fg_of(Named::Red)));
}

}  // namespace

// The remainder keeps any frame count within the table, so callers need not wrap it.
std::string_view spinner_symbol(std::uint64_t frame) { return SPINNER_FRAMES[frame % std::size(SPINNER_FRAMES)]; }

// n counts characters and not bytes, so a character of several bytes is never split: for "añb" and
// 2 the result is "añ", three bytes long. An n past the end gives the whole text.
std::string text_before_cursor(const std::string& text, std::size_t n) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) out += next_char(text, pos);
  return out;
}

// Skips n + 1 characters, because the one under the cursor is drawn by itself: for "abcd" and 1
// the result is "cd". With the cursor on the last character or beyond, it is empty.
std::string text_after_cursor(const std::string& text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i <= n && pos < text.size(); ++i) next_char(text, pos);
  return pos < text.size() ? text.substr(pos) : std::string();
}

// For "abc" with the cursor at 1 the parts are "a", "b" and "c"; at 3 they are "abc", a space and
// nothing, so the cursor stays visible at the end. Focus changes just the label, and the cursor
// block is drawn either way.
Line input_field_line(const std::string& label, const std::string& text, std::size_t cursor, bool focused) {
  std::string at = " ";
  std::size_t pos = 0;
  for (std::size_t i = 0; pos < text.size(); ++i) {
    std::string_view ch = next_char(text, pos);
    if (i == cursor) {
      at = std::string(ch);
      break;
    }
  }
  const Style underlined = Style{}.underline();
  return Line({Span(label, focused ? Style{}.bold() : Style{}), Span(text_before_cursor(text, cursor), underlined),
               Span(at, Style::fg_of(Named::Black).with_bg(Named::White).bold().underline()),
               Span(text_after_cursor(text, cursor), underlined)});
}

void render_auth_loading(Frame& frame, const Rect& area, std::uint64_t spinner) {
  const auto rows = vertical(area, {Length(1), Length(1), Min(0)});
  frame.render(Paragraph{.text = Text(Line(Span(fmt::format("{} Checking authentication…", spinner_symbol(spinner)),
                                                Style::fg_of(Named::Cyan))))},
               rows[1]);
}

void render_auth_status(Frame& frame, const Rect& area, const AuthState& auth) {
  const AuthStatusInfo& status = auth.status;
  const auto rows = vertical(area, {Length(status.tenant_url ? 8 : 11), Length(1), Length(1), Min(0)});
  std::vector<Line> lines{Line(""), Line(Span("  ✓ Authenticated", Style::fg_of(Named::Green).bold()))};
  // Without a tenant URL there are no details to list, and the hint below offers the update alone.
  // auth_help_bar_hints leaves out Continue by the same condition.
  if (status.tenant_url) {
    lines.emplace_back(fmt::format("  URL:     {}", *status.tenant_url));
    if (std::string user = user_text(status, "  User:    {} ({})", "  User:    {}"); !user.empty())
      lines.emplace_back(user);
    if (status.expires_at) lines.emplace_back(fmt::format("  Expires: {:%Y-%m-%d %H:%M} UTC", *status.expires_at));
  }
  frame.render(Paragraph{.text = Text(std::move(lines)), .block = box("Current Authentication")}, rows[0]);
  frame.render(Paragraph{.text = Text(Line(Span(status.tenant_url
                                                    ? "  Press Enter to continue, or press u to update credentials."
                                                    : "  Press u to update credentials.",
                                                kDim)))},
               rows[2]);
}

void render_auth_edit(Frame& frame, const Rect& area, const AuthState& auth, std::uint64_t spinner) {
  // The snippet quotes the URL, so until one is typed neither it nor its copy hint takes up any
  // rows.
  const bool has_url = !auth.tenant_url.empty();
  const Style source_style = kDim.italic();
  std::vector<Line> form{
      Line(""),
      Line({Span("  Visit "), Span(token_page(auth), Style::fg_of(Named::Cyan).underline()),
            Span(" for your API token")}),
      Line(""),
      input_field_line("  Base URL: ", auth.tenant_url, auth.url_cursor, auth.focus == AuthField::Url),
  };
  // The source lines are optional, so the form has five to seven lines; the layout must use
  // form.size() and not a fixed height.
  if (auth.url_source) form.emplace_back(Span(fmt::format("    from ${}", *auth.url_source), source_style));
  // The token itself is never drawn: one "*" per byte.
  form.push_back(input_field_line("  Token:    ", std::string(auth.token.size(), '*'), auth.token_cursor,
                                 auth.focus == AuthField::Token));
  if (auth.token_source) form.emplace_back(Span(fmt::format("    from ${}", *auth.token_source), source_style));

  // A path that is set but was not found is still shown, labelled "Default". observe_world
  // refreshes config_found on each tick while editing.
  const bool found = auth.config_path && auth.config_found;
  const std::string path = auth.config_path.value_or("./tamso.config.toml");
  const Paragraph snippet{
      .text = Text(std::vector<Line>{
          Line(Span("  Your token is saved automatically. Add this to tamso.config to enable Merovant access:", kDim)),
          Line({Span(fmt::format("  {}: ", found ? "Found" : "Default"), kDim), Span(path, Style::fg_of(Named::Cyan))}),
          Line("  [tenant]"),
          Line(fmt::format("  url = \"{}\"", auth.tenant_url)),
      }),
      .block = box("Add to tamso.config", Style::fg_of(auth.snippet_focus ? Named::Cyan : Named::White)),
      .wrap = Wrap{.trim = true}};
  // The text wraps inside the border, so two columns come off the width and two rows are added to
  // the height: at width 80 it wraps at 78, and five wrapped lines take 7 rows. The width test
  // avoids wrapping below zero on a tiny terminal.
  const std::size_t snippet_rows =
      has_url ? snippet.line_count(static_cast<std::uint16_t>(area.width > 2 ? area.width - 2 : 0)) + 2 : 0;
  std::size_t check_rows = auth.check.kind == CredentialCheck::Kind::Valid && auth.status.tenant_url ? 3 : 1;
  // On a short terminal the spacing goes first (below the check line, then the form's empty
  // lines), so the snippet and its copy hint stay whole.
  const auto needed = [&] { return form.size() + 2 + check_rows + snippet_rows + (has_url ? 1 : 0); };
  // The need is worked out anew before each cut. Five form lines, 3 check rows and a 7-row snippet
  // need 5 + 2 + 3 + 7 + 1 = 18; at height 15 the check rows bring it to 16 and the first empty
  // line to 15, so the second stays.
  if (needed() > area.height && check_rows == 3) check_rows = 1;
  if (needed() > area.height) form.erase(form.begin());
  // Index 1 is the empty line below the "Visit" line, but just because the first line is already
  // gone. The two cuts cannot change places.
  if (needed() > area.height) form.erase(form.begin() + 1);
  // The sizes are read here, before the form is moved into its paragraph.
  const auto rows = vertical(area, {Length(static_cast<std::uint16_t>(form.size() + 2)),
                                    Length(static_cast<std::uint16_t>(check_rows)),
                                    Length(static_cast<std::uint16_t>(snippet_rows)), Length(has_url ? 1 : 0), Min(0)});
  frame.render(Paragraph{.text = Text(std::move(form)), .block = box(std::nullopt)}, rows[0]);

  std::vector<Line> check{check_line(auth, spinner)};
  if (auth.check.kind == CredentialCheck::Kind::Valid) check.emplace_back("");
  frame.render(Paragraph{.text = Text(std::move(check))}, rows[1]);
  if (!has_url) return;

  frame.render(snippet, rows[2]);
  Line hint;
  // The confirmation comes before the focus test, so it shows whichever panel has the focus.
  if (auth.copied) hint = Line({Span("  Press c to copy to clipboard.   "), Span("Copied!", Style::fg_of(Named::Green))});
  else if (auth.snippet_focus) hint = Line("  Press c to copy to clipboard.");
  else hint = Line(Span("  Tab to snippet panel, then c to copy.", kDim));
  frame.render(Paragraph{.text = Text(hint)}, rows[3]);
}

// The first list is for the left side of the bar, the second for the right. Editing names Esc
// alone for going back, while the other modes offer Backspace as well.
std::pair<Hints, Hints> auth_help_bar_hints(const AuthState& auth) {
  switch (auth.mode) {
    case AuthMode::Loading: return {{}, {{"␛/⌫", "Back"}, {"^X", "Exit"}}};
    case AuthMode::Status: {
      Hints right;
      if (auth.status.tenant_url) right.push_back({"⏎", "Continue"});
      right.insert(right.end(), {{"␛/⌫", "Back"}, {"^X", "Exit"}});
      return {{{"u", "Update Credentials"}, {"c", "Copy Config"}}, right};
    }
    case AuthMode::Edit: break;
  }
  Hints left{{"↹", "Switch Field"}};
  if (auth.snippet_focus) left.push_back({"c", "Copy Config"});
  return {left, {{"⏎", "Continue"}, {"␛", "Back"}, {"^X", "Exit"}}};
}

}  // namespace tamso::wizard
