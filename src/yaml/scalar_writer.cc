#include "yaml/scalar_writer.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "support/text.h"
#include "support/utf8.h"
#include "yaml/reader.h"

namespace tamso::yaml {

namespace {

// One code point of valid UTF-8 at `at`; advances `at`.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const utf8::Decoded decoded = utf8::decode_at(text, at);
  at += decoded.length;
  return decoded.code;
}

// YAML's printable set, without line feed and tab (handled by each style).
bool is_printable(char32_t c) {
  if (c < 0x20 || c == 0x7F) return false;
  if (c >= 0x80 && c <= 0x9F) return false;  // C1, U+0085 (a line break to YAML 1.1) among them
  if (c == 0x2028 || c == 0x2029 || c == 0xFEFF) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF;
}

template <typename Predicate>
bool all_code_points(std::string_view text, Predicate predicate) {
  for (std::size_t at = 0; at < text.size();) {
    if (!predicate(next_code_point(text, at))) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Numbers of either YAML version start with a digit, a sign or a point and use few characters:
// decimal, 0x/0o/0b, underscores, exponents and base-60 "1:30". Anything of that shape is quoted.
bool looks_numeric(std::string_view text) {
  std::string_view body = text;
  if (body.starts_with('+') || body.starts_with('-')) body.remove_prefix(1);
  for (std::string_view special : {".inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN"}) {
    if (body == special) return true;
  }
  if (body.empty() || !(is_digit(body[0]) || body[0] == '.')) return false;
  if (!std::any_of(body.begin(), body.end(), is_digit)) return false;
  return body.find_first_not_of("0123456789_.:+-eExXoObBabcdfABCDF") == std::string_view::npos;
}

// YAML 1.1 timestamps: "2001-12-14", "2001-12-14t21:59:43.10-05:00".
bool looks_like_date(std::string_view text) {
  return text.size() >= 8 && std::all_of(text.begin(), text.begin() + 4, is_digit) && text[4] == '-' &&
         is_digit(text[5]);
}

// Null and boolean words of YAML 1.1 and 1.2, and the 1.1 merge and value keys.
bool is_word(std::string_view text) {
  static constexpr std::string_view kWords[] = {
      "~",   "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE", "y",  "Y",   "yes", "Yes",
      "YES", "n",    "N",    "no",   "No",   "NO",   "on",   "On",    "ON",    "off",   "Off", "OFF", "<<",  "="};
  return std::find(std::begin(kWords), std::end(kWords), text) != std::end(kWords);
}

bool plain_allowed(std::string_view text) {
  if (text.empty()) return false;
  const char first = text.front(), last = text.back();
  if (std::string_view("?:,[]{}#&*!|>'\"%@`").find(first) != std::string_view::npos) return false;
  if (first == '-' && (text.size() == 1 || text[1] == ' ')) return false;
  if (first == ' ' || last == ' ' || last == ':') return false;
  if (text.starts_with("---") || text.starts_with("...")) return false;
  if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos) return false;
  return all_code_points(text, is_printable);
}

bool single_quotable(std::string_view text) {
  return all_code_points(text, [](char32_t c) { return c == '\t' || is_printable(c); });
}

bool literal_allowed(std::string_view text) {
  if (text.find('\n') == std::string_view::npos) return false;
  // A text of line breaks alone has no line to set the block's indentation.
  if (text.find_first_not_of('\n') == std::string_view::npos) return false;
  return all_code_points(text, [](char32_t c) { return c == '\n' || c == '\t' || is_printable(c); });
}

// YAML's named escapes, or null.
const char* named_escape(char32_t c) {
  switch (c) {
    case 0x00: return "\\0";
    case 0x07: return "\\a";
    case 0x08: return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case 0x0B: return "\\v";
    case 0x0C: return "\\f";
    case '\r': return "\\r";
    case 0x1B: return "\\e";
    case 0x85: return "\\N";
    case 0x2028: return "\\L";
    case 0x2029: return "\\P";
    default: return nullptr;
  }
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// A character under Escapes::Controls.
void append_control_escaped(std::string& out, char32_t c, std::string_view bytes) {
  if (c == '\t') out += "\\t";
  else if (c == '\n') out += "\\n";
  else if (c == '\r') out += "\\r";
  else if (is_control(c)) out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
  else out.append(bytes);
}

bool kept_as_is(char32_t c, Escapes escapes) {
  return is_printable(c) || (escapes == Escapes::NonPrintableButNoncharacters && (c == 0xFFFE || c == 0xFFFF));
}

}  // namespace

bool reads_as_non_string(std::string_view text) {
  if (text.empty() || is_word(text) || looks_numeric(text) || looks_like_date(text)) return true;
  // The project's own reader decides the rest; it must read back what we write.
  return !std::holds_alternative<std::string>(tamso::yaml::resolve_plain_scalar(text));
}

ScalarStyle key_style(std::string_view text) {
  if (plain_allowed(text) && !reads_as_non_string(text)) return ScalarStyle::Plain;
  if (text.find('\n') == std::string_view::npos && single_quotable(text)) return ScalarStyle::SingleQuoted;
  return ScalarStyle::DoubleQuoted;
}

ScalarStyle value_style(std::string_view text) {
  if (literal_allowed(text)) return ScalarStyle::Literal;
  return key_style(text);
}

std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string double_quoted(std::string_view text, Escapes escapes) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = next_code_point(text, at);
    const std::string_view bytes = text.substr(start, at - start);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (escapes == Escapes::Controls) {
      append_control_escaped(out, c, bytes);
    } else if (const char* named = named_escape(c)) {
      out += named;
    } else if (kept_as_is(c, escapes)) {
      out.append(bytes);
    } else if (c <= 0xFF) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(c));
    } else {
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
    }
  }
  return out + "\"";
}

std::string block_header(char style, std::string_view text, std::size_t indicator) {
  const std::size_t trailing = text.size() - (text.find_last_not_of('\n') + 1);
  std::string out(1, style);
  // The reader takes the block's indentation from its first non-empty line; a line that begins
  // with a space (or a blank line before it) needs the indentation stated.
  const std::size_t first_line = text.find_first_not_of('\n');
  if (first_line != std::string_view::npos && text[first_line] == ' ') out += fmt::format("{}", indicator);
  out += trailing == 0 ? "-" : trailing == 1 ? "" : "+";
  out += '\n';
  return out;
}

std::string literal_block(std::string_view text, std::size_t indent, std::size_t indicator, EmptyLines empty_lines) {
  const std::size_t trailing = text.size() - (text.find_last_not_of('\n') + 1);
  const std::string_view body = text.substr(0, text.size() - trailing);
  std::string out = block_header('|', text, indicator);
  const std::string pad(indent, ' ');
  const bool pad_empty = empty_lines == EmptyLines::Indented;
  for (std::string_view line : text::split(body, '\n')) {
    if (!line.empty() || pad_empty) out.append(pad).append(line);
    out += '\n';
  }
  for (std::size_t i = 1; i < trailing; ++i) out.append(pad_empty ? pad : "").append("\n");
  return out;
}

std::string flow_scalar(std::string_view text, ScalarStyle style) {
  switch (style) {
    case ScalarStyle::Plain: return std::string(text);
    case ScalarStyle::SingleQuoted: return single_quoted(text);
    case ScalarStyle::DoubleQuoted:
    case ScalarStyle::Literal: break;
  }
  return double_quoted(text);
}

}  // namespace tamso::yaml
