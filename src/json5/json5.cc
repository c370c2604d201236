/*
 * Reads JSON5 text into a JSON value by recursive descent over one cursor. parse() builds a parser
 * for the text and runs document(), which skips blanks, reads one value and insists that nothing
 * else follows. parse_value() picks the reader from the first character, and objects and arrays
 * call back into it for their contents, handing sequence() a reader for one entry. The cursor is
 * the state the methods share, so the order of calls matters: blanks must be skipped before a
 * value or key is read. The first failure travels up as an error result and ends the parse.
 */
#include "json5/json5.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "support/text.h"
#include "support/text_cursor.h"
#include "support/try.h"
#include "support/utf8.h"

namespace tamso::json5 {

namespace {

using Json = nlohmann::json;

// The parse methods expect the cursor on the first character of their item and, on success, leave
// it just past the last one. After a failure the cursor stays wherever reading stopped, so the
// parser is not meant to go on.
class Parser : private text::TextCursor {
 public:
  explicit Parser(std::string_view text) : TextCursor(text) {}

  // A text that is empty or holds just blanks and comments fails in parse_value(), which finds the
  // end where a value must stand.
  Result<Json> document() {
    if (rest().starts_with("\xEF\xBB\xBF")) advance(3);
    auto skipped = skip_blank();
    if (!skipped) return std::unexpected(skipped.error());
    auto value = parse_value(0);
    if (!value) return value;
    skipped = skip_blank();
    if (!skipped) return std::unexpected(skipped.error());
    if (!at_end()) return error("unexpected text after the value");
    return value;
  }

 private:
  // The length in bytes of a blank at the cursor, 0 when there is none.
  std::size_t blank_length() const {
    switch (peek()) {
      case ' ': case '\t': case '\n': case '\r': case '\v': case '\f': return 1;
      default: break;
    }
    // These blanks take two or three bytes in UTF-8: U+00A0, U+FEFF, U+2028 and U+2029. They are
    // compared whole because their first bytes also begin ordinary characters.
    for (std::string_view blank : {"\xC2\xA0", "\xEF\xBB\xBF", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
      if (rest().starts_with(blank)) return blank.size();
    }
    return 0;
  }

  Result<void> skip_blank() {
    while (!at_end()) {
      if (const auto length = blank_length()) {
        advance(length);
      } else if (peek() == '/' && peek(1) == '/') {
        while (!at_end() && peek() != '\n') advance();
      } else if (peek() == '/' && peek(1) == '*') {
        // Kept so that an unterminated comment is reported where it opens, not at the end of the
        // text.
        const text::Place start = place();
        advance(2);
        while (!at_end() && !(peek() == '*' && peek(1) == '/')) advance();
        if (at_end()) return error_at(start, "unterminated comment");
        advance(2);
      } else {
        break;
      }
    }
    return {};
  }

  // skip_blank as a callable for sequence().
  auto blanks() {
    return [this] { return skip_blank(); };
  }

  // `depth` counts the objects and arrays around this value, 0 at the top. The limit bounds the
  // recursion: 128 nested brackets are read, and the 129th arrives with depth 128 and is refused.
  Result<Json> parse_value(int depth) {
    if (at_end()) return error("expected a value, found the end of the text");
    const char c = peek();
    if (c == '{' || c == '[') {
      if (depth >= kMaxDepth) return error(fmt::format("values are nested deeper than {} levels", kMaxDepth));
      return c == '{' ? parse_object(depth + 1) : parse_array(depth + 1);
    }
    if (c == '"' || c == '\'') {
      auto text = parse_string();
      if (!text) return std::unexpected(text.error());
      return Json(std::move(*text));
    }
    // A signed Infinity or NaN also goes to parse_number(), so the word branch below sees these
    // words just without a sign.
    if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) return parse_number();
    if (is_identifier_start()) {
      const text::Place start = place();
      const std::string word = identifier();
      if (word == "true") return Json(true);
      if (word == "false") return Json(false);
      if (word == "null") return Json(nullptr);
      if (word == "Infinity") return Json(std::numeric_limits<double>::infinity());
      if (word == "NaN") return Json(std::numeric_limits<double>::quiet_NaN());
      return error_at(start, fmt::format("unexpected word '{}'", word));
    }
    // Bytes from 0x80 up were taken as identifier starts above, so `c` is a whole ASCII character
    // here and not a piece of a longer one.
    return error(fmt::format("unexpected character '{}'", std::string(1, c)));
  }

