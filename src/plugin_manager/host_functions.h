#pragma once
// The host side of the imports logger, config, files and events, and their registration in the
// linker together with http. Each function works on the data of the calling plug-in's store; the
// linker form finds that data through the call's store.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/log_level.h"
#include "models/event_bus.h"
#include "plugin_manager/plugin_store_data.h"
#include "plugin_manager/wit/types.h"
#include "support/error.h"
#include "wasm/component/linker.h"

namespace tamso::plugin_manager {

/// The WIT level `log-level` answers for a settings level: TRACE for trace ... ERROR for error.
wit::WitLogLevel wit_log_level(config::LogLevel level);

/// logger.log: without a level, the line "Plugin({name}:{id}) || {message}" on standard output,
/// outside the logging facility; FATAL as an ERROR record "FATAL: {message}"; any other level as a
/// record at that level. Records carry the target "plugin{name=NAME}" and the field id.
void host_logger_log(const PluginStoreData& data, const wit::StringValue& message,
                     std::optional<wit::WitLogLevel> level);
/// logger.log-level: `level`, fixed when the linker was built.
wit::WitLogLevel host_logger_log_level(const PluginStoreData& data, wit::WitLogLevel level);

/// config.get-config: the store's settings as a value.
Result<wit::WitDataValue> host_config_get_config(const PluginStoreData& data);
/// The plug-in's configuration: the settings' plugin_config entry under its name deep-merged with
/// the configuration values set on it (those win); either alone; none without both.
std::optional<models::DataValue> plugin_configuration(const PluginStoreData& data);
/// config.get-plugin-config: plugin_configuration, packed.
Result<std::optional<wit::WitDataValue>> host_config_get_plugin_config(const PluginStoreData& data);
/// config.get-plugin-config-file-value: the bytes of the file that the configuration's String
/// under `key` names; none when there is no such String or nothing at that path; "Failed to open
/// file '{}': {}" or "Failed to read file '{}': {}" for the plug-in otherwise.
Result<std::expected<std::optional<wit::WitDataValue>, wit::StringValue>> host_config_get_plugin_config_file_value(
    const PluginStoreData& data, const wit::StringValue& key);

/// events.fire-event: fires the event on `bus` with the unpacked data and answers the listeners'
/// value packed. Fails, trapping the plug-in's call, with "No event manager installed" without a bus,
/// and when the calling plug-in listens to the event itself, since its own listener cannot run while
/// its call holds the store.
Result<std::optional<wit::WitDataValue>> host_events_fire_event(const std::shared_ptr<models::EventBus>& bus,
                                                                const PluginStoreData& data,
                                                                const wit::StringValue& name,
                                                                const wit::WitDataValue& event_data);

/// What the linker's host interfaces are built with.
struct HostInterfaceOptions {
  /// The level logger.log-level answers.
  config::LogLevel log_level = config::LogLevel::Info;
  /// The bus events.fire-event fires on; none registers the bus-less form.
  std::shared_ptr<models::EventBus> event_bus;
};

/// Registers "tamso:plugins/logger", "tamso:plugins/files" (the resource file-handle and its
/// methods), "tamso:plugins/http", "tamso:plugins/config" and "tamso:plugins/events", in that
/// order. Host functions find their PluginStoreData as a std::shared_ptr in the store's data.
Result<void> add_host_interfaces(wasm::component::Linker& linker, const HostInterfaceOptions& options);

}  // namespace tamso::plugin_manager
