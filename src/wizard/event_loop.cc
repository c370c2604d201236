#include "wizard/event_loop.h"

#include "support/try.h"

namespace tamso::wizard {

namespace {

Result<void> turn(tui::Terminal& terminal, tui::EventSource& input, App& app) {
  if (app.needs_clear) {
    TRY(terminal.clear());
    app.needs_clear = false;
  }
  TRY(terminal.draw([&](tui::Frame& frame) { app.draw(frame); }));
  if (TRY(input.poll(kInputWait))) {
    const tui::Event event = input.read();
    // Pasted text, focus and resize events change nothing; the next draw takes the new size.
    if (const auto* key = std::get_if<tui::KeyEvent>(&event); key && key->kind == tui::KeyKind::Press)
      app.handle_key(*key);
  }
  while (std::optional<AppEvent> message = app.rx.try_recv()) app.handle_background_results(std::move(*message));
  // The size the next frame is drawn at; a size that cannot be read is left to that draw to report.
  app.tick(terminal.backend().size().value_or(terminal.size()));
  return {};
}

}  // namespace

Result<void> run_event_loop(tui::Terminal& terminal, tui::EventSource& input, App& app, const LoopHooks& hooks) {
  // A detached thread, counted with the other tasks so that the exit knows whether it still runs.
  if (hooks.plugin_scan) spawn_task([scan = hooks.plugin_scan, tx = app.tx.clone()] { scan(tx); });
  while (true) {
    TRY(turn(terminal, input, app));
    if (app.quit) return hooks.write_prompt_files ? hooks.write_prompt_files(app) : Result<void>{};
  }
}

}  // namespace tamso::wizard
