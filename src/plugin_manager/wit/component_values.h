#pragma once
// Conversions between the host mirrors of the world's types (types.h) and the runtime's component
// values, the form in which arguments and results cross an export call or a host function. Lifting
// checks the shape of what it reads and fails with an error instead of trusting it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plugin_manager/wit/types.h"
#include "support/error.h"
#include "wasm/component/value.h"

namespace tamso::plugin_manager::wit {

namespace cm = wasm::component;

/// `list<u8>`, copied once; the vector form takes the bytes over.
cm::Value lower_bytes(std::span<const std::uint8_t> bytes);
cm::Value lower_bytes(std::vector<std::uint8_t> bytes);
/// `string`.
cm::Value lower_string(std::string text);
/// `option<T>`: none, or some with the value.
cm::Value lower_option(std::optional<cm::Value> value);
/// `option<string>`.
cm::Value lower_optional_string(const std::optional<std::string>& text);
/// `string-value`.
cm::Value lower_string_value(const StringValue& value);
/// `data-value`.
cm::Value lower_data_value(const WitDataValue& value);
/// `data-value` as an argument or result of a call: the nodes are written into the guest straight from
/// the tree instead of being copied into component values first. Only lowering reads the answer.
cm::Value pass_data_value(WitDataValue tree);
/// Reads a `task-result` answer straight from the guest into a TaskResult, without a copy into
/// component values; a type of another shape goes through the component value path.
class TaskResultLifting final : public cm::Lifting {
 public:
  Result<void> load(cm::abi::Guest& guest, const cm::ValType& type, std::uint32_t ptr) override;
  Result<void> take(cm::Value value) override;
  /// What was read; the component value path's errors for a value taken or read that way.
  Result<TaskResult> result() &&;

 private:
  std::optional<TaskResult> task_;
  std::optional<cm::Value> value_;
};

/// `log-level`.
cm::Value lower_log_level(WitLogLevel level);
/// `task-result`; the host side of the tests and of stand-in plug-ins.
cm::Value lower_task_result(const TaskResult& task);
/// `manifest`.
cm::Value lower_manifest(const Manifest& manifest);

Result<std::vector<std::uint8_t>> lift_bytes(const cm::Value& value);
Result<std::string> lift_string(const cm::Value& value);
Result<bool> lift_bool(const cm::Value& value);
/// `option<T>`: none, or the payload of some.
Result<std::optional<cm::Value>> lift_option(const cm::Value& value);
Result<std::optional<cm::Value>> lift_option(cm::Value&& value);
Result<StringValue> lift_string_value(const cm::Value& value);
Result<WitDataValue> lift_data_value(const cm::Value& value);
Result<WitLogLevel> lift_log_level(const cm::Value& value);
Result<TaskResult> lift_task_result(const cm::Value& value);
Result<Manifest> lift_manifest(const cm::Value& value);
Result<OperationsFile> lift_operations_file(const cm::Value& value);

}  // namespace tamso::plugin_manager::wit
