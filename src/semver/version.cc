/*
 * Reads version texts, writes them back and orders them. Both parse functions run the same Reader,
 * which walks the text once from left to right and stops at the first Failure; they differ in
 * trimming and in how they word that failure. Ordering has two levels: operator<=> leaves build
 * identifiers out, and compare_with_build uses them only to break its ties.
 */
#include "semver/version.h"

#include <algorithm>
#include <charconv>
#include <expected>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/text.h"
#include "support/utf8.h"

namespace tamso::semver {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// An empty text is not numeric, though all_of alone would say so.
bool is_numeric(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// What went wrong and where; each reading function formats it in its own words.
struct Failure {
  // `start` and `length` are byte offsets into the text given to Reader. `what` is empty when
  // unexpected text follows an otherwise complete version.
  enum class Kind { Empty, MissingNumber, MissingIdentifier, Unexpected, Overflow } kind;
  std::string_view what;  // "major", "minor", "patch", "pre-release" or "build"
  std::size_t start = 0;
  std::size_t length = 0;
};

// Bytes of the UTF-8 sequence that starts at `at`, so a span covers a whole character.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  // The minimum keeps the span inside the text when its last character is cut short. `at` must lie
  // before the end.
  return std::min(utf8::claimed_length(text[at]), text.size() - at);
}

// Good for one read(), since at_ only moves forward. It holds a view, so the text must outlive it.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::expected<Version, Failure> read() {
    if (text_.empty()) return std::unexpected(Failure{Failure::Kind::Empty, "major", 0, 0});
    Version version;
    std::uint64_t* numbers[] = {&version.major, &version.minor, &version.patch};
    static constexpr std::string_view kNames[] = {"major", "minor", "patch"};
    for (std::size_t part = 0; part < 3; ++part) {
      if (part > 0) {
        // Minor and patch may be left out, so "1" and "1-beta" are accepted. Once a '.' is
        // consumed a number must follow: "1." fails.
        if (at_end() || peek() != '.') break;
        ++at_;
      }
      auto number = read_number(kNames[part]);
      if (!number) return std::unexpected(number.error());
      *numbers[part] = *number;
    }
    if (!at_end() && peek() == '-') {
      ++at_;
      auto identifiers = read_identifiers("pre-release");
      if (!identifiers) return std::unexpected(identifiers.error());
      version.pre_release = std::move(*identifiers);
    }
    // Comes after the pre-release because '-' is itself an identifier character: in "1.0.0+a-b"
    // the build is "a-b".
    if (!at_end() && peek() == '+') {
      ++at_;
      auto identifiers = read_identifiers("build");
      if (!identifiers) return std::unexpected(identifiers.error());
      version.build = std::move(*identifiers);
    }
    if (!at_end()) return std::unexpected(unexpected({}));
    return version;
  }

 private:
  bool at_end() const { return at_ >= text_.size(); }
  char peek() const { return text_[at_]; }
  Failure unexpected(std::string_view what) const {
    return {Failure::Kind::Unexpected, what, at_, sequence_length(text_, at_)};
  }
  Failure missing(Failure::Kind kind, std::string_view what) const {
    return at_end() ? Failure{kind, what, at_, 0} : unexpected(what);
  }

  // Leading zeros are accepted, so "007" reads as 7. Only digits reach from_chars, which leaves
  // overflow as its one possible error; the span then covers the whole number.
  std::expected<std::uint64_t, Failure> read_number(std::string_view what) {
    const std::size_t from = at_;
    while (!at_end() && is_digit(peek())) ++at_;
    if (at_ == from) return std::unexpected(missing(Failure::Kind::MissingNumber, what));
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text_.data() + from, text_.data() + at_, value);
    if (ec != std::errc{}) return std::unexpected(Failure{Failure::Kind::Overflow, what, from, at_ - from});
    return value;
  }

  std::expected<std::vector<std::string>, Failure> read_identifiers(std::string_view what) {
    std::vector<std::string> identifiers;
    while (true) {
      const std::size_t from = at_;
      while (!at_end() && is_identifier_char(peek())) ++at_;
      // Catches empty identifiers: "a..b" reports the second '.' as unexpected, while "a." reports
      // a missing identifier at the end.
      if (at_ == from) return std::unexpected(missing(Failure::Kind::MissingIdentifier, what));
      identifiers.emplace_back(text_.substr(from, at_ - from));
      if (at_end() || peek() != '.') return identifiers;
      ++at_;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// The messages of parse_lenient, which name the text and the position.
Error lenient_message(const Failure& failure, std::string_view text) {
  const std::string_view span = text.substr(failure.start, failure.length);
  switch (failure.kind) {
    case Failure::Kind::Empty: return Error("The version text is empty");
    case Failure::Kind::Overflow: return Error(fmt::format("The number '{}' in '{}' is too large", span, text));
    case Failure::Kind::MissingNumber:
      // At the end of the text there is no character to quote, so the message names the end
      // instead.
      if (failure.start == text.size()) return Error(fmt::format("Expected a number at the end of '{}'", text));
      return Error(fmt::format("Expected a number at position {} in '{}', found '{}'", failure.start, text, span));
    case Failure::Kind::MissingIdentifier:
      return Error(fmt::format("Expected a {} identifier at position {} in '{}'", failure.what, failure.start, text));
    case Failure::Kind::Unexpected:
      if (failure.what == "major" || failure.what == "minor" || failure.what == "patch")
        return Error(fmt::format("Expected a number at position {} in '{}', found '{}'", failure.start, text, span));
      if (!failure.what.empty())
        return Error(fmt::format("Expected a {} identifier at position {} in '{}'", failure.what, failure.start, text));
      return Error(fmt::format("Unexpected '{}' at position {} in '{}'", span, failure.start, text));
  }
  return Error("Unreadable version");
}

// The messages of parse_with_span: the usual wording of lenient version readers, with the span
// carrying the position.
SyntaxError span_message(const Failure& failure, std::string_view text) {
  const std::string_view span = text.substr(failure.start, failure.length);
  std::string message;
  switch (failure.kind) {
    case Failure::Kind::Empty:
    case Failure::Kind::MissingNumber:
    case Failure::Kind::MissingIdentifier:
      // These kinds arise only at the end of the text, so the span is empty and marks the place
      // where input was expected.
      message = fmt::format("Could not parse the {} identifier: No input", failure.what);
      break;
    case Failure::Kind::Overflow: message = fmt::format("The value `{}` overflows the range of an u64", span); break;
    case Failure::Kind::Unexpected: message = fmt::format("Unexpected `{}`", span); break;
  }
  return {std::move(message), failure.start, failure.length};
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = is_numeric(a), b_numeric = is_numeric(b);
  // For "007" and "12" the trimmed forms are "7" and "12", and the shorter is less. With equal
  // lengths, text order is number order, so digits of any length compare without overflow.
  // All-zero identifiers trim to nothing and are equal.
  if (a_numeric && b_numeric) {
    // Compare without converting: leading zeros aside, the longer number is the larger.
    const auto trimmed = [](const std::string& s) { return std::string_view(s).substr(std::min(s.find_first_not_of('0'), s.size())); };
    const std::string_view x = trimmed(a), y = trimmed(b);
    if (x.size() != y.size()) return x.size() <=> y.size();
    return x <=> y;
  }
  // A numeric identifier ranks below one with letters or hyphens: "9" is less than "alpha".
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

// Build identifiers: numbers by value, and with equal values more leading zeros rank higher.
std::strong_ordering compare_build_identifiers(const std::string& a, const std::string& b) {
  // "01" and "1" tie by value, and the size then ranks "01" higher. Other identifiers tie only
  // when identical, so their sizes agree too.
  if (auto c = compare_identifiers(a, b); c != 0) return c;
  return a.size() <=> b.size();
}

}  // namespace

// Writes all three numbers even when the text read had fewer, and without leading zeros;
// identifiers keep their spelling.
std::string Version::to_string() const {
  std::string text = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre_release.empty()) text += "-" + fmt::format("{}", fmt::join(pre_release, "."));
  if (!build.empty()) text += "+" + fmt::format("{}", fmt::join(build, "."));
  return text;
}

std::strong_ordering Version::operator<=>(const Version& other) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0) return c;
  // A release ranks above every pre-release of the same numbers.
  const bool mine = !pre_release.empty(), theirs = !other.pre_release.empty();
  // The operands are swapped on purpose: with a pre-release only on this side, false <=> true
  // gives less. Two releases compare equal.
  if (!mine || !theirs) return theirs <=> mine;
  for (std::size_t i = 0; i < std::min(pre_release.size(), other.pre_release.size()); ++i) {
    if (auto c = compare_identifiers(pre_release[i], other.pre_release[i]); c != 0) return c;
  }
  // When the shared identifiers tie, the longer list is greater: "1.0.0-alpha" is below
  // "1.0.0-alpha.1".
  return pre_release.size() <=> other.pre_release.size();
}

