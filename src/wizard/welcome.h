#pragma once
// The Welcome screen: the shaded, slanted product banner with its colour gradient and the tagline.

#include <string>
#include <string_view>
#include <vector>

#include "tui/frame.h"
#include "tui/text.h"

namespace tamso::wizard {

/// Seven rows of 49 characters: the product word cut out of a band of shade characters.
extern const std::vector<std::string> BANNER_ROWS;
inline constexpr std::string_view TAGLINE = "Guided onboarding for Tamso contract testing";

/// One styled line per banner row.
std::vector<tui::Line> render_banner_lines(const std::vector<std::string>& rows);
/// Row `index` of `row_count` rows: slanted by pad characters and coloured by a two-dimensional
/// gradient over `total_width` columns.
tui::Line banner_line_fold(std::size_t index, std::string_view row, std::size_t row_count, std::size_t total_width);

/// Banner, tagline and help bar over the whole frame.
void draw_welcome(tui::Frame& frame, const tui::Rect& area);

}  // namespace tamso::wizard
