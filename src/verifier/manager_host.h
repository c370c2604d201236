/*
 * Lets the verifier work with the plug-in manager through two interfaces: the host calls that fire
 * events, load plug-ins and resolve values, and the registry call that files core catalogue
 * entries. Both act on the one shared manager, which is the only state held here, so an effect of
 * one call on the manager is there for the next.
 */
#pragma once
// The verifier's view of the plug-in manager.

#include <memory>

#include "plugin_manager/plugin_manager.h"
#include "verifier/core_test_case_format.h"
#include "verifier/verifier_host.h"

namespace tamso::verifier {

/// Forwards to the plug-in manager. Plug-ins it is handed back are the manager's instances.
class ManagerHost final : public VerifierHost, public CatalogueRegistry {
 public:
  // The manager must not be null: the methods dereference it without a check.
  explicit ManagerHost(std::shared_ptr<plugin_manager::PluginManager> manager) : manager_(std::move(manager)) {}

  // The reference is good only while this host or another owner keeps the manager alive.
  plugin_manager::PluginManager& manager() { return *manager_; }

  std::optional<models::DataValue> fire_event(std::string_view event, const models::DataValue& data) override;
  bool hears_event(std::string_view event) override { return manager_->hears_event(event); }
  plugin_manager::PluginServices services() override;
  Result<PluginResolveAnswer> resolve_dataset_value(plugin_manager::RunningPlugin& plugin, std::string_view namespace_,
                                                    std::string_view name) override;
  Result<PluginResolveAnswer> resolve_value(plugin_manager::RunningPlugin& plugin, std::string_view namespace_,
                                            std::string_view name, const models::DataValue& operation) override;

  Result<std::vector<plugin_manager::wit::Manifest>> load_plugins_by_name(
      const std::vector<std::string>& names) override;
  Result<std::shared_ptr<plugin_manager::RunningPlugin>> get_or_load_plugin(
      const models::PluginDependency& dependency) override;
  Result<void> add_to_catalogue(const plugin_manager::wit::Manifest& manifest) override;
  Result<void> set_plugin_config_value(std::string_view name, std::string_view key,
                                       const models::DataValue& value) override;
  // Returns nothing, so the caller is not told when the plug-in is not a manager's instance and
  // the configuration is not applied.
  void set_config(plugin_manager::RunningPlugin& plugin, const models::DataValue& config) override;
  void set_config_value(plugin_manager::RunningPlugin& plugin, std::string_view key,
                        const models::DataValue& value) override;

  /// CatalogueRegistry: files a core entry under the name after the capability's "/".
  void insert_catalogue_entry(CoreCatalogueEntry entry) override;

 private:
  // Shared ownership: the manager lives at least as long as this host.
  std::shared_ptr<plugin_manager::PluginManager> manager_;
};

}  // namespace tamso::verifier
