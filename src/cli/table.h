#pragma once
// A box-drawn text table: a header row and body rows, every cell padded by one space on each side,
// every column as wide as its widest cell, no wrapping or cutting, a separator line between body rows.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "cli/style.h"
#include "support/error.h"

namespace tamso::cli {

/// The 19 characters of the full UTF-8 box preset, in preset order (see TablePreset).
inline constexpr std::string_view kUtf8FullPreset = "││──╞═╪╡┆╌┼├┤┬┴┌┐└┘";

/// The characters a table is drawn with, in this order: left border, right border, top border,
/// bottom border, left header joint, header line, middle header joint, right header joint, column
/// separator, row separator, middle joint, left border joint, right border joint, top border joint,
/// bottom border joint, top-left, top-right, bottom-left and bottom-right corner.
class TablePreset {
 public:
  /// The preset of 19 UTF-8 characters in `characters`; fails when there are not exactly 19.
  static Result<TablePreset> parse(std::string_view characters);
  /// The full UTF-8 box preset, kUtf8FullPreset.
  static TablePreset utf8_full();

  enum Part : std::size_t {
    kLeft, kRight, kTop, kBottom, kHeaderLeft, kHeaderLine, kHeaderMiddle, kHeaderRight, kColumn, kRow,
    kRowMiddle, kRowLeft, kRowRight, kTopJoint, kBottomJoint, kTopLeft, kTopRight, kBottomLeft, kBottomRight,
    kPartCount
  };
  std::string_view operator[](Part part) const { return parts_[part]; }

 private:
  std::array<std::string, kPartCount> parts_;
};

/// One cell: its text (line feeds start new lines inside the cell) and the style of that text.
struct TableCell {
  // Implicit, so that rows read as lists of texts.
  TableCell(const char* text, Style style = {}) : text(text), style(style) {}             // NOLINT
  TableCell(std::string text, Style style = {}) : text(std::move(text)), style(style) {}  // NOLINT
  TableCell(std::string_view text, Style style = {}) : text(text), style(style) {}        // NOLINT

  std::string text;
  Style style;
};

class Table {
 public:
  explicit Table(TablePreset preset = TablePreset::utf8_full()) : preset_(std::move(preset)) {}

  void set_header(std::vector<TableCell> cells) { header_ = std::move(cells); }
  void add_row(std::vector<TableCell> cells) { rows_.push_back(std::move(cells)); }

  /// The table's lines joined by line feeds, without a final one. Rows shorter than the widest row
  /// get empty cells. Cell styles are written only when `styled`; widths never count them. A table
  /// with neither header nor rows renders as the empty text; a header without rows has no header line.
  std::string render(bool styled) const;

 private:
  TablePreset preset_;
  std::vector<TableCell> header_;
  std::vector<std::vector<TableCell>> rows_;
};

}  // namespace tamso::cli
