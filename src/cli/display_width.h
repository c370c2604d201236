#pragma once
// How many terminal columns a text takes, for aligning table and help columns.

#include <cstddef>
#include <string_view>

namespace tamso::cli {

/// Columns of UTF-8 `text` on a terminal: East Asian wide and full-width characters take two,
/// combining marks, format and control characters none, every other character one. Each invalid
/// sequence counts as one column (it shows as one replacement character).
std::size_t display_width(std::string_view text);

}  // namespace tamso::cli
