#include "wizard/app.h"

namespace tamso::wizard {

using tui::KeyCode;

App::App(init::AppEventSender sender, init::AppEventReceiver receiver, TaskStarters tasks)
    : tx(std::move(sender)), rx(std::move(receiver)), tasks_(std::move(tasks)) {}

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
  if (key.code == KeyCode::Char && key.ch == U'?') {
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
  return {};
}

void App::handle_welcome_key(const tui::KeyEvent& key) {
  switch (key.code) {
    case KeyCode::Enter:
      if (tasks_.auth_status) tasks_.auth_status(tx.clone());
      push_history();
      screen = AuthState{};
      break;
    case KeyCode::Esc:
    case KeyCode::Backspace: quit = true; break;
    default: break;
  }
}

Result<void> App::handle_background_results(init::AppEvent event) {
  (void)event;  // messages for screens that are not built yet are dropped
  return {};
}

void App::refresh_plugin_list() {}
void App::maybe_check_server() {}
void App::maybe_validate_credentials() {}

}  // namespace tamso::wizard
