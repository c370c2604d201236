/*
 * Encodes cells and cursor commands as ANSI sequences appended to out_; nothing reaches the
 * descriptor until flush. draw leaves out cursor moves and style sequences that the cell before
 * makes needless, and begins each call assuming neither position nor style.
 */
#include "tui/terminal_backend.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "support/files.h"
#include "support/try.h"

namespace tamso::tui {

namespace {

void append_color(std::string& out, const Color& color, bool foreground) {
  if (const Rgb* rgb = std::get_if<Rgb>(&color)) {
    // Each colour starts with a semicolon because it continues the parameter list opened by
    // append_sgr: a foreground of 255, 128, 0 adds ";38;2;255;128;0".
    fmt::format_to(std::back_inserter(out), ";{};2;{};{};{}", foreground ? 38 : 48, rgb->r, rgb->g, rgb->b);
    return;
  }
  const auto named = static_cast<int>(std::get<Named>(color));
  if (named == static_cast<int>(Named::Reset)) return;  // the reset at the start covers it
  const int base = foreground ? 30 : 40;
  // Bright colours sit 60 above the normal ones: LightRed is 9, so it gives 30 + 60 + 1 = 91 as
  // foreground and 101 as background.
  const int code = named < 8 ? base + named : base + 60 + (named - 8);
  fmt::format_to(std::back_inserter(out), ";{}", code);
}

}  // namespace

void append_sgr(std::string& out, const Cell& cell) {
  // Starting from a reset switches off whatever the previous cell had on. Bold red on the default
  // background comes out as "\x1b[0;1;31m".
  out += "\x1b[0";
  if (has(cell.modifier, Modifier::Bold)) out += ";1";
  if (has(cell.modifier, Modifier::Italic)) out += ";3";
  if (has(cell.modifier, Modifier::Underline)) out += ";4";
  if (has(cell.modifier, Modifier::Reversed)) out += ";7";
  append_color(out, cell.fg, true);
  append_color(out, cell.bg, false);
  out += 'm';
}

Result<void> write_all(int fd, std::string_view bytes) {
  // The qualifier picks the outer function; the bare name would mean this one.
  if (auto error = tamso::write_all(fd, bytes)) return fail("Failed to write to the terminal: {}", error.message());
  return {};
}

Result<Rect> TerminalBackend::size() {
  winsize ws{};
  if (::ioctl(size_fd_, TIOCGWINSZ, &ws) != 0) return fail("Failed to read the terminal size: {}", std::strerror(errno));
  return Rect{0, 0, ws.ws_col, ws.ws_row};
}

Result<void> TerminalBackend::draw(std::span<const CellUpdate> updates) {
  const CellUpdate* last = nullptr;
  const Cell* last_style = nullptr;
  for (const CellUpdate& update : updates) {
    // Right after an ASCII cell the terminal's cursor is already in place; after other characters
    // the cursor is placed explicitly, since terminals disagree on some characters' widths.
    const bool adjacent = last != nullptr && update.y == last->y && update.x == last->x + 1 &&
                          last->cell->symbol.size() == 1;
    if (!adjacent) fmt::format_to(std::back_inserter(out_), "\x1b[{};{}H", update.y + 1, update.x + 1);
    const Cell& cell = *update.cell;
    if (last_style == nullptr || cell.fg != last_style->fg || cell.bg != last_style->bg ||
        cell.modifier != last_style->modifier) {
      append_sgr(out_, cell);
      last_style = &cell;
    }
    out_ += cell.symbol.empty() ? std::string_view(" ") : std::string_view(cell.symbol);
    last = &update;
  }
  // Keeps the last cell's style from carrying over into later output.
  if (last_style != nullptr) out_ += "\x1b[0m";
  return {};
}

Result<void> TerminalBackend::clear() {
  // The reset comes first because many terminals erase with the current background colour.
  out_ += "\x1b[0m\x1b[2J";
  return {};
}

Result<void> TerminalBackend::hide_cursor() {
  out_ += "\x1b[?25l";
  return {};
}

Result<void> TerminalBackend::show_cursor() {
  out_ += "\x1b[?25h";
  return {};
}

Result<void> TerminalBackend::set_cursor(Position position) {
  // Terminal positions are row first and count from 1, so x 4, y 0 is sent as "1;5".
  fmt::format_to(std::back_inserter(out_), "\x1b[{};{}H", position.y + 1, position.x + 1);
  return {};
}

Result<void> TerminalBackend::flush() {
  const std::string bytes = std::move(out_);
  // Emptied before the write, so bytes of a failed flush are not sent again with the next frame.
  out_.clear();
  return write_all(fd_, bytes);
}

}  // namespace tamso::tui
