#pragma once
// The plug-in manager: the single owner of everything one program run knows about plug-ins: the
// WebAssembly engine, the linker with the host interfaces, the running plug-ins by key
// "{name}:{version}", the capability catalogue, the host callbacks of core entries and the optional
// event bus. A load whose key already runs keeps the running one; unload_plugin and reload_plugin
// take a plug-in out again (the REPL's forced reload).
//
// All operations run on the thread that owns the manager, one at a time; plug-in code runs inside
// them. Instances are shared: the event bus's listeners and callers may hold them.

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "models/data_value.h"
#include "models/event_bus.h"
#include "models/plugin_dependency.h"
#include "plugin_manager/catalogue.h"
#include "plugin_manager/core_callbacks.h"
#include "plugin_manager/plugin_directory.h"
#include "plugin_manager/plugin_instance.h"
#include "plugin_manager/plugin_services.h"
#include "support/error.h"
#include "wasm/component/linker.h"
#include "wasm/engine/engine.h"
#include "web/http_client.h"
#include "web/media_type.h"

namespace tamso::plugin_manager {

/// What a directory listing found in one entry: the loaded plug-in's manifest texts, or the error.
struct InstalledPluginEntry {
  struct Loaded {
    std::string name;
    std::string version;
    std::string description;
  };
  /// The path that was tried: the plug-in file, or the directory when it could not be listed.
  std::string path;
  std::expected<Loaded, Error> outcome;
};

/// Whether load_plugin_file reads a leading "~/" as the user's home directory.
enum class HomePrefix : std::uint8_t { Expand, Keep };

class PluginManager final : public PluginDirectory {
 public:
  /// Use build_plugin_linker. A null `engine` stands for the V8 engine, started on the first plug-in load.
  PluginManager(config::Settings settings, std::shared_ptr<models::EventBus> event_bus, std::string host_version,
                std::shared_ptr<wasm::engine::Engine> engine, wasm::component::Linker linker);
  PluginManager(const PluginManager&) = delete;
  PluginManager& operator=(const PluginManager&) = delete;

  /// The manager's copy of the settings.
  const config::Settings& settings() const { return settings_; }
  const Catalogue& catalogue() const { return catalogue_; }
  const CoreCallbacks& core_callbacks() const { return core_callbacks_; }
  /// Borrowed views for the catalogue searches, the interop task loop and the operations.
  PluginServices services() { return PluginServices{catalogue_, core_callbacks_, *this}; }

  /// EventBus::fire on the manager's bus; none without a bus.
  std::optional<models::DataValue> fire_event(std::string_view name, const models::DataValue& data);
  /// EventBus::hears on the manager's bus; false without a bus.
  bool hears_event(std::string_view name) const { return event_bus_ && event_bus_->hears(name); }

  /// The running plug-in under exactly "{name}:{version}"; without a version, among the keys that
  /// start with "{name}:" the greatest version text in byte order (the later key on a tie). None when
  /// nothing matches.
  std::shared_ptr<PluginInstance> lookup_plugin(const models::PluginDependency& dependency) const;
  /// Every running plug-in in byte order of the keys.
  std::vector<std::shared_ptr<PluginInstance>> running_plugins() const;
  /// lookup_plugin, else load_plugin.
  Result<std::shared_ptr<PluginInstance>> get_or_load_plugin(const models::PluginDependency& dependency);

  /// Keeps `callback` under `name`, replacing an earlier one.
  void register_core_callback(std::string name, CoreCallback callback);
  /// Files the manifest's capabilities in the catalogue.
  Result<void> add_to_catalogue(const wit::Manifest& manifest);
  /// Files a core entry (a format the program handles itself, such as its test case files).
  void add_core_entry(models::CapabilityKind capability, std::string_view name, models::DataValue metadata) {
    catalogue_.add_core_entry(std::move(capability), name, std::move(metadata));
  }
  /// The catalogue entry that loads the local file at `path`.
  std::optional<CatalogueEntry> find_file_loader(std::string_view path, std::string_view file_name,
                                                 std::span<const std::uint8_t> header);
  /// The catalogue entry that loads fetched contents of `content_type`.
  std::optional<CatalogueEntry> find_content_loader(const web::MediaType& content_type,
                                                    std::span<const std::uint8_t> contents);

  /// Sets `key` to `value` in the configuration of every running plug-in named `name` (all versions).
  /// Fails with "No running plugin with name '{}' found".
  Result<void> set_plugin_config_value(std::string_view name, std::string_view key, const models::DataValue& value);

