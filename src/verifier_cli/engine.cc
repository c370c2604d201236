/*
 * Creates the plug-in manager and hands it out behind the Engine interface, so callers depend on
 * that interface and not on the class here. The engine object becomes the manager's sole owner,
 * and the manager lives as long as it does.
 */
#include "verifier_cli/engine.h"

#include "plugin_manager/plugin_manager.h"
#include "support/try.h"
#include "verifier_cli/can_load_file.h"
#include "verifier_cli/cli_command.h"

namespace tamso::verifier_cli {

namespace {

class ManagerEngine final : public Engine {
 public:
  explicit ManagerEngine(std::unique_ptr<plugin_manager::PluginManager> manager) : manager_(std::move(manager)) {}

  Result<verifier::VerificationStats> run(const config::Settings&, RunRequest, std::unique_ptr<verifier::OperationFilter>,
                                          script_engine::ScriptEngine&, std::chrono::nanoseconds,
                                          BufferLogCapture&) override {
    return fail("the verification engine is not part of this build yet");
  }

  // Copies the names in the order running_plugins() gives them; nothing is sorted here, so the
  // ascending order the interface promises rests on the manager.
  std::vector<std::string> running_plugin_names() const override {
    std::vector<std::string> names;
    for (const auto& plugin : manager_->running_plugins()) names.push_back(plugin->name());
    return names;
  }

 private:
  std::unique_ptr<plugin_manager::PluginManager> manager_;
};

}  // namespace

Result<std::unique_ptr<Engine>> create_engine(const config::Settings& settings,
                                              std::shared_ptr<models::EventBus> event_bus) {
  auto manager = TRY(plugin_manager::build_plugin_linker(settings, std::move(event_bus), kVersion));
  // The callback must be registered before the next line, which moves the manager away and leaves
  // this pointer null.
  register_can_load_file_callback(*manager, "can_load_file");
  return std::make_unique<ManagerEngine>(std::move(manager));
}

}  // namespace tamso::verifier_cli
