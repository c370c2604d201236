// The keys of the endpoint, parameter, plug-in and server steps: the filter rule, the focus order,
// the scroll rules, the server URL check and the suggestion cycling, and the return to Review.

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "tui/utf8.h"
#include "wizard/config_screens.h"
#include "wizard/endpoint_screen.h"
#include "wizard/param_screen.h"
#include "wizard/text_field.h"

namespace tamso::wizard {
namespace {

using testing::ch;
using testing::key;
using testing::make_app;
using testing::recording_services;
using testing::Recorder;
using tui::KeyCode;

// Builds an endpoint with one response per status, in the given order, so an empty list gives an
// operation without responses. The fixed description holds "secretword", a word that is in no
// path, id or summary of pets(), which lets the filter test show that descriptions are not
// searched.
init::Endpoint op(std::string method, std::string path, std::string id, std::optional<std::string> summary = {},
                  std::vector<std::string> statuses = {"200"}) {
  init::Endpoint e{.method = std::move(method), .path = std::move(path), .operation_id = std::move(id),
                   .summary = std::move(summary), .description = "a description with secretword"};
  for (auto& s : statuses) e.responses.push_back({.status = s, .description = "d" + s});
  return e;
}

// Tests rely on both the order and the contents here: index 1 is createPet and index 2 is
// showPetById. createPet lists its statuses unsorted, so a test can tell document order from
// sorted order; ping has no responses at all; "/Stores" and "/ÉCOLE" carry the upper-case letters
// that the case-insensitive filter cases need.
std::vector<init::Endpoint> pets() {
  return {op("GET", "/pets", "listPets", "List all pets"),
          op("POST", "/pets", "createPet", "Create a pet", {"201", "default", "400"}),
          op("GET", "/pets/{petId}", "showPetById", "Info for a specific pet"),
          op("DELETE", "/Stores/{id}", "deleteStore", std::nullopt),
          op("GET", "/ÉCOLE", "listSchools", "Écoles"),
          op("HEAD", "/ping", "ping", std::nullopt, {})};
}

// The code point of one UTF-8 character.
char32_t code_point(std::string_view c) {
  // Going through unsigned char matters where char is signed: byte 0xC3 would otherwise widen to a
  // huge value with its high bits set, and the shifts below would give a wrong code point.
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(c[i])); };
  if (c.size() == 1) return b(0);
  // The lead byte gives its low five bits and the second byte its low six. For É, bytes C3 89,
  // that is (0x03 << 6) | 0x09 = 0xC9. The input must be exactly one complete character, since an
  // empty view would fall through to the four-byte case and read past its end.
  if (c.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (c.size() == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

// Each character as a key; '\b' is Backspace.
void type(App& app, std::string_view text) {
  // The loop has no step of its own: next_char moves pos past the character it returns. Going by
  // character rather than by byte makes É arrive as one key press instead of two.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::string_view c = tui::next_char(text, pos);
    app.handle_key(c == "\b" ? key(KeyCode::Backspace) : ch(code_point(c)));
  }
}

// Turns the filter's indices back into operation ids, so expectations can name the operations. It
// runs the same filter function on the state's own draft and filter text, and the ids come out in
// the order in which that function gives the indices.
std::vector<std::string> shown_ids(const EndpointSelectState& s) {
  std::vector<std::string> ids;
  for (std::size_t i : filtered_endpoint_indices(s.draft.endpoints, s.filter))
    ids.push_back(s.draft.endpoints[i].operation_id);
  return ids;
}

TEST(EndpointFilter, TypedKeysBuildTheFilterAndItsRows) {
  struct Case {
    const char* name;
    std::string typed;  // '\b' is Backspace
    std::string filter;
    std::vector<std::string> shown;
  };
  // Each row gives the keys, the filter text they must leave, and the operations that still match.
  // The filter keeps the case as typed while matching ignores it: "/STORES" stays in upper case
  // yet finds "/Stores/{id}". With "/petz\b" the z is typed and removed again, leaving "/pet",
  // which matches both "/pets" operations and "/pets/{petId}". The leading space is dropped, so
  // the filter stays empty and all six operations show.
  const Case cases[] = {
      {"a slash starts the filter", "/pets", "/pets", {"listPets", "createPet", "showPetById"}},
      {"a letter starts it too (method, id and summary are reachable)", "post", "post", {"createPet"}},
      {"an id matches case-insensitively", "SHOWPET", "SHOWPET", {"showPetById"}},
      {"summary text", "specific", "specific", {"showPetById"}},
      {"the description is not searched", "secretword", "secretword", {}},
      {"upper case filter, lower case path", "/STORES", "/STORES", {"deleteStore"}},
      {"full Unicode lower-casing", "/école", "/école", {"listSchools"}},
      {"a second slash is filter text", "/pets/", "/pets/", {"showPetById"}},
      {"a space does not start the filter", " ", "", {"listPets", "createPet", "showPetById", "deleteStore", "listSchools", "ping"}},
      {"Backspace removes the last character", "/petz\b", "/pet", {"listPets", "createPet", "showPetById"}},
  };
  for (const Case& c : cases) {
    // A new app for each case keeps the filter typed in one case from running on into the next.
    App app = make_app();
    app.screen = EndpointSelectState{.draft = {.endpoints = pets()}};
    type(app, c.typed);
    const auto& state = std::get<EndpointSelectState>(app.screen);
    EXPECT_EQ(state.filter, c.filter) << c.name;
    EXPECT_EQ(shown_ids(state), c.shown) << c.name;
  }
}

TEST(EndpointKeys, TypingResetsTheSelectionAndEmptyFilterKeysLeave) {
  App app = make_app();
  // Puts the Welcome screen on the history, so that the last Backspace of this test has a screen
  // to return to.
  app.push_history();  // Welcome beneath
  app.screen = EndpointSelectState{.draft = {.endpoints = pets()}};
  app.handle_key(key(KeyCode::Down));
  app.handle_key(key(KeyCode::Tab));  // createPet has responses
  app.handle_key(key(KeyCode::Down));
  // The pointer is fetched anew after the next key instead of being kept, because handling a key
  // may replace the screen held in the variant. At this point the first Down has chosen createPet,
  // Tab has moved the focus to its responses, and the second Down has chosen the response at index
  // 1.
  auto* s = &std::get<EndpointSelectState>(app.screen);
  EXPECT_EQ(std::tuple(s->selected, s->response_selected, s->responses_focus), std::tuple(1u, 1u, true));
  // A letter goes to the filter even while the responses have the focus. The rows then change, so
  // both selections go back to 0 and the focus returns to the endpoint list; an old index could
  // otherwise point at another operation or past the end.
  app.handle_key(ch(U'p'));
  s = &std::get<EndpointSelectState>(app.screen);
  EXPECT_EQ(std::tuple(s->selected, s->response_selected, s->responses_focus), std::tuple(0u, 0u, false));
  app.handle_key(key(KeyCode::Esc));  // clears the filter, stays
  ASSERT_TRUE(std::holds_alternative<EndpointSelectState>(app.screen));
  EXPECT_EQ(std::get<EndpointSelectState>(app.screen).filter, "");
  app.handle_key(key(KeyCode::Backspace));  // empty filter: back
  EXPECT_TRUE(std::holds_alternative<WelcomeState>(app.screen));
}

TEST(EndpointKeys, AnOperationWithoutResponsesCannotBeChosenOrFocused) {
  App app = make_app();
  // The filter leaves ping as the only row, and selected keeps its default of 0. The selection
  // therefore counts filtered rows, not positions in the document, where index 0 is listPets,
  // which does have a response.
  app.screen = EndpointSelectState{.draft = {.endpoints = pets()}, .filter = "/ping"};
  app.handle_key(key(KeyCode::Right));
  EXPECT_FALSE(std::get<EndpointSelectState>(app.screen).responses_focus);
  app.handle_key(key(KeyCode::Enter));
  EXPECT_TRUE(std::holds_alternative<EndpointSelectState>(app.screen));
}

TEST(EndpointKeys, ChoosingTakesTheSortedResponseAndBuildsTheRows) {
  auto r = std::make_shared<Recorder>();
  App app = make_app(recording_services(r));
  init::Endpoint create = pets()[1];
  // The parameters are given out of screen order on purpose: the rows must come out as path,
  // query, header. The one located in "body" belongs to none of the row groups and gets no row,
  // and the path parameter's example "7" becomes its starting value.
  create.parameters = {{.name = "trace", .location = "header"},
                       {.name = "petId", .location = "path", .example = "7", .required = true},
                       {.name = "limit", .location = "query"},
                       {.name = "odd", .location = "body"}};
  // Three schemes give three credential fields, but not one each: HTTP Basic needs a username and
  // a password, the API key needs one header value named after its text, and the unsupported
  // scheme gives none.
  create.security = {{.kind = init::SecurityKind::HttpBasic, .scheme_name = "basic"},
                     {.kind = init::SecurityKind::ApiKeyHeader, .text = "X-Key", .scheme_name = "key"},
                     {.kind = init::SecurityKind::Unsupported, .text = "OAuth2", .scheme_name = "oauth"}};
  create.request_body_example = R"({"name":"rex"})";
  create.request_body_content_types = {"application/json"};
  // The response index counts the sorted list. createPet declares 201, default, 400, which sorts
  // to 201, 400, default, so index 1 means 400; taken in document order it would have meant
  // default.
  app.screen = EndpointSelectState{.draft = {.spec_path = "api.yaml", .endpoints = {create}}, .response_selected = 1};
  app.handle_key(key(KeyCode::Enter));
  const auto& p = std::get<ParamInputState>(app.screen);
  EXPECT_EQ(p.draft.expected_response.status, "400");  // 201, 400, default
  std::vector<std::string> names;
  for (const auto& f : p.draft.params) names.push_back(f.location + ":" + f.name + "=" + f.value);
  EXPECT_EQ(names, (std::vector<std::string>{"path:petId=7", "query:limit=", "header:trace="}));
  ASSERT_EQ(p.draft.credentials.size(), 3u);
  EXPECT_EQ(p.draft.credentials[0].label, "Username");
  EXPECT_EQ(p.draft.credentials[1].label, "Password");
  EXPECT_EQ(p.draft.credentials[2].kind, init::CredentialKind::HeaderValue);
  EXPECT_EQ(p.draft.credentials[2].name, "X-Key");
  EXPECT_EQ(p.panel, ParamPanel::Params);
  EXPECT_EQ(p.draft.content_type, "application/json");
  EXPECT_EQ(p.draft.body, R"({"name":"rex"})");
  // Enter leaves one entry beneath the parameter screen, so there is a step to go back to.
  EXPECT_EQ(app.history.size(), 1u);
}

// Makes a state with the given number of parameter and credential rows. Without the body flag the
// draft has no body at all, which is different from an empty one: the focus then has no body panel
// to stop at. Panel and field keep their defaults, so callers set the starting focus themselves.
ParamInputState fields(std::size_t params, std::size_t creds, bool body) {
  ParamInputState s;
  for (std::size_t i = 0; i < params; ++i) s.draft.params.push_back({.name = "p" + std::to_string(i), .location = "query"});
  for (std::size_t i = 0; i < creds; ++i) s.draft.credentials.push_back({.label = "c"});
  if (body) s.draft.body = "{}";
  return s;
}

TEST(ParamFocus, DownAndUpWalkParametersCredentialsAndBody) {
  using P = ParamPanel;
  struct Case {
    std::size_t params, creds;
    bool body;
    std::pair<P, std::size_t> from;
    std::pair<P, std::size_t> down, up;
  };
  // The focus runs in a ring through parameters, credentials and body, skips groups that have no
  // rows, and wraps at both ends. With two parameters, no credentials and a body, Down from the
  // last parameter lands on the body; without the body it wraps to parameter 0. Going up into a
  // group lands on its last row, as in the step from the body to credential 1. A lone body keeps
  // the focus in both directions.
  const Case cases[] = {
      {2, 2, true, {P::Params, 0}, {P::Params, 1}, {P::Body, 0}},
      {2, 2, true, {P::Params, 1}, {P::Credentials, 0}, {P::Params, 0}},
      {2, 2, true, {P::Credentials, 1}, {P::Body, 0}, {P::Credentials, 0}},
      {2, 2, true, {P::Body, 0}, {P::Params, 0}, {P::Credentials, 1}},
      {2, 0, true, {P::Params, 1}, {P::Body, 0}, {P::Params, 0}},
      {2, 0, false, {P::Params, 1}, {P::Params, 0}, {P::Params, 0}},
      {2, 0, false, {P::Params, 0}, {P::Params, 1}, {P::Params, 1}},
      {0, 2, false, {P::Credentials, 1}, {P::Credentials, 0}, {P::Credentials, 0}},
      {0, 2, true, {P::Credentials, 0}, {P::Credentials, 1}, {P::Body, 0}},
      {0, 1, true, {P::Body, 0}, {P::Credentials, 0}, {P::Credentials, 0}},
      {0, 0, true, {P::Body, 0}, {P::Body, 0}, {P::Body, 0}},
      {1, 1, false, {P::Credentials, 0}, {P::Params, 0}, {P::Params, 0}},
  };
  for (const Case& c : cases) {
    ParamInputState down = fields(c.params, c.creds, c.body);
    down.panel = c.from.first;
    down.field = c.from.second;
    // The copy has to be taken before focus_down changes its argument, so that both directions
    // start from the same focus.
    ParamInputState up = down;
    focus_down(down);
    focus_up(up);
    EXPECT_EQ(std::pair(down.panel, down.field), c.down) << c.params << c.creds << c.body << int(c.from.first) << c.from.second;
    EXPECT_EQ(std::pair(up.panel, up.field), c.up) << c.params << c.creds << c.body << int(c.from.first) << c.from.second;
  }
}

TEST(ParamScroll, TheFocusedRowStaysWithinThirteenLines) {
  struct Case {
    const char* name;
    bool summary;
    std::vector<std::string> locations;
    std::size_t field, scroll, expected;
  };
  // Three path rows followed by ten query rows, so field 3 is the first query row. A field's line
  // is 2, plus 2 for each row before it, plus 2 once the query group has begun.
  const std::vector<std::string> path3_query10 = {"path", "path", "path", "query", "query", "query", "query", "query",
                                                  "query", "query", "query", "query", "query"};
  const Case cases[] = {
      {"first row, no scroll", false, {"path"}, 0, 0, 0},
      {"a row above the offset scrolls up to it", false, path3_query10, 0, 6, 2},
      {"a row within 13 lines keeps the offset", false, path3_query10, 4, 0, 0},      // line 2+8+2 = 12
      {"the first row past 13 lines scrolls", false, path3_query10, 5, 0, 3},         // line 14 → 14 − 11
      {"a summary adds a line", true, path3_query10, 5, 0, 4},
      {"groups are laid out path first", false, {"query", "path"}, 0, 0, 0},          // query row after path group: 2+4 = 6
      {"a row outside the four groups gives 0", false, {"body"}, 0, 5, 0},
  };
  for (const Case& c : cases) {
    ParamInputState s;
    if (c.summary) s.draft.endpoint.summary = "Sum";
    for (std::size_t i = 0; i < c.locations.size(); ++i)
      s.draft.params.push_back({.name = "p" + std::to_string(i), .location = c.locations[i]});
    s.field = c.field;
    s.params_scroll = c.scroll;
    EXPECT_EQ(params_scroll_for(s), c.expected) << c.name;
  }
}

TEST(ParamKeys, EditingTheFocusedValueAndTheBodyKeys) {
  auto r = std::make_shared<Recorder>();
  Services services = recording_services(r);
  // The stub always returns the same JSON text, so the body expected after a load is known without
  // touching the real clipboard.
  services.read_clipboard = [] { return std::optional<std::string>(R"({"z":1})"); };
  App app = make_app(std::move(services));
  app.push_history();
  ParamInputState s = fields(1, 1, true);
  s.draft.params[0].value = "ab";
  // The cursor sits behind "ab", so the typed letters are appended and the value becomes "abcl".
  // Left then puts the cursor between c and l, and Backspace removes the c, which leaves "abl".
  s.cursor = 2;
  app.screen = s;
  type(app, "cl");  // letters on the parameter panel are typed
  app.handle_key(key(KeyCode::Left));
  app.handle_key(key(KeyCode::Backspace));
  EXPECT_EQ(std::get<ParamInputState>(app.screen).draft.params[0].value, "abl");
  app.handle_key(key(KeyCode::Down));  // to the credential, cursor at its end
  type(app, "pw");
  app.handle_key(key(KeyCode::Down));  // to the body
  // On the body, c and l are commands, not text: c copies the body and l replaces it with the
  // clipboard's text. The order counts, because the copy must hold the old "{}" and the body
  // afterwards the loaded JSON.
  app.handle_key(ch(U'c'));
  app.handle_key(ch(U'l'));
  const auto& after = std::get<ParamInputState>(app.screen);
  EXPECT_EQ(after.draft.credentials[0].value, "pw");
  EXPECT_EQ(r->copies, std::vector<std::string>{"{}"});
  EXPECT_EQ(after.draft.body, R"({"z":1})");
  // Backspace depends on the panel. It deleted a character in the parameter above, but the body
  // panel has no text cursor to delete at, so here it leaves the step. The references into the old
  // screen must not be used after this key.
  app.handle_key(key(KeyCode::Backspace));  // on the body: back
  EXPECT_TRUE(std::holds_alternative<WelcomeState>(app.screen));
}

TEST(ServerUrlCheck, MessagesForWhatCannotBeUsed) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", "URL cannot be empty"},
      {"localhost:8080", "URL must use http or https scheme"},  // parses with the scheme "localhost"
      {"ftp://127.0.0.1/", "URL must use http or https scheme"},
      {"http://", "Invalid URL: empty host"},
      {"http://127.0.0.1:99999", "Invalid URL: invalid port number"},
      {"pets", "Invalid URL: relative URL without a base"},
      {"http://127.0.0.1:8080", std::nullopt},
      {"https://api.example/v1", std::nullopt},
  };
  for (const auto& [url, message] : cases) EXPECT_EQ(server_url_check(url), message) << url;
}

