/*
 * Runs operations and data-format work on running plug-ins and lists the providers of a
 * capability. The three operation functions share one path: find the owner, call its export, then
 * let run_interop_task drive the returned task to a final value, with the first error ending the
 * call. data_format_operation instead returns the task undriven to its caller. Nothing is kept
 * between calls; the catalogue and the plug-in lookup come in through PluginServices.
 */
#include "plugin_manager/plugin_operations.h"

#include <fmt/format.h>

#include "models/capability.h"
#include "plugin_manager/interop_task.h"
#include "plugin_manager/wit/value_tree.h"
#include "support/logger.h"

namespace tamso::plugin_manager {
namespace {

constexpr std::string_view kTarget = "plugin_manager";

// Turns the null that find_plugin gives for an owner that is not running into an error, so callers
// can use the pointer without a further check.
Result<std::shared_ptr<RunningPlugin>> owner_plugin(const PluginServices& services, std::string_view owner) {
  auto plugin = services.plugins.find_plugin(owner);
  if (!plugin) return fail("Unable to find plugin {}", owner);
  return plugin;
}

// Drives the task a call answered and packs the final value for the caller.
TaskOutcome<wit::WitDataValue> finish(const PluginServices& services, std::shared_ptr<RunningPlugin> plugin,
                                      Result<wit::TaskResult> task) {
  // The export call's own error arrives here unchecked from the prepare and invoke functions, and
  // leaves before any task is driven.
  if (!task) return std::unexpected(std::move(task).error());
  auto value = run_interop_task(services, std::move(plugin), std::move(*task));
  if (!value) return std::unexpected(std::move(value).error());
  auto packed = wit::pack_data_value_owned(std::move(*value));
  if (!packed) return std::unexpected(std::move(packed).error());
  return std::move(*packed);
}

}  // namespace

TaskOutcome<wit::WitDataValue> prepare_operation(const PluginServices& services, std::string_view owner,
                                                 std::string_view source, std::string_view operation_id,
                                                 const wit::WitDataValue& parameters) {
  auto plugin = owner_plugin(services, owner);
  if (!plugin) return std::unexpected(std::move(plugin).error());
  log::debug(kTarget, "Calling {} to prepare operation {}", (*plugin)->key(), operation_id);
  // The parameters are unpacked before the export call, so values that cannot be unpacked end the
  // operation without the plug-in being asked.
  auto values = wit::unpack_data_value(parameters);
  if (!values) return std::unexpected(std::move(values).error());
  auto task = (*plugin)->prepare_operation(source, operation_id, *values);
  // The shared pointer is handed on to the task loop, so this function needs the plug-in no more
  // once the export call has returned.
  return finish(services, std::move(*plugin), std::move(task));
}

TaskOutcome<wit::WitDataValue> invoke_operation(const PluginServices& services, std::string_view owner,
                                                std::string_view source, std::string_view operation_id,
                                                std::string_view server_url, const wit::WitDataValue& prepared) {
  auto plugin = owner_plugin(services, owner);
  if (!plugin) return std::unexpected(std::move(plugin).error());
  log::debug(kTarget, "Calling {} to invoke operation {}", (*plugin)->key(), operation_id);
  auto values = wit::unpack_data_value(prepared);
  if (!values) return std::unexpected(std::move(values).error());
  auto task = (*plugin)->invoke_operation(source, operation_id, server_url, *values);
  return finish(services, std::move(*plugin), std::move(task));
}

// Unlike prepare and invoke, this passes both values on in packed form and does not go through
// finish, because no value has to be packed for the caller.
TaskOutcome<void> validate_operation(const PluginServices& services, std::string_view owner, std::string_view source,
                                     std::string_view operation_id, wit::WitDataValue expected,
                                     wit::WitDataValue actual) {
  auto plugin = owner_plugin(services, owner);
  if (!plugin) return std::unexpected(std::move(plugin).error());
  log::debug(kTarget, "Calling {} to validate operation {}", (*plugin)->key(), operation_id);
  auto task = (*plugin)->validate_operation(source, operation_id, std::move(expected), std::move(actual));
  if (!task) return std::unexpected(std::move(task).error());
  auto value = run_interop_task(services, std::move(*plugin), std::move(*task));
  // Only success or failure matters here: the task's final value is dropped, and a failure passes
  // on the error it carries.
  if (!value) return std::unexpected(std::move(value).error());
  return {};
}

Result<wit::TaskResult> data_format_operation(RunningPlugin& plugin, const CatalogueEntry& entry,
                                              std::string_view operation, wit::WitDataValue data) {
  // The capability is checked before the operation name, so an entry of another kind with an
  // unknown operation reports the capability error.
  if (entry.capability != models::CapabilityKind::data_format()) {
    return fail("Failed to invoke plugin {} capability {}", plugin.key(), entry.capability.name());
  }
  DataFormatOperation which;
  // The comparison is exact, so "Parse" or an empty text falls through to the error. Past this
  // chain, which is set in every case that reaches the plug-in call.
  if (operation == "parse") {
    which = DataFormatOperation::Parse;
  } else if (operation == "validate") {
    which = DataFormatOperation::Validate;
  } else if (operation == "construct") {
    which = DataFormatOperation::Construct;
  } else {
    return fail("Unsupported data format operation: '{}'", operation);
  }
  return plugin.data_format(which, std::move(data));
}

std::vector<ProviderEntry> entries_with_capability(const PluginServices& services, std::string_view capability_name) {
  const auto wanted = models::CapabilityKind::from_name(capability_name);
  std::vector<ProviderEntry> providers;
  for (const auto& [key, entry] : services.catalogue.entries()) {
    if (entry.capability != wanted) continue;
    // An entry without an owner skips the lookup. Either way a null plug-in does not drop the
    // entry, so callers must check the pointer before using it.
    auto plugin = entry.owner ? services.plugins.find_plugin(*entry.owner) : nullptr;
    // The entry is copied into the pair, so the list does not refer back to the catalogue.
    providers.emplace_back(std::move(plugin), entry);
  }
  return providers;
}

}  // namespace tamso::plugin_manager
