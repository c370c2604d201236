/*
 * Puts questions to host callbacks registered by name and turns their answers into yes or no. The
 * public checks pack their arguments into a data value and go through one private helper, which
 * treats a missing callback as no. Callers therefore need not know which callbacks the host has
 * installed.
 */
#include "plugin_manager/core_callbacks.h"

#include <utility>
#include <vector>

namespace tamso::plugin_manager {
namespace {

models::DataValue bytes_of(std::span<const std::uint8_t> bytes) {
  return models::DataValue::bytes(models::Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
}

}  // namespace

bool core_answer_is_yes(const models::DataValue& answer) {
  using Kind = models::DataValue::Kind;
  switch (answer.kind()) {
    case Kind::Null:
    case Kind::Error: return false;
    case Kind::Map: return !answer.if_map()->empty();
    case Kind::List: return !answer.if_list()->empty();
    case Kind::String: return !answer.if_string()->empty();
    case Kind::Bytes: return answer.if_bytes()->size() != 0;
    // A number answers like a status code: 0 is success.
    case Kind::Integer: return *answer.if_integer() == 0;
    case Kind::UInteger: return *answer.if_uinteger() == 0;
    case Kind::Double: return *answer.if_double() == 0.0;
    case Kind::Boolean: return *answer.if_boolean();
  }
  return false;
}

void CoreCallbacks::register_callback(std::string name, CoreCallback callback) {
  callbacks_.insert_or_assign(std::move(name), std::move(callback));
}

std::optional<models::DataValue> CoreCallbacks::call(std::string_view name, const models::DataValue& argument) const {
  const auto found = callbacks_.find(std::string(name));
  // An empty std::function can be registered too; calling it would throw, so it counts as no
  // callback.
  if (found == callbacks_.end() || !found->second) return std::nullopt;
  return found->second(argument);
}

bool CoreCallbacks::ask(std::string_view name, const models::DataValue& argument) const {
  const auto answer = call(name, argument);
  return answer && core_answer_is_yes(*answer);
}

bool CoreCallbacks::can_load_file(std::string_view file_name, std::string_view extension,
                                  std::span<const std::uint8_t> header) const {
  // With no callbacks the answer is known, which saves copying the header into an argument.
  if (callbacks_.empty()) return false;
  models::DataMap argument;
  argument.emplace("file_name", models::DataValue::from_str_slice(file_name));
  argument.emplace("ext", models::DataValue::from_str_slice(extension));
  argument.emplace("file_header", bytes_of(header));
  return ask("can_load_file", models::DataValue::map(std::move(argument)));
}

bool CoreCallbacks::can_load_contents(const web::MediaType& content_type,
                                      std::span<const std::uint8_t> contents) const {
  if (callbacks_.empty()) return false;
  models::DataMap argument;
  argument.emplace("content_type", models::DataValue::string(content_type.to_string()));
  argument.emplace("file_header", bytes_of(contents));
  // Both load checks share one callback name. The callback can tell them apart by the map's keys:
  // "content_type" here, "file_name" and "ext" for a local file.
  return ask("can_load_file", models::DataValue::map(std::move(argument)));
}

bool CoreCallbacks::handles_content_type(std::string_view content_type) const {
  if (callbacks_.empty()) return false;
  return ask("handle_content_type", models::DataValue::from_str_slice(content_type));
}

}  // namespace tamso::plugin_manager
