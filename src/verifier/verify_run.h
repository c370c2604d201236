#pragma once
// The whole verification run: the test case files, the default, requested and required plug-ins,
// the sources, every test case, then the summary, the results file, the result bundle and the fix
// prompt as the options ask.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "plugin_manager/plugin_manager.h"
#include "script_engine/script_engine.h"
#include "support/error.h"
#include "verifier/loaded_test_case.h"
#include "verifier/log_capture.h"
#include "verifier/data_resolvers.h"
#include "verifier/operation_filter.h"
#include "verifier/plugin_config_value.h"
#include "verifier/run_results.h"
#include "verifier/verification_stats.h"
#include "verifier/verifier_host.h"
#include "web/url.h"

namespace tamso::verifier {

/// The options of one run, owned by it.
struct VerifyOptions {
  std::vector<std::filesystem::path> test_files;  ///< run in this order
  web::Url server_url;                            ///< the server under test; its href goes to every test case
  std::vector<std::string> plugins;               ///< "name" or "name:version", loaded before any test case
  std::vector<PluginConfigValue> plugin_values;   ///< --plugin-value entries
  std::optional<std::string> output_dir;          ///< results file, bundle and fix prompt go here; none without it
  bool generate_result = false;                   ///< write the result bundle
  bool show_summary = false;                      ///< print the console report
  bool generate_fix_prompt = false;               ///< write the fix prompt when a test case failed
  /// Values the namespace "env" answers before the process environment (credentials a caller
  /// keeps out of the test case file).
  std::shared_ptr<const GivenEnvironment> environment;
};

/// What a run that reached its end produced. The program's exit status is 1 when
/// `stats.testcases_failed` is not 0.
struct VerificationRun {
  RunResults results;
  VerificationStats stats;
  std::chrono::nanoseconds execution_time{0};  ///< from the call until every test case ran
  std::chrono::nanoseconds setup_time{0};      ///< as the caller passed it
  bool outputs_written = true;                 ///< false when the results file, bundle or fix prompt failed
};

/// Runs the verification on the calling thread. Fails, before any test case runs, when there is no
/// test case file, a file cannot be loaded, a default, requested or required plug-in cannot be
/// loaded, or a test case's sources cannot be loaded. Failing operations and test cases are counted,
/// never returned as errors; failures to write the results file, bundle or fix prompt are logged and
/// clear `outputs_written`.
Result<VerificationRun> run_verification(const config::Settings& settings, VerifyOptions options,
                                         std::unique_ptr<OperationFilter> filter,
                                         const std::shared_ptr<VerifierHost>& host,
                                         const std::shared_ptr<script_engine::ScriptEngine>& engine,
                                         std::chrono::nanoseconds setup_time, std::string_view version,
                                         LogCapture& log_capture);

/// The same over the plug-in manager itself.
Result<VerificationRun> run_verification(const config::Settings& settings, VerifyOptions options,
                                         std::unique_ptr<OperationFilter> filter,
                                         std::shared_ptr<plugin_manager::PluginManager> plugin_manager,
                                         const std::shared_ptr<script_engine::ScriptEngine>& engine,
                                         std::chrono::nanoseconds setup_time, std::string_view version,
                                         LogCapture& log_capture);

/// "'{}' does not exist" when nothing is at `path`; otherwise read_test_case_file.
Result<LoadedTestCase> load_test_case_file(const std::filesystem::path& path);

/// Reads and parses a regular file; reports name the file by its last path component.
Result<LoadedTestCase> read_test_case_file(const std::filesystem::path& path);

/// Loads a test case file that a results file names, which may be any path at all: a file that is
/// not a test case file (not a regular file, not YAML, no "tamso-testcase-file" header) is reported
/// by its path and the cause, never by its lines. One that is gets the reader's full report.
Result<LoadedTestCase> load_named_test_case_file(const std::filesystem::path& path);

/// A plug-in a test case declares, with the configuration the test case gives it.
struct RequiredPlugin {
  std::shared_ptr<plugin_manager::RunningPlugin> plugin;
  std::string name;  ///< as declared; the command line's values name plug-ins this way
  std::optional<models::DataValue> config;
};

/// Loads the plug-ins the test case requires (bindings resolved through `resolver`), files their
/// capabilities, sets their configuration and then the command line's values for them. The run
/// sets that configuration again before the test case's first operation and clears it after its
/// last, keeping the command line's values.
Result<std::vector<RequiredPlugin>> load_required_plugins(const LoadedTestCase& test_case, VerifierHost& host,
                                                          std::span<const PluginConfigValue> plugin_values,
                                                          models::DataResolver& resolver);

}  // namespace tamso::verifier
