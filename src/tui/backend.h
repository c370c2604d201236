#pragma once
// Where frames go: a real terminal or, in tests, memory.

#include <span>

#include "support/error.h"
#include "tui/buffer.h"
#include "tui/frame.h"

namespace tamso::tui {

class Backend {
 public:
  virtual ~Backend() = default;
  /// The screen size in cells (x and y 0).
  virtual Result<Rect> size() = 0;
  /// Paints the changed cells.
  virtual Result<void> draw(std::span<const CellUpdate> updates) = 0;
  /// Erases the whole screen.
  virtual Result<void> clear() = 0;
  virtual Result<void> hide_cursor() = 0;
  virtual Result<void> show_cursor() = 0;
  virtual Result<void> set_cursor(Position position) = 0;
  /// Sends what was written so far.
  virtual Result<void> flush() = 0;
};

}  // namespace tamso::tui
