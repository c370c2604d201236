/*
 * Builds a plug-in manager and registers on it what the verifier itself provides, so a caller that
 * gets a manager gets one with both registrations made. The shorter overload only supplies
 * kVersion as the host version.
 */
#include "verifier_cli/plugin_setup.h"

#include "support/try.h"
#include "verifier/core_test_case_format.h"
#include "verifier/manager_host.h"
#include "verifier_cli/can_load_file.h"
#include "verifier_cli/cli_command.h"

namespace tamso::verifier_cli {

Result<std::shared_ptr<plugin_manager::PluginManager>> create_plugin_manager(
    const config::Settings& settings, std::shared_ptr<models::EventBus> event_bus) {
  return create_plugin_manager(settings, std::move(event_bus), kVersion);
}

Result<std::shared_ptr<plugin_manager::PluginManager>> create_plugin_manager(
    const config::Settings& settings, std::shared_ptr<models::EventBus> event_bus, std::string_view host_version) {
  std::shared_ptr<plugin_manager::PluginManager> manager =
      TRY(plugin_manager::build_plugin_linker(settings, std::move(event_bus), host_version));
  register_can_load_file_callback(*manager, "can_load_file");
  // The shared pointer is passed without a move, because `manager` is still returned below.
  verifier::ManagerHost host(manager);
  verifier::register_core_test_case_format(host);
  return manager;
}

}  // namespace tamso::verifier_cli
