/*
 * Sums column widths code point by code point, using ICU's general category and East Asian width
 * data.
 */
#include "cli/display_width.h"

#include <unicode/uchar.h>

#include "support/utf8.h"

namespace tamso::cli {

namespace {

std::size_t code_point_width(UChar32 c) {
  if (c < 0) return 1;  // invalid byte
  const auto category = static_cast<UCharCategory>(u_charType(c));
  // This test comes before the width lookup so that a combining mark adds nothing: "e" followed by
  // U+0301 takes one column.
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR ||
      category == U_CONTROL_CHAR) {
    return 0;
  }
  const auto east_asian = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  return east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH ? 2 : 1;
}

}  // namespace

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded decoded = utf8::decode_at(text, i);
    width += code_point_width(decoded.valid ? static_cast<UChar32>(decoded.code) : -1);
    // The loop ends only if each decoded length is at least one.
    i += decoded.length;
  }
  return width;
}

}  // namespace tamso::cli
