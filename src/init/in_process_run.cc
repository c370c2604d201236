/*
 * Runs one test case inside the calling process by building what the verifier needs and handing it
 * over. Settings come first, because the output directory, the plug-in manager and the options are
 * taken from them. The script engine and the plug-in manager share one event bus. The first step
 * that fails ends the run, with its cause kept under a message naming the step. On success the
 * run's result is moved out to the caller.
 */
#include "init/in_process_run.h"

#include <chrono>
#include <memory>

#include "config/loader.h"
#include "models/event_bus.h"
#include "script_engine/script_engine.h"
#include "verifier/log_capture.h"
#include "verifier/plugin_setup.h"

namespace tamso::init {

Result<verifier::VerificationRun> execute_test_case(const std::filesystem::path& test_case, const web::Url& server_url,
                                                    std::shared_ptr<const verifier::GivenEnvironment> environment) {
  // Taken before the settings are loaded, so that setup_time covers settings, script engine and
  // plug-ins, but not the verification itself.
  const auto started = std::chrono::steady_clock::now();
  auto settings = config::load_settings_with_bootstrap_logging(std::nullopt, std::nullopt, std::nullopt);
  if (!settings) return fail_with(std::move(settings).error(), "Failed to load configuration");

  // As tamso-verify does: plug-ins are given the output directory, so it must exist. A failure to
  // create it shows as the run's own error.
  if (settings->output_dir) {
    // Not read afterwards: this overload reports through the error code, so a directory that
    // cannot be created raises no exception here.
    std::error_code ignored;
    std::filesystem::create_directories(*settings->output_dir, ignored);
  }
  auto event_bus = std::make_shared<models::EventBus>();
  auto scripts = std::make_shared<script_engine::ScriptEngine>(event_bus, std::string(kInitVersion));
  if (auto initialised = scripts->init(); !initialised) {
    return fail_with(std::move(initialised).error(), "Failed to initialize ScriptEngine");
  }
  auto manager = verifier::create_plugin_manager(*settings, event_bus, kInitVersion);
  if (!manager) return fail_with(std::move(manager).error(), "Failed to initialize PluginManager");

  verifier::VerifyOptions options;
  options.test_files = {test_case};
  options.server_url = server_url;
  options.output_dir = settings->output_dir;
  options.environment = std::move(environment);
  verifier::NoopLogCapture capture;
  const auto setup_time = std::chrono::steady_clock::now() - started;
  auto run = verifier::run_verification(*settings, std::move(options), nullptr, *manager, scripts, setup_time,
                                        kInitVersion, capture);
  if (!run) {
    return fail_with(std::move(run).error(),
                     "Verification execution failed. Check that the server is running and accessible.");
  }
  return std::move(*run);
}

}  // namespace tamso::init
