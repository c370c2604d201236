/*
 * Reads one RON value by recursive descent and builds the matching nlohmann::json value. parse()
 * puts a Parser over the text and calls document(), where parse_value() picks a reader from the
 * character under the cursor; the container readers call parse_value() again for what they hold.
 * Each reader starts on the first character of its construct and leaves the cursor past its end,
 * with blanks skipped between constructs. Failures travel up through TRY, so no half-built value
 * gets out. The depth argument grows with each container and bounds the recursion.
 */
#include "ron/ron.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "support/text.h"
#include "support/text_cursor.h"
#include "support/try.h"
#include "support/utf8.h"

namespace tamso::ron {

namespace {

using Json = nlohmann::json;

using text::hex_digit_value;
using text::Place;

// The cast matters: the cctype functions are undefined for negative values, which a plain char can
// hold for the bytes of non-ASCII text.
bool is_ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// All state is the inherited cursor, so copying a Parser copies its position; field_follows()
// relies on that to look ahead.
class Parser : private text::TextCursor {
 public:
  explicit Parser(std::string_view text) : TextCursor(text) {}

  // The byte order mark is dropped here because skip_blank() does not take it for a blank. Empty
  // or blank text fails in parse_value(), and 1 2 fails because text is left after the first
  // value.
  Result<Json> document() {
    if (rest().starts_with("\xEF\xBB\xBF")) advance(3);
    TRY(skip_blank());
    Json value = TRY(parse_value(0));
    TRY(skip_blank());
    if (!at_end()) return error("unexpected text after the value");
    return value;
  }

 private:
  // Succeeds when there is nothing to skip. A line comment stops before its line feed, which the
  // next round takes as a blank, and may also end with the text; a block comment must be closed.
  Result<void> skip_blank() {
    while (!at_end()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        advance();
      } else if (c == '/' && peek(1) == '/') {
        while (!at_end() && peek() != '\n') advance();
      } else if (c == '/' && peek(1) == '*') {
        // Block comments nest in RON.
        const Place start = place();
        advance(2);
        int open = 1;
        while (open > 0) {
          if (at_end()) return error_at(start, "unterminated comment");
          if (peek() == '/' && peek(1) == '*') {
            ++open;
            advance(2);
          } else if (peek() == '*' && peek(1) == '/') {
            --open;
            advance(2);
          } else {
            advance();
          }
        }
      } else {
        break;
      }
    }
    return {};
  }

  // skip_blank as a callable for sequence().
  auto blanks() {
    // The lambda holds this, so it must not outlive the parser; the callers pass it straight to
    // sequence().
    return [this] { return skip_blank(); };
  }

