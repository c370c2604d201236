/*
 * Turns a YamlNode tree into block-style YAML text. The Emitter walks maps and lists and tracks
 * indentation, while the string functions choose for each text between plain, quoted, literal and
 * folded form, so that a reader gets back the same string and not a number, a boolean or a
 * comment. The checks named by item letters decide whether plain form is possible; block_scalar is
 * asked first for values, and keys never use blocks. Doubles have their own formatter that keeps
 * them recognisable as floating point.
 */
#include "init/yaml_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "support/text.h"
#include "support/utf8.h"
#include "yaml/scalar_writer.h"

namespace tamso::init {

namespace {

// Counted in characters, not bytes, and without the indentation. It is both the length beyond
// which a block is considered and the width of a folded line.
constexpr std::size_t kFoldWidth = 80;

// The text as Unicode scalar values with their byte offsets (the writer counts characters). The
// input is valid UTF-8: it comes from documents that were read or typed as UTF-8.
struct Chars {
  std::vector<char32_t> codes;
  std::vector<std::size_t> offsets;  // one more than codes: the end

  explicit Chars(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      offsets.push_back(i);
      const utf8::Decoded decoded = utf8::decode_at(text, i);
      codes.push_back(decoded.code);
      i += decoded.length;
    }
    // The extra offset lets a slice end at the last character without a special case.
    offsets.push_back(text.size());
  }
};

// The C0 controls, DEL and the C1 controls. Tab and line feed are among them, so callers that
// accept those must say so.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool has_control(std::string_view text, bool allow_tab_and_line_feed) {
  for (char32_t c : Chars(text).codes) {
    if (allow_tab_and_line_feed && (c == '\t' || c == '\n')) continue;
    if (is_control(c)) return true;
  }
  return false;
}

// Only `text` is lowered, so `word` has to be given in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view word) {
  return text::to_lower_ascii(text) == word;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [0-9_]* from `i`.
std::size_t skip_digits(std::string_view text, std::size_t i) {
  while (i < text.size() && (is_digit(text[i]) || text[i] == '_')) ++i;
  return i;
}

// An optional exponent at `i`: [eE][+-]?[0-9][0-9_]*; returns where it ends, or npos when malformed.
std::size_t skip_exponent(std::string_view text, std::size_t i) {
  // No exponent is fine and returns `i` unchanged. A started but incomplete one, as in "1e" or
  // "1e+", gives npos, which can never equal the text's size in the caller.
  if (i == text.size() || (text[i] != 'e' && text[i] != 'E')) return i;
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size() || !is_digit(text[i])) return std::string_view::npos;
  return skip_digits(text, i + 1);
}