// Each suggestion gets its own port, starting at 3000, so the URL that lands in the field shows
// which index was chosen: index 2 gives port 3002.
ServerConfigState with_suggestions(std::size_t n) {
  ServerConfigState s;
  for (std::size_t i = 0; i < n; ++i) s.suggestions.push_back({.url = "http://localhost:" + std::to_string(3000 + i)});
  return s;
}

TEST(ServerKeys, SuggestionCycling) {
  struct Case {
    const char* name;
    std::size_t count;
    std::vector<KeyCode> keys;
    bool active;
    std::size_t index;
    std::string url;
  };
  // The first key starts at one end of the list and later keys move on from there with wrapping.
  // Four Tabs over three suggestions visit 0, 1, 2 and then 0 again, and BackTab from 0 goes to 2.
  const Case cases[] = {
      {"Down starts at the first", 3, {KeyCode::Down}, true, 0, "http://localhost:3000"},
      {"Up starts at the last", 3, {KeyCode::Up}, true, 2, "http://localhost:3002"},
      {"Tab wraps after the last", 3, {KeyCode::Tab, KeyCode::Tab, KeyCode::Tab, KeyCode::Tab}, true, 0,
       "http://localhost:3000"},
      {"BackTab wraps before the first", 3, {KeyCode::Down, KeyCode::BackTab}, true, 2, "http://localhost:3002"},
      {"one suggestion keeps being chosen", 1, {KeyCode::Down, KeyCode::Down}, true, 0, "http://localhost:3000"},
      {"no suggestions: nothing", 0, {KeyCode::Down, KeyCode::Up, KeyCode::Tab}, false, 0, ""},
  };
  for (const Case& c : cases) {
    auto r = std::make_shared<Recorder>();
    App app = make_app(recording_services(r));
    app.screen = with_suggestions(c.count);
    for (KeyCode k : c.keys) app.handle_key(key(k));
    const auto& s = std::get<ServerConfigState>(app.screen);
    EXPECT_EQ(s.suggestion_active, c.active) << c.name;
    // The index means something only while a suggestion is active, so the case without suggestions
    // does not compare it.
    if (c.active) EXPECT_EQ(s.suggestion_index, c.index) << c.name;
    EXPECT_EQ(s.draft.server_url, c.url) << c.name;
    EXPECT_EQ(s.cursor, length(c.url)) << c.name;
    // Choosing a suggestion counts as an edit and sets the edit time, just as it puts the cursor
    // behind the new URL. With nothing to choose, the time must stay unset.
    EXPECT_EQ(s.last_edit.has_value(), c.active) << c.name;
  }
}