  Result<Json> parse_object(int depth) {
    advance();  // {
    Json object = Json::object();
    auto entry = [&]() -> Result<void> {
      std::string key;
      if (peek() == '"' || peek() == '\'') {
        key = TRY(parse_string());
      } else if (is_identifier_start()) {
        key = identifier();
      } else {
        return error("expected a key");
      }
      TRY(skip_blank());
      if (peek() != ':') return error("expected ':' after the key");
      advance();
      TRY(skip_blank());
      // Assigning through the key makes the last duplicate win: {a: 1, a: 2} yields a = 2.
      object[key] = TRY(parse_value(depth));
      return {};
    };
    TRY(sequence('}', "object", "value", blanks(), entry));
    return object;
  }

  Result<Json> parse_array(int depth) {
    advance();  // [
    Json array = Json::array();
    auto element = [&]() -> Result<void> {
      array.push_back(TRY(parse_value(depth)));
      return {};
    };
    TRY(sequence(']', "array", "value", blanks(), element));
    return array;
  }

  bool is_identifier_start() const {
    // The cast matters because std::isalpha is undefined for negative values, which bytes from
    // 0x80 up are where char is signed.
    const auto c = static_cast<unsigned char>(peek());
    return std::isalpha(c) || c == '_' || c == '$' || c >= 0x80;
  }

  std::string identifier() {
    const std::size_t start = offset();
    while (!at_end()) {
      const auto c = static_cast<unsigned char>(peek());
      // The multi-byte blanks begin with bytes from 0x80 up, which would otherwise count as
      // letters. Without the blank check, a no-break space between a key and its colon would
      // become part of the key.
      if (!(std::isalnum(c) || c == '_' || c == '$' || c >= 0x80) || blank_length() > 0) break;
      advance();
    }
    return std::string(since(start));
  }

  // Reads exactly `count` digits, most significant first: "41" gives 4 * 16 + 1 = 65. The callers
  // ask for at most four, so the code cannot overflow.
  Result<std::uint32_t> hex_digits(int count) {
    std::uint32_t code = 0;
    for (int i = 0; i < count; ++i) {
      const int digit = text::hex_digit_value(peek());
      if (digit < 0) return error("expected a hexadecimal digit in the escape");
      code = code * 16 + static_cast<std::uint32_t>(digit);
      advance();
    }
    return code;
  }

  // Starts on the backslash, appends what the escape stands for to `out` and leaves the cursor
  // after it. An escaped line break appends nothing, which lets a string continue on the next
  // line.
  Result<void> escape(std::string& out) {
    advance();  // backslash
    if (at_end()) return error("unterminated string");
    const char c = peek();
    switch (c) {
      case 'b': out += '\b'; advance(); return {};
      case 'f': out += '\f'; advance(); return {};
      case 'n': out += '\n'; advance(); return {};
      case 'r': out += '\r'; advance(); return {};
      case 't': out += '\t'; advance(); return {};
      case 'v': out += '\v'; advance(); return {};
      case '0':
        if (peek(1) >= '0' && peek(1) <= '9') return error("digits may not follow \\0 in a string");
        out += '\0';
        advance();
        return {};
      case 'x': {
        advance();
        auto code = hex_digits(2);
        if (!code) return std::unexpected(code.error());
        // The two digits name a code point, not a raw byte, so values from 0x80 up need encoding
        // too.
        utf8::append(out, *code);
        return {};
      }
      case 'u': {
        advance();
        auto code = hex_digits(4);
        if (!code) return std::unexpected(code.error());
        std::uint32_t value = *code;
        if (value >= 0xD800 && value <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
          advance(2);
          auto low = hex_digits(4);
          if (!low) return std::unexpected(low.error());
          if (*low >= 0xDC00 && *low <= 0xDFFF) {
            value = 0x10000 + ((value - 0xD800) << 10) + (*low - 0xDC00);
          } else {
            utf8::append(out, 0xFFFD);
            value = *low;
          }
        }
        if (value >= 0xD800 && value <= 0xDFFF) value = 0xFFFD;  // a lone surrogate is no character
        utf8::append(out, value);
        return {};
      }
      case '\n': advance(); return {};
      case '\r':
        advance();
        // A carriage return and line feed form one line break. A line feed left behind would be
        // refused by parse_string() as unescaped.
        if (peek() == '\n') advance();
        return {};
      default: break;
    }
    if (c >= '1' && c <= '9') return error("decimal escapes are not allowed in a string");
    if (rest().starts_with("\xE2\x80\xA8") || rest().starts_with("\xE2\x80\xA9")) {
      advance(3);
      return {};
    }
    // Any other escaped character stands for itself.
    out += take_character();
    return {};
  }

  Result<std::string> parse_string() {
    const char quote = peek();
    const text::Place start = place();
    advance();
    std::string out;
    while (true) {
      if (at_end()) return error_at(start, "unterminated string");
      const char c = peek();
      if (c == quote) {
        advance();
        return out;
      }
      if (c == '\n' || c == '\r') return error("line breaks must be escaped in a string");
      if (c == '\\') {
        if (auto escaped = escape(out); !escaped) return std::unexpected(escaped.error());
        continue;
      }
      // Copying single bytes keeps UTF-8 intact, since the quote, backslash and line breaks tested
      // above are ASCII and cannot occur inside a multi-byte character.
      out += c;
      advance();
    }
  }

