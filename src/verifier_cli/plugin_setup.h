#pragma once
// The plug-in manager of a verifier program, with the program's own formats registered.

#include <memory>
#include <string_view>

#include "config/settings.h"
#include "models/event_bus.h"
#include "plugin_manager/plugin_manager.h"
#include "support/error.h"

namespace tamso::verifier_cli {

/// Creates the manager for `settings` and `event_bus`, then registers the host callback
/// "can_load_file" and the built-in test case format. The manager's own error comes back unchanged.
Result<std::shared_ptr<plugin_manager::PluginManager>> create_plugin_manager(
    const config::Settings& settings, std::shared_ptr<models::EventBus> event_bus);

/// The same for another program, which gives plug-ins its own version text.
Result<std::shared_ptr<plugin_manager::PluginManager>> create_plugin_manager(
    const config::Settings& settings, std::shared_ptr<models::EventBus> event_bus, std::string_view host_version);

}  // namespace tamso::verifier_cli