  /// Loads the entry `name` inside `directory`, else "{name}.plugin" there. Fails with "Don't know how
  /// to resolve '{}' as a plugin" when neither exists, or when `name` is not a plain file name (it
  /// could lead out of the directory); a failing load keeps its own error.
  Result<std::shared_ptr<PluginInstance>> resolve_plugin_path(std::string_view name, const std::string& directory);
  /// Loads one dependency: its name as a path to a regular file first, else "{name}.plugin" in the
  /// plug-in directory. The version plays no part in finding the file. The catalogue is not touched.
  Result<std::shared_ptr<PluginInstance>> load_plugin(const models::PluginDependency& dependency);
  /// Takes `plugin` out of the running map, its entries out of the catalogue and its listeners off
  /// the bus, then fires "plugin:unloaded" with the data of "plugin:loaded". Does nothing when its
  /// key no longer runs. Holders of other references keep the instance alive, unreachable by name.
  void unload_plugin(const std::shared_ptr<PluginInstance>& plugin);
  /// Replaces the running plug-in that `dependency` selects by a fresh instance loaded through
  /// load_plugin, whose capabilities are then filed. With none running it is get_or_load_plugin
  /// (nothing filed). A failed load leaves the plug-in unloaded and returns the load error.
  Result<std::shared_ptr<PluginInstance>> reload_plugin(const models::PluginDependency& dependency);

  /// Compiles and instantiates the plug-in file at `path` (a component in binary or text form). Fails with "Failed to
  /// load plugin file '{}'" over the runtime's error when it cannot be read or compiled, "Failed to
  /// instantiate plugin {}" when instantiation fails, or the manifest call's error.
  Result<std::shared_ptr<PluginInstance>> load_plugin_file(std::string_view path, HomePrefix home = HomePrefix::Expand);
  /// Loads every entry of `directory`, in listing order, whatever its name or kind. Never fails as a
  /// whole: a directory that cannot be listed gives one failed entry with the listing error.
  std::vector<InstalledPluginEntry> list_installed_plugins(const std::string& directory);

  /// PluginDirectory: the running plug-in named by `owner` as a dependency text.
  std::shared_ptr<RunningPlugin> find_plugin(std::string_view owner) override;

 private:
  /// The engine given at construction, else the V8 engine, started on the first call.
  Result<std::shared_ptr<wasm::engine::Engine>> engine();
  Result<std::shared_ptr<PluginInstance>> instantiate_plugin(std::chrono::steady_clock::time_point start,
                                                             std::string path,
                                                             const wasm::component::CompiledComponent& component,
                                                             std::string file_name);

  config::Settings settings_;
  std::shared_ptr<models::EventBus> event_bus_;
  std::string host_version_;
  // Made on the first plug-in load; null when the HTTP library cannot be set up (each request then
  // opens its own connections).
  std::shared_ptr<web::ConnectionCache> connections_;
  std::shared_ptr<wasm::engine::Engine> engine_;
  wasm::component::Linker linker_;
  Catalogue catalogue_;
  CoreCallbacks core_callbacks_;
  std::map<std::string, std::shared_ptr<PluginInstance>, std::less<>> running_;
};

/// Creates the manager: the engine, the WASI host and the host interfaces in the linker, with the log
/// level of `settings` as logger.log-level's answer and `event_bus` (may be null) behind
/// events.fire-event. A linker failure is returned unchanged.
Result<std::unique_ptr<PluginManager>> build_plugin_linker(const config::Settings& settings,
                                                           std::shared_ptr<models::EventBus> event_bus,
                                                           std::string_view host_version);

/// The directory plug-ins are found in: `plugin_dir` when set, else "plugins" inside `home_dir`.
std::string plugin_directory(const config::Settings& settings);

/// Loads each name in order and files each plug-in's capabilities in the catalogue: a name that exists
/// as a path is loaded from there; otherwise it is resolved in `plugin_dir` (errors unchanged) or,
/// without one, in "plugins" of `home_dir` (any error becoming "Don't know how to resolve plugin
/// '{}', the plugin directory is not set or the plugin file was not found (was looking for
/// '{}.plugin')."). The first error ends the call; plug-ins loaded before it stay.
Result<std::vector<std::shared_ptr<PluginInstance>>> load_plugin_by_name(PluginManager& manager,
                                                                         const std::vector<std::string>& names);

/// Loads "{name}.plugin" from the plug-in directory. With `plugin_dir` a failure is "Failed to load
/// plugin {dependency}" over the load error; without, "Unable to resolve the plugin as the plugin
/// directory is not set or the file for plugin '{}' was not found (was looking for '{}.plugin')."
Result<std::shared_ptr<PluginInstance>> resolve_plugin_file(PluginManager& manager,
                                                            const models::PluginDependency& dependency);

/// Four lowercase hexadecimal digits drawn at random: a plug-in instance's id.
std::string new_instance_id();

}  // namespace tamso::plugin_manager