TEST(ServerKeys, TypingChecksTheUrlAndEnterRefusesABadOne) {
  auto r = std::make_shared<Recorder>();
  App app = make_app(recording_services(r));
  // Starting from Responding makes the reset visible: a result for the earlier URL says nothing
  // about the new text, so typing must put the status back to NotChecked.
  app.screen = ServerConfigState{.server_status = ServerStatus::Responding};
  type(app, "htp:/x");
  auto* s = &std::get<ServerConfigState>(app.screen);
  EXPECT_EQ(s->url_error, "URL must use http or https scheme");
  EXPECT_EQ(s->server_status, ServerStatus::NotChecked);
  // Moves the fake clock on, so that the missing call comes from the invalid URL and not from too
  // little time since the last key.
  r->now += std::chrono::seconds(1);
  app.maybe_check_server();  // an invalid URL is never checked
  EXPECT_TRUE(r->calls.empty());
  app.handle_key(key(KeyCode::Enter));
  EXPECT_TRUE(std::holds_alternative<ServerConfigState>(app.screen));
  // Six presses remove exactly the six characters of "htp:/x". Enter on the empty field then
  // reports its own message and stays on the step.
  for (int i = 0; i < 6; ++i) app.handle_key(key(KeyCode::Backspace));
  app.handle_key(key(KeyCode::Enter));
  EXPECT_EQ(std::get<ServerConfigState>(app.screen).url_error, "URL cannot be empty");
  type(app, "http://127.0.0.1:9");
  r->now += std::chrono::seconds(1);
  app.maybe_check_server();
  // A single call with the full text: the keys themselves start no check, not even where a prefix
  // is already a usable URL. The check runs from maybe_check_server, once the clock has moved on.
  EXPECT_EQ(r->calls, std::vector<std::string>{"check_server http://127.0.0.1:9"});
  app.handle_key(key(KeyCode::Enter));
  const auto& review = std::get<ReviewState>(app.screen);
  EXPECT_EQ(review.draft.server_url, "http://127.0.0.1:9");
  EXPECT_EQ(review.plugins_summary, "None configured");
}

