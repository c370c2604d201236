/*
 * Builds the escape strings around styled text; paint needs no plain case of its own, because
 * prefix and suffix are then both empty.
 */
#include "cli/style.h"

namespace tamso::cli {

std::string Style::prefix() const {
  if (is_plain()) return {};
  std::string codes;
  const auto add = [&codes](int code) {
    if (!codes.empty()) codes += ';';
    codes += std::to_string(code);
  };
  if (bold) add(1);
  if (dim) add(2);
  if (italic) add(3);
  if (underline) add(4);
  // Bold with Red makes the codes "1;31", so the prefix is ESC "[1;31m".
  if (foreground) add(static_cast<int>(*foreground));
  return "\x1b[" + codes + "m";
}

std::string_view Style::suffix() const { return is_plain() ? std::string_view() : "\x1b[0m"; }

std::string paint(std::string_view text, const Style& style) {
  std::string out = style.prefix();
  out += text;
  out += style.suffix();
  return out;
}

}  // namespace tamso::cli
