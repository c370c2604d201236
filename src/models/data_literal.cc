#include "models/data_literal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tao/pegtl.hpp>

#include "support/text.h"
#include "support/utf8.h"

namespace tamso::models::data {

namespace {

namespace pegtl = tao::pegtl;

// ---------------------------------------------------------------------------------------------
// Characters

struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;  // 0 at the end of the text
  bool valid = false;
};

// Decodes the UTF-8 character at `at`. An invalid sequence counts as one byte that is no
// character, so it fits no class and is shown as U+FFFD.
Decoded decode_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return {};
  const utf8::Decoded decoded = utf8::decode_at(text, at);
  return {decoded.code, decoded.valid ? decoded.length : 1, decoded.valid};
}

// A character as failure descriptions write it: between apostrophes, never escaped.
std::string quoted(char32_t cp) {
  std::string out = "'";
  utf8::append(out, cp);
  return out + "'";
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// ---------------------------------------------------------------------------------------------
// Failure record: the furthest position where a test failed, with everything expected there.
// Backtracking never clears it, so the description names what would have let the parse go on.

constexpr std::string_view kSomethingElse = "something else";
constexpr std::string_view kAny = "any";
constexpr std::string_view kEndOfInput = "end of input";

struct FailureRecord {
  std::optional<std::size_t> position;
  std::vector<std::string> expected;

  void report(std::size_t at, std::span<const std::string> items) {
    if (!position || at > *position) {
      position = at;
      expected.assign(items.begin(), items.end());
      return;
    }
    if (at < *position) return;
    for (const std::string& item : items) {
      if (std::find(expected.begin(), expected.end(), item) == expected.end()) expected.push_back(item);
    }
  }
  void combine(const FailureRecord& other) {
    if (other.position) report(*other.position, other.expected);
  }
};

// "found X expected A, B, or C"
std::string describe(const FailureRecord& record, std::string_view text) {
  const std::size_t at = record.position.value_or(0);
  const Decoded found = decode_at(text, at);
  std::string message = "found ";
  message += found.length == 0 ? std::string(kEndOfInput) : quoted(found.code_point);
  message += " expected ";
  for (std::size_t i = 0; i < record.expected.size(); ++i) {
    if (i > 0) message += ", ";
    if (i > 0 && i + 1 == record.expected.size()) message += "or ";
    message += record.expected[i];
  }
  return message;
}

// ---------------------------------------------------------------------------------------------
// Parse state: the failure record and the pieces of the value under construction. Actions run as
// soon as a rule matches, also inside alternatives that are later given up, so every piece is
// reset where its rule starts and the value is taken only from the alternative that completes.

struct State {
  const char* base = nullptr;
  FailureRecord failure;
  DataValue scalar;
  DataList items;
  std::string text;
  DataValue result;
  std::optional<Error> range_error;

  template <typename Input>
  std::size_t offset(const Input& in) const {
    return static_cast<std::size_t>(in.current() - base);
  }
  template <typename Input>
  void report(const Input& in, std::initializer_list<std::string> items) {
    failure.report(offset(in), std::span<const std::string>(items.begin(), items.size()));
  }
};

template <typename Input>
std::string_view rest_of(const Input& in) {
  return std::string_view(in.current(), in.size());
}

// ---------------------------------------------------------------------------------------------
// Elementary tests. Each reports its failure at the position where it looked.

template <typename Self>
struct Leaf {
  using rule_t = Self;
  using subs_t = pegtl::empty_list;
};

// One fixed character; words are sequences of these so that "nul" fails at the missing "l".
template <char C>
struct Lit : Leaf<Lit<C>> {
  template <pegtl::apply_mode, pegtl::rewind_mode, template <typename...> class, template <typename...> class,
            typename Input>
  static bool match(Input& in, State& st) {
    if (!in.empty() && in.peek_char() == C) {
      in.bump(1);
      return true;
    }
    st.report(in, {quoted(static_cast<unsigned char>(C))});
    return false;
  }
};

// One ASCII character of a class; a failure says only whether some character was there.
template <bool (*Fits)(char)>
struct ClassChar : Leaf<ClassChar<Fits>> {
  template <pegtl::apply_mode, pegtl::rewind_mode, template <typename...> class, template <typename...> class,
            typename Input>
  static bool match(Input& in, State& st) {
    if (!in.empty() && Fits(in.peek_char())) {
      in.bump(1);
      return true;
    }
    st.report(in, {std::string(in.empty() ? kAny : kSomethingElse)});
    return false;
  }
};

bool is_nonzero_digit(char c) { return c >= '1' && c <= '9'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_identifier_char(char c) { return is_identifier_start(c) || is_digit(c); }

// A digit of a fraction or an exponent.
struct LabelledDigit : Leaf<LabelledDigit> {
  template <pegtl::apply_mode, pegtl::rewind_mode, template <typename...> class, template <typename...> class,
            typename Input>
  static bool match(Input& in, State& st) {
    if (!in.empty() && is_digit(in.peek_char())) {
      in.bump(1);
      return true;
    }
    st.report(in, {"digit"});
    return false;
  }
};

struct ExponentSign : Leaf<ExponentSign> {
  template <pegtl::apply_mode, pegtl::rewind_mode, template <typename...> class, template <typename...> class,
            typename Input>
  static bool match(Input& in, State& st) {
    if (!in.empty() && (in.peek_char() == '+' || in.peek_char() == '-')) {
      in.bump(1);
      return true;
    }
    st.report(in, {quoted('+'), quoted('-')});
    return false;
  }
};

// Any character but an apostrophe or the escape pair backslash-apostrophe.
struct PlainChar : Leaf<PlainChar> {
  template <pegtl::apply_mode, pegtl::rewind_mode, template <typename...> class, template <typename...> class,
            typename Input>
  static bool match(Input& in, State& st) {
    const std::string_view rest = rest_of(in);
    const Decoded c = decode_at(rest, 0);
    const bool escape = rest.starts_with("\\'");
    if (c.valid && c.code_point != U'\'' && !escape) {
      in.bump(c.length);
      return true;
    }
    st.report(in, {std::string(kSomethingElse)});
    return false;
  }
};

// Optional white space reports nothing when it ends.
struct WhiteSpace : Leaf<WhiteSpace> {
  template <pegtl::apply_mode, pegtl::rewind_mode, template <typename...> class, template <typename...> class,
            typename Input>
  static bool match(Input& in, State&) {
    const Decoded c = decode_at(rest_of(in), 0);
    if (!c.valid || !is_white_space(c.code_point)) return false;
    in.bump(c.length);
    return true;
  }
};

struct End : Leaf<End> {
  template <pegtl::apply_mode, pegtl::rewind_mode, template <typename...> class, template <typename...> class,
            typename Input>
  static bool match(Input& in, State& st) {
    if (in.empty()) return true;
    st.report(in, {std::string(kEndOfInput)});
    return false;
  }
};

// A rule with a label collects its failures apart; when they all lie where the rule started they
// are summed up by the label ("int" instead of "something else, '0'").
template <typename Label, typename Rule>
struct Labelled {
  using rule_t = Labelled;
  using subs_t = pegtl::type_list<Rule>;

  template <pegtl::apply_mode A, pegtl::rewind_mode M, template <typename...> class Action,
            template <typename...> class Control, typename Input>
  static bool match(Input& in, State& st) {
    FailureRecord outer = std::exchange(st.failure, {});
    const std::size_t start = st.offset(in);
    auto marker = in.template mark<M>();
    using Marker = decltype(marker);
    const bool matched = Control<Rule>::template match<A, Marker::next_rewind_mode, Action, Control>(in, st);
    if (st.failure.position == start) st.failure.expected = {std::string(Label::text)};
    const FailureRecord own = std::exchange(st.failure, std::move(outer));
    st.failure.combine(own);
    return marker(matched);
  }
};

struct IntLabel {
  static constexpr std::string_view text = "int";
};
struct StringLabel {
  static constexpr std::string_view text = "string value";
};
struct IdentifierLabel {
  static constexpr std::string_view text = "identifier";
};

// ---------------------------------------------------------------------------------------------
// Grammar

using pegtl::opt;
using pegtl::plus;
using pegtl::seq;
using pegtl::sor;
using pegtl::star;

struct KeywordNull : seq<Lit<'n'>, Lit<'u'>, Lit<'l'>, Lit<'l'>> {};
struct KeywordTrue : seq<Lit<'t'>, Lit<'r'>, Lit<'u'>, Lit<'e'>> {};
struct KeywordFalse : seq<Lit<'f'>, Lit<'a'>, Lit<'l'>, Lit<'s'>, Lit<'e'>> {};

struct Int : Labelled<IntLabel, sor<seq<ClassChar<is_nonzero_digit>, star<ClassChar<is_digit>>>, Lit<'0'>>> {};
struct Fraction : seq<Lit<'.'>, plus<LabelledDigit>> {};
struct Exponent : seq<sor<Lit<'e'>, Lit<'E'>>, opt<ExponentSign>, plus<LabelledDigit>> {};
struct Number : seq<opt<Lit<'-'>>, Int, opt<Fraction>, opt<Exponent>> {};

struct OpenQuote : Lit<'\''> {};
struct CloseQuote : Lit<'\''> {};
struct EscapedQuote : seq<Lit<'\\'>, Lit<'\''>> {};
struct StringChar : sor<PlainChar, EscapedQuote> {};
struct QuotedString : Labelled<StringLabel, seq<OpenQuote, star<StringChar>, CloseQuote>> {};

struct Scalar : sor<KeywordNull, KeywordTrue, KeywordFalse, Number, QuotedString> {};

struct Identifier : Labelled<IdentifierLabel, seq<ClassChar<is_identifier_start>, star<ClassChar<is_identifier_char>>>> {};

struct OpenBracket : Lit<'['> {};
struct Element : seq<star<WhiteSpace>, Scalar, star<WhiteSpace>> {};
// A "," whose element fails is given back, so "]" is then expected in its place.
struct List : seq<OpenBracket, opt<Element, star<Lit<','>, Element>>, Lit<']'>> {};

// The list alternative cannot be followed by the others: nothing else starts with "[".
struct ListValue : seq<List, End> {};
struct ScalarValue : seq<Scalar, End> {};
struct IdentifierValue : seq<Identifier, End> {};
struct Value : sor<ListValue, ScalarValue, IdentifierValue> {};

// ---------------------------------------------------------------------------------------------
// Actions

template <typename Rule>
struct Build : pegtl::nothing<Rule> {};

template <>
struct Build<KeywordNull> {
  static void apply0(State& st) { st.scalar = DataValue::null(); }
};
template <>
struct Build<KeywordTrue> {
  static void apply0(State& st) { st.scalar = DataValue::boolean(true); }
};
template <>
struct Build<KeywordFalse> {
  static void apply0(State& st) { st.scalar = DataValue::boolean(false); }
};

template <>
struct Build<Number> {
  template <typename ActionInput>
  static void apply(const ActionInput& in, State& st) {
    // The grammar fixed the shape: [-] digits [.digits] [(e|E)[+|-]digits].
    std::string_view rest = in.string_view();
    const bool negative = rest.starts_with('-');
    if (negative) rest.remove_prefix(1);
    const std::size_t digits_end = std::min(rest.find_first_of(".eE"), rest.size());
    const std::string_view digits = rest.substr(0, digits_end);
    rest.remove_prefix(digits_end);
    std::optional<std::string_view> fraction;
    if (rest.starts_with('.')) {
      const std::size_t fraction_end = std::min(rest.find_first_of("eE"), rest.size());
      fraction = rest.substr(0, fraction_end);
      rest.remove_prefix(fraction_end);
    }
    std::optional<std::string_view> exponent;
    if (!rest.empty()) exponent = rest;
    Result<DataValue> value = number_from_parts(negative, digits, fraction, exponent);
    if (value) {
      st.scalar = std::move(*value);
    } else {
      if (!st.range_error) st.range_error = std::move(value.error());
      st.scalar = DataValue::null();
    }
  }
};

template <>
struct Build<OpenQuote> {
  static void apply0(State& st) { st.text.clear(); }
};
template <>
struct Build<PlainChar> {
  template <typename ActionInput>
  static void apply(const ActionInput& in, State& st) {
    st.text += in.string_view();
  }
};
template <>
struct Build<EscapedQuote> {
  static void apply0(State& st) { st.text += '\''; }
};
template <>
struct Build<QuotedString> {
  static void apply0(State& st) { st.scalar = DataValue::string(st.text); }
};

template <>
struct Build<OpenBracket> {
  static void apply0(State& st) { st.items.clear(); }
};
template <>
struct Build<Element> {
  static void apply0(State& st) { st.items.push_back(st.scalar); }
};

template <>
struct Build<ListValue> {
  static void apply0(State& st) { st.result = DataValue::list(std::move(st.items)); }
};
template <>
struct Build<ScalarValue> {
  static void apply0(State& st) { st.result = std::move(st.scalar); }
};
template <>
struct Build<IdentifierValue> {
  template <typename ActionInput>
  static void apply(const ActionInput& in, State& st) {
    st.result = DataValue::from_str_slice(in.string_view());
  }
};

// ---------------------------------------------------------------------------------------------
// Numbers

// Reads an exponent text such as "e+12" as a number, saturating far beyond any double's range.
std::int64_t exponent_value(std::string_view exponent) {
  std::string_view digits = exponent.substr(1);
  const bool negative = digits.starts_with('-');
  if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
  std::int64_t value = 0;
  for (char c : digits) value = std::min<std::int64_t>(value * 10 + (c - '0'), 1'000'000'000);
  return negative ? -value : value;
}

// True when a literal that does not fit a double is too large rather than too small: its first
// significant digit stands at a non-negative power of ten.
bool exceeds_one(std::string_view digits, std::string_view fraction_digits, std::optional<std::string_view> exponent) {
  const std::string significant = std::string(digits) + std::string(fraction_digits);
  const std::size_t first = significant.find_first_not_of('0');
  if (first == std::string::npos) return false;
  const std::int64_t power = static_cast<std::int64_t>(digits.size()) - 1 - static_cast<std::int64_t>(first) +
                             (exponent ? exponent_value(*exponent) : 0);
  return power >= 0;
}

DataValue double_from_parts(bool negative, std::string_view digits, std::optional<std::string_view> fraction,
                            std::optional<std::string_view> exponent) {
  std::string literal = negative ? "-" : "";
  literal += digits;
  if (fraction) literal += *fraction;
  if (exponent) literal += *exponent;
  double value = 0;
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (ec == std::errc::result_out_of_range) {
    const std::string_view fraction_digits = fraction ? fraction->substr(1) : std::string_view{};
    value = exceeds_one(digits, fraction_digits, exponent) ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative) value = -value;
  }
  return DataValue::real(value);
}

}  // namespace

Result<DataValue> number_from_parts(bool negative, std::string_view digits, std::optional<std::string_view> fraction,
                                    std::optional<std::string_view> exponent) {
  if (fraction || exponent) return double_from_parts(negative, digits, fraction, exponent);
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  constexpr auto kMaxNegated = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (ec != std::errc{} || end != digits.data() + digits.size() || (negative && magnitude > kMaxNegated)) {
    return fail("The number '{}{}' does not fit in a 64-bit integer", negative ? "-" : "", digits);
  }
  if (!negative) return DataValue::uinteger(magnitude);
  return DataValue::integer(-static_cast<std::int64_t>(magnitude));
}

Result<DataValue> parse_data_value(std::string_view text) {
  const std::string_view trimmed = text::trim_unicode(text);
  if (trimmed.empty()) return DataValue::null();
  State state;
  state.base = trimmed.data();
  bool matched = false;
  try {
    pegtl::memory_input<pegtl::tracking_mode::lazy> in(trimmed.data(), trimmed.size(), "literal");
    matched = pegtl::parse<Value, Build>(in, state);
  } catch (const std::exception& e) {
    // The grammar raises nothing itself; this only keeps a library fault from escaping.
    return fail("The literal could not be parsed: {}", e.what());
  }
  if (!matched) return std::unexpected(Error(describe(state.failure, trimmed)));
  if (state.range_error) return std::unexpected(std::move(*state.range_error));
  return std::move(state.result);
}

}  // namespace tamso::models::data
