#pragma once
// Strict reading of the small JSON records of authentication (token claims, key sets, the token
// store, the exchange reply). Unlike a plain parse it remembers members that occur twice, so a
// record can refuse a repeated field instead of silently keeping one of the values.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "support/error.h"

namespace tamso::auth {

/// A parsed JSON document with its repeated object members recorded.
class JsonDocument {
 public:
  /// Parses `text` as one JSON value; surrounding whitespace is allowed, anything else is not.
  /// The error is the reader's message, naming line and column.
  static Result<JsonDocument> parse(std::string_view text);

  JsonDocument(JsonDocument&&) noexcept = default;
  JsonDocument& operator=(JsonDocument&&) noexcept = default;

  const nlohmann::json& root() const { return *root_; }

  /// True when `key` occurred more than once in `object` (a node of this document). The value
  /// kept is the last one.
  bool repeated(const nlohmann::json& object, std::string_view key) const;

 private:
  JsonDocument() : root_(std::make_unique<nlohmann::json>()) {}
  friend class JsonDomBuilder;

  // The root is boxed so that node addresses survive moves of the document.
  std::unique_ptr<nlohmann::json> root_;
  std::set<std::pair<const void*, std::string>, std::less<>> repeated_;
};

/// Typed access to the members of one JSON object, with messages in the reader's style
/// ("missing field `sub`", "duplicate field `exp`").
class JsonObjectReader {
 public:
  /// Fails unless `value` is an object; `what` names the expected record in the message.
  static Result<JsonObjectReader> of(const JsonDocument& document, const nlohmann::json& value,
                                     std::string_view what);

  /// The member's value, or nothing when absent. Fails when the member occurred twice.
  Result<const nlohmann::json*> member(std::string_view key) const;

  Result<std::string> required_string(std::string_view key) const;
  /// Absent or null count as not present.
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  /// A JSON integer within the signed 64-bit range; numbers with a fraction or exponent are refused.
  Result<std::int64_t> required_i64(std::string_view key) const;
  Result<std::uint32_t> required_u32(std::string_view key) const;

  const nlohmann::json& object() const { return *object_; }

 private:
  JsonObjectReader(const JsonDocument& document, const nlohmann::json& object)
      : document_(&document), object_(&object) {}

  const JsonDocument* document_;
  const nlohmann::json* object_;
};

/// How a JSON value is named in messages: "a string", "integer `5`", "a map".
std::string describe_json(const nlohmann::json& value);

}  // namespace tamso::auth
