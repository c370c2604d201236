/*
 * Passes the verifier's requests on to the plug-in manager and fits the answers to the types the
 * host interface speaks. The calls that are handed a plug-in first cast it back to PluginInstance:
 * the two that resolve values report a failed cast as an error, while the two that set
 * configuration do nothing. The loading calls pass on the manager's error or reshape its success
 * value.
 */
#include "verifier/manager_host.h"

#include "plugin_manager/plugin_instance.h"

namespace tamso::verifier {

namespace {

using plugin_manager::PluginInstance;
using plugin_manager::RunningPlugin;

// Every plug-in the manager hands out is one of its instances.
PluginInstance* instance_of(RunningPlugin& plugin) { return dynamic_cast<PluginInstance*>(&plugin); }

// Used after instance_of has answered null, so that a resolve call names the foreign plug-in by
// its key.
Error not_an_instance(const RunningPlugin& plugin) {
  return Error(fmt::format("Plugin {} is not managed by the plugin manager", plugin.key()));
}

}  // namespace

std::optional<models::DataValue> ManagerHost::fire_event(std::string_view event, const models::DataValue& data) {
  return manager_->fire_event(event, data);
}

plugin_manager::PluginServices ManagerHost::services() { return manager_->services(); }

Result<PluginResolveAnswer> ManagerHost::resolve_dataset_value(RunningPlugin& plugin, std::string_view namespace_,
                                                               std::string_view name) {
  PluginInstance* instance = instance_of(plugin);
  // The cast answers null for another kind of RunningPlugin, so this must come before the instance
  // is used.
  if (!instance) return std::unexpected(not_an_instance(plugin));
  return instance->resolve_dataset_value(namespace_, name);
}

Result<PluginResolveAnswer> ManagerHost::resolve_value(RunningPlugin& plugin, std::string_view namespace_,
                                                       std::string_view name, const models::DataValue& operation) {
  PluginInstance* instance = instance_of(plugin);
  if (!instance) return std::unexpected(not_an_instance(plugin));
  return instance->resolve_value(namespace_, name, operation);
}

Result<std::vector<plugin_manager::wit::Manifest>> ManagerHost::load_plugins_by_name(
    const std::vector<std::string>& names) {
  auto loaded = plugin_manager::load_plugin_by_name(*manager_, names);
  // An error from the manager ends the call with no manifests at all.
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  std::vector<plugin_manager::wit::Manifest> manifests;
  // The manifests follow the order of the loaded list and are not matched up with the names asked
  // for.
  for (const auto& plugin : *loaded) manifests.push_back(plugin->manifest());
  return manifests;
}

Result<std::shared_ptr<RunningPlugin>> ManagerHost::get_or_load_plugin(const models::PluginDependency& dependency) {
  auto plugin = manager_->get_or_load_plugin(dependency);
  if (!plugin) return std::unexpected(std::move(plugin.error()));
  // Callers get the pointer as the general RunningPlugin type; the methods above and below get
  // back to the instance through instance_of.
  return std::shared_ptr<RunningPlugin>(std::move(*plugin));
}

Result<void> ManagerHost::add_to_catalogue(const plugin_manager::wit::Manifest& manifest) {
  return manager_->add_to_catalogue(manifest);
}

Result<void> ManagerHost::set_plugin_config_value(std::string_view name, std::string_view key,
                                                  const models::DataValue& value) {
  return manager_->set_plugin_config_value(name, key, value);
}

void ManagerHost::set_config(RunningPlugin& plugin, const models::DataValue& config) {
  // There is no result to carry an error, so a plug-in that is not an instance is left as it is
  // without notice.
  if (PluginInstance* instance = instance_of(plugin)) instance->set_config(config);
}

void ManagerHost::set_config_value(RunningPlugin& plugin, std::string_view key, const models::DataValue& value) {
  if (PluginInstance* instance = instance_of(plugin)) instance->set_config_value(key, value);
}

void ManagerHost::insert_catalogue_entry(CoreCatalogueEntry entry) {
  // The first slash splits the key: "core/a/b" is filed as "a/b", and a key without a slash is
  // filed whole.
  const std::size_t slash = entry.key.find('/');
  const std::string_view name =
      slash == std::string::npos ? std::string_view(entry.key) : std::string_view(entry.key).substr(slash + 1);
  // The name is a view into entry.key, so the key must stay untouched until this call returns;
  // only the metadata is moved out.
  manager_->add_core_entry(entry.capability, name, std::move(entry.metadata));
}

}  // namespace tamso::verifier
