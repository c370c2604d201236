/*
 * Copies the compiled plug-ins into a directory and builds a host whose settings point at a
 * directory. A test that wants the plug-ins found passes the same path to both functions, since no
 * other state links them.
 */
#include "component_world.h"
#include "support/try.h"
#include "verifier/can_load_file.h"
#include "verifier/core_test_case_format.h"
#include "verifier/source_loading.h"

namespace tamso::verifier::testing {

void install_component_plugins(const std::filesystem::path& directory) {
  std::filesystem::create_directories(directory);
  const std::filesystem::path built(TAMSO_PLUGIN_FIXTURE_DIR);
  for (const auto& [file, name] :
       {std::pair{"http_ops.wasm", "http-ops.plugin"}, std::pair{"json_format.wasm", "json-format.plugin"},
        std::pair{"json_datasets.wasm", "json-datasets.plugin"}}) {
    // A missing built file throws here; without the overwrite option, a second install into the
    // same directory would throw too.
    std::filesystem::copy_file(built / file, directory / name, std::filesystem::copy_options::overwrite_existing);
  }
}

Result<std::shared_ptr<ManagerHost>> make_component_host(const std::filesystem::path& plugin_dir,
                                                         std::shared_ptr<models::EventBus> bus) {
  config::Settings settings;
  // For /tmp/x/plugins the home directory becomes /tmp/x.
  settings.home_dir = plugin_dir.parent_path().string();
  settings.plugin_dir = plugin_dir.string();
  std::shared_ptr<plugin_manager::PluginManager> manager =
      TRY(plugin_manager::build_plugin_linker(settings, std::move(bus), "0.0.13"));
  manager->register_core_callback("can_load_file", can_load_core_file_callback());
  auto host = std::make_shared<ManagerHost>(manager);
  register_core_test_case_format(*host);
  return host;
}

}  // namespace tamso::verifier::testing
