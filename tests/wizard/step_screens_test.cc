// The endpoint, parameter, plug-in and server screens drawn at 80x24 on the in-memory backend.

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "tui/terminal.h"
#include "tui/test_backend.h"
#include "wizard/param_screen.h"

namespace tamso::wizard {
namespace {

using testing::make_app;
using tui::Named;

// Holds copies of what was drawn, so a test can look at it after the app and the terminal are
// gone. The text serves searches across the screen, and the backend serves checks of single cells
// and their colours.
struct Drawn {
  std::string text;  // all rows, joined by line breaks
  std::vector<std::string> lines;
  tui::TestBackend backend;
  std::uint64_t spinner = 0;
};

// Drawn after the tick that precedes every draw, from the spinner frame `spinner`.
Drawn draw(Screen screen, std::uint64_t spinner = 0, std::uint16_t height = 24) {
  App app = make_app();
  app.screen = std::move(screen);
  app.spinner_frame = spinner;
  // The tick gets the same size as the backend, so whatever it works out from the area fits the
  // drawing that follows. It also moves the spinner on by one, so the frame on screen is the one
  // after the value passed in.
  app.tick(tui::Rect{0, 0, 80, height});
  tui::TestBackend backend(80, height);
  auto terminal = tui::Terminal::create(backend).value();
  EXPECT_TRUE(terminal.draw([&](tui::Frame& f) { app.draw(f); }));
  std::string text;
  for (const std::string& line : backend.lines()) text += line + "\n";
  return {text, backend.lines(), backend, app.spinner_frame};
}

// Row and column of the first cell holding `symbol`'s first character, searching the row texts.
std::pair<std::uint16_t, std::uint16_t> find_cell(const Drawn& d, const std::string& symbol) {
  const auto& buf = d.backend.screen();
  // Goes row by row from the top, so the first match is the topmost one and, within its row, the
  // leftmost. The result is row first, whereas at() takes the column first.
  for (std::uint16_t y = 0; y < buf.area().height; ++y)
    for (std::uint16_t x = 0; x < 80; ++x)
      if (buf.at(x, y).symbol == symbol) return {y, x};
  return {999, 999};
}

// Paths and ids carry their index and the methods alternate, so an expected row follows from its
// number: index 25 is odd and so reads "DELETE   /pets/p25".
std::vector<init::Endpoint> many(std::size_t n) {
  std::vector<init::Endpoint> list;
  for (std::size_t i = 0; i < n; ++i)
    list.push_back({.method = i % 2 ? "DELETE" : "GET", .path = "/pets/p" + std::to_string(i),
                    .operation_id = "op" + std::to_string(i), .responses = {{.status = "200"}}});
  return list;
}

TEST(EndpointScreen, TitleCountsAndTheSelectionScrollsIntoView) {
  EndpointSelectState state{.draft = {.endpoints = many(30)}, .filter = "/pets/p1"};
  Drawn d = draw(state);
  EXPECT_NE(d.text.find("Endpoints (11/30)"), std::string::npos);  // p1, p10..p19
  EXPECT_NE(d.text.find("Filter: /pets/p1"), std::string::npos);

  // The filter has to go before the selection is set, because it leaves only 11 rows and index 25
  // would lie past their end.
  state.filter.clear();
  state.selected = 25;
  d = draw(state);
  EXPECT_NE(d.text.find("│>  DELETE   /pets/p25"), std::string::npos);  // the last row of the box
  EXPECT_EQ(d.text.find("/pets/p0 "), std::string::npos);  // scrolled past the first rows
}

TEST(EndpointScreen, BadgesDetailsAndSortedResponses) {
  init::Endpoint e{.method = "DELETE", .path = "/pets/{id}", .operation_id = "deletePet",
                   .parameters = {{.name = "id", .location = "path", .required = true}},
                   .responses = {{.status = "default"}, {.status = "404", .description = "gone"}, {.status = "200"}},
                   .security = {{.kind = init::SecurityKind::ApiKeyHeader, .text = "X-Key", .scheme_name = "key"}}};
  const Drawn d = draw(EndpointSelectState{.draft = {.endpoints = {e}}, .response_selected = 1}, 0, 40);
  // The scan meets the marker of the selected endpoint before the one beside the chosen response.
  // Four columns to its right is inside the method badge: the marker and a space, the badge's own
  // leading space, then the D and the E.
  const auto [y, x] = find_cell(d, ">");
  EXPECT_EQ(d.backend.screen().at(x + 4, y).bg, tui::Color(Named::Red));  // "> " then " DELETE "
  EXPECT_EQ(d.backend.screen().at(x + 4, y).fg, tui::Color(Named::White));
  EXPECT_NE(d.text.find(" DELETE   /pets/{id}"), std::string::npos);
  EXPECT_NE(d.text.find("  (no summary)"), std::string::npos);
  EXPECT_NE(d.text.find("    * id  (path, required)"), std::string::npos);
  EXPECT_NE(d.text.find("key API Key (header: X-Key)"), std::string::npos);
  // The responses are declared as default, 404, 200 and must be drawn as 200, 404, default. The
  // marker stands at 404 because index 1 counts the sorted list.
  const std::size_t r200 = d.text.find("200     (no description)");
  const std::size_t r404 = d.text.find("> 404     gone");
  const std::size_t rdef = d.text.find("default (no description)");
  // Without this check a missing 404 row would go unnoticed in the next comparison, as npos is the
  // largest size_t and any found position is less than it.
  ASSERT_NE(r404, std::string::npos);
  EXPECT_LT(r200, r404);
  EXPECT_LT(r404, rdef);
}

TEST(EndpointScreen, EmptyDocumentAndEmptyFilterResult) {
  Drawn d = draw(EndpointSelectState{});
  EXPECT_NE(d.text.find("No endpoints found in this"), std::string::npos);  // wrapped in the narrow pane
  EXPECT_NE(d.text.find("Press Esc to clear the"), std::string::npos);
  EXPECT_NE(d.text.find("No endpoint selected"), std::string::npos);
  EXPECT_NE(d.text.find("Type to filter endpoints..."), std::string::npos);
  // The document has endpoints here and only the filter excludes them, so the message must differ
  // from the one for an empty document.
  d = draw(EndpointSelectState{.draft = {.endpoints = many(2)}, .filter = "zzz"});
  EXPECT_NE(d.text.find("No endpoints match the current"), std::string::npos);
}

TEST(ParamScreen, GroupsRequiredMarksAndMaskedSecrets) {
  ParamInputState s{.draft = {
      .endpoint = {.method = "get", .path = "/pets/{id}",
                   .parameters = {{.name = "id", .location = "path", .required = true}, {.name = "q", .location = "query"}}},
      .params = {{.name = "q", .location = "query", .value = "x"}, {.name = "id", .location = "path"}},
      .credentials = {{.kind = init::CredentialKind::BasicUsername, .scheme_name = "basic", .label = "Username", .value = "ada"},
                      {.kind = init::CredentialKind::BasicPassword, .scheme_name = "basic", .label = "Password", .value = "pw!"},
                      {.kind = init::CredentialKind::BearerToken, .scheme_name = "jwt", .label = "Bearer Token", .value = "tok"}}}};
  s.panel = ParamPanel::Credentials;
  // Field 2 is the third credential, the token, and the cursor stands behind its three characters.
  s.field = 2;
  s.cursor = 3;
  const Drawn d = draw(s, 0, 40);
  EXPECT_NE(d.text.find("GET  /pets/{id}"), std::string::npos);
  EXPECT_LT(d.text.find("Path Parameters"), d.text.find("Query Parameters"));
  const std::size_t required = d.text.find("id  (required)");
  ASSERT_NE(required, std::string::npos);
  EXPECT_NE(d.text.find("      x"), std::string::npos);
  EXPECT_NE(d.text.find("    ada"), std::string::npos);
  // Secrets show one dot per character, so "pw!" gives three. The focused token gives four, as the
  // cursor behind its last character takes a masked cell too. The username is not a secret and
  // stays readable.
  EXPECT_NE(d.text.find("    ●●●"), std::string::npos);   // the password
  EXPECT_NE(d.text.find("  ▶ ●●●●"), std::string::npos);  // the focused token with its cursor cell
  EXPECT_EQ(d.text.find("pw!"), std::string::npos);
  // The search is case-sensitive, so the "Token" in the field's label does not count as a match
  // for the secret value.
  EXPECT_EQ(d.text.find("tok"), std::string::npos);
}

TEST(ParamScreen, BodyPanelPrettyPrintsJsonInMemberOrder) {
  // Text that is JSON as a whole is laid out with two spaces per level, and members keep their
  // order, so z stays ahead of a. Other text is shown unchanged, including "{} trailing", where
  // more text follows a complete value; trailing white space alone does not count as such.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"z":1,"a":[true,null]})", "{\n  \"z\": 1,\n  \"a\": [\n    true,\n    null\n  ]\n}"},
      {"not json", "not json"},
      {"{} trailing", "{} trailing"},
      {"[1]  \n", "[\n  1\n]"},
  };
  for (const auto& [body, shown] : cases) EXPECT_EQ(body_display_text(body), shown) << body;
  EXPECT_EQ(body_display_text(std::nullopt), "");

