#pragma once
// DataValue: the one value that carries test data, bindings, event data, plug-in call arguments
// and results through the whole system.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json_fwd.hpp>

#include "support/error.h"

namespace tamso::models {

class DataValue;

/// Immutable bytes; copies share the storage (safe across threads since nothing mutates it).
class Bytes {
 public:
  Bytes() : data_(std::make_shared<const std::vector<std::uint8_t>>()) {}
  explicit Bytes(std::vector<std::uint8_t> bytes)
      : data_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}
  const std::vector<std::uint8_t>& data() const { return *data_; }
  std::size_t size() const { return data_->size(); }
  bool operator==(const Bytes& other) const { return data_ == other.data_ || *data_ == *other.data_; }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> data_;
};

/// Immutable text. Long texts are shared by copies, so that copying a value that carries a large
/// body (a test case holds one, and a run copies it into operations, events and results) costs no
/// more memory; short ones are kept inline, where sharing would cost more than it saves.
class SharedText {
 public:
  explicit SharedText(std::string text) {
    if (text.size() < kShareFrom) {
      text_ = std::move(text);
    } else {
      text_ = std::make_shared<const std::string>(std::move(text));
    }
  }
  const std::string& get() const {
    if (const auto* shared = std::get_if<1>(&text_)) return **shared;
    return std::get<0>(text_);
  }
  bool operator==(const SharedText& other) const { return get() == other.get(); }

 private:
  static constexpr std::size_t kShareFrom = 256;
  std::variant<std::string, std::shared_ptr<const std::string>> text_;
};

/// The payload of the Error variant: a failure carried where a value is expected.
struct ErrorValue {
  std::string message;
  bool operator==(const ErrorValue&) const = default;
};

using DataMap = std::unordered_map<std::string, DataValue>;
using DataList = std::vector<DataValue>;

/// Values deeper than this are refused by every reader that builds them from outside input
/// (JSON, YAML, plug-in value trees, Lua tables), so that recursive walks stay within the stack.
inline constexpr std::size_t kMaxDataDepth = 256;

class DataValue {
 public:
  /// The variants in declaration order; `index()` returns one of these.
  enum class Kind : std::uint8_t { Null, Map, List, String, Integer, UInteger, Double, Boolean, Bytes, Error };

  DataValue() = default;
  static DataValue null() { return {}; }
  static DataValue map(DataMap entries = {}) { return DataValue(Storage(std::in_place_index<1>, std::move(entries))); }
  static DataValue list(DataList items = {}) { return DataValue(Storage(std::in_place_index<2>, std::move(items))); }
  static DataValue string(std::string text) {
    return DataValue(Storage(std::in_place_index<3>, SharedText(std::move(text))));
  }
  static DataValue integer(std::int64_t n) { return DataValue(Storage(std::in_place_index<4>, n)); }
  static DataValue uinteger(std::uint64_t n) { return DataValue(Storage(std::in_place_index<5>, n)); }
  static DataValue real(double d) { return DataValue(Storage(std::in_place_index<6>, d)); }
  static DataValue boolean(bool b) { return DataValue(Storage(std::in_place_index<7>, b)); }
  static DataValue bytes(Bytes b) { return DataValue(Storage(std::in_place_index<8>, std::move(b))); }
  static DataValue error(std::string message) {
    return DataValue(Storage(std::in_place_index<9>, ErrorValue{std::move(message)}));
  }

  /// A String holding a copy of `text`.
  static DataValue from_str_slice(std::string_view text) { return string(std::string(text)); }
  static DataValue from_string_ref(const std::string& text) { return string(text); }
  /// A Bytes value holding a copy of `bytes`.
  static DataValue from_byte_slice(std::string_view bytes);
  static DataValue from_byte_slice(const std::vector<std::uint8_t>& bytes) { return DataValue::bytes(Bytes(bytes)); }

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  /// The kind's name for messages: "Null", "Map", "List", "String", "Integer", "Unsigned-Integer",
  /// "Double", "Boolean", "Bytes" or "Error".
  std::string kind_name() const;
  bool is_null() const { return kind() == Kind::Null; }
  bool is_map() const { return kind() == Kind::Map; }
  bool is_list() const { return kind() == Kind::List; }
  bool is_string() const { return kind() == Kind::String; }

