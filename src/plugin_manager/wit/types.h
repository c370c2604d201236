#pragma once
// Host mirrors of the records, variants and enums of the world "tamso:plugins" (wit/tamso-plugins).
// They are plain aggregates so that the canonical ABI layer can lift and lower them field by field;
// member order is the WIT field order and variant indices are the WIT case discriminants.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace tamso::plugin_manager::wit {

/// A node's position in the `nodes` of its data-value (WIT `u16`).
using NodeIndex = std::uint16_t;

/// WIT `string-value`: text with the name of its encoding.
struct StringValue {
  /// WIT `encoding: option<string>`; none means UTF-8.
  std::optional<std::string> encoding;
  /// WIT `data: list<u8>`: the encoded bytes.
  std::vector<std::uint8_t> data;

  bool operator==(const StringValue&) const = default;
};

/// One entry of a WIT `map` node: `tuple<string-value, u16>`, the key and the value's node index.
using MapEntry = std::pair<StringValue, NodeIndex>;

/// WIT `data-value-inner`: one node of a value tree. `payload.index()` is the WIT discriminant, so
/// `str` and `error` share a payload type and are told apart by index; use the named makers.
struct DataValueInner {
  /// The cases in WIT order (discriminants 0 to 9).
  enum class Case : std::uint8_t { Null, Str, Int, Uint, Double, Boolean, Bytes, Error, List, Map };

  using Payload = std::variant<std::monostate,             // null
                               StringValue,                // str(string-value)
                               std::int64_t,               // int(s64)
                               std::uint64_t,              // uint(u64)
                               double,                     // double(f64)
                               bool,                       // boolean(bool)
                               std::vector<std::uint8_t>,  // bytes(list<u8>)
                               StringValue,                // error(string-value)
                               std::vector<NodeIndex>,     // list(list<u16>)
                               std::vector<MapEntry>>;     // map(list<tuple<string-value, u16>>)
  Payload payload;

  static DataValueInner null() { return {}; }
  static DataValueInner str(StringValue text) { return make<Case::Str>(std::move(text)); }
  static DataValueInner integer(std::int64_t n) { return make<Case::Int>(n); }
  static DataValueInner uinteger(std::uint64_t n) { return make<Case::Uint>(n); }
  static DataValueInner real(double d) { return make<Case::Double>(d); }
  static DataValueInner boolean(bool b) { return make<Case::Boolean>(b); }
  static DataValueInner bytes(std::vector<std::uint8_t> b) { return make<Case::Bytes>(std::move(b)); }
  static DataValueInner error(StringValue message) { return make<Case::Error>(std::move(message)); }
  static DataValueInner list(std::vector<NodeIndex> items) { return make<Case::List>(std::move(items)); }
  static DataValueInner map(std::vector<MapEntry> entries) { return make<Case::Map>(std::move(entries)); }

  Case kind() const { return static_cast<Case>(payload.index()); }
  bool is_container() const { return kind() == Case::List || kind() == Case::Map; }

  /// The payload of case `C`; nullptr when the node is another case.
  template <Case C>
  const auto* get_if() const {
    return std::get_if<static_cast<std::size_t>(C)>(&payload);
  }
  template <Case C>
  auto* get_if() {
    return std::get_if<static_cast<std::size_t>(C)>(&payload);
  }

  bool operator==(const DataValueInner&) const = default;

 private:
  template <Case C, typename T>
  static DataValueInner make(T&& value) {
    return DataValueInner{Payload(std::in_place_index<static_cast<std::size_t>(C)>, std::forward<T>(value))};
  }
};

/// WIT `data-value`: a whole value tree (layout rules in value_tree.h).
struct WitDataValue {
  /// WIT `value: data-value-inner`: the root node.
  DataValueInner value;
  /// WIT `nodes: option<list<data-value-inner>>`: every other node; none when the root is no container.
  std::optional<std::vector<DataValueInner>> nodes;

  bool operator==(const WitDataValue&) const = default;
};

/// WIT `forward-params`.
struct ForwardParams {
  std::string capability;
  std::string key;
  std::string operation;
  WitDataValue data;

  bool operator==(const ForwardParams&) const = default;
};

/// WIT `yield-params`: the fields of forward-params, then `reference-data`.
struct YieldParams {
  std::string capability;
  std::string key;
  std::string operation;
  WitDataValue data;
  /// WIT `reference-data`: handed back unchanged through interop.continue-work.
  WitDataValue reference_data;

  bool operator==(const YieldParams&) const = default;
};

/// WIT `result<tuple<data-value>, data-value>`: the ok side is a one-element tuple, as in the WIT.
using CompletedResult = std::expected<std::tuple<WitDataValue>, WitDataValue>;

/// WIT `task-result`; `payload.index()` is the WIT discriminant.
struct TaskResult {
  enum class Case : std::uint8_t { Completed, Forward, Yield };

  /// completed(result<tuple<data-value>, data-value>), forward(forward-params), yield(yield-params).
  std::variant<CompletedResult, ForwardParams, YieldParams> payload;

  Case kind() const { return static_cast<Case>(payload.index()); }

  bool operator==(const TaskResult&) const = default;
};

/// WIT `capability-entry`.
struct CapabilityEntry {
  StringValue key;
  /// The capability code (`models::CapabilityKind::from_code`).
  std::uint16_t capability = 0;
  /// WIT `list<tuple<string-value, data-value>>`, in the plug-in's order; names may repeat.
  std::vector<std::pair<StringValue, WitDataValue>> metadata;

  bool operator==(const CapabilityEntry&) const = default;
};

/// WIT `manifest`, the answer of plugin-manifest.get-manifest.
struct Manifest {
  StringValue name;
  StringValue version;
  StringValue description;
  /// WIT `interface-version`: passed on, never compared.
  std::uint16_t interface_version = 0;
  std::vector<CapabilityEntry> capabilities;
  /// Event name patterns the plug-in subscribes to.
  std::vector<StringValue> events;

  bool operator==(const Manifest&) const = default;
};

/// WIT `operation-info`; note the plain `string` metadata names.
struct OperationInfo {
  std::string id;
  std::string description;
  /// WIT `list<tuple<string, data-value>>`.
  std::vector<std::pair<std::string, WitDataValue>> metadata;

  bool operator==(const OperationInfo&) const = default;
};

/// WIT `operations-file`, the ok answer of operations.load-file.
struct OperationsFile {
  std::string type_description;
  std::vector<OperationInfo> operations;

  bool operator==(const OperationsFile&) const = default;
};

/// WIT enum `log-level`; the enumerator values are the WIT discriminants (FATAL = 0 ... TRACE = 5).
enum class WitLogLevel : std::uint8_t { Fatal, Error, Warn, Info, Debug, Trace };

}  // namespace tamso::plugin_manager::wit
