#pragma once
// The whole state of the tamso-init wizard and the operations the main loop calls on it. Only the
// main loop's thread touches an App; background work gets copies and a sender clone.

#include <functional>
#include <optional>
#include <vector>

#include "init/app_event.h"
#include "support/error.h"
#include "tui/event.h"
#include "tui/frame.h"
#include "wizard/state.h"
#include "wizard/tasks.h"

namespace tamso::wizard {

/// Starting points of the background work that keys set off; each gets a clone of the sender.
struct TaskStarters {
  std::function<void(init::AppEventSender)> auth_status;
};

class App {
 public:
  /// The initial state: Welcome, empty history, no pending run, all flags false.
  App(init::AppEventSender tx, init::AppEventReceiver rx, TaskStarters tasks = {});

  /// One key press: the global keys first ('?', Ctrl+X, Esc while the help shows), then the screen's.
  Result<void> handle_key(const tui::KeyEvent& key);
  /// One message of a background task.
  Result<void> handle_background_results(init::AppEvent event);
  /// Per-turn updates after the key and the messages of a turn.
  void refresh_plugin_list();
  void maybe_check_server();
  void maybe_validate_credentials();
  /// Paints the whole frame; changes nothing but `spinner_frame`.
  void draw(tui::Frame& frame);

  /// Keeps a copy of the current screen for Back.
  void push_history();
  /// Back to the last kept screen; nothing when there is none.
  void go_back();
  /// Replaces the screen by the Error screen, keeping the replaced one to return to.
  void show_error(ErrorInfo error);
  /// Action 0 or 1: back to the screen before the error (Welcome when none); 2: Welcome.
  void apply_recovery_option(std::uint8_t action);

  std::vector<init::Endpoint> endpoints;
  std::vector<Screen> history;
  std::optional<ReviewState> pending_run;
  std::optional<std::vector<plugin_manager::InstalledPluginEntry>> installed_plugins;
  Screen screen = WelcomeState{};
  init::AppEventSender tx;
  init::AppEventReceiver rx;
  std::optional<Screen> screen_before_error;
  std::uint64_t spinner_frame = 0;
  std::optional<TaskHandle> executor;
  bool quit = false;
  bool help_visible = false;
  bool needs_clear = false;
  bool editing_from_review = false;

 private:
  void handle_welcome_key(const tui::KeyEvent& key);

  TaskStarters tasks_;
};

}  // namespace tamso::wizard
