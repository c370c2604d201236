#pragma once
// Semantic versions read leniently: missing minor and patch numbers count as 0.

#include <compare>
#include <expected>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tamso::semver {

/// MAJOR.MINOR.PATCH with optional pre-release and build identifiers.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // the dot-separated identifiers after "-"
  std::vector<std::string> build;        // the dot-separated identifiers after "+"

  /// "1.2.3", "1.2.3-beta.1+exp".
  std::string to_string() const;

  /// Semantic-version precedence: numbers first, a pre-release before its release, identifiers
  /// compared numerically when both are numbers; build identifiers are ignored.
  std::strong_ordering operator<=>(const Version& other) const;
  /// Equal precedence (build identifiers ignored).
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

/// Reads "1", "1.2", "1.2.3", each optionally followed by "-PRE" and "+BUILD" (identifiers of ASCII
/// letters, digits and "-", separated by "."). Blanks around the text are ignored and numbers may
/// have leading zeros; anything else fails with a message naming the text and the position.
Result<Version> parse_lenient(std::string_view text);

/// Why a version text could not be read, with the offending bytes as a span of the text.
struct SyntaxError {
  /// "Could not parse the minor identifier: No input", "Unexpected `x`",
  /// "The value `99999999999999999999` overflows the range of an u64".
  std::string message;
  std::size_t start = 0;   ///< byte offset into the text
  std::size_t length = 0;  ///< bytes; 0 where input ran out
};

/// The grammar of parse_lenient without trimming, reporting a failure as a message and a span.
std::expected<Version, SyntaxError> parse_with_span(std::string_view text);

/// Precedence with build metadata as the last tie-break: none ranks below some; identifiers
/// compare in turn (numbers by value, then more leading zeros higher; a number below any other
/// identifier; others byte by byte); the shorter list ranks lower when all compared are equal.
std::strong_ordering compare_with_build(const Version& a, const Version& b);

}  // namespace tamso::semver
