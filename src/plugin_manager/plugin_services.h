#pragma once
// The parts of the plug-in manager that catalogue searches, the interop task loop and the operations
// through plug-ins work with.

#include "plugin_manager/catalogue.h"
#include "plugin_manager/core_callbacks.h"
#include "plugin_manager/plugin_directory.h"

namespace tamso::plugin_manager {

/// Borrowed views of the manager's catalogue, core callbacks and running plug-ins; valid while the
/// manager that lends them lives.
struct PluginServices {
  const Catalogue& catalogue;
  const CoreCallbacks& core_callbacks;
  PluginDirectory& plugins;
};

}  // namespace tamso::plugin_manager
