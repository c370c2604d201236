#pragma once
// Resets every cell of an area, so that a popup drawn there hides what lies below.

#include "tui/buffer.h"

namespace tamso::tui {

struct Clear {
  void render(const Rect& area, Buffer& buf) const { buf.clear(area); }
};

}  // namespace tamso::tui
