#pragma once
// Cell styles: a foreground and background colour (the 16 terminal colours or 24-bit RGB) and
// text attributes.

#include <cstdint>
#include <optional>
#include <variant>

namespace tamso::tui {

/// The 16 standard terminal colours, in their SGR order (0-7 normal, 8-15 bright), plus the
/// terminal's own default.
enum class Named : std::uint8_t {
  Black, Red, Green, Yellow, Blue, Magenta, Cyan, Gray,
  DarkGray, LightRed, LightGreen, LightYellow, LightBlue, LightMagenta, LightCyan, White,
  Reset,
};

/// A 24-bit colour.
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

/// A colour: named or RGB.
using Color = std::variant<Named, Rgb>;

/// Text attributes, combinable with |.
enum class Modifier : std::uint8_t { None = 0, Bold = 1, Italic = 2, Underline = 4, Reversed = 8 };
constexpr Modifier operator|(Modifier a, Modifier b) {
  return static_cast<Modifier>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has(Modifier set, Modifier one) {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(one)) != 0;
}

/// A style as a patch: unset colours and attributes leave what is below unchanged.
struct Style {
  std::optional<Color> fg;
  std::optional<Color> bg;
  Modifier add = Modifier::None;

  static Style fg_of(Color c) { return Style{.fg = c}; }
  Style with_fg(Color c) const { Style s = *this; s.fg = c; return s; }
  Style with_bg(Color c) const { Style s = *this; s.bg = c; return s; }
  Style bold() const { Style s = *this; s.add = s.add | Modifier::Bold; return s; }
  Style italic() const { Style s = *this; s.add = s.add | Modifier::Italic; return s; }
  Style underline() const { Style s = *this; s.add = s.add | Modifier::Underline; return s; }

  /// This style with `top` laid over it.
  Style patch(const Style& top) const {
    Style s = *this;
    if (top.fg) s.fg = top.fg;
    if (top.bg) s.bg = top.bg;
    s.add = s.add | top.add;
    return s;
  }
  bool empty() const { return !fg && !bg && add == Modifier::None; }
  bool operator==(const Style&) const = default;
};

}  // namespace tamso::tui
