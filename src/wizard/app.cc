/*
 * Holds the core of the wizard's App: construction, Back, the Error screen, and the first stage of
 * key handling. The shown step is the variant `screen`; `history` is a stack of copies of earlier
 * screens, and `screen_before_error` keeps the one an error replaced. handle_key deals with the
 * help popup and quitting first, then passes the key to the handler for the alternative that
 * `screen` holds. These functions overwrite `screen` in place, so a reference into the old state
 * must not be used after calling them.
 */
#include "wizard/app.h"

#include "wizard/overloaded.h"

namespace tamso::wizard {

using tui::KeyCode;

namespace {

// Whether printable keys are text of a field on this screen: there '?' is typed, not the help.
bool typing_text(const Screen& screen) {
  // There is no catch-all lambda, so a new Screen alternative has to get its own answer here. On
  // endpoint selection the filter decides: with an empty filter '?' opens the help, and once the
  // filter holds "a" the '?' goes on to that screen's handler. On the parameter step an index at
  // or past the panel's field count is not a text field.
  return std::visit(
      Overloaded{
          [](const WelcomeState&) { return false; },
          [](const AuthState& auth) { return auth.mode == AuthMode::Edit && !auth.snippet_focus; },
          [](const OpenApiSelectState&) { return false; },
          [](const EndpointSelectState& endpoints) { return !endpoints.filter.empty(); },
          [](const ParamInputState& params) {
            return (params.panel == ParamPanel::Params && params.field < params.draft.params.size()) ||
                   (params.panel == ParamPanel::Credentials && params.field < params.draft.credentials.size());
          },
          [](const PluginConfigState&) { return false; },
          [](const ServerConfigState&) { return true; },
          [](const ReviewState&) { return false; },
          [](const TestExecutionState&) { return false; },
          [](const CompletionState&) { return false; },
          [](const ErrorInfo&) { return false; },
      },
      screen);
}

}  // namespace

App::App(AppEventSender sender, AppEventReceiver receiver, Services services)
    : tx(std::move(sender)), rx(std::move(receiver)), services_(std::move(services)) {
  // Runs after the members, `services_` included, are initialised, so a frame drawn before the
  // first tick already has a clock and a working directory.
  observe_world();
}

void App::push_history() { history.push_back(screen); }

void App::go_back() {
  if (history.empty()) return;
  screen = std::move(history.back());
  history.pop_back();
  // Leaving by Back also ends an edit begun from the Review; otherwise later steps would still be
  // treated as part of that edit.
  editing_from_review = false;
}

void App::show_error(ErrorInfo error) {
  // The old screen has to be moved out before `screen` is assigned below, or there would be
  // nothing to return to.
  screen_before_error = std::move(screen);
  spinner_frame = 0;
  needs_clear = true;
  screen = std::move(error);
}

void App::apply_recovery_option(RecoveryAction action) {
  if (action == RecoveryAction::StartOver) {
    screen = WelcomeState{};
    return;
  }
  if (screen_before_error) {
    screen = std::move(*screen_before_error);
    // Moving from the value leaves the optional engaged, so it is emptied explicitly; a later
    // recovery would otherwise restore a moved-from screen.
    screen_before_error.reset();
  } else {
    screen = WelcomeState{};
  }
}

void App::handle_key(const tui::KeyEvent& key) {
  // While the help shows, '?' closes it even where it would be text. Example: the help is opened
  // on Auth in Loading mode, then a login result switches the form to Edit; typing_text is now
  // true, but `help_visible` still lets '?' close the popup.
  if (key.code == KeyCode::Char && key.ch == U'?' && (help_visible || !typing_text(screen))) {
    help_visible = !help_visible;
    return;
  }
  // Tested before the help check, so Ctrl+X also quits while the popup is open.
  if (key.code == KeyCode::Char && key.ch == U'x' && has(key.modifiers, tui::KeyModifiers::Control)) {
    quit = true;
    return;
  }
  // The popup swallows the remaining keys, so none of them acts on the screen behind it.
  if (help_visible) {
    if (key.code == KeyCode::Esc) help_visible = false;
    return;
  }
  // A handler may replace the screen: the state it was given is not used after that.
  std::visit(Overloaded{
                 [&](const WelcomeState&) { handle_welcome_key(key); },
                 [&](AuthState& auth) { handle_auth_key(auth, key); },
                 [&](OpenApiSelectState& files) { handle_openapi_key(files, key); },
                 [&](EndpointSelectState& endpoint) { handle_endpoint_key(endpoint, key); },
                 [&](ParamInputState& params) { handle_param_key(params, key); },
                 [&](PluginConfigState& plugins) { handle_plugin_key(plugins, key); },
                 [&](ServerConfigState& server) { handle_server_key(server, key); },
                 [&](ReviewState& review) { handle_review_key(review, key); },
                 [&](const TestExecutionState&) { handle_execution_key(key); },
                 [&](const CompletionState&) { handle_completion_key(key); },
                 [&](const ErrorInfo& error) { handle_error_key(ErrorInfo(error), key); },
             },
             screen);
}

bool App::debounce_passed(const std::optional<Instant>& last_edit) const {
  // False when nothing was edited. With the last edit at 10.0 s it is false at 10.4 s and true
  // from 10.5 s on, the limit included.
  return last_edit && services_.now() - *last_edit >= kDebounce;
}

std::string tenant_snippet(std::string_view url) { return "[tenant]\nurl = \"" + std::string(url) + "\""; }

}  // namespace tamso::wizard
