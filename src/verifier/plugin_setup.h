#pragma once
// The plug-in manager of a program that runs verifications, with the engine's own formats registered.

#include <memory>
#include <string_view>

#include "config/settings.h"
#include "models/event_bus.h"
#include "plugin_manager/plugin_manager.h"
#include "support/error.h"

namespace tamso::verifier {

/// Creates the manager for `settings` and `event_bus`, which gives plug-ins `host_version` as the
/// program's version, then registers the host callback "can_load_file" and the built-in test case
/// format. The manager's own error comes back unchanged.
Result<std::shared_ptr<plugin_manager::PluginManager>> create_plugin_manager(
    const config::Settings& settings, std::shared_ptr<models::EventBus> event_bus, std::string_view host_version);

}  // namespace tamso::verifier
