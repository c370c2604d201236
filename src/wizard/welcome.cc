/*
 * Draws the start screen. The banner rows are padded into a slant, split into one span per
 * character and coloured by position, then centred above the tagline and the help bar. The width
 * including the slant is worked out both for the gradient and for the layout, and the two must
 * agree.
 */
#include "wizard/welcome.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tui/layout.h"
#include "tui/paragraph.h"
#include "tui/utf8.h"
#include "wizard/help.h"

namespace tamso::wizard {

using namespace tui;

// Rows need equal character counts: each gets the same amount of padding in total, so a shorter
// one would end early on the right.
const std::vector<std::string> BANNER_ROWS = {
    "░░░       ░░░     ░░░  ░░░  ░░░      ░░░     ░░░░",
    "▒▒▒       ▒▒  ▒▒▒  ▒▒   ▒   ▒▒  ▒▒▒▒▒▒▒  ▒▒▒  ▒▒▒",
    "▒▒▒▒▒   ▒▒▒▒  ▒▒▒  ▒▒       ▒▒  ▒▒▒▒▒▒▒  ▒▒▒  ▒▒▒",
    "▓▓▓▓▓   ▓▓▓▓       ▓▓  ▓ ▓  ▓▓▓     ▓▓▓  ▓▓▓  ▓▓▓",
    "▓▓▓▓▓   ▓▓▓▓  ▓▓▓  ▓▓  ▓▓▓  ▓▓▓▓▓▓▓  ▓▓  ▓▓▓  ▓▓▓",
    "▓▓▓▓▓   ▓▓▓▓  ▓▓▓  ▓▓  ▓▓▓  ▓▓▓▓▓▓▓  ▓▓  ▓▓▓  ▓▓▓",
    "█████   ████  ███  ██  ███  ██      ████     ████",
};

namespace {

using Rgb3 = std::array<double, 3>;

// The clamp keeps each channel within 0 to 255, which the casts to eight bits rely on.
double rounded(double v) { return std::clamp(std::round(v), 0.0, 255.0); }

// Blends a top and a bottom colour, each already shifted by the column; r and c run from 0 to 1.
// At r = 0.5, c = 0 the ends are (140, 60, 0) and (245, 170, 20), giving (193, 115, 10).
Rgb gradient(double r, double c) {
  const Rgb3 top{rounded(140 + 70 * c), rounded(60 + 50 * c), 0};
  const Rgb3 bottom{rounded(245 + 10 * c), rounded(170 + 60 * c), rounded(20 + 70 * c)};
  Rgb3 mix{};
  for (std::size_t k = 0; k < 3; ++k) mix[k] = rounded(top[k] + (bottom[k] - top[k]) * r);
  return Rgb{static_cast<std::uint8_t>(mix[0]), static_cast<std::uint8_t>(mix[1]), static_cast<std::uint8_t>(mix[2])};
}

// Takes the row's first shade character, so the padding continues that row's own texture; a row
// without one gets the lightest shade.
std::string pad_character(std::string_view row) {
  for (std::size_t pos = 0; pos < row.size();) {
    std::string_view ch = next_char(row, pos);
    if (ch == "█" || ch == "░" || ch == "▒" || ch == "▓") return std::string(ch);
  }
  return "░";
}

}  // namespace

Line banner_line_fold(std::size_t index, std::string_view row, std::size_t row_count, std::size_t total_width) {
  const std::string pad = pad_character(row);
  // Of 7 rows, row 0 gets 6 pads in front and none behind, row 6 the reverse, which leans the word
  // to the left going down. The index must be below the row count, or the unsigned subtraction
  // wraps.
  std::vector<std::string> chars(row_count - 1 - index, pad);
  for (std::size_t pos = 0; pos < row.size();) chars.emplace_back(next_char(row, pos));
  chars.insert(chars.end(), index, pad);

  // A single row or column would divide by zero, so it takes position 0.
  const double r = row_count < 2 ? 0 : static_cast<double>(index) / static_cast<double>(row_count - 1);
  Line line;
  for (std::size_t k = 0; k < chars.size(); ++k) {
    const double c = total_width < 2 ? 0 : static_cast<double>(k) / static_cast<double>(total_width - 1);
    line.spans.emplace_back(std::move(chars[k]), Style::fg_of(gradient(r, c)));
  }
  return line;
}

std::vector<Line> render_banner_lines(const std::vector<std::string>& rows) {
  std::size_t width = 0;
  for (const std::string& row : rows) width = std::max(width, char_count(row));
  // Seven rows of 49 characters give 6 + 49 = 55 columns. Without rows the subtraction would wrap,
  // hence the separate case.
  const std::size_t total = rows.empty() ? width : rows.size() - 1 + width;
  std::vector<Line> lines;
  for (std::size_t i = 0; i < rows.size(); ++i) lines.push_back(banner_line_fold(i, rows[i], rows.size(), total));
  return lines;
}

void draw_welcome(Frame& frame, const Rect& area) {
  const auto outer = vertical(area, {Min(0), Length(3)});
  // The fixed height of 7 must match the number of banner rows; the two filling parts centre the
  // block vertically.
  const auto body = vertical(outer[0], {Fill(1), Length(7), Length(1), Fill(1)});
  std::size_t width = 0;
  for (const std::string& row : BANNER_ROWS) width = std::max(width, char_count(row));
  const auto columns =
      horizontal(body[1], {Fill(1), Max(static_cast<std::uint16_t>(width + BANNER_ROWS.size() - 1)), Fill(1)});
  frame.render(Paragraph{.text = Text(render_banner_lines(BANNER_ROWS))}, columns[1]);
  frame.render(Paragraph{.text = Text(std::string(TAGLINE)), .alignment = Alignment::Center}, body[2]);
  render_help_bar(frame, outer[1], {}, {{"⏎", "Start"}, {"^X", "Exit"}});
}

}  // namespace tamso::wizard
