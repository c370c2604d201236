#pragma once
// What a verify run needs of the plug-in manager beyond what source loading and the data resolvers
// use: loading plug-ins by name or dependency, filing their capabilities and configuring them.
// ManagerHost implements it over the plug-in manager; tests use fakes.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "models/data_value.h"
#include "models/plugin_dependency.h"
#include "plugin_manager/running_plugin.h"
#include "plugin_manager/wit/types.h"
#include "support/error.h"
#include "verifier/plugin_host.h"

namespace tamso::verifier {

class VerifierHost : public PluginHost {
 public:
  /// Loads the named plug-ins (the settings' default plug-ins) and files their capabilities; the
  /// manifests of the plug-ins loaded, in order. The first failure ends the call.
  virtual Result<std::vector<plugin_manager::wit::Manifest>> load_plugins_by_name(
      const std::vector<std::string>& names) = 0;
  /// The running plug-in that the dependency selects, loaded when none runs.
  virtual Result<std::shared_ptr<plugin_manager::RunningPlugin>> get_or_load_plugin(
      const models::PluginDependency& dependency) = 0;
  /// Files the manifest's capabilities in the catalogue.
  virtual Result<void> add_to_catalogue(const plugin_manager::wit::Manifest& manifest) = 0;
  /// Sets `key` of every running plug-in named `name`; fails when none runs.
  virtual Result<void> set_plugin_config_value(std::string_view name, std::string_view key,
                                               const models::DataValue& value) = 0;
  /// Replaces the plug-in's configuration; Null clears it.
  virtual void set_config(plugin_manager::RunningPlugin& plugin, const models::DataValue& config) = 0;
  /// Sets one key of the plug-in's configuration.
  virtual void set_config_value(plugin_manager::RunningPlugin& plugin, std::string_view key,
                                const models::DataValue& value) = 0;
};

}  // namespace tamso::verifier
