#pragma once
// An in-memory screen for tests: frames land in a buffer that can be read back as text and styles.

#include <string>
#include <vector>

#include "tui/backend.h"

namespace tamso::tui {

class TestBackend final : public Backend {
 public:
  TestBackend(std::uint16_t width, std::uint16_t height) : screen_(Rect{0, 0, width, height}) {}

  /// Changes the size the next draw sees.
  void resize(std::uint16_t width, std::uint16_t height) { screen_.resize(Rect{0, 0, width, height}); }
  const Buffer& screen() const { return screen_; }
  /// The screen's rows as text.
  std::vector<std::string> lines() const { return screen_.lines(); }
  /// The rows with trailing blanks removed, joined with line breaks: for whole-screen comparisons.
  std::string dump() const;
  const std::optional<Position>& cursor() const { return cursor_; }
  bool cursor_visible() const { return cursor_visible_; }
  std::size_t cells_drawn() const { return cells_drawn_; }

  Result<Rect> size() override { return screen_.area(); }
  Result<void> draw(std::span<const CellUpdate> updates) override;
  Result<void> clear() override;
  Result<void> hide_cursor() override;
  Result<void> show_cursor() override;
  Result<void> set_cursor(Position position) override;
  Result<void> flush() override { return {}; }

 private:
  Buffer screen_;
  std::optional<Position> cursor_;
  bool cursor_visible_ = true;
  std::size_t cells_drawn_ = 0;
};

}  // namespace tamso::tui
