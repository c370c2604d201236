#pragma once
// The wizard's main loop: repaint, wait briefly for one input event, absorb every background
// message, tick, until the user quits or an error ends it.

#include <chrono>
#include <functional>

#include "support/error.h"
#include "tui/input.h"
#include "tui/terminal.h"
#include "wizard/app.h"

namespace tamso::wizard {

/// How long one turn waits for input.
inline constexpr std::chrono::milliseconds kInputWait{100};

struct LoopHooks {
  /// Run once on a plain detached thread at start with a sender clone (the installed plug-in scan).
  std::function<void(AppEventSender)> plugin_scan;
  /// Called once when the user quits; its result is the loop's.
  std::function<Result<void>(const App&)> write_prompt_files;
};

/// Turns until `app.quit` is found set at the end of a turn (then the prompt files are written) or
/// a step fails (then the loop ends at once with that error).
Result<void> run_event_loop(tui::Terminal& terminal, tui::EventSource& input, App& app, const LoopHooks& hooks);

}  // namespace tamso::wizard
