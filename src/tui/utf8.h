#pragma once
// Walking UTF-8 text one character at a time, for drawing and for sizing areas from text.

#include <cstddef>
#include <string_view>

namespace tamso::tui {

/// The character of `text` that starts at `pos`, and moves `pos` past it. An invalid or cut-off
/// sequence yields U+FFFD and advances past its maximal subpart, so any bytes can be drawn.
std::string_view next_char(std::string_view text, std::size_t& pos);

/// Terminal columns of one character: 2 for East Asian wide, 0 for combining and control, else 1.
std::size_t char_width(std::string_view ch);

/// Number of characters (Unicode scalar values; each invalid sequence counts as one).
std::size_t char_count(std::string_view text);

}  // namespace tamso::tui