  // The draft names no content type, yet the panel's title must show application/json.
  const Drawn d = draw(ParamInputState{.panel = ParamPanel::Body, .draft = {.body = R"({"name":"rex"})"}});
  EXPECT_NE(d.text.find(" Request Body (application/json) "), std::string::npos);
  EXPECT_NE(d.text.find("\"name\": \"rex\""), std::string::npos);
  EXPECT_NE(d.text.find(" l  Load "), std::string::npos);
}

TEST(PluginScreen, ScanningSpinnerThenRowsWithTheirMarks) {
  // Starts at the last of ten spinner frames: the tick moves 9 on to 0, so the first glyph is
  // drawn and the returned frame is 0.
  Drawn d = draw(PluginConfigState{}, 9);
  EXPECT_NE(d.text.find("⠋ Scanning for installed plugins…"), std::string::npos);
  EXPECT_EQ(d.spinner, 0u);

  PluginConfigState s{.loaded = true};
  // Twenty plug-ins are more than the list can show at once, so the row of plug19 appears only if
  // the list scrolls to the selection.
  for (int i = 0; i < 20; ++i) s.plugins.push_back({.name = "plug" + std::to_string(i), .version = "1.0", .description = "about " + std::to_string(i)});
  s.plugins[0] = {.name = "oas", .version = "2.1", .description = "Checks responses.", .enabled = true, .locked = true};
  s.selected = 19;
  d = draw(s);
  EXPECT_NE(d.text.find("plug19 v1.0"), std::string::npos);  // the selected row scrolled into view
  EXPECT_NE(d.text.find("About: plug19 (v1.0)"), std::string::npos);
  s.selected = 0;
  d = draw(s);
  EXPECT_NE(d.text.find("[x] oas v2.1 (required)"), std::string::npos);
  const auto [y, x] = find_cell(d, "[");
  EXPECT_EQ(d.backend.screen().at(x, y).fg, tui::Color(Named::DarkGray));
}

TEST(ServerScreen, StatusLineAndSuggestions) {
  struct Case {
    const char* name;
    ServerConfigState state;
    std::string shown;
  };
  const Case cases[] = {
      {"responding", {.draft = {.server_url = "http://127.0.0.1:1"}, .server_status = ServerStatus::Responding},
       " ✓ Server is responding"},
      {"not responding", {.draft = {.server_url = "http://127.0.0.1:1"}, .server_status = ServerStatus::NotResponding},
       " ⚠ Server did not respond"},
      {"checking", {.draft = {.server_url = "http://127.0.0.1:1"}, .server_status = ServerStatus::Checking},
       "⠙ Checking server…"},
      {"a URL error shows on the status line",
       {.draft = {.server_url = "pets"}, .url_error = "Invalid URL: relative URL without a base"},
       " ✗ Invalid URL: relative URL without a base"},
      {"before the probe", {}, "  Scanning local ports…"},
      {"live and table suggestions",
       {.suggestions = {{.url = "http://localhost:3000", .label = "Node", .source = init::PortSource::Answered},
                        {.url = "http://localhost:8080", .label = "Alt"}},
        .probe_done = true},
       "[live] http://localhost:3000  Node"},
  };
  // Starting at 0, the tick moves the spinner to frame 1, which is why the checking case expects
  // the second glyph and not the first.
  for (const Case& c : cases) {
    const Drawn d = draw(c.state, 0);
    EXPECT_NE(d.text.find(c.shown), std::string::npos) << c.name << "\n";
  }
  const Drawn d = draw(ServerConfigState{.draft = {.server_url = "http://a"}, .cursor = 0});
  std::uint16_t y = 0;
  while (y < 24 && d.lines[y].find("│URL:") == std::string::npos) ++y;
  // The input line is the row below the label, so the label must be at row 22 or higher up for y +
  // 1 to stay within the 24 rows.
  ASSERT_LT(y, 23);
  // Column 0 is the box's border, so the text starts at column 1. With the cursor at 0 only the h
  // is on a white background, and the next cell shows that the highlight is one cell wide.
  EXPECT_EQ(d.backend.screen().at(1, y + 1).symbol, "h");  // the input line, cursor at 0
  EXPECT_EQ(d.backend.screen().at(1, y + 1).bg, tui::Color(Named::White));
  EXPECT_NE(d.backend.screen().at(2, y + 1).bg, tui::Color(Named::White));
}

}  // namespace
}  // namespace tamso::wizard
