/*
 * Sets up the linker and the manager, finds running plug-ins by name and version, and passes
 * events, catalogue searches and configuration values on to the objects that handle them. A
 * request through get_or_load_plugin searches running_ first and starts a load only on a miss,
 * while find_plugin searches without loading. Both end in lookup_plugin, which depends on running_
 * being sorted by key.
 */
#include "plugin_manager/plugin_manager.h"

#include <random>
#include <utility>

#include "plugin_manager/catalogue_search.h"
#include "plugin_manager/host_functions.h"
#include "plugin_manager/plugin_wasi.h"
#include "plugin_manager/wit/string_value.h"
#include "support/logger.h"
#include "support/try.h"
#include "wasm/engine/v8_engine.h"

namespace tamso::plugin_manager {

using models::DataValue;

PluginManager::PluginManager(config::Settings settings, std::shared_ptr<models::EventBus> event_bus,
                             std::string host_version, std::shared_ptr<wasm::engine::Engine> engine,
                             wasm::component::Linker linker)
    : settings_(std::move(settings)),
      event_bus_(std::move(event_bus)),
      host_version_(std::move(host_version)),
      engine_(std::move(engine)),
      linker_(std::move(linker)) {}

Result<std::unique_ptr<PluginManager>> build_plugin_linker(const config::Settings& settings,
                                                           std::shared_ptr<models::EventBus> event_bus,
                                                           std::string_view host_version) {
  wasm::component::Linker linker;
  TRY(add_wasi_to_linker(linker));
  // The options take a copy of the event_bus pointer, so this must come before the move into the
  // manager below. Host functions and manager then share one bus.
  TRY(add_host_interfaces(linker, HostInterfaceOptions{settings.log_level, event_bus}));
  // The engine starts with the first plug-in load, so runs that load none never start V8.
  return std::make_unique<PluginManager>(settings, std::move(event_bus), std::string(host_version), nullptr,
                                         std::move(linker));
}

Result<std::shared_ptr<wasm::engine::Engine>> PluginManager::engine() {
  // The engine is kept after the first successful start. If starting fails, TRY returns the error
  // before the assignment, so engine_ stays null and a later call tries again.
  if (!engine_) engine_ = TRY(wasm::engine::v8_engine());
  return engine_;
}

std::optional<DataValue> PluginManager::fire_event(std::string_view name, const DataValue& data) {
  if (!event_bus_) return std::nullopt;
  return event_bus_->fire(name, data);
}

std::shared_ptr<PluginInstance> PluginManager::lookup_plugin(const models::PluginDependency& dependency) const {
  if (log::enabled(log::Level::Debug, "plugin_manager")) {
    log::write(log::Level::Debug, "plugin_manager", {{"dependency_info", dependency.to_debug_string()}},
               "Looking up plugin");
  }
  if (dependency.version) {
    // A version that does not run gives null here; there is no fallback to another version of the
    // same name.
    auto it = running_.find(fmt::format("{}:{}", dependency.name, *dependency.version));
    return it == running_.end() ? nullptr : it->second;
  }
  std::string prefix = dependency.name + ":";
  std::shared_ptr<PluginInstance> best;
  std::string best_version;
  // Keys with a common prefix are neighbours in the sorted map, so the walk starts at the first
  // and stops at the first mismatch. The colon in the prefix keeps "csv" from matching
  // "csv-extra:1.0".
  for (auto it = running_.lower_bound(prefix); it != running_.end() && it->first.starts_with(prefix); ++it) {
    std::string version = wit::decode_string_value(it->second->manifest().version);
    // Versions compare as text, not as numbers: "1.9.0" wins over "1.10.0" because '9' sorts after
    // '1'.
    if (!best || version >= best_version) {
      best = it->second;
      best_version = std::move(version);
    }
  }
  return best;
}

std::vector<std::shared_ptr<PluginInstance>> PluginManager::running_plugins() const {
  std::vector<std::shared_ptr<PluginInstance>> plugins;
  plugins.reserve(running_.size());
  for (const auto& [key, plugin] : running_) plugins.push_back(plugin);
  return plugins;
}

Result<std::shared_ptr<PluginInstance>> PluginManager::get_or_load_plugin(const models::PluginDependency& dependency) {
  if (auto running = lookup_plugin(dependency)) return running;
  return load_plugin(dependency);
}

void PluginManager::register_core_callback(std::string name, CoreCallback callback) {
  core_callbacks_.register_callback(std::move(name), std::move(callback));
}

Result<void> PluginManager::add_to_catalogue(const wit::Manifest& manifest) {
  return catalogue_.register_plugin(manifest);
}

std::optional<CatalogueEntry> PluginManager::find_file_loader(std::string_view path, std::string_view file_name,
                                                              std::span<const std::uint8_t> header) {
  return find_file_loader_entry(services(), path, file_name, header);
}

std::optional<CatalogueEntry> PluginManager::find_content_loader(const web::MediaType& content_type,
                                                                 std::span<const std::uint8_t> contents) {
  // The namespace qualifier is needed: inside the class the plain name finds this member first,
  // not the free function that does the search.
  return plugin_manager::find_content_loader(services(), content_type, contents);
}

Result<void> PluginManager::set_plugin_config_value(std::string_view name, std::string_view key,
                                                    const DataValue& value) {
  // The scan does not stop at the first match, since several versions can share a name: with
  // "csv:1" and "csv:2" running, both get the value.
  bool found = false;
  for (const auto& [plugin_key, plugin] : running_) {
    if (plugin->name() != name) continue;
    plugin->set_config_value(key, value);
    found = true;
  }
  if (!found) return fail("No running plugin with name '{}' found", name);
  return {};
}

std::shared_ptr<RunningPlugin> PluginManager::find_plugin(std::string_view owner) {
  return lookup_plugin(models::PluginDependency::parse(owner));
}

// The generator is seeded once per thread and then reused. Draws of 10, 0, 3 and 15 give "a03f".
// Four digits allow 65,536 ids, so two instances can draw the same one.
std::string new_instance_id() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> digit(0, 15);
  std::string id;
  for (int i = 0; i < 4; ++i) id += "0123456789abcdef"[digit(generator)];
  return id;
}

}  // namespace tamso::plugin_manager
