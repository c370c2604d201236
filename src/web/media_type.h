#pragma once
// Media types ("text/plain; charset=utf-8"): type, subtype, suffix and parameters.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.h"

namespace tamso::web {

/// A parsed media type. Type, subtype and parameter names are lower case; parameter values keep
/// their case (quotes and escapes removed).
class MediaType {
 public:
  /// Parses a Content-Type style text. Blanks around it are ignored; parameters that do not parse
  /// are skipped and the first of a repeated name wins. Fails when the type or subtype is missing
  /// or not a token.
  static Result<MediaType> parse(std::string_view text);

  const std::string& type() const { return type_; }
  const std::string& subtype() const { return subtype_; }
  /// The structured syntax suffix: "json" of "application/problem+json"; none without "+".
  std::optional<std::string_view> suffix() const;
  /// "type/subtype" without parameters.
  std::string essence() const { return type_ + "/" + subtype_; }

  const std::vector<std::pair<std::string, std::string>>& parameters() const { return parameters_; }
  /// The value of a parameter; `name` is compared without regard to letter case.
  std::optional<std::string_view> parameter(std::string_view name) const;

  /// "type/subtype;name=value", quoting values that are not tokens.
  std::string to_string() const;

  bool operator==(const MediaType&) const = default;

 private:
  std::string type_;
  std::string subtype_;
  std::vector<std::pair<std::string, std::string>> parameters_;
};

}  // namespace tamso::web
