#include "result_view/yaml_scalar.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "support/text.h"
#include "yaml/reader.h"

namespace tamso::result_view::yaml {

namespace {

// One code point of valid UTF-8 at `at`; advances `at`.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  at += length;
  return code;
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

std::string double_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = next_code_point(text, at);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case 0x00: out += "\\0"; continue;
      case 0x07: out += "\\a"; continue;
      case 0x08: out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case 0x0B: out += "\\v"; continue;
      case 0x0C: out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
      case 0x1B: out += "\\e"; continue;
      case 0x85: out += "\\N"; continue;
      case 0x2028: out += "\\L"; continue;
      case 0x2029: out += "\\P"; continue;
      default: break;
    }
    if (is_printable(c)) {
      out.append(text.substr(start, at - start));
    } else if (c <= 0xFF) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(c));
    } else {
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
    }
  }
  return out + "\"";
}

std::string literal_block(std::string_view text, std::size_t indent) {
  const std::size_t trailing = text.size() - (text.find_last_not_of('\n') + 1);
  const std::string_view body = text.substr(0, text.size() - trailing);
  // The reader takes the block's indentation from its first non-empty line; a line that begins
  // with a space (or a blank line before it) needs the indentation stated.
  const std::size_t first_line = body.find_first_not_of('\n');
  const bool indicator = body[first_line] == ' ';
  std::string out = "|";
  if (indicator) out += '2';
  out += trailing == 0 ? "-" : trailing == 1 ? "" : "+";
  out += '\n';
  const std::string pad(indent, ' ');
  for (std::string_view line : text::split(body, '\n')) {
    if (!line.empty()) out.append(pad).append(line);
    out += '\n';
  }
  for (std::size_t i = 1; i < trailing; ++i) out += '\n';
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

}  // namespace tamso::result_view::yaml
