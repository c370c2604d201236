#pragma once
// The full-screen terminal: draws frames into a buffer and sends only the cells that changed.

#include <functional>

#include "tui/backend.h"
#include "tui/frame.h"

namespace tamso::tui {

/// Keeps the last screen sent and the one being drawn. Borrows the backend, which must outlive it.
class Terminal {
 public:
  /// Reads the backend's size.
  static Result<Terminal> create(Backend& backend);

  /// Draws one frame: `paint` fills a blank buffer, then the cells that differ from the previous
  /// frame are sent and flushed. A size change since the last frame repaints every cell.
  Result<void> draw(const std::function<void(Frame&)>& paint);
  /// Erases the screen; the next draw repaints every cell.
  Result<void> clear();
  /// The size of the last frame.
  Rect size() const { return current_.area(); }
  Backend& backend() { return backend_; }

 private:
  Terminal(Backend& backend, Rect area) : backend_(backend), current_(area), previous_(area) {}
  Result<void> fit_to_screen();

  Backend& backend_;
  Buffer current_;   // being drawn
  Buffer previous_;  // what the screen shows
  bool cursor_hidden_ = false;
};

}  // namespace tamso::tui