TEST(PluginKeys, SpaceTogglesAllButTheLockedRowAndEnterCarriesTheSelection) {
  auto r = std::make_shared<Recorder>();
  Services services = recording_services(r);
  // Replaces the port probe with one that only leaves a mark. The server step starts the probe
  // when it is entered, so the mark shows that this happened exactly once.
  services.probe_ports = [r](AppEventSender) { r->calls.push_back("probe"); };
  App app = make_app(std::move(services));
  app.screen = PluginConfigState{.plugins = {{.name = "oas", .version = "1", .enabled = true, .locked = true},
                                             {.name = "json", .version = "2", .enabled = true},
                                             {.name = "data", .version = "3"}},
                                 .loaded = true};
  // The first row is locked and stays enabled. The later keys switch json off and data on, and the
  // third Down has no row to move to, so the last space still acts on data. That leaves oas and
  // data for the server step.
  app.handle_key(ch(U' '));  // locked: nothing
  app.handle_key(key(KeyCode::Down));
  app.handle_key(ch(U' '));
  app.handle_key(key(KeyCode::Down));
  app.handle_key(key(KeyCode::Down));  // stays on the last row
  app.handle_key(ch(U' '));
  app.handle_key(key(KeyCode::Enter));
  const auto& server = std::get<ServerConfigState>(app.screen);
  ASSERT_EQ(server.draft.plugins.size(), 2u);
  EXPECT_EQ(server.draft.plugins[0].name, "oas");
  EXPECT_EQ(server.draft.plugins[1].name, "data");
  EXPECT_EQ(server.draft.plugins[1].version, "3");
  EXPECT_EQ(r->calls, std::vector<std::string>{"probe"});
}