bool only_of(std::string_view text, std::string_view allowed) {
  // Makes a bare prefix such as "0x" count as text, not as a number.
  if (text.empty()) return false;
  for (char c : text) {
    if (allowed.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Item e: the whole text has the form of a number.
bool looks_like_number(std::string_view text) {
  // One sign is dropped before the prefixes are tested, so "-0x1F" counts as a number too, while
  // "--1" does not.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.starts_with("0x")) return only_of(text.substr(2), "0123456789abcdefABCDEF_");
  if (text.starts_with("0o")) return only_of(text.substr(2), "01234567_");
  if (text.starts_with("0b")) return only_of(text.substr(2), "01_");
  if (text.empty()) return false;
  std::size_t i = 0;
  if (text[0] == '.') {
    if (text.size() < 2 || !is_digit(text[1])) return false;
    i = skip_digits(text, 2);
  } else if (is_digit(text[0])) {
    i = skip_digits(text, 1);
    // Digits after the point are optional: "1." is a number.
    if (i < text.size() && text[i] == '.') i = skip_digits(text, i + 1);
  } else {
    return false;
  }
  // Only a match up to the end counts. For "1.2.3" the scan stops at index 3 of 5, so a version
  // string can stay plain.
  return skip_exponent(text, i) == text.size();
}

bool is_special_float(std::string_view text) {
  const std::string lower = text::to_lower_ascii(text);
  for (std::string_view word : {".inf", ".nan", "+.inf", "-.inf", "+.nan", "-.nan", "inf", "nan", "+inf", "-inf"}) {
    if (lower == word) return true;
  }
  return false;
}

bool is_break_or_blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Items a to h: what both keys and values must not be written plain with.
bool fails_a_to_h(std::string_view text) {
  if (text.empty() || text == "~") return true;
  if (equals_ignoring_case(text, "true") || equals_ignoring_case(text, "false") || equals_ignoring_case(text, "null")) {
    return true;
  }
  if (is_special_float(text) || looks_like_number(text)) return true;
  // Also catches the short boolean words that YAML 1.1 readers convert, in any case and with
  // blanks around them, so "No" is quoted.
  const std::string trimmed = text::to_lower_ascii(text::trim_unicode(text));
  for (std::string_view word : {"y", "n", "yes", "no", "on", "off", "true", "false"}) {
    if (trimmed == word) return true;
  }
  const char first = text[0];
  // These characters start a quote, comment, tag, anchor, alias, directive, flow collection or
  // block, or are reserved, when they come first in a plain scalar.
  if (is_break_or_blank(first) || std::string_view("\"!#%&'*,:>@[]`{|}").find(first) != std::string_view::npos) {
    return true;
  }
  // "- a" would read as a list item, but "-a" is ordinary text.
  if ((first == '-' || first == '?') && (text.size() == 1 || is_break_or_blank(text[1]))) return true;
  return false;
}

// Items i to k.
bool fails_i_to_k(std::string_view text) {
  // A colon followed by a space, or one at the end, would turn the text into a mapping; "a:b"
  // passes.
  if (text.find(": ") != std::string_view::npos) return true;
  if (text::trim_unicode(text).ends_with(':')) return true;
  // Any "#" counts, even inside a word where YAML would not start a comment. Here tab and line
  // feed count as controls as well.
  return text.find('#') != std::string_view::npos || has_control(text, false);
}

bool passes_a_to_k(std::string_view text) { return !fails_a_to_h(text) && !fails_i_to_k(text); }

// Step 8: the lines of a folded single-line string.
std::vector<std::string> fold(std::string_view text) {
  // Breaks only at runs of spaces. A reader turns the line break back into one space, so a broken
  // line keeps all but one space of its run: three spaces leave two at the line's end. `point`
  // remembers the last run after which the next word still began within the width.
  const Chars chars(text);
  const std::size_t n = chars.codes.size();
  auto slice = [&](std::size_t from, std::size_t to) {
    return std::string(text.substr(chars.offsets[from], chars.offsets[to] - chars.offsets[from]));
  };
  std::vector<std::string> lines;
  std::size_t line_start = 0, count = 0, run_start = 0;
  struct BreakPoint {
    std::size_t run_start = 0, run_length = 0, next = 0;
    bool noted = false;
  } point;
  for (std::size_t i = 0; i < n; ++i) {
    const bool space = chars.codes[i] == ' ';
    if (!space && i > 0 && chars.codes[i - 1] == ' ') {
      const std::size_t run_length = i - run_start;
      // Counts the first character of the new word. If that already passes the width, the spaces
      // filled the line, and the break goes at this very run.
      ++count;
      if (count <= kFoldWidth) {
        point = BreakPoint{run_start, run_length, i, true};
      } else {
        lines.push_back(slice(line_start, run_start) + std::string(run_length - 1, ' '));
        line_start = i;
        count = 1;
        point.noted = false;
      }
    } else {
      ++count;
      if (count > kFoldWidth) {
        // With no run of spaces to break at, the whole rest of the text stays on one line,
        // including any spaces further on.
        if (!point.noted) {
          lines.push_back(slice(line_start, n));
          return lines;
        }
        lines.push_back(slice(line_start, point.run_start) + std::string(point.run_length - 1, ' '));
        line_start = point.next;
        // The characters from the remembered word up to this one already belong to the new line.
        // With a word starting at 75 and the overflow at index 80, the new line begins with a
        // count of 6.
        count = i - point.next + 1;
        point.noted = false;
      }
    }
    // Set last, so that the test at the top of the next round still sees where the finished run
    // began.
    if (space && (i == 0 || chars.codes[i - 1] != ' ')) run_start = i;
  }
  lines.push_back(slice(line_start, n));
  return lines;
}

std::string indentation(int width) { return std::string(static_cast<std::size_t>(width), ' '); }

// Step 7: the block form of `text`, or nothing when the string is written by step 6.
std::optional<std::string> block_scalar(std::string_view text, int indent) {
  // Block scalars have no escapes, so any control character besides tab and line feed sends the
  // text to the quoted form.
  if (has_control(text, true)) return std::nullopt;
  const std::size_t length = Chars(text).codes.size();
  const bool has_line_feed = text.find('\n') != std::string_view::npos;
  std::string_view body = text;
  while (body.ends_with('\n')) body.remove_suffix(1);
  char style = 0;
  if (has_line_feed) {
    std::string joined(body);
    // A short text with line feeds is judged as if it were one line: "a\nb" becomes "a b", passes,
    // and is written as a literal block, while "- a\nb" fails and ends up quoted. Beyond the width
    // the literal form is used regardless.
    for (char& c : joined) c = c == '\n' ? ' ' : c;
    if (length > kFoldWidth || (!joined.empty() && passes_a_to_k(joined))) style = '|';
  } else if (length > kFoldWidth && passes_a_to_k(text)) {
    style = '>';
  }
  if (style == 0) return std::nullopt;
  // The indentation indicator is one digit.
  const std::size_t first_text = text.find_first_not_of('\n');
  // Leading spaces need an explicit indicator, since a reader would otherwise take them for
  // indentation. From column 10 on that no longer fits in one digit, so the text is quoted.
  if (first_text != std::string_view::npos && text[first_text] == ' ' && indent >= 10) return std::nullopt;
  const auto indicator = static_cast<std::size_t>(indent);
  if (style == '|') return yaml::literal_block(text, indicator, indicator, yaml::EmptyLines::Indented);
  std::string out = yaml::block_header(style, text, indicator);
  const std::string pad = indentation(indent);
  for (const std::string& line : fold(text)) out += pad + line + '\n';
  return out;
}

// Appends to one buffer as it walks the tree. Each value written ends its own line, so the next
// key or dash can start with indentation straight away.
class Emitter {
 public:
  std::string take() { return std::move(out_); }

  void entries(const YamlNode::Entries& entries, int indent, bool first_inline) {
    bool previous_collection = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // With `first_inline` the first entry follows a "- " already on the line, and only the later
      // ones are indented to match it.
      if (i > 0 || !first_inline) out_ += indentation(indent);
      out_ += yaml_key(entries[i].first);
      out_ += ':';
      // The flag goes from one entry to the next, since the layout of an empty collection depends
      // on what came before it.
      previous_collection = after_key(entries[i].second, indent, previous_collection);
    }
  }

  void items(const YamlNode::Items& items, int indent, bool first_inline) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0 || !first_inline) out_ += indentation(indent);
      out_ += "- ";
      after_dash(items[i], indent);
    }
  }

 private:
  // Returns whether the value was a non-empty map or list (which moves a following empty one to
  // its own line).
  bool after_key(const YamlNode& node, int indent, bool previous_collection) {
    if (const auto* map = std::get_if<YamlNode::Entries>(&node.value)) {
      if (map->empty()) return empty_after_key("{}", indent, previous_collection);
      out_ += '\n';
      entries(*map, indent + 2, false);
      return true;
    }
    if (const auto* list = std::get_if<YamlNode::Items>(&node.value)) {
      if (list->empty()) return empty_after_key("[]", indent, previous_collection);
      out_ += '\n';
      items(*list, indent + 2, false);
      return true;
    }
    out_ += ' ';
    scalar(node, indent + 2);
    return false;
  }

  bool empty_after_key(std::string_view flow, int indent, bool previous_collection) {
    // After "a" with a nested map, an empty "b" is written as "b:" with "{}" on the next line, two
    // columns deeper; otherwise it is "b: {}". Returning false means a second empty collection in
    // a row goes back to the same line.
    out_ += previous_collection ? '\n' + indentation(indent + 2) : std::string(" ");
    out_ += flow;
    out_ += '\n';
    return false;
  }

  void after_dash(const YamlNode& node, int dash) {
    if (const auto* map = std::get_if<YamlNode::Entries>(&node.value)) {
      if (map->empty()) {
        out_ += "{}\n";
      } else {
        // Two columns past the dash is where the text after "- " starts, so later entries line up
        // with the first. Nested lists work the same way and give "- - 1".
        entries(*map, dash + 2, true);
      }
    } else if (const auto* list = std::get_if<YamlNode::Items>(&node.value)) {
      if (list->empty()) {
        out_ += "[]\n";
      } else {
        items(*list, dash + 2, true);
      }
    } else {
      scalar(node, dash + 2);
    }
  }

  void scalar(const YamlNode& node, int content_indent) {
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            out_ += "null\n";
          } else if constexpr (std::is_same_v<T, bool>) {
            out_ += value ? "true\n" : "false\n";
          } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
            out_ += fmt::format("{}\n", value);
          } else if constexpr (std::is_same_v<T, double>) {
            out_ += yaml_double(value) + '\n';
          } else if constexpr (std::is_same_v<T, std::string>) {
            out_ += yaml_string_value(value, content_indent);
          } else if constexpr (std::is_same_v<T, YamlNode::Binary>) {
            out_ += "!!binary " + base64(value.bytes) + '\n';
          }
        },
        node.value);
  }

  static std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      // Three bytes make 24 bits and four characters; missing bytes count as zero and their
      // characters become "=". The single byte 0x4D gives the indexes 19 and 16, hence "TQ==".
      const std::uint32_t chunk = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                  (i + 2 < bytes.size() ? bytes[i + 2] : 0);
      out += kAlphabet[(chunk >> 18) & 63];
      out += kAlphabet[(chunk >> 12) & 63];
      out += i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
      out += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
    }
    return out;
  }

  std::string out_;
};

}  // namespace

