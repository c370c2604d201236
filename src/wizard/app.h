#pragma once
// The whole state of the tamso-init wizard and the operations the main loop calls on it. Only the
// main loop's thread touches an App; background work gets copies and a sender clone.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "analytics/event.h"
#include "cli/environment.h"
#include "init/testcase_generation.h"
#include "support/error.h"
#include "tui/event.h"
#include "tui/frame.h"
#include "wizard/app_event.h"
#include "wizard/state.h"
#include "wizard/tasks.h"

namespace tamso::wizard {

/// What the wizard needs of the world: the background work that keys and checks start (each gets a
/// clone of the sender and runs without blocking the caller), the clipboard, the environment and
/// the clock. Tests replace them; production_services() has the real ones.
struct Services {
  std::function<void(AppEventSender)> auth_status;
  std::function<void(std::string url, std::string token, AppEventSender)> login;
  std::function<void(AppEventSender)> scan_openapi;
  std::function<void(std::string path, AppEventSender)> preview_openapi;
  std::function<void(std::string path, AppEventSender)> parse_openapi;
  std::function<void(std::string url, AppEventSender)> check_server;
  std::function<void(AppEventSender)> probe_ports;
  /// The clipboard's text; none when it cannot be read.
  std::function<std::optional<std::string>()> read_clipboard;
  /// Puts text on the clipboard; false when that failed (a copy is a convenience: nothing else
  /// depends on it).
  std::function<bool(std::string text)> copy_to_clipboard;
  /// Writes the test case files (the generator of src/init); the wizard then starts their run.
  std::function<init::GenerationOutcome(const init::GenerationRequest&)> generate_test_case;
  /// Starts the run of a written test case with the values of its credential variables; its result
  /// comes back tagged with `run_id`.
  std::function<std::optional<TaskHandle>(std::filesystem::path test_case, web::Url server_url, std::uint64_t run_id,
                                          AppEventSender,
                                          std::shared_ptr<const verifier::GivenEnvironment> secrets)>
      execute_test;
  /// Sends a usage event without showing anything; `wait` joins the send.
  std::function<void(analytics::Event event, bool wait)> send_usage_event;
  cli::Environment environment = cli::process_environment();
  /// The settings' host of the API token page; none means the typed base URL's host.
  std::optional<std::string> token_page_host;
  std::function<Instant()> now = [] { return std::chrono::steady_clock::now(); };
};

/// An installed plug-in as the plug-in step lists it.
using InstalledPlugin = plugin_manager::InstalledPluginEntry::Loaded;

/// Half a second after the last keystroke a network check is due.
inline constexpr std::chrono::milliseconds kDebounce{500};

class App {
 public:
  /// The initial state: Welcome, empty history, no pending run, all flags false.
  App(AppEventSender tx, AppEventReceiver rx, Services services = {});

  /// One key press: the global keys first ('?' outside text fields, Ctrl+X, Esc while the help
  /// shows), then the screen's.
  void handle_key(const tui::KeyEvent& key);
  /// One message of a background task.
  void handle_background_results(AppEvent event);
  /// The main loop's timer event, once a turn after its key and messages: the per-turn updates
  /// below, then what the drawing shows of the world (the clock, the working directory, whether
  /// the settings file exists) is read, and the spinner moves on when the screen shows one and the
  /// terminal (`terminal_area`, the size the next frame is drawn at) is large enough to draw it.
  void tick(const tui::Rect& terminal_area);
  /// The tick's updates: the plug-in rows once the scan is known, and the debounced checks.
  void refresh_plugin_list();
  void maybe_check_server();
  void maybe_validate_credentials();
  /// Paints the whole frame from the state alone.
  void draw(tui::Frame& frame) const;

  /// Keeps a copy of the current screen for Back.
  void push_history();
  /// Back to the last kept screen; nothing when there is none.
  void go_back();
  /// Replaces the screen by the Error screen, keeping the replaced one to return to.
  void show_error(ErrorInfo error);
  /// Retry or Back: back to the screen before the error (Welcome when none); StartOver: Welcome.
  void apply_recovery_option(RecoveryAction action);
  /// Sends the "Tamso Project Initialized" event of a completed step, without waiting for it.
  void track_step(std::string step, std::optional<std::string> file = std::nullopt,
                  std::optional<std::string> status = std::nullopt);

