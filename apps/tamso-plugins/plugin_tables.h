#pragma once
// The three commands of tamso-plugins: each loads plug-ins through the manager and prints one table on
// standard output, answering the exit status.

#include <string>
#include <vector>

#include "config/settings.h"
#include "plugin_manager/plugin_manager.h"
#include "plugin_manager/wit/types.h"

namespace tamso::plugin_cli {

/// "key:code" of each capability in manifest order, joined with ", ".
std::string join_capabilities(const std::vector<plugin_manager::wit::CapabilityEntry>& capabilities);
/// The event patterns in manifest order, joined with ", ".
std::string join_events(const std::vector<plugin_manager::wit::StringValue>& events);

/// info: the manifest of the plug-in file as a Key | Value table; 1 when the file cannot be loaded.
int show_plugin_info(plugin_manager::PluginManager& manager, const std::string& plugin_file);
/// default-plugins: the settings' core plug-ins with their versions and files; 1 when one cannot be loaded.
int list_default_plugins(plugin_manager::PluginManager& manager, const config::Settings& settings);
/// installed-plugins: every entry of the plug-in directory, failures as rows; always 0.
int list_installed_plugins(plugin_manager::PluginManager& manager, const config::Settings& settings);

}  // namespace tamso::plugin_cli