// Makes the Review that the edit tests return to. The operation must have at least one response,
// because front() on an empty list is undefined. The parameter "kept" shows whether the old values
// survived an edit, and the highlighted item starts on Plugins so that a move to Run or Params can
// be seen.
ReviewState review_of(const init::Endpoint& e) {
  return ReviewState{.draft = {.spec_path = "api.yaml", .endpoints = pets(), .endpoint = e,
                               .expected_response = e.responses.front(),
                               .params = {{.name = "kept", .location = "query", .value = "v"}},
                               .server_url = "http://127.0.0.1:1"},
                     .plugins_summary = "oas", .item = ReviewEntry::Plugins};
}

TEST(EditFromReview, TheSameOperationReturnsAtOnceAnotherAsksForItsParameters) {
  for (const bool same : {true, false}) {
    App app = make_app();
    app.history.push_back(review_of(pets()[1]));
    app.editing_from_review = true;
    // Index 1 is the operation already under review and index 2 is showPetById. For createPet,
    // response 2 of the sorted 201, 400, default is "default", which differs from the 201 that the
    // Review started with.
    app.screen = EndpointSelectState{.draft = {.endpoints = pets()}, .selected = same ? 1u : 2u,
                                     .response_selected = same ? 2u : 0u};
    app.handle_key(key(KeyCode::Enter));
    if (same) {
      const auto& r = std::get<ReviewState>(app.screen);
      EXPECT_EQ(r.draft.expected_response.status, "default");
      EXPECT_EQ(r.draft.params.front().name, "kept");
      EXPECT_EQ(r.item, ReviewEntry::Run);
      EXPECT_FALSE(app.editing_from_review);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ParamInputState>(app.screen));
    // The Review beneath already holds the new operation while its parameters are still being
    // asked for, before they are confirmed.
    EXPECT_EQ(std::get<ReviewState>(app.history.back()).draft.endpoint.operation_id, "showPetById");
    // There is no parameter row to take this key, so it must do no harm: Enter still confirms the
    // step and returns to the Review.
    type(app, "9");
    app.handle_key(key(KeyCode::Enter));
    const auto& r = std::get<ReviewState>(app.screen);
    EXPECT_EQ(r.draft.params.size(), 0u);  // showPetById's own rows (none in this fixture)
    EXPECT_EQ(r.item, ReviewEntry::Params);
    EXPECT_TRUE(app.history.empty());
  }
}

