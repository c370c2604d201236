// Background messages applied to the right screen, and the per-turn checks: the plug-in rows and
// the debounced credential check.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app_fixture.h"

namespace tamso::wizard {
namespace {

using testing::Recorder;

// Hands background messages to an App, or calls its per-turn checks, and looks at the state and
// the service calls that follow. Fixture ties the App to a Recorder, and send() delivers a message
// at once on the test's own thread, with no queue or worker involved. A test first assigns the
// screen it needs, because many messages count only while their own screen is shown, and some only
// if they match the text or run they were started for. Time comes from the recorder, so pauses are
// set up by moving last_edit back instead of waiting.
struct Fixture {
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  // Must stay below recorder: members are initialised in the order of declaration, and this
  // initialiser reads the pointer.
  App app = testing::make_app(testing::recording_services(recorder));
  void send(AppEvent event) { app.handle_background_results(std::move(event)); }
};

TEST(BackgroundResults, FileMessagesReachOnlyTheFileScreen) {
  Fixture f;
  f.app.screen = OpenApiSelectState{.scanning = true};
  // A found file joins the list and at once asks for its preview, which is where the two preview
  // calls checked below come from.
  f.send(AppEvent::FileFound{"api/a.yaml"});
  f.send(init::FilePreview{.path = "api/a.yaml", .title = "A"});
  f.send(AppEvent::FileFound{"api/b.yaml"});
  // A failed preview leaves the file in the list and files the error under its path, so b.yaml can
  // still be selected.
  f.send(AppEvent::PreviewFailed{"api/b.yaml", Error("cannot read")});
  f.send(AppEvent::ScanComplete{});
  // Refers into the variant, so it must not be used after the screen is assigned again further
  // down.
  const auto& state = std::get<OpenApiSelectState>(f.app.screen);
  EXPECT_EQ(state.files, (std::vector<std::string>{"api/a.yaml", "api/b.yaml"}));
  EXPECT_EQ(state.previews.at("api/a.yaml").title, "A");
  EXPECT_EQ(state.preview_errors, (std::map<std::string, Error>{{"api/b.yaml", Error("cannot read")}}));
  EXPECT_FALSE(state.scanning);
  EXPECT_EQ(f.recorder->calls, (std::vector<std::string>{"preview api/a.yaml", "preview api/b.yaml"}));

  // After leaving the screen, late files are lost.
  f.app.screen = AuthState{};
  f.send(AppEvent::FileFound{"late.yaml"});
  f.send(AppEvent::PreviewFailed{"api/b.yaml", Error("cannot read")});
  f.send(AppEvent::ScanComplete{});
  EXPECT_EQ(f.app.screen, Screen(AuthState{}));
  // Still the two calls from before: the late file did not even ask for a preview.
  EXPECT_EQ(f.recorder->calls.size(), 2u);
}

TEST(BackgroundResults, ParsedFileOpensEndpointSelectionWhateverIsShown) {
  Fixture f;
  f.app.screen = AuthState{.tenant_url = "kept"};
  // Set as if Enter had started a parse. The result has to clear it, because Enter starts no other
  // parse while one is pending.
  f.app.parse_pending = true;
  init::Endpoint get{.method = "GET", .path = "/pets", .operation_id = "list"};
  f.send(AppEvent::OpenApiParsed{"api/a.yaml", {get}});
  EXPECT_EQ(f.app.screen, Screen(EndpointSelectState{.draft = {.spec_path = "api/a.yaml", .endpoints = {get}}}));
  EXPECT_EQ(std::get<EndpointSelectState>(f.app.screen).draft.endpoints, std::vector<init::Endpoint>{get});
  // The screen that was shown goes into the history with its contents, so going back finds the
  // typed URL again.
  EXPECT_EQ(f.app.history.back(), Screen(AuthState{.tenant_url = "kept"}));
  EXPECT_FALSE(f.app.parse_pending);
}

TEST(BackgroundResults, ErrorsShowTheErrorScreenAndAllowAnotherParse) {
  Fixture f;
  f.app.screen = OpenApiSelectState{.files = {"a.yaml"}};
  f.app.parse_pending = true;
  f.send(AppEvent::Error{"Failed to parse OpenAPI file."});
  EXPECT_EQ(f.app.screen, Screen(ErrorInfo{.title = "Error", .message = "Failed to parse OpenAPI file."}));
  // The replaced screen is kept here, outside the history, with its file list intact.
  EXPECT_EQ(f.app.screen_before_error, std::optional<Screen>(OpenApiSelectState{.files = {"a.yaml"}}));
  EXPECT_FALSE(f.app.parse_pending);
}

// With a stored login the message leads to the status view and the environment is ignored. Without
// one it opens the form and fills each field from the first variable that has usable text.
TEST(BackgroundResults, AuthStatusPicksTheModeAndPrefillsOnlyTheForm) {
  struct Case {
    const char* name;
    AppEvent::AuthStatus message;
    std::map<std::string, std::string> env;
    AuthMode mode;
    std::string url, token;
    std::optional<std::string> url_source, token_source;
    // Whether last_edit gets set, which is what makes a check fall due. It takes both texts: a URL
    // without a token leaves it unset.
    bool check_due;
  };
  const AuthStatusInfo login{.tenant_url = "https://t.example/"};
  // In the third row TAMSO_TENANT_URL is empty and is passed over, and MEROVANT_URL wins over
  // KELM_BROKER_BASE_URL. The order is thus the app's own and not the alphabetical one of the map,
  // where KELM comes first.
  const Case cases[] = {
      {"a stored login shows its status and reads no environment", {login, "https://t.example/"},
       {{"TAMSO_TENANT_TOKEN", "tok"}}, AuthMode::Status, "https://t.example/", "", std::nullopt, std::nullopt, false},
      {"no login: both fields from the environment, a check falls due", {}, {{"MEROVANT_URL", "https://m.example"},
       {"KELM_BROKER_TOKEN", "tok"}}, AuthMode::Edit, "https://m.example", "tok", "MEROVANT_URL", "KELM_BROKER_TOKEN", true},
      {"the first non-empty variable wins", {}, {{"TAMSO_TENANT_URL", ""}, {"MEROVANT_URL", "https://m"},
       {"KELM_BROKER_BASE_URL", "https://k"}}, AuthMode::Edit, "https://m", "", "MEROVANT_URL", std::nullopt, false},
      {"invalid UTF-8 counts as unset", {}, {{"TAMSO_TENANT_TOKEN", "\xff"}}, AuthMode::Edit, "", "", std::nullopt,
       std::nullopt, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.recorder->env = c.env;
    f.app.screen = AuthState{};
    f.send(c.message);
    const auto& auth = std::get<AuthState>(f.app.screen);
    EXPECT_EQ(auth.mode, c.mode) << c.name;
    EXPECT_EQ(auth.tenant_url, c.url) << c.name;
    EXPECT_EQ(auth.url_cursor, c.url.size()) << c.name;
    EXPECT_EQ(auth.token, c.token) << c.name;
    EXPECT_EQ(auth.url_source, c.url_source) << c.name;
    EXPECT_EQ(auth.token_source, c.token_source) << c.name;
    EXPECT_EQ(auth.last_edit.has_value(), c.check_due) << c.name;
    EXPECT_TRUE(auth.config_path.has_value()) << c.name;
  }
}

TEST(BackgroundResults, ConfigPathPrefersTheProjectThenTheUsersFile) {
  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / ("wizard-home-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / ".tamso");
  // An empty file is enough, since only its path is expected back.
  std::ofstream(home / ".tamso" / "tamso.config.toml") << "";
  Fixture f;
  // HOME reaches the app through the recorder; the variable of the test process stays as it is.
  f.recorder->env = {{"HOME", home.string()}};
  f.app.screen = AuthState{};
  f.send(AppEvent::AuthStatus{});
  // The project's file is looked up in the working directory, which this test does not control. It
  // therefore asks first whether one is there and expects the matching path.
  const bool project_exists = fs::exists("tamso.config.toml");
  EXPECT_EQ(*std::get<AuthState>(f.app.screen).config_path,
            project_exists ? (fs::current_path() / "tamso.config.toml").string()
                           : (home / ".tamso" / "tamso.config.toml").string());
  fs::remove_all(home);
}

// A result carries the URL and token it was started with, and both must equal the texts now in the
// form. Otherwise an answer about an older text would be shown for the new one.
TEST(BackgroundResults, CredentialResultsApplyOnlyToTheTextsThatWereChecked) {
  const AuthStatusInfo login{.tenant_url = "https://t.example/", .user_name = "Ada"};
  struct Case {
    const char* name;
    AppEvent::CredentialsChecked message;
    CredentialCheck check;
    std::optional<std::string> status_url;
  };
  const Case cases[] = {
      {"a login makes the check valid and shows the user", {"https://t.example/", "tok", login},
       {.kind = CredentialCheck::Kind::Valid}, "https://t.example/"},
      {"a failure shows its text", {"https://t.example/", "tok", std::unexpected(std::string("network error: x"))},
       {.kind = CredentialCheck::Kind::Invalid, .message = "network error: x"}, std::nullopt},
      {"a result for an edited URL is dropped", {"https://t.exampl", "tok", login},
       {.kind = CredentialCheck::Kind::Checking}, std::nullopt},
      {"a result for an edited token is dropped", {"https://t.example/", "to", login},
       {.kind = CredentialCheck::Kind::Checking}, std::nullopt},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Starting from Checking makes a dropped result visible: the check is still Checking
    // afterwards and the status has no URL.
    f.app.screen = AuthState{.tenant_url = "https://t.example/", .token = "tok", .check = {.kind = CredentialCheck::Kind::Checking},
                             .mode = AuthMode::Edit};
    f.send(c.message);
    const auto& auth = std::get<AuthState>(f.app.screen);
    EXPECT_EQ(auth.check, c.check) << c.name;
    EXPECT_EQ(auth.status.tenant_url, c.status_url) << c.name;
  }
}

TEST(BackgroundResults, ServerAndRunMessages) {
  Fixture f;
  f.app.screen = ServerConfigState{.draft = {.server_url = "http://localhost:8080"}, .server_status = ServerStatus::Checking};
  // This answer belongs to the text before its last 0 was typed. Applying it would report a server
  // that was never asked at the current URL.
  f.send(AppEvent::ServerChecked{"http://localhost:808", true});
  EXPECT_EQ(std::get<ServerConfigState>(f.app.screen).server_status, ServerStatus::Checking);  // older URL
  f.send(AppEvent::ServerChecked{"http://localhost:8080", false});
  EXPECT_EQ(std::get<ServerConfigState>(f.app.screen).server_status, ServerStatus::NotResponding);
  f.send(AppEvent::PortsProbed{{{"http://localhost:3000", "Node"}}});
  EXPECT_TRUE(std::get<ServerConfigState>(f.app.screen).probe_done);

  // A run that was aborted changes nothing; a finished one returns to Review with its results.
  f.app.screen = TestExecutionState{.testcase_path = "tests/pets.testcase.yaml"};
  f.send(AppEvent::ExecutionFinished{});
  EXPECT_TRUE(std::holds_alternative<TestExecutionState>(f.app.screen));
  // The review to come back to. Its item is Plugins, so the later check for Run shows that the
  // selection moves when the results arrive.
  f.app.pending_run = ReviewState{.draft = {.server_url = "http://localhost:8080"}, .item = ReviewEntry::Plugins};
  f.app.history = {ReviewState{}};
  f.app.current_run = 2;
  f.send(AppEvent::LogLine{log::Level::Warn, "init::run", "slow"});
  EXPECT_EQ(std::get<TestExecutionState>(f.app.screen).log, std::vector<std::string>{"[WARN] init::run: slow"});
  // A review is waiting now, so only the run id can tell this result from the expected one: 1 is
  // not the current run 2.
  f.send(AppEvent::ExecutionFinished{.run_id = 1});  // an earlier, aborted run
  EXPECT_TRUE(std::holds_alternative<TestExecutionState>(f.app.screen));
  f.send(AppEvent::ExecutionFinished{.run_id = 2});
  const auto& review = std::get<ReviewState>(f.app.screen);
  // The path was only in the execution state, so it has to be carried over before that screen is
  // replaced.
  EXPECT_EQ(review.testcase_path, "tests/pets.testcase.yaml");
  EXPECT_NE(review.results, nullptr);
  EXPECT_EQ(review.item, ReviewEntry::Run);
  // The Review entry below the execution screen is removed as well, or going back would lead to a
  // second Review.
  EXPECT_TRUE(f.app.history.empty());
  EXPECT_TRUE(f.app.needs_clear);
  EXPECT_FALSE(f.app.pending_run);
}

// Makes an entry that loaded without trouble; a test that needs a failed one overwrites its
// outcome.
plugin_manager::InstalledPluginEntry plugin(std::string name) {
  return {.path = name + ".plugin", .outcome = plugin_manager::InstalledPluginEntry::Loaded{name, "1.0.0", "d"}};
}

TEST(PluginRows, DefaultsAndPreviousSelection) {
  struct Case {
    std::string name;
    bool body;
    std::optional<std::vector<std::string>> previous;
    bool enabled, locked;
  };
  const std::vector<std::string> chosen{"json", "junit"};
  // Without an earlier selection oas and json are on, and data is on only with a body. With one,
  // just the names in it count: oas is missing from json and junit, so it is off, yet it stays
  // locked. Names are compared with their case, so JSON does not get the default of json.
  const Case cases[] = {
      {"oas", false, std::nullopt, true, true},      {"json", false, std::nullopt, true, false},
      {"data", false, std::nullopt, false, false},   {"data", true, std::nullopt, true, false},
      {"junit", true, std::nullopt, false, false},   {"oas", false, chosen, false, true},
      {"junit", false, chosen, true, false},         {"JSON", false, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    const PluginEntry row = plugin_row_from_info({c.name, "1.0.0", "d"}, c.previous, c.body);
    EXPECT_EQ(row.enabled, c.enabled) << c.name << " body " << c.body;
    EXPECT_EQ(row.locked, c.locked) << c.name;
  }

  // The scan's result builds the rows of a shown plug-in step once, dropping failed entries.
  Fixture f;
  // The cursor is on row 1 before any rows exist. The scan brings three entries, one of them
  // failed, so two rows remain and 1 is still in range.
  f.app.screen = PluginConfigState{.draft = {.body = std::string()}, .previous_selection = std::nullopt, .selected = 1};
  auto failed = plugin("broken");
  failed.outcome = std::unexpected(Error("bad"));
  f.send(AppEvent::PluginsScanned{{plugin("oas"), failed, plugin("data")}});
  const auto& state = std::get<PluginConfigState>(f.app.screen);
  ASSERT_EQ(state.plugins.size(), 2u);
  EXPECT_TRUE(state.plugins[1].enabled);  // an empty body counts as present
  EXPECT_TRUE(state.loaded);
  EXPECT_EQ(state.selected, 1u);
  // The list kept for later visits has also lost the failed entry.
  EXPECT_EQ(f.app.installed_plugins->size(), 2u);

  // Entering the step later builds the rows from the stored list on the next turn.
  f.app.screen = PluginConfigState{.previous_selection = std::vector<std::string>{"oas"}};
  // No new scan result is sent here; the rows come from the list stored above. The earlier
  // selection holds only oas, so data is off.
  f.app.refresh_plugin_list();
  const auto& later = std::get<PluginConfigState>(f.app.screen);
  EXPECT_TRUE(later.plugins[0].enabled);
  EXPECT_FALSE(later.plugins[1].enabled);
  // The selection is used up when the rows are built, so a later turn cannot apply it again over
  // the user's changes.
  EXPECT_FALSE(later.previous_selection);
}

TEST(CredentialCheck, StartsOnePerPauseAndOnlyForASafeCompleteUrl) {
  struct Case {
    const char* name;
    std::string url, token;
    // The rows with 499 and 500 milliseconds pin the limit: the check starts at exactly 500.
    std::chrono::milliseconds since_edit;
    std::vector<std::string> calls;
    // A refused URL gives Invalid with a text and makes no call, so the token goes nowhere. Where
    // the check is merely not due, it keeps its default.
    CredentialCheck check;
  };
  const Case cases[] = {
      {"https after a pause", "https://t.example", "tok", std::chrono::milliseconds(500),
       {"login https://t.example tok"}, {.kind = CredentialCheck::Kind::Checking}},
      {"http to this machine", "http://127.0.0.1:9", "tok", std::chrono::milliseconds(900),
       {"login http://127.0.0.1:9 tok"}, {.kind = CredentialCheck::Kind::Checking}},
      {"not before the pause", "https://t.example", "tok", std::chrono::milliseconds(499), {}, {}},
      {"not with only the URL", "https://t.example", "", std::chrono::seconds(1), {}, {}},
      {"never plain http to another host", "http://t.example", "tok", std::chrono::seconds(1), {},
       {.kind = CredentialCheck::Kind::Invalid,
        .message = "The token is sent only over https (plain http only to this machine)"}},
      {"never a URL that does not parse", "https://", "tok", std::chrono::seconds(1), {},
       {.kind = CredentialCheck::Kind::Invalid, .message = "Waiting for a complete URL such as https://tenant.example.com"}},
      {"never another scheme", "ftp://t.example", "tok", std::chrono::seconds(1), {},
       {.kind = CredentialCheck::Kind::Invalid, .message = "The URL must start with https://"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.app.screen = AuthState{.tenant_url = c.url, .token = c.token, .last_edit = f.recorder->now - c.since_edit,
                             .mode = AuthMode::Edit};
    // The clock stands still between the two calls, so the pause is over for both, and yet only
    // one login may be recorded.
    f.app.maybe_validate_credentials();
    f.app.maybe_validate_credentials();  // one check per pause
    EXPECT_EQ(f.recorder->calls, c.calls) << c.name;
    EXPECT_EQ(std::get<AuthState>(f.app.screen).check, c.check) << c.name;
  }
}

TEST(ServerCheck, StartsOnePerPauseForAValidUrl) {
  struct Case {
    const char* name;
    // Leaves last_edit out; the loop below sets it from since_edit, because the clock belongs to
    // the Fixture made for each row.
    ServerConfigState state;
    std::chrono::milliseconds since_edit;
    std::vector<std::string> calls;
    ServerStatus status;
  };
  // Besides the pause, two things hold a check back: a URL that has an error, and a check that is
  // already running. The last row keeps its Checking status and records no call.
  const Case cases[] = {
      {"after a pause", {.draft = {.server_url = "http://localhost:8080"}}, std::chrono::milliseconds(500),
       {"check_server http://localhost:8080"}, ServerStatus::Checking},
      {"not before the pause", {.draft = {.server_url = "http://localhost:8080"}}, std::chrono::milliseconds(499), {},
       ServerStatus::NotChecked},
      {"never for an invalid URL", {.draft = {.server_url = "http://"}, .url_error = "Invalid URL"},
       std::chrono::seconds(1), {}, ServerStatus::NotChecked},
      {"not while one runs", {.draft = {.server_url = "http://x"}, .server_status = ServerStatus::Checking},
       std::chrono::seconds(1), {}, ServerStatus::Checking},
  };
  for (const Case& c : cases) {
    Fixture f;
    ServerConfigState state = c.state;
    state.last_edit = f.recorder->now - c.since_edit;
    f.app.screen = state;
    f.app.maybe_check_server();
    f.app.maybe_check_server();
    EXPECT_EQ(f.recorder->calls, c.calls) << c.name;
    EXPECT_EQ(std::get<ServerConfigState>(f.app.screen).server_status, c.status) << c.name;
  }
}

}  // namespace
}  // namespace tamso::wizard
