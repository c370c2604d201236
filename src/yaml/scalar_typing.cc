// Typing of plain scalars and of scalars with a core-schema tag.

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "yaml/reader.h"
#include "yaml/scalar_typing.h"

namespace tamso::yaml {

namespace {

// Turns the text of a scalar into a null, boolean, 64-bit integer, double or string. Untagged text
// goes through a fixed sequence of tests, null and boolean words first, then integer, then float,
// and stays a string when none fits. Tagged text is handled in two steps: the tag is mapped to a
// typing, then the text is parsed under that typing alone, with an empty result on a misfit. Both
// paths share the same number parsers, which hold no state and must consume the whole text.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A base prefix and a sign exclude each other: "-0x10" is parsed in base 10 after the sign, stops
// at the 'x' and is refused.
std::optional<std::int64_t> parse_integer(std::string_view text) {
  int base = 10;
  std::string_view digits = text;
  bool negative = false;
  if (text.starts_with("0x")) {
    base = 16;
    digits.remove_prefix(2);
  } else if (text.starts_with("0o")) {
    base = 8;
    digits.remove_prefix(2);
  } else if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  // Parsing into an unsigned type makes from_chars refuse a second minus, as in "--5", and leaves
  // room for the magnitude of the lowest int64, 2^63.
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    // 2^63 does not fit a positive int64, so "-9223372036854775808" is returned as the minimum
    // directly instead of being negated.
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::optional<double> parse_special_float(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // Compares the whole text, not the unsigned body, so "-.nan" is not a float.
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

// Whether `text` is [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?.
bool is_decimal_float(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i - from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Digits on both sides of the point are summed, so "5." and ".5" pass while "." and "+" have
  // none and fail.
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

// from_chars reports a number beyond the double range as out of range; it rounds to infinity or
// to zero depending on the decimal power of its first significant digit.
double out_of_range_value(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  const std::size_t e_at = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, e_at);
  const std::size_t point = mantissa.find('.');
  const long long integral_digits = static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
  // Stays -1 when every mantissa digit is zero, which gives zero whatever the exponent.
  long long position = 0, first_significant = -1;
  for (char c : mantissa) {
    if (c == '.') continue;
    if (c != '0') {
      first_significant = position;
      break;
    }
    ++position;
  }
  long long exponent = 0;
  if (e_at != std::string_view::npos) {
    std::string_view digits = text.substr(e_at + 1);
    const bool exponent_negative = digits.starts_with('-');
    if (exponent_negative || digits.starts_with('+')) digits.remove_prefix(1);
    // The cap keeps a very long exponent from overflowing. The characters are known to be digits
    // because is_decimal_float has accepted the text.
    for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
    if (exponent_negative) exponent = -exponent;
  }
  // For "1e400" this is 1 - 0 - 1 + 400 = 400, so infinity; for "0.001e-400" it is 1 - 3 - 1 - 400
  // = -403, so zero.
  const bool huge = first_significant >= 0 && integral_digits - first_significant - 1 + exponent > 0;
  const double magnitude = huge ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

std::optional<double> parse_float(std::string_view text) {
  if (auto special = parse_special_float(text)) return special;
  // Needed before from_chars, which would also accept words such as "inf" and "nan".
  if (!is_decimal_float(text)) return std::nullopt;
  // from_chars takes a leading minus but not a plus.
  std::string_view body = text.starts_with('+') ? text.substr(1) : text;
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // from_chars leaves the value unset here, so the result is worked out from the text, sign
  // included.
  if (ec == std::errc::result_out_of_range) return out_of_range_value(text);
  if (ec != std::errc{} || end != body.data() + body.size()) return std::nullopt;
  return value;
}

bool is_null_text(std::string_view text) { return text.empty() || text == "~" || text == "null" || text == "NULL"; }

constexpr std::string_view kCorePrefix = "tag:yaml.org,2002:";

}  // namespace

Scalar resolve_plain_scalar(std::string_view text) {
  // Must come first: it catches the empty text, on which front() below would be undefined.
  if (is_null_text(text)) return std::monostate{};
  if (text == "true") return true;
  if (text == "false") return false;
  // Every number starts with a digit, a sign or a point: most keys and words are decided here.
  if (const char first = text.front(); is_digit(first) || first == '+' || first == '-' || first == '.') {
    // Integers go first because parse_float also accepts "12". A decimal integer too large for 64
    // bits falls through and becomes a float.
    if (auto integer = parse_integer(text)) return *integer;
    if (auto real = parse_float(text)) return *real;
  }
  return std::string(text);
}

std::optional<TagTyping> core_tag_typing(std::string_view tag) {
  if (tag == "!") return TagTyping::NonSpecific;
  // Expects the tag in its full form; the shorthand "!!int" does not match the prefix.
  if (!tag.starts_with(kCorePrefix)) return std::nullopt;
  const std::string_view name = tag.substr(kCorePrefix.size());
  if (name == "str") return TagTyping::String;
  if (name == "int") return TagTyping::Integer;
  if (name == "float") return TagTyping::Float;
  if (name == "bool") return TagTyping::Boolean;
  if (name == "null") return TagTyping::Null;
  if (name == "seq") return TagTyping::Sequence;
  if (name == "map") return TagTyping::Mapping;
  return std::nullopt;
}

std::optional<Scalar> typed_scalar(TagTyping typing, std::string_view text) {
  switch (typing) {
    case TagTyping::NonSpecific:
    case TagTyping::String: return Scalar(std::string(text));
    case TagTyping::Integer:
      if (auto integer = parse_integer(text)) return Scalar(*integer);
      return std::nullopt;
    case TagTyping::Float:
      if (auto real = parse_float(text)) return Scalar(*real);
      // Reached by prefixed integers, since parse_float already takes decimal ones: "0x10" gives
      // 16.0.
      if (auto integer = parse_integer(text)) return Scalar(static_cast<double>(*integer));
      return std::nullopt;
    case TagTyping::Boolean:
      if (text == "true" || text == "false") return Scalar(text == "true");
      return std::nullopt;
    case TagTyping::Null:
      if (is_null_text(text)) return Scalar(std::monostate{});
      return std::nullopt;
    case TagTyping::Sequence:
    // A scalar can't satisfy a collection tag, whatever its text.
    case TagTyping::Mapping: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tamso::yaml
