#pragma once
// Verify runs over the real plug-in manager with the component plug-ins built from C in
// tests/fixtures/plugins: http-ops (operations of *.ops files, sent through the host http function),
// json-format (data-format application/json) and json-datasets (*.dataset.json).

#include <filesystem>
#include <memory>

#include "models/event_bus.h"
#include "plugin_manager/plugin_manager.h"
#include "support/error.h"
#include "verifier/manager_host.h"

namespace tamso::verifier::testing {

/// Copies the three built plug-ins into `directory` as "<name>.plugin".
void install_component_plugins(const std::filesystem::path& directory);

/// A plug-in manager as the verifier program sets it up (the core file callback and the test case
/// format entry), finding plug-ins in `plugin_dir`.
Result<std::shared_ptr<ManagerHost>> make_component_host(const std::filesystem::path& plugin_dir,
                                                         std::shared_ptr<models::EventBus> bus);

}  // namespace tamso::verifier::testing
