#pragma once
// The one-off scan of the installed plug-ins at start-up.

#include <functional>
#include <vector>

#include "wizard/app_event.h"

namespace tamso::wizard {

/// Lists the installed plug-ins (an empty list on failure).
using InstalledPluginScan = std::function<std::vector<plugin_manager::InstalledPluginEntry>()>;

/// The plug-in files of the settings' plug-in directory (empty on any failure).
std::vector<plugin_manager::InstalledPluginEntry> scan_installed_plugins();
/// Runs `scan` once and sends PluginsScanned with its result (an empty list without a scan).
void send_plugin_scan(const AppEventSender& sender, const InstalledPluginScan& scan);
/// Sends one PluginsScanned with scan_installed_plugins().
void plugin_scan_thread(AppEventSender sender);

}  // namespace tamso::wizard