  // depth is the number of levels already open around this value. document() passes 0 and each
  // container passes depth + 1, so 128 nested lists are accepted and the 129th is refused before
  // it is entered, which keeps the C++ stack bounded.
  Result<Json> parse_value(int depth) {
    if (at_end()) return error("expected a value, found the end of the text");
    const char c = peek();
    if (c == '(' || c == '[' || c == '{') {
      if (depth >= kMaxDepth) return error(fmt::format("values are nested deeper than {} levels", kMaxDepth));
      if (c == '(') return parse_parenthesised(depth + 1);
      if (c == '[') return parse_list(depth + 1);
      return parse_map(depth + 1);
    }
    if (c == '"') return Json(TRY(parse_string()));
    // Must come before the is_ident_start() test, because r is a letter too: r"x" and r#"x"# are
    // raw strings, while red is an identifier.
    if (c == 'r' && (peek(1) == '"' || peek(1) == '#')) return Json(TRY(parse_raw_string()));
    if (c == '\'') return Json(TRY(parse_char()));
    if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c))) return parse_number();
    if (is_ident_start(c)) return parse_identified(depth);
    return error(fmt::format("unexpected character '{}'", std::string(1, c)));
  }

  // The first character is not checked here. Callers test is_ident_start() beforehand, or a word
  // could be empty or begin with a digit.
  std::string identifier() {
    const std::size_t start = offset();
    while (!at_end() && is_ident_char(peek())) advance();
    return std::string(since(start));
  }

  // Words: booleans, inf and NaN, None, Some(v), a named struct or tuple Name(...), or a unit variant.
  Result<Json> parse_identified(int depth) {
    const Place start = place();
    const std::string word = identifier();
    // Whole words are compared, so infinity is not taken for inf but ends up as plain text. These
    // literals return before a following parenthesis is looked at.
    if (word == "true") return Json(true);
    if (word == "false") return Json(false);
    if (word == "inf") return Json(std::numeric_limits<double>::infinity());
    if (word == "NaN") return Json(std::numeric_limits<double>::quiet_NaN());
    if (word == "None") return Json(nullptr);
    TRY(skip_blank());
    if (word == "Some") {
      if (peek() != '(') return error("expected '(' after Some");
      advance();
      TRY(skip_blank());
      // Some counts as a level although it leaves no trace in the result. parse_value() tests the
      // depth only at brackets, so without this line a long chain of Some(Some(...)) would recurse
      // unchecked.
      if (depth >= kMaxDepth) return error_at(start, fmt::format("values are nested deeper than {} levels", kMaxDepth));
      Json inner = TRY(parse_value(depth + 1));
      TRY(skip_blank());
      // One trailing comma is allowed: Some(5,) gives 5, while Some(5, 6) fails at the 6.
      if (peek() == ',') {
        advance();
        TRY(skip_blank());
      }
      if (peek() != ')') return error("expected ')' to close Some");
      advance();
      return inner;
    }
    if (peek() == '(') {
      // This parenthesis is reached without the depth test in parse_value(), so the test is
      // repeated. Name(a: 1) gives an object, Name(1) the array [1] and Name() null.
      if (depth >= kMaxDepth) return error_at(start, fmt::format("values are nested deeper than {} levels", kMaxDepth));
      return parse_parenthesised(depth + 1);
    }
    return Json(word);
  }

  // "(" opens a unit "()", a struct "(name: value, ...)" or a tuple "(value, ...)".
  Result<Json> parse_parenthesised(int depth) {
    advance();  // (
    TRY(skip_blank());
    if (peek() == ')') {
      advance();
      return Json(nullptr);
    }
    // The first element alone decides. In (a: 1, b) it picks a struct, and b then fails for want
    // of a colon. A tuple of one stays an array, so (5) gives [5] and not 5.
    if (is_ident_start(peek()) && field_follows()) return parse_struct_fields(depth);
    Json tuple = Json::array();
    auto element = [&]() -> Result<void> {
      tuple.push_back(TRY(parse_value(depth)));
      return {};
    };
    TRY(sequence(')', "tuple", "value", blanks(), element));
    return tuple;
  }

  // True when an identifier at the cursor is followed by ':' (a struct field, not a value).
  bool field_follows() const {
    // The probe is a copy, so moving it leaves the real cursor in place. An unterminated comment
    // yields false and no error here; the ordinary parse then runs into the same comment.
    Parser probe = *this;
    probe.identifier();
    if (!probe.skip_blank()) return false;
    return probe.peek() == ':';
  }

  // The opening parenthesis and the blanks after it are already consumed, so the cursor is on the
  // first name. A repeated name overwrites: (a: 1, a: 2) keeps 2. A nlohmann::json object sorts
  // its members by name, so the order of the text is not kept.
  Result<Json> parse_struct_fields(int depth) {
    Json object = Json::object();
    auto field = [&]() -> Result<void> {
      if (!is_ident_start(peek())) return error("expected a field name");
      const std::string name = identifier();
      TRY(skip_blank());
      if (peek() != ':') return error("expected ':' after the field name");
      advance();
      TRY(skip_blank());
      object[name] = TRY(parse_value(depth));
      return {};
    };
    TRY(sequence(')', "struct", "field", blanks(), field));
    return object;
  }

  Result<Json> parse_list(int depth) {
    advance();  // [
    Json list = Json::array();
    // Parses a single value; commas and the closing bracket are left to sequence(), as nothing
    // here consumes them afterwards.
    auto element = [&]() -> Result<void> {
      list.push_back(TRY(parse_value(depth)));
      return {};
    };
    TRY(sequence(']', "list", "value", blanks(), element));
    return list;
  }

  // Gives the member name for a parsed key, or nothing for null, arrays and objects, so None is
  // refused as a key while Some("a") works as a. Different keys can share a text: 1 and "1" both
  // become 1, and in parse_map() the later entry replaces the earlier.
  static std::optional<std::string> key_text(const Json& key) {
    switch (key.type()) {
      case Json::value_t::string: return key.get<std::string>();
      case Json::value_t::boolean: return std::string(key.get<bool>() ? "true" : "false");
      case Json::value_t::number_integer: return fmt::format("{}", key.get<std::int64_t>());
      case Json::value_t::number_unsigned: return fmt::format("{}", key.get<std::uint64_t>());
      case Json::value_t::number_float: return fmt::format("{}", key.get<double>());
      default: return std::nullopt;
    }
  }

  Result<Json> parse_map(int depth) {
    advance();  // {
    Json object = Json::object();
    auto entry = [&]() -> Result<void> {
      // Taken before the key is parsed, so that a refused key is reported where it starts and not
      // behind it.
      const Place key_place = place();
      const Json key = TRY(parse_value(depth));
      const auto key_name = key_text(key);
      if (!key_name) return error_at(key_place, "map keys must be strings, characters, numbers or booleans");
      TRY(skip_blank());
      if (peek() != ':') return error("expected ':' after the map key");
      advance();
      TRY(skip_blank());
      object[*key_name] = TRY(parse_value(depth));
      return {};
    };
    TRY(sequence('}', "map", "value", blanks(), entry));
    return object;
  }

  // Expects the cursor on the backslash, appends the decoded character to out and leaves the
  // cursor behind the escape. parse_string() and parse_char() share it, so both accept the same
  // set.
  Result<void> escape(std::string& out) {
    advance();  // backslash
    const char c = peek();
    switch (c) {
      case '\\': out += '\\'; advance(); return {};
      case '"': out += '"'; advance(); return {};
      case '\'': out += '\''; advance(); return {};
      case '/': out += '/'; advance(); return {};
      case 'n': out += '\n'; advance(); return {};
      case 'r': out += '\r'; advance(); return {};
      case 't': out += '\t'; advance(); return {};
      case 'b': out += '\b'; advance(); return {};
      case 'f': out += '\f'; advance(); return {};
      case '0': out += '\0'; advance(); return {};
      case 'x': {
        advance();
        const int high = hex_digit_value(peek()), low = hex_digit_value(peek(1));
        if (high < 0 || low < 0) return error("expected two hexadecimal digits after \\x");
        const int code = high * 16 + low;
        // Two digits could reach FF, but a single byte above 7F is not valid UTF-8. \x41 gives A
        // and \x80 is refused.
        if (code > 0x7F) return error("\\x escapes stop at 7F");
        out += static_cast<char>(code);
        advance(2);
        return {};
      }
      case 'u': {
        advance();
        if (peek() != '{') return error("expected '{' after \\u");
        advance();
        std::uint32_t code = 0;
        int digits = 0;
        // Six digits make at most FFFFFF, so code cannot overflow. A seventh digit stays under the
        // cursor and fails the test for the closing brace.
        while (hex_digit_value(peek()) >= 0 && digits < 6) {
          code = code * 16 + static_cast<std::uint32_t>(hex_digit_value(peek()));
          ++digits;
          advance();
        }
        if (digits == 0 || peek() != '}') return error("expected 1 to 6 hexadecimal digits and '}' in \\u{...}");
        advance();
        // D800 to DFFF are the UTF-16 surrogates, which have no UTF-8 encoding, and 10FFFF is the
        // last code point.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return error("\\u{...} names no character");
        utf8::append(out, code);
        return {};
      }
      default: return error("unknown escape in a string");
    }
  }

  Result<std::string> parse_string() {
    const Place start = place();
    advance();  // "
    std::string out;
    while (true) {
      if (at_end()) return error_at(start, "unterminated string");
      const char c = peek();
      if (c == '"') {
        advance();
        return out;
      }
      if (c == '\\') {
        TRY(escape(out));
        continue;
      }
      // Copying byte by byte keeps multi-byte characters whole, since no byte inside one equals a
      // quote or a backslash in UTF-8. Line feeds are kept as well.
      out += c;
      advance();
    }
  }

  // r"..." or r#"..."# with any number of "#": no escapes inside.
  Result<std::string> parse_raw_string() {
    const Place start = place();
    advance();  // r
    std::size_t hashes = 0;
    while (peek() == '#') {
      ++hashes;
      advance();
    }
    if (peek() != '"') return error("expected '\"' to open the raw string");
    advance();
    // The string ends at the first quote followed by as many # as opened it. For r#"a"b"# the
    // closing text is "#, so the inner quote is content and the result is a"b.
    const std::string closing = "\"" + std::string(hashes, '#');
    const auto end = rest().find(closing);
    if (end == std::string_view::npos) return error_at(start, "unterminated raw string");
    // Copied before the cursor moves, because end is counted from the present start of rest().
    std::string out(rest().substr(0, end));
    advance(end + closing.size());
    return out;
  }

  Result<std::string> parse_char() {
    const Place start = place();
    advance();  // '
    std::string out;
    if (peek() == '\\') {
      TRY(escape(out));
    } else if (!at_end() && peek() != '\'') {
      out = take_character();
    }
    // out is empty for '' and at the end of the text. '\0' passes, as out then holds one zero
    // byte. Anything left before the closing quote fails too.
    if (out.empty() || peek() != '\'') return error_at(start, "expected one character between single quotes");
    advance();
    return out;
  }

  // Gathers the digits without sign or underscores and converts them with from_chars, which takes
  // neither underscores nor a leading plus. The sign is applied to the result.
  Result<Json> parse_number() {
    const Place start = place();
    bool negative = false;
    if (peek() == '+' || peek() == '-') {
      negative = peek() == '-';
      advance();
    }
    // inf and NaN get here only behind a sign, since the bare words go to parse_identified(). The
    // sign of a NaN is dropped.
    if (peek() == 'i' && rest().starts_with("inf")) {
      advance(3);
      return Json(negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    }
    if (peek() == 'N' && rest().starts_with("NaN")) {
      advance(3);
      return Json(std::numeric_limits<double>::quiet_NaN());
    }
    int base = 10;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'b' || peek(1) == 'o')) {
      base = peek(1) == 'x' ? 16 : peek(1) == 'b' ? 2 : 8;
      advance(2);
    }
    std::string digits;
    bool integral = true;
    const auto take_digits = [&](auto accept) {
      while (!at_end() && (accept(peek()) || peek() == '_')) {
        if (peek() != '_') digits += peek();
        advance();
      }
    };
    // Fractions and exponents belong to base 10 alone. In base 16 the letter e is a digit, so
    // 0x1e5 is the integer 485.
    if (base != 10) {
      take_digits([base](char c) { const int v = hex_digit_value(c); return v >= 0 && v < base; });
    } else {
      take_digits([](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
      // A dot counts only with a digit behind it; otherwise the number ends before the dot and
      // stays an integer.
      if (peek() == '.' && std::isdigit(static_cast<unsigned char>(peek(1)))) {
        integral = false;
        digits += '.';
        advance();
        take_digits([](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
      }
      if (peek() == 'e' || peek() == 'E') {
        integral = false;
        digits += 'e';
        advance();
        if (peek() == '+' || peek() == '-') {
          digits += peek();
          advance();
        }
        // Needed because from_chars would read 1e as 1 and stop at the e without an error.
        if (!std::isdigit(static_cast<unsigned char>(peek()))) return error("expected digits in the exponent");
        take_digits([](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
      }
    }
    if (digits.empty()) return error_at(start, "invalid number");
    // Digits must not run into a word: 12px is refused as a whole, and so is 0b12, where 2 is no
    // binary digit.
    if (is_ident_char(peek())) return error_at(start, "invalid number");
    if (!integral) {
      double value = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      // Input such as -e5 arrives here, with an exponent but no digits before it.
      if (ec == std::errc::invalid_argument) return error_at(start, "invalid number");
      if (ec == std::errc::result_out_of_range) {
        value = digits.find("e-") != std::string::npos ? 0.0 : std::numeric_limits<double>::infinity();
      }
      return Json(negative ? -value : value);
    }
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    // digits holds only digits of the base, so a failure means overflow: 18446744073709551615 fits
    // and one more does not.
    if (ec != std::errc() || end != digits.data() + digits.size()) {
      return error_at(start, "integer out of the 64-bit range");
    }
    // Zero and positive integers are stored as unsigned, negative ones as signed.
    if (!negative) return Json(magnitude);
    // The lowest signed value has the magnitude 2^63, one more than the highest. Converting that
    // magnitude to a signed integer and negating it would overflow, so -9223372036854775808 gets a
    // return of its own.
    constexpr auto kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    if (magnitude > kLimit) return error_at(start, "integer out of the 64-bit range");
    if (magnitude == kLimit) return Json(std::numeric_limits<std::int64_t>::min());
    return Json(-static_cast<std::int64_t>(magnitude));
  }
};

}  // namespace

Result<nlohmann::json> parse(std::string_view text) { return Parser(text).document(); }

}  // namespace tamso::ron
