/*
 * Builds the plug-in manager and then adds the engine's own callback and test case format, so
 * callers receive it with both registered.
 */
#include "verifier/plugin_setup.h"

#include "support/try.h"
#include "verifier/can_load_file.h"
#include "verifier/core_test_case_format.h"
#include "verifier/manager_host.h"

namespace tamso::verifier {

Result<std::shared_ptr<plugin_manager::PluginManager>> create_plugin_manager(
    const config::Settings& settings, std::shared_ptr<models::EventBus> event_bus, std::string_view host_version) {
  std::shared_ptr<plugin_manager::PluginManager> manager =
      TRY(plugin_manager::build_plugin_linker(settings, std::move(event_bus), host_version));
  register_can_load_file_callback(*manager, "can_load_file");
  // A local adapter, needed because the format is registered through a host rather than on the
  // manager.
  ManagerHost host(manager);
  register_core_test_case_format(host);
  return manager;
}

}  // namespace tamso::verifier
