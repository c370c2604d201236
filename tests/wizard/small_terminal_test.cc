// The smallest terminal the wizard accepts, 80x24: what the user types and what they must read is
// on screen, drawn through App::draw on the in-memory backend.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "tui/terminal.h"
#include "tui/test_backend.h"
#include "wizard/frame.h"
#include "wizard/param_screen.h"
#include "wizard/text_field.h"

namespace tamso::wizard {
namespace {

using testing::key;
using testing::make_app;
using tui::KeyCode;
using tui::Named;

// Holds one drawn frame by value, so it stays usable after the backend that shoot() draws on is
// gone. `lines` serves text searches, and `buffer` serves checks on a single cell's colours, which
// the text rows do not carry.
struct Screenshot {
  std::vector<std::string> lines;
  tui::Buffer buffer;

  // Matches inside one row at a time, so a text that wraps onto the next row counts as not shown.
  // Many tests here lean on that to prove that a line fits the width whole.
  bool shows(std::string_view text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  // The row holding `text`, or none.
  std::optional<std::size_t> row_of(std::string_view text) const {
    // Searches from the top, so a text present twice yields the upper row. Rows count from 0, as
    // in `buffer`.
    for (std::size_t y = 0; y < lines.size(); ++y)
      if (lines[y].find(text) != std::string::npos) return y;
    return std::nullopt;
  }
  // Goes into failure messages, so that a failed search prints the whole screen it searched.
  std::string dump() const {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
  }
};

// Each call draws on a fresh backend, so nothing from an earlier shot can linger in the picture.
// The App is shared between calls and keeps its state, which lets a test press keys between two
// shots.
Screenshot shoot(App& app, std::uint16_t width = 80, std::uint16_t height = 24) {
  tui::TestBackend backend(width, height);
  auto terminal = tui::Terminal::create(backend).value();
  // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns a Screenshot. A failed draw is recorded and the shot is still returned.
  EXPECT_TRUE(terminal.draw([&](tui::Frame& f) { app.draw(f); }));
  return {backend.lines(), backend.screen()};
}

// PUT /orders/{orderId}/items/{itemId} with a parameter in every place, a JSON body and a basic
// and a bearer credential: more fields than the parameter box shows at 80x24.
init::Endpoint put_item() {
  // param_app takes the first response of the endpoint it is given, so `responses` must not be
  // empty here or in the copies that tests make and trim.
  return {.method = "PUT",
          .path = "/orders/{orderId}/items/{itemId}",
          .operation_id = "putItem",
          .summary = "Replace an item",
          .parameters = {{.name = "orderId", .location = "path", .required = true},
                         {.name = "itemId", .location = "path", .required = true},
                         {.name = "dryRun", .location = "query"},
                         {.name = "X-Trace", .location = "header"},
                         {.name = "session", .location = "cookie"}},
          .request_body_content_types = {"application/json"},
          .request_body_example = R"({"sku":"A-1","quantity":2})",
          .responses = {{.status = "200"}},
          .security = {{.kind = init::SecurityKind::HttpBasic, .scheme_name = "basic"},
                       {.kind = init::SecurityKind::HttpBearer, .scheme_name = "jwt"}}};
}

// Builds the parameter screen directly, without walking through the earlier steps. The order
// matters: the operation is chosen first, the examples are filled for it, and param_input_for then
// takes over the finished draft.
App param_app(const init::Endpoint& endpoint, bool body = true) {
  App app = make_app();
  Draft draft{.spec_path = "api.yaml"};
  choose_operation(draft, endpoint, endpoint.responses.front());
  fill_request_examples(draft);
  // Dropped before param_input_for runs, since the panel that gets the first focus depends on
  // whether there is a body, as TheFirstFocusIsAFieldThatExists checks.
  if (!body) draft.body.reset();
  app.screen = param_input_for(std::move(draft));
  return app;
}

// The name shown above the focused value line, whatever the field's kind.
std::string focused_name(const ParamInputState& s) {
  if (s.panel == ParamPanel::Params) return s.draft.params[s.field].name;
  // Any panel other than Params ends up here, so a caller must rule out Body first; otherwise
  // `field` would be used as an index into the credentials. A credential is drawn with its label
  // in parentheses, and the same form is built here.
  return "(" + s.draft.credentials[s.field].label + ")";
}

// Walks the focus through the fields and draws after every key. The "▶" marker must be on screen
// each time, with the focused field's name right above it, so a box that fails to scroll along
// with the focus fails at the exact step.
TEST(SmallTerminal, TheFocusedFieldIsAlwaysInsideTheParameterBox) {
  struct Case {
    const char* name;
    bool body;
    std::uint16_t height;
  };
  const Case cases[] = {
      {"with a body, the smallest box", true, 24},
      {"without a body", false, 24},
      {"with a body, a taller terminal", true, 30},
  };
  for (const Case& c : cases) {
    App app = param_app(put_item(), c.body);
    // Every field down to the last credential and round again, then back up.
    for (int step = 0; step < 18; ++step) {
      // Fetched again on each step because handle_key below may change or replace the screen
      // state, and a reference from the step before could then dangle.
      const auto& s = std::get<ParamInputState>(app.screen);
      // The body panel has no "▶" value line to look for. The key at the end of the step is still
      // sent, so the focus passes through the body and on to the next field.
      if (s.panel != ParamPanel::Body) {
        const Screenshot shot = shoot(app, 80, c.height);
        const auto value_row = shot.row_of("▶");
        ASSERT_TRUE(value_row) << c.name << " step " << step << "\n" << shot.dump();
        EXPECT_NE(shot.lines[*value_row - 1].find(focused_name(s)), std::string::npos)
            << c.name << " step " << step << "\n" << shot.dump();
        // Offset 0 means the row starts with the box's left border. A name found on a row outside
        // the box would not satisfy this.
        EXPECT_EQ(shot.lines[*value_row - 1].find("│"), 0u) << c.name << " step " << step;  // inside the box
      }
      // Steps 0 to 11 press Down and steps 12 to 17 press Up, twelve against six, so the way back
      // covers only part of the way down.
      app.handle_key(key(step < 12 ? KeyCode::Down : KeyCode::Up));
    }
  }
}

// The counterpart of the scrolling test: with 50 rows the box must reach its last line, and no
// blank or missing row may come between that line and the border.
TEST(SmallTerminal, TheParameterBoxShowsItsLastLineWhenThereIsRoom) {
  App app = param_app(put_item());
  auto& s = std::get<ParamInputState>(app.screen);
  // Set on the state inside `app`, through the reference, so the next draw sees it. The three
  // characters of "tok" are drawn masked, as the three bullets searched for below.
  s.draft.credentials.back().value = "tok";
  const Screenshot shot = shoot(app, 160, 50);
  const auto last = shot.row_of("    ●●●");
  ASSERT_TRUE(last) << shot.dump();
  // The row directly under the last value must carry the box's bottom corner. One line too few or
  // too many in the height calculation would put something else there.
  EXPECT_NE(shot.lines[*last + 1].find("└"), std::string::npos) << shot.dump();  // then the border
  EXPECT_TRUE(shot.shows("Request Body"));
}

// The cursor is visible only as a background colour, so this test reads cells from the buffer
// instead of searching the text.
TEST(SmallTerminal, TheCursorCellFollowsAPlainValue) {
  struct Case {
    const char* name;
    std::string value;
    // Position within `value`, from 0 up to its length; 3 in "123" is the place after the last
    // character.
    std::size_t cursor;
    std::string before;  // the text from "▶" to the cursor cell
  };
  const Case cases[] = {
      {"empty value", "", 0, "▶ "},
      {"cursor at the end", "123", 3, "▶ 123"},
      {"cursor inside", "123", 1, "▶ 1"},
  };
  for (const Case& c : cases) {
    App app = param_app(put_item(), false);
    auto& s = std::get<ParamInputState>(app.screen);
    // Value and cursor are set together and directly, without key presses, so the cursor must be
    // kept within the value by hand. The field is the first parameter, which has the focus when
    // the screen opens.
    s.draft.params[0].value = c.value;
    s.cursor = c.cursor;
    const Screenshot shot = shoot(app);
    const auto y = shot.row_of("▶");
    ASSERT_TRUE(y) << c.name;
    // Columns: the border, then "  " before "▶"; the cursor cell follows the text before it.
    const std::size_t column = 3 + length(c.before);
    // For "cursor inside", "▶ 1" takes 3 cells, so the column is 6: border at 0, spaces at 1 and
    // 2, "▶" at 3, a space at 4, "1" at 5, and the cursor on the "2".
    EXPECT_EQ(shot.buffer.at(static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(*y)).bg,
              tui::Color(Named::White))
        << c.name << "\n" << shot.dump();
    // The cell to the right must not be white as well, which proves that the highlight ends after
    // one cell.
    EXPECT_NE(shot.buffer.at(static_cast<std::uint16_t>(column + 1), static_cast<std::uint16_t>(*y)).bg,
              tui::Color(Named::White))
        << c.name;
  }
}

// Without parameters, focus cannot start on the first parameter. The table fixes where it goes
// instead: to the body if there is one, else to the first credential.
TEST(SmallTerminal, TheFirstFocusIsAFieldThatExists) {
  init::Endpoint creds_only = put_item();
  creds_only.parameters.clear();
  struct Case {
    const char* name;
    bool body;
    ParamPanel panel;
    std::string hint;
  };
  const Case cases[] = {
      {"credentials and no body: the first credential", false, ParamPanel::Credentials, "(Username)"},
      {"credentials and a body: the body", true, ParamPanel::Body, " l  Load "},
  };
  for (const Case& c : cases) {
    App app = param_app(creds_only, c.body);
    EXPECT_EQ(std::get<ParamInputState>(app.screen).panel, c.panel) << c.name;
    const Screenshot shot = shoot(app);
    EXPECT_TRUE(shot.shows(c.hint)) << c.name << "\n" << shot.dump();
    // Checks the index as well as the panel: a typed letter must end up in credential 0. The body
    // case is left out because its panel treats letters such as "l" as commands.
    if (!c.body) {
      app.handle_key(testing::ch(U'a'));
      EXPECT_EQ(std::get<ParamInputState>(app.screen).draft.credentials[0].value, "a") << c.name;
    }
  }
}

// The step line of each screen at 80 columns: the current step and its neighbours whole.
TEST(SmallTerminal, TheStepLineShowsTheStepsAroundTheCurrentOne) {
  // An empty run is enough here, since the pointer being set is what marks the review as having
  // results. The expected line then shows "○" at Verify.
  ReviewState with_results{.testcase_path = "t.yaml"};
  with_results.results = std::make_shared<const verifier::VerificationRun>();
  struct Case {
    const char* name;
    Screen screen;
    std::string line;
  };
  // An "…" stands at the end where later steps are cut off and at the start where earlier ones
  // are. The lines pin the spacing as well as the marks, because whole rows are compared.
  const Case cases[] = {
      {"the first step", AuthState{}, " ● Auth › · File › · Endpoint › · Params › · Plugins › · Server › · Review › …"},
      {"a middle step", EndpointSelectState{}, " ✓ Auth › ✓ File › ● Endpoint › · Params › · Plugins › · Server › · Review › …"},
      {"review with results", with_results, " … › ✓ Params › ✓ Plugins › ✓ Server › ● Review › ○ Verify › · Next Steps"},
      {"completion", CompletionState{}, " … › ✓ Params › ✓ Plugins › ✓ Server › ✓ Review › ● Verify › ✓ Next Steps"},
  };
  for (const Case& c : cases) {
    App app = make_app();
    app.screen = c.screen;
    const Screenshot shot = shoot(app);
    // The step line is expected on the fourth row of the screen, index 3. Trailing blanks are
    // stripped below because the expected lines end at their last visible character.
    std::string row = shot.lines[3];
    while (!row.empty() && row.back() == ' ') row.pop_back();
    EXPECT_EQ(row, c.line) << c.name;
  }
}

// The description serves two tests. Its length helps push the later sections of the details pane
// out of the first view, and its line breaks, including a blank line and one before an emoji,
// exercise the joining of lines.
init::Endpoint documented() {
  init::Endpoint e = put_item();
  e.description = "Replaces one item of an order with the body's fields, keeping its position in the order and its\n"
                  "history of changes.\n\nSee the ordering guide for details on serialization.\n📚 Guide";
  return e;
}

// Panes whose text may be longer than the terminal: PageDown brings the rest into view.
TEST(SmallTerminal, PreviewPanesScrollToWhatTheyHold) {
  struct Case {
    const char* name;
    Screen screen;
    // Every text must be absent before scrolling and present after it. The last one must also
    // vanish again after paging up, so the entry nearest the bottom of the pane belongs at the
    // end.
    std::vector<std::string> hidden_then_shown;
  };
  // Each replace swaps one character for one space, so the length stays 400 and the words are 100,
  // 99, 99 and 99 characters long. All are wider than an 80-column screen, so wrapping has to
  // break inside a word.
  init::FilePreview preview{.path = "api.yaml", .title = "Orders", .version = "1.0",
                            .description = std::string(400, 'x').replace(100, 1, " ").replace(200, 1, " ").replace(300, 1, " "),
                            .paths = {"/orders", "/orders/{orderId}", "/orders/{orderId}/items", "/orders/{orderId}/items/{itemId}"},
                            .operation_count = 7};
  const Case cases[] = {
      {"endpoint details", EndpointSelectState{.draft = {.endpoints = {documented()}}},
       {"Request Body", "Security", "jwt HTTP Bearer"}},
      {"OpenAPI preview", OpenApiSelectState{.files = {"api.yaml"}, .previews = {{"api.yaml", preview}}},
       {"/orders/{orderId}/items/{itemId}", "Endpoints: 7"}},
  };
  for (const Case& c : cases) {
    App app = make_app();
    app.screen = c.screen;
    Screenshot shot = shoot(app);
    for (const std::string& text : c.hidden_then_shown) EXPECT_FALSE(shot.shows(text)) << c.name << ": " << text;
    for (int i = 0; i < 4; ++i) app.handle_key(key(KeyCode::PageDown));
    shot = shoot(app);
    for (const std::string& text : c.hidden_then_shown) EXPECT_TRUE(shot.shows(text)) << c.name << ": " << text << "\n" << shot.dump();
    // Scrolling stops at the last line, so one PageUp moves at once.
    app.handle_key(key(KeyCode::PageUp));
    app.handle_key(key(KeyCode::PageUp));
    app.handle_key(key(KeyCode::PageUp));
    app.handle_key(key(KeyCode::PageUp));
    // The view must really have moved up, so the text lowest in the pane is out of sight again.
    EXPECT_FALSE(shoot(app).shows(c.hidden_then_shown.back())) << c.name;
  }
}

TEST(SmallTerminal, DescriptionsKeepTheSpaceAtTheirLineBreaks) {
  EXPECT_EQ(joined_lines("serialization.\n📚 Guide"), "serialization. 📚 Guide");
  // A blank line, a CR LF pair and blanks around a break each shrink to a single space, so no
  // words run together and no gap doubles.
  EXPECT_EQ(joined_lines("one\n\ntwo\r\nthree \n four"), "one two three four");
  EXPECT_EQ(joined_lines("single"), "single");
  App app = make_app();
  app.screen = EndpointSelectState{.draft = {.endpoints = {documented()}}};
  app.handle_key(key(KeyCode::PageDown));
  // The search works within one row, so the wide terminal is used to keep both sides of the former
  // line break on the same row.
  EXPECT_TRUE(shoot(app, 160, 50).shows("serialization. 📚 Guide"));
}

// Builds a run with one test case, "orders", whose operations all fail with the same reason. The
// names are padded to two digits, op00, op01 and so on, so a test can work out the name from the
// row number.
verifier::VerificationRun failed_run(std::size_t operations) {
  verifier::VerificationRun run;
  std::vector<verifier::OperationResult> results;
  for (std::size_t i = 0; i < operations; ++i)
    results.push_back({.operation = fmt::format("op{:02}", i), .target = "api:x",
                       .result = verifier::OperationOutcome::error("status 500 is not the expected 200")});
  run.results.add("orders", std::move(results));
  // Stays 1 for any number of operations, because the count is of test cases and all the
  // operations belong to "orders".
  run.stats.testcases_failed = 1;
  return run;
}

TEST(SmallTerminal, TheFailureReasonIsReadable) {
  for (const std::size_t operations : {1u, 4u, 12u}) {
    // Selects the first and the last row, the two ends where a list that scrolls wrongly would
    // lose the selection. With one operation both are row 0.
    for (const std::size_t row : {std::size_t{0}, operations - 1}) {
      App app = make_app();
      ReviewState review{.draft = {.server_url = "http://127.0.0.1:1"}, .testcase_path = "t.yaml", .result_row = row,
                         .area = ReviewArea::Results};
      review.results = std::make_shared<const verifier::VerificationRun>(failed_run(operations));
      app.screen = review;
      const Screenshot shot = shoot(app);
      // Only the start of the reason is searched for, as the rest may wrap onto the next row.
      EXPECT_TRUE(shot.shows("status 500 is not")) << operations << " rows, row " << row << "\n" << shot.dump();
      // For 12 operations and the last row this looks for "op11 ", so the selected row itself has
      // to be in view along with its reason.
      EXPECT_TRUE(shot.shows(fmt::format("op{:02} ", row))) << operations << " rows, row " << row << "\n" << shot.dump();
    }
  }
}

// The opened entry has more details than fit. It must be cut short, with " more" saying so, and
// must not push the entries after it, such as "Edit Server URL", off the screen.
TEST(SmallTerminal, AnOpenedReviewEntryLeavesTheOthersInView) {
  App app = make_app();
  ReviewState review{.draft = {.endpoint = put_item(), .server_url = "http://127.0.0.1:1"}, .item = ReviewEntry::Params};
  fill_request_examples(review.draft);
  app.screen = review;
  const Screenshot shot = shoot(app);
  for (const char* entry : {"Run Verification", "Edit Endpoint", "Edit Params", "Edit Plugins", "Edit Server URL"})
    EXPECT_TRUE(shot.shows(entry)) << entry << "\n" << shot.dump();
  EXPECT_TRUE(shot.shows("orderId")) << shot.dump();
  EXPECT_TRUE(shot.shows(" more")) << shot.dump();
}

TEST(SmallTerminal, CompletionKeepsThePromptFileLines) {
  App app = make_app();
  app.screen = CompletionState{
      .review = {.draft = {.server_url = "http://127.0.0.1:1"}, .testcase_path = "tests/orders.testcase.yaml"}};
  const Screenshot shot = shoot(app);
  // Each text must fit on one row. The longest, the verify command, takes 64 columns and is put
  // together from the review's server URL and test case path.
  for (const char* text : {"tamso-generate-tests.prompt.md", "tamso-fix-tests.prompt.md (on test failure)",
                           "tamso verify -u http://127.0.0.1:1 -f tests/orders.testcase.yaml", "You now have Tamso set up!"})
    EXPECT_TRUE(shot.shows(text)) << text << "\n" << shot.dump();
}

AuthState auth_edit(std::string url) {
  AuthState auth{.tenant_url = std::move(url), .mode = AuthMode::Edit};
  // Read from the member, because `url` has been moved from by now. The cursor starts behind the
  // last character, as it would after typing.
  auth.url_cursor = auth.tenant_url.size();
  return auth;
}

TEST(SmallTerminal, TheAuthFormAndSnippetFit) {
  AuthState both = auth_edit("http://127.0.0.1:8443");
  both.token = "secret";
  both.url_source = "TAMSO_TENANT_URL";
  both.token_source = "TAMSO_TENANT_TOKEN";
  both.status.tenant_url = "http://127.0.0.1:8443/";
  both.status.user_name = "Ada";
  both.check.kind = CredentialCheck::Kind::Valid;
  AuthState host_set = auth_edit("https://tenant.example");
  // When set, this host takes the place of the URL's own in the token link: app.tenant.example is
  // expected, not tenant.example.
  host_set.token_page_host = "app.tenant.example";
  struct Case {
    const char* name;
    AuthState auth;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"the typed URL's host with its port", auth_edit("http://127.0.0.1:8443"),
       {"Visit 127.0.0.1:8443/settings/api-tokens for your API token"}},
      {"the settings' host", host_set, {"Visit app.tenant.example/settings/api-tokens"}},
      {"both variables set and a valid check",
       both,
       {"127.0.0.1:8443/settings/api-tokens", "from $TAMSO_TENANT_URL", "from $TAMSO_TENANT_TOKEN", "Credentials valid",
        "Your token is saved automatically.", "Merovant access:", "url = \"http://127.0.0.1:8443\"",
        "Tab to snippet panel, then c to copy."}},
  };
  for (const Case& c : cases) {
    App app = make_app();
    app.screen = c.auth;
    const Screenshot shot = shoot(app);
    for (const std::string& text : c.shown) EXPECT_TRUE(shot.shows(text)) << c.name << ": " << text << "\n" << shot.dump();
  }
}

TEST(SmallTerminal, CopiedShowsOnlyWhenAClipboardTookTheSnippet) {
  for (const bool works : {true, false}) {
    Services services;
    // `works` is captured by value, so the stored function does not depend on the loop variable.
    // Its return value is the only sign the App gets of whether the copy succeeded.
    services.copy_to_clipboard = [works](std::string) { return works; };
    App app = make_app(std::move(services));
    AuthState auth = auth_edit("https://tenant.example");
    // The key "c" means copy only while the snippet panel has the focus, so the test sets this
    // before sending it.
    auth.snippet_focus = true;
    app.screen = auth;
    app.handle_key(testing::ch(U'c'));
    EXPECT_EQ(shoot(app).shows("Copied!"), works) << works;
  }
  App without = make_app();  // no clipboard service at all
  AuthState auth = auth_edit("https://tenant.example");
  auth.snippet_focus = true;
  without.screen = auth;
  without.handle_key(testing::ch(U'c'));
  EXPECT_FALSE(shoot(without).shows("Copied!"));
}

// '?' opens the help except inside a text field, where it is text like any printable key.
TEST(SmallTerminal, TextFieldsTakeTheQuestionMark) {
  // Taken out by value, because the temporary App that held the screen is gone at the end of this
  // statement.
  ParamInputState params = std::get<ParamInputState>(param_app(put_item()).screen);
  ParamInputState body_focused = params;
  body_focused.panel = ParamPanel::Body;
  struct Case {
    const char* name;
    Screen screen;
    bool help;
  };
  // The two endpoint cases differ only in the filter: with "put" in it the key extends the filter,
  // and with an empty one it opens the help.
  const Case cases[] = {
      {"parameter value", params, false},
      {"request body panel", body_focused, true},
      {"server URL", ServerConfigState{.draft = {.server_url = "http://127.0.0.1:1/x"}}, false},
      {"auth form", auth_edit("https://t.example"), false},
      {"endpoint filter being typed", EndpointSelectState{.draft = {.endpoints = {put_item()}}, .filter = "put"}, false},
      {"endpoint list without a filter", EndpointSelectState{.draft = {.endpoints = {put_item()}}}, true},
      {"review", ReviewState{}, true},
  };
  for (const Case& c : cases) {
    App app = make_app();
    app.screen = c.screen;
    app.handle_key(testing::ch(U'?'));
    EXPECT_EQ(app.help_visible, c.help) << c.name;
    if (c.help) {
      app.handle_key(testing::ch(U'?'));  // and closes it again
      EXPECT_FALSE(app.help_visible) << c.name;
    } else {
      // With the help closed, the character must appear on screen, so a key that was silently
      // dropped fails too.
      EXPECT_TRUE(shoot(app).shows("?")) << c.name;
    }
  }
}

TEST(SmallTerminal, RightMovesTheBodyPanelsCursor) {
  App app = make_app();
  init::Endpoint body_only = put_item();
  body_only.parameters.clear();
  body_only.security.clear();
  // The body is given here and fill_request_examples is not called, so the text stays "{}", two
  // characters long. With no parameters or credentials left, the body is the panel that gets the
  // focus.
  Draft draft{.spec_path = "api.yaml", .body = std::string("{}")};
  choose_operation(draft, body_only, body_only.responses.front());
  app.screen = param_input_for(std::move(draft));
  const auto cursor = [&] { return std::get<ParamInputState>(app.screen).cursor; };
  ASSERT_EQ(cursor(), 0u);
  // The third press expects 2 again: the cursor stops behind the last character and does not run
  // past the end.
  for (std::size_t expected : {1u, 2u, 2u}) {
    app.handle_key(key(KeyCode::Right));
    EXPECT_EQ(cursor(), expected);
  }
}

}  // namespace
}  // namespace tamso::wizard