  std::vector<Screen> history;
  std::optional<ReviewState> pending_run;
  std::optional<std::vector<InstalledPlugin>> installed_plugins;
  Screen screen = WelcomeState{};
  AppEventSender tx;
  AppEventReceiver rx;
  std::optional<Screen> screen_before_error;
  /// The spinner's frame (of SPINNER_FRAMES): the tick advances it while the screen shows one.
  std::uint64_t spinner_frame = 0;
  /// The clock at the last tick; the Review's copy notice is as old as this says.
  Instant tick_time;
  /// The working directory at the last tick; the OpenAPI files are shown relative to it.
  std::filesystem::path working_directory;
  std::optional<TaskHandle> executor;
  bool quit = false;
  bool help_visible = false;
  bool needs_clear = false;
  bool editing_from_review = false;
  /// A parse was started and its result has not arrived: a second Enter starts no second parse.
  bool parse_pending = false;
  /// The id of the run whose result is awaited; a result of any other run (one aborted) is dropped.
  std::optional<std::uint64_t> current_run;
  std::uint64_t last_run_id = 0;

 private:
  void handle_welcome_key(const tui::KeyEvent& key);
  void handle_auth_key(AuthState& auth, const tui::KeyEvent& key);
  void handle_auth_edit_key(AuthState& auth, const tui::KeyEvent& key);
  void handle_openapi_key(OpenApiSelectState& state, const tui::KeyEvent& key);
  void handle_endpoint_key(EndpointSelectState& state, const tui::KeyEvent& key);
  void choose_endpoint(const EndpointSelectState& state);
  void handle_param_key(ParamInputState& state, const tui::KeyEvent& key);
  void confirm_params(const ParamInputState& state);
  void handle_plugin_key(PluginConfigState& state, const tui::KeyEvent& key);
  void confirm_plugins(const PluginConfigState& state);
  void handle_server_key(ServerConfigState& state, const tui::KeyEvent& key);
  void confirm_server(ServerConfigState& state);
  /// The return of an edited step: pops the Review kept in the history, applies the edit and
  /// shows it; false (the step stays shown) when the history's top is no Review.
  bool return_to_review(const std::function<void(ReviewState&)>& apply_edit);
  void handle_review_key(ReviewState& review, const tui::KeyEvent& key);
  void review_entry_action(ReviewState& review);
  /// Shows a step to edit from the Review, which is kept in the history to return to.
  void edit_from_review(Screen step);
  void review_prompt_action(ReviewState& review);
  void start_run(const ReviewState& review);
  void handle_execution_key(const tui::KeyEvent& key);
  void handle_completion_key(const tui::KeyEvent& key);
  void handle_error_key(const ErrorInfo& error, const tui::KeyEvent& key);
  /// Reads the clock, the working directory and, on the Auth form, whether the settings file exists.
  void observe_world();
  void continue_from_auth();
  void copy_snippet(AuthState& auth);
  void start_scan();
  void apply(AppEvent::FileFound message);
  void apply(AppEvent::ScanComplete message);
  void apply(init::FilePreview message);
  void apply(AppEvent::PreviewFailed message);
  void apply(AppEvent::OpenApiParsed message);
  void apply(AppEvent::ExecutionFinished message);
  void apply(AppEvent::Error message);
  void apply(AppEvent::PortsProbed message);
  void apply(AppEvent::ServerChecked message);
  void apply(AppEvent::PluginsScanned message);
  void apply(AppEvent::LogLine message);
  void apply(AppEvent::AuthStatus message);
  void apply(AppEvent::CredentialsChecked message);
  bool debounce_passed(const std::optional<Instant>& last_edit) const;

  Services services_;
};

/// The first of TAMSO_TENANT_URL, MEROVANT_URL, KELM_BROKER_BASE_URL set to non-empty valid text:
/// its value and its name.
std::optional<std::pair<std::string, std::string>> environment_url(const cli::Environment& env);
/// The same over TAMSO_TENANT_TOKEN, MEROVANT_TOKEN, KELM_BROKER_TOKEN.
std::optional<std::pair<std::string, std::string>> environment_token(const cli::Environment& env);
/// "[tenant]" and `url = "URL"` on two lines, without a final line break.
std::string tenant_snippet(std::string_view url);
/// One plug-in row: "oas" locked and on; "json" on; "data" on with a request body; others off;
/// with a previous selection, on exactly when named in it.
PluginEntry plugin_row_from_info(const InstalledPlugin& info, const std::optional<std::vector<std::string>>& previous,
                                 bool body_present);
/// Takes `endpoint` as the draft's operation, expecting `expected`; the request body's content type
/// becomes the operation's first. The request's values are kept.
void choose_operation(Draft& draft, const init::Endpoint& endpoint, const init::ResponseSummary& expected);
/// Fills the request's values afresh from the draft's operation: its parameters with their
/// examples, the credentials its security asks for, its body example.
void fill_request_examples(Draft& draft);
/// The parameter step for a draft with an operation, focused on its first parameter, else its
/// body, else its first credential.
ParamInputState param_input_for(Draft draft);
/// The services of the real program: tasks on background threads, the system clipboard.
Services production_services();

}  // namespace tamso::wizard
