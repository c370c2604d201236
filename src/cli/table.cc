/*
 * Draws a table in two passes over the same cells: the first finds the width of each column, the
 * second pads the cell lines to it. Both passes split cells with cell_lines and measure with
 * display_width, and they must keep doing so, since the padding is an unsigned subtraction. Rules
 * and row lines are collected in order and joined at the end. The border pieces come from a preset
 * that was cut into single characters beforehand.
 */
#include "cli/table.h"

#include <algorithm>

#include "cli/display_width.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tamso::cli {

namespace {

using Lines = std::vector<std::string>;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A null cell stands for a column that a short row lacks; it counts as one empty line.
Lines cell_lines(const TableCell* cell) {
  if (cell == nullptr) return {""};
  Lines lines;
  for (std::string_view line : text::split(cell->text, '\n')) lines.emplace_back(line);
  return lines;
}

// The pointer refers into `row`, so it is valid only while that vector is unchanged.
const TableCell* cell_at(const std::vector<TableCell>& row, std::size_t column) {
  return column < row.size() ? &row[column] : nullptr;
}

// A horizontal rule: `left`, then per column `line` over the cell and its padding, joined by `joint`.
std::string rule(const std::vector<std::size_t>& widths, std::string_view left, std::string_view line,
                 std::string_view joint, std::string_view right) {
  std::string out(left);
  for (std::size_t column = 0; column < widths.size(); ++column) {
    if (column > 0) out += joint;
    // The 2 covers the space on each side of a cell: a width of 5 takes 7 pieces. Rules line up
    // with the rows only if each piece is one column wide.
    out += repeat(line, widths[column] + 2);
  }
  out += right;
  return out;
}

}  // namespace

Result<TablePreset> TablePreset::parse(std::string_view characters) {
  TablePreset preset;
  std::size_t count = 0;
  for (std::size_t i = 0; i < characters.size();) {
    const utf8::Decoded decoded = utf8::decode_at(characters, i);
    if (!decoded.valid) return fail("Table preset '{}' is not valid UTF-8", utf8::lossy(characters));
    // Characters past the last part are counted but not stored, which keeps the index in bounds
    // and lets the error give the full count.
    if (count < kPartCount) preset.parts_[count] = std::string(characters.substr(i, decoded.length));
    i += decoded.length;
    ++count;
  }
  if (count != kPartCount) {
    return fail("Table preset '{}' has {} characters, expected {}", characters, count, std::size_t{kPartCount});
  }
  return preset;
}

// The result is dereferenced unchecked, so the constant must keep exactly kPartCount characters.
TablePreset TablePreset::utf8_full() { return *parse(kUtf8FullPreset); }

std::string Table::render(bool styled) const {
  std::size_t columns = header_.size();
  for (const auto& row : rows_) columns = std::max(columns, row.size());
  // Rows that hold no cells also end here, as they add no column.
  if (columns == 0) return {};

  std::vector<std::size_t> widths(columns, 0);
  const auto measure = [&](const std::vector<TableCell>& row) {
    for (std::size_t column = 0; column < columns; ++column) {
      for (const auto& line : cell_lines(cell_at(row, column))) {
        widths[column] = std::max(widths[column], display_width(line));
      }
    }
  };
  if (!header_.empty()) measure(header_);
  for (const auto& row : rows_) measure(row);

  const TablePreset& p = preset_;
  std::vector<std::string> out;
  const auto draw_row = [&](const std::vector<TableCell>& row) {
    std::vector<Lines> cells;
    std::size_t height = 1;
    for (std::size_t column = 0; column < columns; ++column) {
      cells.push_back(cell_lines(cell_at(row, column)));
      height = std::max(height, cells.back().size());
    }
    for (std::size_t line = 0; line < height; ++line) {
      std::string text(p[TablePreset::kLeft]);
      for (std::size_t column = 0; column < columns; ++column) {
        if (column > 0) text += p[TablePreset::kColumn];
        const std::string content = line < cells[column].size() ? cells[column][line] : std::string();
        const TableCell* cell = cell_at(row, column);
        // Blank filler lines stay plain, so that no escape sequences surround nothing.
        const Style style = cell != nullptr && styled && !content.empty() ? cell->style : Style{};
        text += ' ';
        text += paint(content, style);
        // Measures the bare content, not the painted text. In a column of width 6, "abc" gets 6 -
        // 3 + 1 = 4 spaces, the last being the right-hand padding.
        text += std::string(widths[column] - display_width(content) + 1, ' ');
      }
      text += p[TablePreset::kRight];
      out.push_back(std::move(text));
    }
  };

  out.push_back(rule(widths, p[TablePreset::kTopLeft], p[TablePreset::kTop], p[TablePreset::kTopJoint],
                     p[TablePreset::kTopRight]));
  if (!header_.empty()) {
    draw_row(header_);
    if (!rows_.empty()) {
      out.push_back(rule(widths, p[TablePreset::kHeaderLeft], p[TablePreset::kHeaderLine],
                         p[TablePreset::kHeaderMiddle], p[TablePreset::kHeaderRight]));
    }
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // The separator goes before each row but the first, so three rows get two.
    if (i > 0) {
      out.push_back(rule(widths, p[TablePreset::kRowLeft], p[TablePreset::kRow], p[TablePreset::kRowMiddle],
                         p[TablePreset::kRowRight]));
    }
    draw_row(rows_[i]);
  }
  out.push_back(rule(widths, p[TablePreset::kBottomLeft], p[TablePreset::kBottom], p[TablePreset::kBottomJoint],
                     p[TablePreset::kBottomRight]));

  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) text += '\n';
    text += out[i];
  }
  return text;
}

}  // namespace tamso::cli
