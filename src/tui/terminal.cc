/*
 * Paints each frame into one buffer and sends the backend only its differences from the last.
 * Sizes are matched before painting, and the buffers swap only after a successful flush, so a
 * failed frame is not taken as shown.
 */
#include "tui/terminal.h"

#include "support/try.h"

namespace tamso::tui {

Result<Terminal> Terminal::create(Backend& backend) {
  const Rect area = TRY(backend.size());
  return Terminal(backend, area);
}

Result<void> Terminal::fit_to_screen() {
  const Rect area = TRY(backend_.size());
  if (area == current_.area()) return {};
  current_.resize(area);
  previous_.resize(area);
  return clear();
}

Result<void> Terminal::clear() {
  TRY(backend_.clear());
  // Must be as blank as the erased screen, or the diff would skip cells that are gone.
  previous_.reset();
  return {};
}

Result<void> Terminal::draw(const std::function<void(Frame&)>& paint) {
  TRY(fit_to_screen());
  current_.reset();
  Frame frame(current_);
  paint(frame);
  const std::vector<CellUpdate> updates = previous_.diff(current_);
  TRY(backend_.draw(updates));
  if (frame.cursor()) {
    TRY(backend_.set_cursor(*frame.cursor()));
    TRY(backend_.show_cursor());
    cursor_hidden_ = false;
  } else if (!cursor_hidden_) {
    TRY(backend_.hide_cursor());
    cursor_hidden_ = true;
  }
  TRY(backend_.flush());
  std::swap(current_, previous_);
  return {};
}

}  // namespace tamso::tui