  /// Typed access; nullptr when the value is another variant.
  const DataMap* if_map() const { return std::get_if<1>(&storage_); }
  DataMap* if_map() { return std::get_if<1>(&storage_); }
  const DataList* if_list() const { return std::get_if<2>(&storage_); }
  DataList* if_list() { return std::get_if<2>(&storage_); }
  const std::string* if_string() const {
    const SharedText* text = std::get_if<3>(&storage_);
    return text == nullptr ? nullptr : &text->get();
  }
  const std::int64_t* if_integer() const { return std::get_if<4>(&storage_); }
  const std::uint64_t* if_uinteger() const { return std::get_if<5>(&storage_); }
  const double* if_double() const { return std::get_if<6>(&storage_); }
  const bool* if_boolean() const { return std::get_if<7>(&storage_); }
  const Bytes* if_bytes() const { return std::get_if<8>(&storage_); }
  const ErrorValue* if_error() const { return std::get_if<9>(&storage_); }

  /// For a Map holding `key`, a copy of its value; empty otherwise.
  std::optional<DataValue> get(std::string_view key) const;
  /// A pointer to the value under `key` of a Map, without copying; nullptr otherwise.
  const DataValue* find(std::string_view key) const;
  /// A copy of a Map's entries; empty for every other variant.
  std::optional<DataMap> as_map() const;
  /// A copy of a Bytes value's bytes; empty for every other variant (a String is not converted).
  std::optional<std::vector<std::uint8_t>> as_bytes() const;

  /// The text form: strings unquoted, Null empty, maps "{k: v, ...}", lists "[a, b]".
  std::string to_string() const;
  /// The diagnostic form used in log records: String("x"), Map({"k": Integer(1)}), Null.
  std::string to_debug_string() const;
  /// The diagnostic form with the value under every credential-named map key (see is_secret_name)
  /// shown as "[redacted]", for log records of data that may carry secrets.
  std::string to_redacted_debug_string() const;
  /// A List gives each element's text form; any other value one text of the whole.
  std::vector<std::string> to_string_list() const;

  /// Deep merge with this value as the receiver; see the rules in the implementation.
  DataValue merge(const DataValue& other) const;

  /// JSON form; maps become objects with sorted keys, non-finite doubles null.
  nlohmann::json to_json() const;
  static DataValue from_json(const nlohmann::json& json);

  bool operator==(const DataValue& other) const;

 private:
  using Storage = std::variant<std::monostate, DataMap, DataList, SharedText, std::int64_t, std::uint64_t, double,
                               bool, Bytes, ErrorValue>;
  explicit DataValue(Storage storage) : storage_(std::move(storage)) {}
  Storage storage_;
};

/// The reference record that ref_to_data_value turns into a Map.
struct DataReference {
  std::string namespace_;
  std::string name;
  std::string plugin;
};

/// A Map with exactly the keys "namespace", "name" and "plugin".
DataValue ref_to_data_value(DataReference reference);

/// Formats a double as the text form does: shortest round-trip, positional, no ".0" when integral,
/// "NaN", "inf", "-inf".
std::string format_double(double value);

/// Formats a finite double as a JSON or YAML number: the shortest round-trip digits, positional
/// with ".0" when integral for magnitudes from 1e-5 to below 1e16, otherwise with an exponent
/// that has neither a plus sign nor leading zeros ("1e300", "2.5e-7").
std::string format_double_number(double value);

/// Parses JSON text into a DataValue, refusing documents nested deeper than kMaxDataDepth.
Result<DataValue> parse_json(std::string_view text);

}  // namespace tamso::models

/// "{}" writes the text form; any width or precision in the format spec is ignored.
template <>
struct fmt::formatter<tamso::models::DataValue> {
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    while (it != ctx.end() && *it != '}') ++it;
    return it;
  }
  auto format(const tamso::models::DataValue& value, fmt::format_context& ctx) const {
    const std::string text = value.to_string();
    return std::copy(text.begin(), text.end(), ctx.out());
  }
};
