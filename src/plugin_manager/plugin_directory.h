#pragma once
// The running plug-ins as the catalogue and the operations find them by owner text.

#include <memory>
#include <string_view>

#include "plugin_manager/running_plugin.h"

namespace tamso::plugin_manager {

/// Finds running plug-ins. The plug-in manager implements it; tests use fakes.
class PluginDirectory {
 public:
  virtual ~PluginDirectory() = default;

  /// The running plug-in named by `owner`, read as a dependency "<name>[:<version>]" (without a
  /// version the greatest version text wins), or nullptr when none runs under it.
  virtual std::shared_ptr<RunningPlugin> find_plugin(std::string_view owner) = 0;
};

}  // namespace tamso::plugin_manager
