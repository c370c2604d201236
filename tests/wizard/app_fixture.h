#pragma once
// A fresh App on its own channel, and key helpers.

#include "tui/event.h"
#include "wizard/app.h"

namespace tamso::wizard::testing {

inline App make_app(Services services = {}) {
  auto [tx, rx] = init::unbounded_channel<init::AppEvent>();
  return App(std::move(tx), std::move(rx), std::move(services));
}

inline tui::KeyEvent key(tui::KeyCode code) { return tui::KeyEvent::of(code); }
inline tui::KeyEvent ch(char32_t c, tui::KeyModifiers mods = tui::KeyModifiers::None) {
  return tui::KeyEvent::character(c, mods);
}
inline tui::KeyEvent ctrl(char32_t c) { return ch(c, tui::KeyModifiers::Control); }

}  // namespace tamso::wizard::testing
