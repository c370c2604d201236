// Keys of the Auth and OpenAPI selection screens, as tables of start state, keys and outcome.

#include <gtest/gtest.h>

#include <functional>

#include "app_fixture.h"

namespace tamso::wizard {
namespace {

using testing::ch;
using testing::key;
using testing::Recorder;
using tui::KeyCode;

// Drives the Auth form and the OpenAPI file list through a whole App, one table row per behaviour.
// A row gives a start state and the keys; press() builds a new App around recording services,
// feeds it the keys and hands back the final screen with the service calls, copied texts and
// history depth. Tests on keys that stay on a screen compare the complete state, so a field that
// changes unexpectedly fails as well. Rows share nothing, because each press() makes its own
// Recorder and App.
struct Outcome {
  Screen screen;
  std::vector<std::string> calls;
  std::vector<std::string> copies;
  // press() starts with one entry, so afterwards 0 means that the app went back and 2 that it
  // moved on to a further screen.
  std::size_t history = 1;
};

// Runs `keys` on `start`, shown above a Welcome screen in the history, at a fixed clock.
Outcome press(Screen start, std::vector<tui::KeyEvent> keys, std::map<std::string, std::string> env = {}) {
  // Shared between this function and the services inside the app, so that what they log while the
  // keys run can be read here afterwards.
  auto recorder = std::make_shared<Recorder>();
  recorder->env = std::move(env);
  App app = testing::make_app(testing::recording_services(recorder));
  // This is the screen that the keys for going back return to.
  app.history.push_back(WelcomeState{});
  app.screen = std::move(start);
  // The keys go straight to handle_key with no loop turn in between, so the per-turn checks do not
  // run here.
  for (const auto& k : keys) app.handle_key(k);
  return {app.screen, recorder->calls, recorder->copies, app.history.size()};
}

// The expected last_edit after an edit. It has to equal the time that the recorder's fixed clock
// gives, or the comparison of whole states fails.
const Instant kNow = Instant{} + std::chrono::hours(1);
// The URL is 18 characters long, which is where the rows below expect the cursor once u has copied
// it into the field.
const AuthStatusInfo kLogin{.tenant_url = "https://t.example/", .user_name = "Ada", .user_email = "ada@example.com"};

// Builds the form with both cursors behind their texts, as if these had just been typed, but with
// last_edit unset. The cursor counts characters while size() counts bytes, so the texts passed in
// must be ASCII.
AuthState edit(std::string url = "", std::string token = "", AuthField focus = AuthField::Url) {
  AuthState a{.tenant_url = url, .token = token, .focus = focus, .mode = AuthMode::Edit};
  a.url_cursor = url.size();
  a.token_cursor = token.size();
  return a;
}

// The form with the snippet focused, reached from the token with a URL typed.
AuthState on_snippet() {
  // The focus stays on Token while snippet_focus is set, so going back from the snippet only has
  // to clear the flag. The URL is needed too: without one, Tab skips the snippet.
  AuthState a = edit("u", "", AuthField::Token);
  a.snippet_focus = true;
  return a;
}

// One row: the keys pressed on start must give the state that expect makes from a copy of it.
// Since expect sets just the fields that change, the comparison also proves that the others were
// left alone.
struct AuthCase {
  const char* name;
  AuthState start;
  std::vector<tui::KeyEvent> keys;
  std::function<void(AuthState&)> expect;  // turns the start state into the expected one
  std::map<std::string, std::string> env = {};
};

// Covers keys that stay on this screen. In each row the screen must still hold an AuthState and no
// service may have been called.
TEST(AuthKeys, ChangeTheAuthStateOnTheScreen) {
  const AuthState status{.status = kLogin, .mode = AuthMode::Status};
  // What an edit leaves behind besides the text: a new edit time, from which the pause before the
  // next check is measured, no result from a check of the old text, and no copied notice.
  const auto edited = [](AuthState& a) {
    a.last_edit = kNow;
    a.check = {};
    a.copied = false;
  };
  const std::vector<AuthCase> cases = {
      {"loading ignores other keys", AuthState{}, {ch(U'a'), key(KeyCode::Enter)}, [](AuthState&) {}},
      {"status: u switches to editing with the stored URL and the environment's token", status, {ch(U'u')},
       [](AuthState& a) {
         a.mode = AuthMode::Edit;
         a.tenant_url = "https://t.example/";
         a.url_cursor = 18;
         // TAMSO_TENANT_TOKEN is set but empty in this row, which counts as unset, so the token
         // and its source come from MEROVANT_TOKEN.
         a.token = "env-token";
         a.token_cursor = 9;
         a.token_source = "MEROVANT_TOKEN";
         // Taking the token from the environment counts as an edit and so makes a check fall due.
         // The next row, which keeps a typed token, leaves last_edit unset.
         a.last_edit = kNow;
       },
       {{"MEROVANT_TOKEN", "env-token"}, {"TAMSO_TENANT_TOKEN", ""}}},
      {"status: u keeps a typed token", AuthState{.token = "typed", .status = kLogin, .mode = AuthMode::Status},
       {ch(U'u')}, [](AuthState& a) {
         a.mode = AuthMode::Edit;
         a.tenant_url = "https://t.example/";
         a.url_cursor = 18;
       },
       {{"MEROVANT_TOKEN", "env-token"}}},
      {"edit: typing inserts at the cursor and resets the check", edit("ab"),
       {key(KeyCode::Left), ch(U'é'), ch(U'c')},
       [&](AuthState& a) {
         // The cursor starts at 2 and Left moves it to 1, so the text goes from ab to aéb to aécb.
         // The cursor ends at 3 because é is one character; as a byte position it would be 4.
         a.tenant_url = "aécb";
         a.url_cursor = 3;
         edited(a);
       }},
      {"edit: typing clears the field's source", [] { auto a = edit("x"); a.url_source = "TAMSO_TENANT_URL"; a.copied = true; return a; }(),
       {ch(U'y')}, [&](AuthState& a) {
         a.tenant_url = "xy";
         a.url_cursor = 2;
         // The text is no longer the one the variable supplied, so the name of the variable must
         // go with the first edit.
         a.url_source.reset();
         edited(a);
       }},
      {"edit: ? is typed like any printable key", edit("a"), {ch(U'?')},
       [&](AuthState& a) {
         // On the app's first screen this key opens the help, but a text field with the focus
         // takes it as text.
         a.tenant_url = "a?";
         a.url_cursor = 2;
         edited(a);
       }},
      {"edit: c is typed while a field has the focus", edit("", "", AuthField::Token), {ch(U'c')},
       [&](AuthState& a) {
         a.token = "c";
         a.token_cursor = 1;
         edited(a);
       }},
      {"edit: backspace at the start still counts as an edit", [] { auto a = edit("ab"); a.url_cursor = 0; return a; }(),
       {key(KeyCode::Backspace)}, [&](AuthState& a) { edited(a); }},
      {"edit: cursor keys stay within the field", edit("ab"),
       {key(KeyCode::Right), key(KeyCode::Home), key(KeyCode::Left), key(KeyCode::End)},
       [](AuthState&) {}},
      {"edit: tab from the token reaches the snippet only with a URL", edit("u", "", AuthField::Token), {key(KeyCode::Tab)},
       [](AuthState& a) { a.snippet_focus = true; }},
      {"edit: tab from the token cycles to the URL without one", edit("", "", AuthField::Token), {key(KeyCode::Tab)},
       [](AuthState& a) { a.focus = AuthField::Url; }},
      {"edit: tab from the snippet goes to the URL", on_snippet(),
       {key(KeyCode::Down)}, [](AuthState& a) {
         // Down moves like Tab, and Up, two rows further on, moves like BackTab.
         a.snippet_focus = false;
         a.focus = AuthField::Url;
       }},
      {"edit: back tab from the URL reaches the snippet with a URL", edit("u"), {key(KeyCode::BackTab)},
       [](AuthState& a) {
         // Going backwards wraps round to the end of the order URL, token, snippet. Both fields
         // change together, giving the same pair that on_snippet() sets up.
         a.snippet_focus = true;
         a.focus = AuthField::Token;
       }},
      {"edit: back tab from the URL goes to the token without one", edit(), {key(KeyCode::Up)},
       [](AuthState& a) { a.focus = AuthField::Token; }},
      {"edit: back tab from the snippet goes to the token", on_snippet(),
       {key(KeyCode::BackTab)}, [](AuthState& a) { a.snippet_focus = false; }},
      {"edit: typing on the snippet is blocked", on_snippet(),
       {ch(U'z')}, [](AuthState&) {}},
      {"edit: enter without a valid check does nothing", edit("u", "t"), {key(KeyCode::Enter)}, [](AuthState&) {}},
      {"edit: esc returns to the stored login", [] { auto a = edit("u"); a.status = kLogin; return a; }(),
       {key(KeyCode::Esc)}, [](AuthState& a) { a.mode = AuthMode::Status; }},
  };
  for (const AuthCase& c : cases) {
    AuthState expected = c.start;
    c.expect(expected);
    const Outcome out = press(c.start, c.keys, c.env);
    // Stops the test here on another screen type, because std::get on the next line would throw.
    ASSERT_TRUE(std::holds_alternative<AuthState>(out.screen)) << c.name;
    EXPECT_EQ(std::get<AuthState>(out.screen), expected) << c.name;
    EXPECT_TRUE(out.calls.empty()) << c.name;
  }
}

TEST(AuthKeys, LeaveCopyAndContinue) {
  struct Case {
    const char* name;
    AuthState start;
    tui::KeyEvent key;
    // Index into the Screen variant: 0 is Welcome, 1 the Auth screen and 2 the OpenAPI file list.
    // Reordering the variant means changing these numbers.
    std::size_t screen;
    std::vector<std::string> calls;
    std::size_t history;
  };
  AuthState valid = edit("https://t.example/", "tok");
  valid.check.kind = CredentialCheck::Kind::Valid;
  const Case cases[] = {
      {"loading: esc goes back", AuthState{}, key(KeyCode::Esc), 0, {}, 0},
      {"loading: backspace goes back", AuthState{}, key(KeyCode::Backspace), 0, {}, 0},
      {"status: enter with a login continues and scans", AuthState{.status = kLogin, .mode = AuthMode::Status},
       key(KeyCode::Enter), 2, {"scan"}, 2},
      {"status: enter without a login does nothing", AuthState{.mode = AuthMode::Status}, key(KeyCode::Enter), 1, {}, 1},
      {"status: backspace goes back", AuthState{.status = kLogin, .mode = AuthMode::Status}, key(KeyCode::Backspace),
       0, {}, 0},
      {"edit: enter with a valid check continues", valid, key(KeyCode::Enter), 2, {"scan"}, 2},
      {"edit: esc without a stored login goes back", edit("u"), key(KeyCode::Esc), 0, {}, 0},
  };
  for (const Case& c : cases) {
    const Outcome out = press(c.start, {c.key});
    EXPECT_EQ(out.screen.index(), c.screen) << c.name;
    EXPECT_EQ(out.calls, c.calls) << c.name;
    EXPECT_EQ(out.history, c.history) << c.name;
    // Moving on starts a scan at once, so the new screen must already be marked as scanning, with
    // everything else at its default.
    if (c.screen == 2) {
      EXPECT_EQ(std::get<OpenApiSelectState>(out.screen), OpenApiSelectState{.scanning = true});
    }
  }

  // 'c' copies the snippet of the stored URL (else the typed one) and says so.
  const Outcome status_copy = press(AuthState{.tenant_url = "typed", .status = kLogin, .mode = AuthMode::Status}, {ch(U'c')});
  EXPECT_EQ(status_copy.copies, std::vector<std::string>{"[tenant]\nurl = \"https://t.example/\""});
  EXPECT_TRUE(std::get<AuthState>(status_copy.screen).copied);
  AuthState snippet = edit("https://typed.example", "", AuthField::Token);
  // Without this flag the c would be typed into the token and nothing would be copied.
  snippet.snippet_focus = true;
  EXPECT_EQ(press(snippet, {ch(U'c')}).copies, std::vector<std::string>{"[tenant]\nurl = \"https://typed.example\""});
}

TEST(OpenApiKeys, NavigateSelectAndRescan) {
  struct Case {
    const char* name;
    OpenApiSelectState start;
    std::vector<tui::KeyEvent> keys;
    OpenApiSelectState end;
    std::vector<std::string> calls;
  };
  const OpenApiSelectState two{.files = {"a.yaml", "b.yaml"}};
  // A pending parse does not show in the screen state: after Enter the list looks as before. Only
  // the call list tells that the second Enter was held back, with one parse of a.yaml instead of
  // two.
  const Case cases[] = {
      {"up stops at the top", two, {key(KeyCode::Up)}, two, {}},
      {"down stops at the last file", two, {key(KeyCode::Down), key(KeyCode::Down)}, {.files = {"a.yaml", "b.yaml"}, .selected = 1}, {}},
      {"down on an empty list stays at 0", {}, {key(KeyCode::Down)}, {}, {}},
      {"enter parses the selected file", two, {key(KeyCode::Down), key(KeyCode::Enter)},
       {.files = {"a.yaml", "b.yaml"}, .selected = 1}, {"parse b.yaml"}},
      {"a second enter before the result starts no second parse", two, {key(KeyCode::Enter), key(KeyCode::Enter)},
       two, {"parse a.yaml"}},
      {"enter while scanning does nothing", {.files = {"a.yaml"}, .scanning = true}, {key(KeyCode::Enter)},
       {.files = {"a.yaml"}, .scanning = true}, {}},
      {"r rescans an empty finished scan", {}, {ch(U'r')}, {.scanning = true}, {"scan"}},
      {"r does nothing while scanning", {.scanning = true}, {ch(U'r')}, {.scanning = true}, {}},
      {"r does nothing with files", two, {ch(U'r')}, two, {}},
  };
  for (const Case& c : cases) {
    const Outcome out = press(c.start, c.keys);
    ASSERT_TRUE(std::holds_alternative<OpenApiSelectState>(out.screen)) << c.name;
    EXPECT_EQ(std::get<OpenApiSelectState>(out.screen), c.end) << c.name;
    EXPECT_EQ(out.calls, c.calls) << c.name;
  }
  EXPECT_TRUE(std::holds_alternative<WelcomeState>(press(two, {key(KeyCode::Esc)}).screen));
  EXPECT_TRUE(std::holds_alternative<WelcomeState>(press(two, {key(KeyCode::Backspace)}).screen));
}

}  // namespace
}  // namespace tamso::wizard
