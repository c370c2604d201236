#pragma once
// Text painted with ANSI SGR sequences. The release tools write their styles always, to
// terminals, files and pipes alike.

#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace tamso::release {

/// SGR attributes and an optional foreground colour; neither means plain.
struct TextStyle {
  bool bold = false;
  std::optional<int> foreground;  ///< SGR colour code: 31 red, 33 yellow
};

inline constexpr TextStyle kPlain{};
inline constexpr TextStyle kBold{true, std::nullopt};
inline constexpr TextStyle kRed{false, 31};
inline constexpr TextStyle kYellow{false, 33};

/// A borrowed text with its style, made at the point of printing. Formatting writes the start
/// sequence, the text (honouring the format's width and precision) and the reset "\x1b[0m";
/// a plain style writes the text alone.
struct StyledText {
  std::string_view value;
  TextStyle style;
};

inline StyledText bold(std::string_view value) { return {value, kBold}; }
inline StyledText red(std::string_view value) { return {value, kRed}; }
inline StyledText yellow(std::string_view value) { return {value, kYellow}; }

}  // namespace tamso::release

template <>
struct fmt::formatter<tamso::release::StyledText> : fmt::formatter<std::string_view> {
  auto format(const tamso::release::StyledText& text, fmt::format_context& ctx) const {
    const auto& style = text.style;
    const bool styled = style.bold || style.foreground.has_value();
    auto out = ctx.out();
    if (styled) {
      out = fmt::format_to(out, "\x1b[");
      if (style.bold) out = fmt::format_to(out, "1");
      if (style.foreground) out = fmt::format_to(out, "{}{}", style.bold ? ";" : "", *style.foreground);
      out = fmt::format_to(out, "m");
    }
    ctx.advance_to(out);
    out = fmt::formatter<std::string_view>::format(text.value, ctx);
    if (styled) out = fmt::format_to(out, "\x1b[0m");
    return out;
  }
};
