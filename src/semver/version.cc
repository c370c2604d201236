#include "semver/version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/text.h"

namespace tamso::semver {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool is_numeric(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Result<Version> read() {
    if (text_.empty()) return fail("The version text is empty");
    Version version;
    std::uint64_t* numbers[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t part = 0; part < 3; ++part) {
      if (part > 0) {
        if (at_end() || peek() != '.') break;
        ++at_;
      }
      auto number = read_number();
      if (!number) return std::unexpected(number.error());
      *numbers[part] = *number;
    }
    if (!at_end() && peek() == '-') {
      ++at_;
      auto identifiers = read_identifiers("pre-release");
      if (!identifiers) return std::unexpected(identifiers.error());
      version.pre_release = std::move(*identifiers);
    }
    if (!at_end() && peek() == '+') {
      ++at_;
      auto identifiers = read_identifiers("build");
      if (!identifiers) return std::unexpected(identifiers.error());
      version.build = std::move(*identifiers);
    }
    if (!at_end()) return fail("Unexpected '{}' at position {} in '{}'", peek(), at_, text_);
    return version;
  }

 private:
  bool at_end() const { return at_ >= text_.size(); }
  char peek() const { return text_[at_]; }

  Result<std::uint64_t> read_number() {
    const std::size_t from = at_;
    while (!at_end() && is_digit(peek())) ++at_;
    if (at_ == from) {
      if (at_end()) return fail("Expected a number at the end of '{}'", text_);
      return fail("Expected a number at position {} in '{}', found '{}'", from, text_, peek());
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text_.data() + from, text_.data() + at_, value);
    if (ec != std::errc{}) return fail("The number '{}' in '{}' is too large", text_.substr(from, at_ - from), text_);
    return value;
  }

  Result<std::vector<std::string>> read_identifiers(std::string_view what) {
    std::vector<std::string> identifiers;
    while (true) {
      const std::size_t from = at_;
      while (!at_end() && is_identifier_char(peek())) ++at_;
      if (at_ == from) return fail("Expected a {} identifier at position {} in '{}'", what, from, text_);
      identifiers.emplace_back(text_.substr(from, at_ - from));
      if (at_end() || peek() != '.') return identifiers;
      ++at_;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = is_numeric(a), b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    // Compare without converting: leading zeros aside, the longer number is the larger.
    const auto trimmed = [](const std::string& s) { return std::string_view(s).substr(std::min(s.find_first_not_of('0'), s.size())); };
    const std::string_view x = trimmed(a), y = trimmed(b);
    if (x.size() != y.size()) return x.size() <=> y.size();
    return x <=> y;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

}  // namespace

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
  if (!mine || !theirs) return theirs <=> mine;
  for (std::size_t i = 0; i < std::min(pre_release.size(), other.pre_release.size()); ++i) {
    if (auto c = compare_identifiers(pre_release[i], other.pre_release[i]); c != 0) return c;
  }
  return pre_release.size() <=> other.pre_release.size();
}

Result<Version> parse_lenient(std::string_view text) { return Reader(text::trim(text)).read(); }

}  // namespace tamso::semver
