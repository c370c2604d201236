#pragma once
// Source-labelled error reports rendered as plain text.

#include <cstddef>
#include <optional>
#include <string>

#include "diagnostics/source.h"

namespace tamso::diagnostics {

/// A place in the source (character offsets, start <= end) and the text drawn under it.
struct Label {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string text;
};

/// An error report: a headline, one label and an optional help line.
struct Report {
  std::string message;
  Label label;
  std::optional<std::string> help;
};

/// Renders `report` over `source` as plain text without colour codes: the headline "Error: ...",
/// the source name with the label's line and column, the lines the label covers (tabs expanded to
/// a width of 4, control characters shown as their Unicode pictures) with the label drawn beneath
/// them in Unicode line-drawing characters, and the help line. Invalid UTF-8 is replaced.
/// Offsets beyond the text are clamped; a start after the end is treated as the end.
std::string render(const Report& report, const DiagnosticSource& source);

}  // namespace tamso::diagnostics
