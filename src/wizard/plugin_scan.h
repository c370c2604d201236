#pragma once
// The one-off scan of the installed plug-ins at start-up.

#include <vector>

#include "init/app_event.h"

namespace tamso::wizard {

/// The plug-in files of the settings' plug-in directory (empty on any failure).
std::vector<plugin_manager::InstalledPluginEntry> scan_installed_plugins();
/// Sends one PluginsScanned with scan_installed_plugins().
void plugin_scan_thread(init::AppEventSender sender);

}  // namespace tamso::wizard