std::string yaml_string_value(std::string_view text, int content_indent) {
  if (auto block = block_scalar(text, content_indent)) return *block;
  // Has to come before the general test, which would let "." through as plain text and put the
  // other two in double quotes.
  if (text == "#" || text == "-" || text == ".") return yaml::single_quoted(text) + '\n';
  // A reader strips blanks at the end of a plain scalar, so a trailing space forces quotes.
  const bool quoted = fails_a_to_h(text) || fails_i_to_k(text) || text.ends_with(' ');
  // Noncharacters stay as they are in values, as they always have in these files.
  return (quoted ? yaml::double_quoted(text, yaml::Escapes::NonPrintableButNoncharacters) : std::string(text)) + '\n';
}

std::string yaml_key(std::string_view key) {
  // Stricter than for values: a colon, "#", comma or bracket anywhere forces quotes. "/users/{id}"
  // is quoted as a key but stays plain as a value.
  const bool quoted = fails_a_to_h(key) || key.ends_with(' ') || has_control(key, false) ||
                      key.find_first_of(":#,[]{}") != std::string_view::npos;
  if (!quoted) return std::string(key);
  return yaml::double_quoted(key, yaml::Escapes::Controls);
}

std::string yaml_double(double value) {
  if (std::isnan(value)) return ".nan";
  if (std::isinf(value)) return value > 0 ? ".inf" : "-.inf";
  // Zero is handled apart because -0.0 compares equal to 0 and only the sign bit tells them apart.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buffer[64];
  // Without a precision, to_chars gives the fewest digits that read back as the same double. The
  // sign is left out here and put back below.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string digits(scientific.substr(0, e));
  // Leaves the bare digits, with the point understood after the first: 125 is "1.25e+02", so the
  // digits are "125" and the exponent is 2.
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
  std::string out = value < 0 ? "-" : "";
  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      // 0.00125 has exponent -3 and digits "125": two zeros go between the point and the digits.
      return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
    // 1500 has digits "15" and four integer places, so two zeros are added. The ".0" keeps a
    // reader from taking the value for an integer.
    if (digits.size() <= integer_digits) {
      return out + digits + std::string(integer_digits - digits.size(), '0') + ".0";
    }
    // For 12.5 the digits "125" split after two places.
    return out + digits.substr(0, integer_digits) + "." + digits.substr(integer_digits);
  }
  // Outside that range the mantissa still gets a fraction, so 1e16 is written as "1.0e+16".
  out += digits.substr(0, 1) + "." + (digits.size() > 1 ? digits.substr(1) : "0");
  return out + fmt::format("e{}{}", exponent < 0 ? '-' : '+', std::abs(exponent));
}

std::string write_yaml(const YamlNode& root) {
  Emitter emitter;
  // Only a map can be the top level: an empty one, a list or a scalar gives "{}".
  if (const auto* map = std::get_if<YamlNode::Entries>(&root.value); map != nullptr && !map->empty()) {
    emitter.entries(*map, 0, false);
    return emitter.take();
  }
  return "{}\n";
}

}  // namespace tamso::init