  Result<Json> parse_number() {
    // Taken before the sign, so errors raised through `bad` point at the start of the whole
    // number.
    const text::Place at = place();
    const auto bad = [&](std::string_view what) { return error_at(at, what); };
    bool negative = false;
    if (peek() == '+' || peek() == '-') {
      negative = peek() == '-';
      advance();
    }
    if (is_identifier_start()) {
      const std::string word = identifier();
      if (word == "Infinity") return Json(negative ? -std::numeric_limits<double>::infinity()
                                                   : std::numeric_limits<double>::infinity());
      // The sign is dropped for NaN: "-NaN" and "NaN" give the same value.
      if (word == "NaN") return Json(std::numeric_limits<double>::quiet_NaN());
      return bad("invalid number");
    }
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
      advance(2);
      const std::size_t start = offset();
      while (std::isxdigit(static_cast<unsigned char>(peek()))) advance();
      const std::string_view hex = since(start);
      std::uint64_t magnitude = 0;
      const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), magnitude, 16);
      // Tested before `ec`, because from_chars also fails on empty input and the range message
      // would then be misleading.
      if (hex.empty()) return bad("expected hexadecimal digits after 0x");
      // Hexadecimal numbers have no fallback to double, unlike decimal ones: more than 64 bits is
      // an error.
      if (ec != std::errc()) return bad("hexadecimal number out of range");
      return integer(negative, magnitude, bad);
    }
    const std::size_t start = offset();
    bool integral = true;
    while (std::isdigit(static_cast<unsigned char>(peek()))) advance();
    const std::size_t int_digits = offset() - start;
    std::size_t frac_digits = 0;
    if (peek() == '.') {
      integral = false;
      advance();
      const std::size_t frac_start = offset();
      while (std::isdigit(static_cast<unsigned char>(peek()))) advance();
      frac_digits = offset() - frac_start;
    }
    // One side of the point may be empty, as in "5." and ".5", but a lone "." has no digits at
    // all.
    if (int_digits == 0 && frac_digits == 0) return bad("invalid number");
    // Refuses "01" and "00.5", while "0" and "0.5" have a single integer digit and pass.
    if (int_digits > 1 && since(start).front() == '0') return bad("numbers may not start with 0");
    if (peek() == 'e' || peek() == 'E') {
      integral = false;
      advance();
      if (peek() == '+' || peek() == '-') advance();
      if (!std::isdigit(static_cast<unsigned char>(peek()))) return bad("expected digits in the exponent");
      while (std::isdigit(static_cast<unsigned char>(peek()))) advance();
    }
    if (is_identifier_start()) return bad("invalid number");
    const std::string_view digits = since(start);
    // A point or an exponent makes the number a double even when its value is whole, so 1e3 is not
    // stored as an integer.
    if (integral) {
      std::uint64_t magnitude = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      if (ec == std::errc()) {
        // A failure here is dropped on purpose of the fallback: -9223372036854775809 has a
        // magnitude that fits 64 bits but no signed form, so it is read as a double below, like
        // 18446744073709551616.
        if (auto value = integer(negative, magnitude, bad)) return value;
      }
    }
    // from_chars wants a leading digit, so ".5" and "5." are read with one added.
    const std::string normal = digits.starts_with('.') ? "0" + std::string(digits) : std::string(digits);
    double value = 0;
    const auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (ec == std::errc::invalid_argument) return bad("invalid number");
    if (ec == std::errc::result_out_of_range) {
      // Too small underflows to zero, too large overflows to infinity.
      const bool tiny = normal.find("e-") != std::string::npos || normal.find("E-") != std::string::npos;
      value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    // `digits` starts after the sign, so the sign is applied last. This also keeps "-0.0" a
    // negative zero.
    return Json(negative ? -value : value);
  }

  template <typename Bad>
  static Result<Json> integer(bool negative, std::uint64_t magnitude, const Bad& bad) {
    // Numbers without a minus are stored as unsigned, so 5 and -5 differ in stored type. "-0"
    // becomes the signed integer 0.
    if (!negative) return Json(magnitude);
    if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return Json(-static_cast<std::int64_t>(magnitude));
    }
    // The magnitude 9223372036854775808 does not fit a signed integer before negation, yet its
    // negative is exactly the minimum, so it is returned directly.
    if (magnitude == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      return Json(std::numeric_limits<std::int64_t>::min());
    }
    return bad("integer out of range");
  }
};

}  // namespace

Result<nlohmann::json> parse(std::string_view text) { return Parser(text).document(); }

}  // namespace tamso::json5
