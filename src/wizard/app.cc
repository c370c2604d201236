#include "wizard/app.h"

namespace tamso::wizard {

using tui::KeyCode;

namespace {

// Whether printable keys are text of a field on this screen: there '?' is typed, not the help.
bool typing_text(const Screen& screen) {
  if (const auto* auth = std::get_if<AuthState>(&screen)) return auth->mode == AuthMode::Edit && !auth->snippet_focus;
  if (const auto* endpoints = std::get_if<EndpointSelectState>(&screen)) return !endpoints->filter.empty();
  if (const auto* params = std::get_if<ParamInputState>(&screen))
    return (params->panel == ParamPanel::Params && params->field < params->params.size()) ||
           (params->panel == ParamPanel::Credentials && params->field < params->credentials.size());
  return std::holds_alternative<ServerConfigState>(screen);
}

}  // namespace

App::App(AppEventSender sender, AppEventReceiver receiver, Services services)
    : tx(std::move(sender)), rx(std::move(receiver)), services_(std::move(services)) {}

void App::push_history() { history.push_back(screen); }

void App::go_back() {
  if (history.empty()) return;
  screen = std::move(history.back());
  history.pop_back();
  editing_from_review = false;
}

void App::show_error(ErrorInfo error) {
  screen_before_error = std::move(screen);
  spinner_frame = 0;
  needs_clear = true;
  screen = std::move(error);
}

void App::apply_recovery_option(std::uint8_t action) {
  if (action == 2) {
    screen = WelcomeState{};
    return;
  }
  if (screen_before_error) {
    screen = std::move(*screen_before_error);
    screen_before_error.reset();
  } else {
    screen = WelcomeState{};
  }
}

Result<void> App::handle_key(const tui::KeyEvent& key) {
  if (key.code == KeyCode::Char && key.ch == U'?' && (help_visible || !typing_text(screen))) {
    help_visible = !help_visible;
    return {};
  }
  if (key.code == KeyCode::Char && key.ch == U'x' && has(key.modifiers, tui::KeyModifiers::Control)) {
    quit = true;
    return {};
  }
  if (help_visible) {
    if (key.code == KeyCode::Esc) help_visible = false;
    return {};
  }
  if (std::holds_alternative<WelcomeState>(screen)) handle_welcome_key(key);
  else if (auto* auth = std::get_if<AuthState>(&screen)) handle_auth_key(*auth, key);
  else if (auto* files = std::get_if<OpenApiSelectState>(&screen)) handle_openapi_key(*files, key);
  else if (auto* endpoint = std::get_if<EndpointSelectState>(&screen)) handle_endpoint_key(*endpoint, key);
  else if (auto* params = std::get_if<ParamInputState>(&screen)) handle_param_key(*params, key);
  else if (auto* plugins = std::get_if<PluginConfigState>(&screen)) handle_plugin_key(*plugins, key);
  else if (auto* server = std::get_if<ServerConfigState>(&screen)) handle_server_key(*server, key);
  else if (auto* review = std::get_if<ReviewState>(&screen)) handle_review_key(*review, key);
  else if (std::holds_alternative<TestExecutionState>(screen)) handle_execution_key(key);
  else if (std::holds_alternative<CompletionState>(screen)) handle_completion_key(key);
  else if (const auto* error = std::get_if<ErrorInfo>(&screen)) handle_error_key(ErrorInfo(*error), key);
  return {};
}

bool App::debounce_passed(const std::optional<Instant>& last_edit) const {
  return last_edit && services_.now() - *last_edit >= kDebounce;
}

std::string tenant_snippet(std::string_view url) { return "[tenant]\nurl = \"" + std::string(url) + "\""; }

}  // namespace tamso::wizard