// The last run's results belong to what ran: an edit that changes the run drops them.
TEST(EditFromReview, ResultsStayOnlyWhileTheRunIsUnchanged) {
  struct Case {
    const char* name;
    std::size_t selected, response_selected;
    bool results_kept;
  };
  // The Review begins with createPet and its first response, 201, which is index 0 in the sorted
  // list too. Choosing 1 and 0 therefore changes nothing and keeps the results, while response 2,
  // "default", or another operation makes a different run.
  const Case cases[] = {
      {"the same operation and response", 1, 0, true},
      {"the same operation, another response", 1, 2, false},
      {"another operation", 2, 0, false},
  };
  for (const Case& c : cases) {
    App app = make_app();
    ReviewState review = review_of(pets()[1]);
    verifier::VerificationRun run;
    run.results.add("t", {verifier::OperationResult{.operation = "createPet"}});
    review.results = std::make_shared<const verifier::VerificationRun>(std::move(run));
    review.testcase_path = "t.testcase.yaml";
    // Starts in the results area, so that dropping the results has to move the focus as well;
    // otherwise it would stay on an area with nothing in it.
    review.area = ReviewArea::Results;
    app.history.push_back(review);
    app.editing_from_review = true;
    app.screen = EndpointSelectState{.draft = {.endpoints = pets()}, .selected = c.selected,
                                     .response_selected = c.response_selected};
    app.handle_key(key(KeyCode::Enter));
    // Another operation asks for its parameters first; Esc there returns to the Review as well.
    if (std::holds_alternative<ParamInputState>(app.screen)) {
      // Leaving with Esc does not bring the results back, because the new operation was written to
      // the Review before the parameter screen opened.
      app.handle_key(key(KeyCode::Esc));
    }
    const auto& r = std::get<ReviewState>(app.screen);
    EXPECT_EQ(r.results != nullptr, c.results_kept) << c.name;
    EXPECT_EQ(r.area, c.results_kept ? ReviewArea::Results : ReviewArea::Steps) << c.name;
  }
}

