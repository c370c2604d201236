/*
 * Turns the loosely typed argument of a core callback into the file name, extension and header
 * bytes that can_load_core_file takes, and wraps its answer as a Boolean.
 */
#include "verifier/can_load_file.h"

#include "verifier/source_loading.h"

namespace tamso::verifier {

using models::DataValue;

namespace {

// The view points into `argument`, which must outlive it.
std::string_view text_entry(const DataValue& argument, std::string_view key) {
  const DataValue* value = argument.find(key);
  return value != nullptr && value->if_string() != nullptr ? std::string_view(*value->if_string()) : std::string_view();
}

}  // namespace

DataValue can_load_file_callback(DataValue argument) {
  const DataValue empty = DataValue::map({});
  // Both arms are lvalues, so `entries` refers to `argument` or `empty` without a copy, and the
  // text views taken from it hold until the return.
  const DataValue& entries = argument.if_map() != nullptr ? argument : empty;
  std::span<const std::uint8_t> header;
  if (const DataValue* value = entries.find("file_header"); value != nullptr && value->if_bytes() != nullptr) {
    header = value->if_bytes()->data();
  }
  return DataValue::boolean(
      can_load_core_file(text_entry(entries, "file_name"), text_entry(entries, "ext"), header));
}

plugin_manager::CoreCallback can_load_core_file_callback() {
  return [](const DataValue& argument) { return can_load_file_callback(argument); };
}

void register_can_load_file_callback(plugin_manager::PluginManager& manager, std::string_view name) {
  manager.register_core_callback(std::string(name), can_load_core_file_callback());
}

}  // namespace tamso::verifier
