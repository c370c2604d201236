#pragma once
// One frame being drawn: the buffer of the next screen and where the cursor goes.

#include <optional>

#include "tui/buffer.h"

namespace tamso::tui {

struct Position {
  std::uint16_t x = 0, y = 0;
  bool operator==(const Position&) const = default;
};

/// Borrows the terminal's next buffer for the length of one draw call.
class Frame {
 public:
  explicit Frame(Buffer& buffer) : buffer_(buffer) {}

  /// The whole screen.
  Rect area() const { return buffer_.area(); }
  Buffer& buffer() { return buffer_; }

  template <typename Widget>
  void render(const Widget& widget, const Rect& area) {
    widget.render(area, buffer_);
  }
  template <typename Widget, typename State>
  void render(const Widget& widget, const Rect& area, State& state) {
    widget.render(area, buffer_, state);
  }

  /// Shows the cursor at `position` after this frame; without a call the cursor stays hidden.
  void set_cursor(Position position) { cursor_ = position; }
  const std::optional<Position>& cursor() const { return cursor_; }

 private:
  Buffer& buffer_;
  std::optional<Position> cursor_;
};

}  // namespace tamso::tui
