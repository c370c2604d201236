/*
 * Applies cell updates straight to an in-memory buffer, where a drawn frame can be read back.
 * Cursor calls just record position and visibility, and everything takes effect at once without
 * waiting for a flush.
 */
#include "tui/test_backend.h"

#include "tui/utf8.h"

namespace tamso::tui {

std::string TestBackend::dump() const {
  std::string text;
  for (const std::string& line : screen_.lines()) {
    const std::size_t end = line.find_last_not_of(' ');
    // A row of nothing but spaces becomes an empty line, so the dump keeps one line break per
    // screen row.
    text += line.substr(0, end == std::string::npos ? 0 : end + 1);
    text += '\n';
  }
  return text;
}

Result<void> TestBackend::draw(std::span<const CellUpdate> updates) {
  for (const CellUpdate& update : updates) {
    screen_.at(update.x, update.y) = *update.cell;
    // As on a terminal, a wide character covers the cells to its right.
    for (std::size_t i = 1; i < char_width(update.cell->symbol) && update.x + i < screen_.area().right(); ++i)
      screen_.at(static_cast<std::uint16_t>(update.x + i), update.y).symbol.clear();
    // Counts updates, not columns: a wide character adds one.
    ++cells_drawn_;
  }
  return {};
}

Result<void> TestBackend::clear() {
  screen_.reset();
  return {};
}

Result<void> TestBackend::hide_cursor() {
  cursor_visible_ = false;
  return {};
}

Result<void> TestBackend::show_cursor() {
  cursor_visible_ = true;
  return {};
}

Result<void> TestBackend::set_cursor(Position position) {
  cursor_ = position;
  return {};
}

}  // namespace tamso::tui
