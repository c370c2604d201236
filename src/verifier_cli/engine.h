#pragma once
// What the start-up needs of the plug-in manager and the verification engine, behind one seam.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "models/event_bus.h"
#include "script_engine/script_engine.h"
#include "support/error.h"
#include "verifier/operation_filter.h"
#include "verifier/plugin_config_value.h"
#include "verifier/verification_stats.h"
#include "verifier_cli/log_capture.h"

namespace tamso::verifier_cli {

/// The run options as the start-up fills them.
struct RunRequest {
  std::vector<std::string> test_files;
  std::string server_url;
  std::vector<std::string> plugins;
  std::vector<verifier::PluginConfigValue> plugin_values;
  std::optional<std::string> output_dir;
  bool collect_coverage = false;
  bool generate_result = false;
  bool print_report = true;
  bool generate_fix_prompt = false;
};

/// The plug-in manager and the engine of one process.
class Engine {
 public:
  virtual ~Engine() = default;
  /// Runs the verification; the run's statistics, or the engine's error.
  virtual Result<verifier::VerificationStats> run(const config::Settings& settings, RunRequest request,
                                                  std::unique_ptr<verifier::OperationFilter> filter,
                                                  script_engine::ScriptEngine& scripts,
                                                  std::chrono::nanoseconds setup_time, BufferLogCapture& capture) = 0;
  /// The names of the running plug-ins, in ascending order of their keys.
  virtual std::vector<std::string> running_plugin_names() const = 0;
};

/// Creates the plug-in manager for `settings` with the program's host callback "can_load_file" and
/// the built-in test case format registered.
Result<std::unique_ptr<Engine>> create_engine(const config::Settings& settings,
                                              std::shared_ptr<models::EventBus> event_bus);

}  // namespace tamso::verifier_cli