Result<Version> parse_lenient(std::string_view text) {
  // Positions in the error messages count from the start of the trimmed text.
  const std::string_view trimmed = text::trim(text);
  auto version = Reader(trimmed).read();
  if (!version) return std::unexpected(lenient_message(version.error(), trimmed));
  return std::move(*version);
}

std::expected<Version, SyntaxError> parse_with_span(std::string_view text) {
  // The text is not trimmed, so spans fit the caller's own string; " 1.0" fails at offset 0.
  auto version = Reader(text).read();
  if (!version) return std::unexpected(span_message(version.error(), text));
  return std::move(*version);
}

std::strong_ordering compare_with_build(const Version& a, const Version& b) {
  if (auto c = a <=> b; c != 0) return c;
  const bool mine = !a.build.empty(), theirs = !b.build.empty();
  // Opposite to the pre-release rule: having build identifiers ranks higher, so "1.0.0" is below
  // "1.0.0+1".
  if (!mine || !theirs) return mine <=> theirs;
  for (std::size_t i = 0; i < std::min(a.build.size(), b.build.size()); ++i) {
    if (auto c = compare_build_identifiers(a.build[i], b.build[i]); c != 0) return c;
  }
  return a.build.size() <=> b.build.size();
}

}  // namespace tamso::semver
