/*
 * Parses, queries and writes back media types. MediaType::parse trims the text, cuts it at the
 * first slash and first semicolon, and then walks the parameters with one moving position. It
 * lower-cases the type, subtype and parameter names, which lets the lookup in parameter() compare
 * stored names directly. to_string reverses the unquoting done by read_quoted.
 */
#include "web/media_type.h"

#include <algorithm>

#include "support/text.h"

namespace tamso::web {
namespace {

bool is_http_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(ch) == std::string_view::npos) return false;
  }
  return true;
}

// Bytes from 0x80 up pass too; only control characters other than tab, and 0x7F, are refused.
bool is_quoted_string_char(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

std::string_view trim_http_end(std::string_view s) {
  while (!s.empty() && is_http_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim_http(std::string_view s) {
  while (!s.empty() && is_http_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_http_space(s.back())) s.remove_suffix(1);
  return s;
}

// Reads a quoted string starting at the opening quote; `pos` ends after the closing quote (or at
// the end). Backslash escapes the next character.
std::string read_quoted(std::string_view s, std::size_t& pos) {
  std::string value;
  ++pos;
  while (pos < s.size()) {
    const char c = s[pos++];
    if (c == '"') break;
    // A backslash that is the very last character has nothing to escape and is kept as a plain
    // character.
    if (c == '\\' && pos < s.size()) {
      value += s[pos++];
    } else {
      value += c;
    }
  }
  return value;
}

}  // namespace

Result<MediaType> MediaType::parse(std::string_view input) {
  const std::string_view text = trim_http(input);
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return fail("a slash (/) is missing between the type and the subtype");
  const std::string_view type = text.substr(0, slash);
  if (!is_token(type)) return fail("{}", type.empty() ? "the type is missing" : "the type is not a token");
  const auto semicolon = text.find(';', slash + 1);
  // For "text/html;x=1" the slash is at 4 and the semicolon at 9, so 9 - 5 = 4 characters are
  // taken. Without a semicolon the count is huge and substr stops at the end of the text.
  const std::string_view subtype = trim_http_end(text.substr(slash + 1, semicolon - std::min(semicolon, slash + 1)));
  if (!is_token(subtype)) return fail("{}", subtype.empty() ? "the subtype is missing" : "the subtype is not a token");

  MediaType media;
  media.type_ = text::to_lower_ascii(type);
  media.subtype_ = text::to_lower_ascii(subtype);
  // Without a semicolon this is npos, which is past the end, so the loop does not run.
  std::size_t pos = semicolon;
  while (pos < text.size()) {
    ++pos;  // the ";"
    while (pos < text.size() && is_http_space(text[pos])) ++pos;
    const auto name_end = text.find_first_of(";=", pos);
    const std::string name = text::to_lower_ascii(text.substr(pos, name_end - pos));
    pos = name_end;
    // A name without "=" is dropped. The position stays on the ";" for the next round to step
    // over, or is npos and ends the loop.
    if (pos >= text.size() || text[pos] == ';') continue;
    ++pos;  // the "="
    std::string value;
    if (pos < text.size() && text[pos] == '"') {
      value = read_quoted(text, pos);
      // Text between the closing quote and the next ";" is ignored.
      pos = std::min(text.find(';', pos), text.size());
    } else {
      const auto value_end = std::min(text.find(';', pos), text.size());
      value = std::string(trim_http_end(text.substr(pos, value_end - pos)));
      pos = value_end;
      // An empty value is skipped only when unquoted: x= is dropped, while x="" is stored as an
      // empty string.
      if (value.empty()) continue;
    }
    const bool valid_value = std::all_of(value.begin(), value.end(),
                                         [](char c) { return is_quoted_string_char(static_cast<unsigned char>(c)); });
    // The lookup in the parameters stored so far is what makes the first of a repeated name win.
    if (is_token(name) && valid_value && !media.parameter(name)) media.parameters_.emplace_back(name, std::move(value));
  }
  return media;
}

std::optional<std::string_view> MediaType::suffix() const {
  const auto plus = subtype_.rfind('+');
  if (plus == std::string::npos) return std::nullopt;
  return std::string_view(subtype_).substr(plus + 1);
}

std::optional<std::string_view> MediaType::parameter(std::string_view name) const {
  const std::string lower = text::to_lower_ascii(name);
  for (const auto& [key, value] : parameters_) {
    if (key == lower) return value;
  }
  return std::nullopt;
}

std::string MediaType::to_string() const {
  std::string out = essence();
  for (const auto& [name, value] : parameters_) {
    out += ";" + name + "=";
    // is_token is false for an empty value, so that one is written as a pair of quotes.
    if (is_token(value)) {
      out += value;
      continue;
    }
    out += '"';
    for (const char c : value) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace tamso::web