TEST(EditFromReview, ConfirmingWithoutAReviewBeneathStaysOnTheStep) {
  App app = make_app();
  // The flag promises a Review beneath, but the history holds only Welcome. Enter uses up that
  // entry and clears the flag, yet keeps the plug-in step on screen instead of showing a screen
  // that is not a Review.
  app.history.push_back(WelcomeState{});
  app.editing_from_review = true;
  app.screen = PluginConfigState{.loaded = true};
  app.handle_key(key(KeyCode::Enter));
  EXPECT_TRUE(std::holds_alternative<PluginConfigState>(app.screen));
  EXPECT_TRUE(app.history.empty());
  EXPECT_FALSE(app.editing_from_review);
}

TEST(ListScroll, TheSelectionIsAlwaysOnAVisibleRow) {
  struct Case {
    std::size_t selected, count, height, offset;
  };
  // The offset stays 0 while the selection fits and then grows just enough to keep it on the last
  // row: selected 10 at height 10 gives 10 + 1 - 10 = 1, and 29 gives 20. A list shorter than its
  // box does not scroll, even for a selection past its end, and a height of 0 also gives 0.
  const Case cases[] = {{0, 30, 10, 0}, {9, 30, 10, 0}, {10, 30, 10, 1}, {29, 30, 10, 20}, {5, 3, 10, 0}, {4, 5, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(list_offset(c.selected, c.count, c.height), c.offset) << c.selected;
}

}  // namespace
}  // namespace tamso::wizard
