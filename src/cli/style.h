#pragma once
// Terminal text styles written as ANSI SGR sequences: a prefix, the text, the reset "ESC[0m".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tamso::cli {

/// Foreground colours by their SGR code.
enum class Color : std::uint8_t {
  Black = 30,
  Red = 31,
  Green = 32,
  Yellow = 33,  ///< the "dark yellow" of the console report
  Blue = 34,
  Magenta = 35,
  Cyan = 36,
  White = 37,
  BrightBlue = 94,
};

/// A set of SGR attributes and an optional foreground colour. A style with neither is plain and
/// writes no control sequence at all.
struct Style {
  bool bold = false;
  bool dim = false;
  bool italic = false;
  bool underline = false;
  std::optional<Color> foreground;

  static constexpr Style plain() { return {}; }
  static constexpr Style color(Color c) { return {.foreground = c}; }
  static constexpr Style bold_text() { return {.bold = true}; }

  bool is_plain() const { return !bold && !dim && !italic && !underline && !foreground; }
  /// This style when `on`, else the plain style: how a process-wide or per-stream switch applies.
  Style enabled_if(bool on) const { return on ? *this : Style{}; }
  /// ESC "[" codes joined by ";" (attributes 1, 2, 3, 4 first, then the colour) "m"; empty when plain.
  std::string prefix() const;
  /// ESC "[0m"; empty when plain.
  std::string_view suffix() const;

  bool operator==(const Style&) const = default;
};

/// `text` between the style's prefix and suffix.
std::string paint(std::string_view text, const Style& style);

/// A value to be formatted between a style's prefix and suffix. Holds the value by reference, so it
/// must not outlive it: make it at the point of printing. The format spec applies to the value,
/// so `fmt::format("{:<8}", styled("ab", s))` pads inside the styled piece.
template <typename T>
struct Styled {
  const T& value;
  Style style;
};

template <typename T>
Styled<T> styled(const T& value, Style style) {
  return {value, style};
}

}  // namespace tamso::cli

template <typename T>
struct fmt::formatter<tamso::cli::Styled<T>> : fmt::formatter<T> {
  auto format(const tamso::cli::Styled<T>& piece, fmt::format_context& ctx) const {
    auto out = fmt::format_to(ctx.out(), "{}", piece.style.prefix());
    ctx.advance_to(out);
    out = fmt::formatter<T>::format(piece.value, ctx);
    return fmt::format_to(out, "{}", piece.style.suffix());
  }
};
