#pragma once
// A backend that writes ANSI control sequences to a terminal's file descriptor.

#include <string>

#include "tui/backend.h"

namespace tamso::tui {

/// Collects the output of one frame in memory and writes it with one flush. The descriptor is
/// borrowed. `size_fd` is asked for the window size (the output may be a pipe in tests).
class TerminalBackend final : public Backend {
 public:
  explicit TerminalBackend(int out_fd, int size_fd = -1) : fd_(out_fd), size_fd_(size_fd < 0 ? out_fd : size_fd) {}

  Result<Rect> size() override;
  Result<void> draw(std::span<const CellUpdate> updates) override;
  Result<void> clear() override;
  Result<void> hide_cursor() override;
  Result<void> show_cursor() override;
  Result<void> set_cursor(Position position) override;
  Result<void> flush() override;

  /// What is waiting to be flushed.
  const std::string& pending() const { return out_; }

 private:
  int fd_;
  int size_fd_;
  std::string out_;
};

/// The SGR sequence that sets exactly `cell`'s colours and attributes (it starts with a reset).
void append_sgr(std::string& out, const Cell& cell);

/// Writes all of `bytes` to `fd`, retrying after interrupts and short writes.
Result<void> write_all(int fd, std::string_view bytes);

}  // namespace tamso::tui
