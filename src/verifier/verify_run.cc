/*
 * Carries a verification run from the given paths to the written reports. It first loads every
 * test case file, then the default and the requested plug-ins, and then gathers the plug-ins and
 * sources of each test case, all before the first one executes. A failure in these stages ends the
 * run with an error, except for a plug-in value that can't be set, which is only logged. The
 * execution loop then shares one set of counts and results between the test cases, and the summary
 * and reports are made from these. A report that can't be written clears a flag in the run instead
 * of failing it.
 */
#include "verifier/verify_run.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "diagnostics/source.h"
#include "models/testcases/test_case_file.h"
#include "plugin_manager/wit/string_value.h"
#include "support/logger.h"
#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"
#include "verifier/console_report.h"
#include "verifier/data_resolvers.h"
#include "verifier/event_data.h"
#include "verifier/manager_host.h"
#include "verifier/prompt_gen.h"
#include "verifier/result_bundle.h"
#include "verifier/result_values.h"
#include "verifier/results_file.h"
#include "verifier/run_helpers.h"
#include "verifier/source_loading.h"
#include "verifier/test_case_run.h"
#include "verifier/text_lists.h"
#include "yaml/reader.h"

namespace tamso::verifier {


namespace {

constexpr std::string_view kTarget = "verifier::verify";

using Clock = std::chrono::steady_clock;

// What the collecting stage keeps for the execution stage. `test_case` points into the vector of
// loaded test cases in run_verification, so that vector must neither grow nor go away while these
// records are in use.
struct CollectedTestCase {
  const LoadedTestCase* test_case;
  std::vector<LoadedSource> sources;
  std::vector<LoadedFile> files;  // the records the bundle describes
  // Kept so that the plug-ins can be configured again right before this test case runs and reset
  // after it.
  std::vector<RequiredPlugin> plugins;
};

// Gives each declared plug-in the test case's configuration (or none) and then the command line's
// values for it, so that no test case runs with another one's configuration.
void configure_plugins(VerifierHost& host, std::span<const RequiredPlugin> plugins,
                       std::span<const PluginConfigValue> plugin_values, bool with_test_case_config) {
  for (const RequiredPlugin& required : plugins) {
    // A configuration that is present but Null counts as none.
    const bool configured = with_test_case_config && required.config && !required.config->is_null();
    // Replaces the whole configuration, so it has to precede the single values below; the other
    // way round it would wipe them. The command line thereby wins over the test case for the same
    // key.
    host.set_config(*required.plugin, configured ? *required.config : models::DataValue());
    for (const PluginConfigValue& value : plugin_values) {
      // Compared with the name the dependency declares. When a key is given twice for one plug-in,
      // both values are set in turn and the later one stays.
      if (value.name == required.name) host.set_config_value(*required.plugin, value.key, value.value);
    }
  }
}

Result<std::string> read_text(const std::filesystem::path& path) {
  // Binary mode keeps line endings as they are in the file, so the text is the same on every
  // platform.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return fail("Failed to read '{}': {}", utf8::lossy(path.string()), std::error_code(errno, std::generic_category()).message());
  }
  std::ostringstream text;
  text << in.rdbuf();
  // Looks at `in`, not at `text`: inserting an empty file sets the fail bit of `text` alone, so an
  // empty file is read as the empty text and not taken for an error.
  if (in.bad()) return fail("Failed to read '{}'", utf8::lossy(path.string()));
  std::string contents = std::move(text).str();
  // Checked here once, so that callers can rely on valid UTF-8 in what they get.
  if (!utf8::is_valid(contents)) return fail("'{}' is not valid UTF-8 text", utf8::lossy(path.string()));
  return contents;
}

// Label for the log only: the URI if there is one, else the bare file name, else the position.
// Positions count from 0, so an unnamed first source shows as "file 0".
std::string source_label(const LoadedSource& source, std::size_t position) {
  if (source.uri) return *source.uri;
  if (source.path && source.path->has_filename()) return utf8::lossy(source.path->filename().string());
  return fmt::format("file {}", position);
}

Result<void> load_default_plugins(const config::Settings& settings, VerifierHost& host) {
  // No list in the settings means there is nothing to load, which is a success.
  if (!settings.core_plugins) return {};
  const Clock::time_point start = Clock::now();
  auto loaded = host.load_plugins_by_name(*settings.core_plugins);
  if (!loaded) {
    log::error(kTarget, "Failed to load some of the default plugins: {}", loaded.error().full());
    return std::unexpected(std::move(loaded.error()));
  }
  // An empty list of manifests is no failure either; it just leaves no line in the log.
  if (!loaded->empty()) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    log::write(log::Level::Debug, kTarget, {{"time", format_duration(elapsed)}}, "Loaded default plugins: {}",
               join_plugin_names(*loaded, ", "));
  }
  return {};
}

// The sources of every test case for the fix prompt: resolved paths, else URIs.
std::string prompt_sources(const std::vector<LoadedTestCase>& test_cases) {
  std::string text;
  for (const LoadedTestCase& test_case : test_cases) {
    for (const models::SourceFile& source : test_case.document->sources()) {
      std::string item;
      if (source.path) {
        item = utf8::lossy(resolve_source_path(test_case, *source.path).string());
      } else if (source.uri) {
        item = *source.uri;
      } else {
        // A source with neither a path nor a URI has nothing to show and adds no separator.
        continue;
      }
      if (!text.empty()) text += ", ";
      text += item;
    }
  }
  // With no source to name, the prompt gets a placeholder in the place of the list.
  return text.empty() ? std::string("<path-to-openapi.yaml>") : text;
}

// Writes up to three outputs, each tried whatever became of the one before. A failure is logged
// and sets run.outputs_written to false, which the caller finds in the returned run. Without an
// output directory nothing is written and the flag is left alone.
void write_reports(const VerifyOptions& options, const std::vector<LoadedTestCase>& test_cases,
                   const std::vector<CollectedTestCase>& collected, VerificationRun& run, VerifierHost& host,
                   std::string_view version) {
  if (!options.output_dir) return;
  const std::filesystem::path output_dir(*options.output_dir);
  if (auto written = write_results_file(output_dir, run.stats, run.results, test_cases, version)) {
    host.fire_event("results:written", written_file_event_data(utf8::lossy(written->string())));
  } else {
    log::error(kTarget, "Failed to write results to {}: {}", *options.output_dir, written.error().full());
    run.outputs_written = false;
  }

  // Written after the results file and independently of it. No event is fired for the bundle,
  // unlike for the results and the prompt.
  if (options.generate_result) {
    std::vector<TestCaseFiles> files;
    for (const CollectedTestCase& entry : collected) files.push_back(TestCaseFiles{entry.test_case, entry.files});
    auto bundle = write_result_bundle(output_dir, run.stats, run.results, test_cases, version,
                                      collect_bundle_files(files));
    if (!bundle) {
      log::error(kTarget, "Failed to write the result bundle file to {}: {}", *options.output_dir,
                 bundle.error().full());
      run.outputs_written = false;
    }
  }

  // A run without failed test cases has nothing to fix, so the option alone doesn't produce a
  // prompt.
  if (options.generate_fix_prompt && run.stats.testcases_failed != 0) {
    std::vector<std::string> file_names;
    for (const auto& path : test_case_file_names(test_cases)) file_names.push_back(utf8::lossy(path.string()));
    auto prompt = prompt_gen::generate_fix_prompt(output_dir, file_names, options.server_url.href(), run.results,
                                                  prompt_sources(test_cases));
    if (!prompt) {
      log::error(kTarget, "Failed to generate fix prompt: {}", prompt.error().full());
      run.outputs_written = false;
    } else {
      const std::string path = utf8::lossy(prompt->string());
      log::info(kTarget, "Fix prompt generated: {}", path);
      host.fire_event("prompt:generated", written_file_event_data(path));
    }
  }
}

}  // namespace

Result<LoadedTestCase> read_test_case_file(const std::filesystem::path& path) {
  const std::string shown = utf8::lossy(path.string());
  std::error_code error;
  // The error_code overload doesn't throw: a path that can't be examined gives false and ends in
  // the same message as a missing file.
  if (!std::filesystem::is_regular_file(path, error)) return fail("'{}' either does not exist or is not a file", shown);
  if (!path.has_filename()) return fail("'{}' is not a file", shown);
  // The text moves into the source and back out: a large file is held once.
  diagnostics::DiagnosticSource source(utf8::lossy(path.filename().string()), TRY(read_text(path)));
  // Parsing reads the text from `source`, so it has to be done before take_text moves the text out
  // below.
  std::unique_ptr<models::TestCaseDocument> document = TRY(models::testcases::load_test_case(source));
  return LoadedTestCase{path, std::move(source).take_text(),
                        std::shared_ptr<const models::TestCaseDocument>(std::move(document))};
}

// Checks existence first, only to give a missing file its own message. A directory passes this
// check and is turned down by read_test_case_file.
Result<LoadedTestCase> load_test_case_file(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || status.type() == std::filesystem::file_type::not_found) return fail("'{}' does not exist", utf8::lossy(path.string()));
  return read_test_case_file(path);
}

// For a path that may turn out to be something else: each refusal says why the file is no test
// case file. The checks run from cheap to costly, namely file type, a text search for the header,
// YAML syntax and finally the header as a key of the root.
Result<LoadedTestCase> load_named_test_case_file(const std::filesystem::path& path) {
  constexpr std::string_view kHeader = "tamso-testcase-file";
  const std::string shown = utf8::lossy(path.string());
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || status.type() == std::filesystem::file_type::not_found) return fail("'{}' does not exist", shown);
  if (!std::filesystem::is_regular_file(status) || !path.has_filename()) {
    return fail("'{}' is not a test case file: it is not a regular file", shown);
  }
  std::string text = TRY(read_text(path));
  const auto not_test_case = [&](std::string_view cause) { return fail("'{}' is not a test case file: {}", shown, cause); };
  // Spares unrelated files the YAML parse, and keeps them from being reported as broken YAML.
  // Finding the word proves little, as it may stand in a comment or a nested value, so the root is
  // checked below.
  if (text.find(kHeader) == std::string::npos) return not_test_case("it has no 'tamso-testcase-file' header");
  auto documents = yaml::read_documents(text);
  if (!documents) {
    const yaml::Mark& at = documents.error().mark;
    return not_test_case(fmt::format("it is not valid YAML (line {}, column {})", at.line, at.column));
  }
  // Only the first document counts. An empty stream or a root that isn't a mapping both end as a
  // null pointer here.
  const yaml::Mapping* root = documents->empty() ? nullptr : documents->front().if_mapping();
  if (root == nullptr || root->find(kHeader) == nullptr) return not_test_case("it has no 'tamso-testcase-file' header");
  diagnostics::DiagnosticSource source(utf8::lossy(path.filename().string()), std::move(text));
  // Hands over the documents already read, so the YAML is not parsed a second time.
  std::unique_ptr<models::TestCaseDocument> document = TRY(models::testcases::parse_test_case_file(source, *documents));
  return LoadedTestCase{path, std::move(source).take_text(),
                        std::shared_ptr<const models::TestCaseDocument>(std::move(document))};
}

// Handles the dependencies in the order written and stops at the first that can't be resolved,
// loaded or filed. Plug-ins loaded up to then are not unloaded here.
Result<std::vector<RequiredPlugin>> load_required_plugins(const LoadedTestCase& test_case, VerifierHost& host,
                                                          std::span<const PluginConfigValue> plugin_values,
                                                          models::DataResolver& resolver) {
  const std::vector<models::PluginDependency> dependencies = test_case.document->plugins();
  std::vector<RequiredPlugin> required;
  if (dependencies.empty()) return required;
  log::debug(kTarget, "Loading required plugins");
  for (const models::PluginDependency& written : dependencies) {
    // Resolved before the lookup, because expressions may stand in the dependency itself; name and
    // configuration are taken from the resolved copy from here on.
    const models::PluginDependency dependency = TRY(written.resolve_expressions(resolver));
    std::shared_ptr<plugin_manager::RunningPlugin> plugin = TRY(host.get_or_load_plugin(dependency));
    TRY(host.add_to_catalogue(plugin->manifest()));
    // The manifest was needed just above, so the pointer is moved only now.
    required.push_back(RequiredPlugin{std::move(plugin), dependency.name, dependency.config});
  }
  // Configured once all are loaded, so that the plug-ins are ready when the caller goes on to load
  // the sources.
  configure_plugins(host, required, plugin_values, true);
  return required;
}

Result<VerificationRun> run_verification(const config::Settings& settings, VerifyOptions options,
                                         std::unique_ptr<OperationFilter> filter,
                                         const std::shared_ptr<VerifierHost>& host,
                                         const std::shared_ptr<script_engine::ScriptEngine>& engine,
                                         std::chrono::nanoseconds setup_time, std::string_view version,
                                         LogCapture& log_capture) {
  const Clock::time_point start = Clock::now();
  log::info(kTarget, "Loading test case files ...");
  // An empty list would otherwise pass through every stage and come back as a successful run of
  // nothing.
  if (options.test_files.empty()) return fail("Require at least one test case file");

  std::vector<LoadedTestCase> test_cases;
  // All files are read before any plug-in is loaded, so an unreadable or malformed file ends the
  // run early.
  for (const auto& path : options.test_files) {
    log::debug(kTarget, "Loading file {}", utf8::lossy(path.string()));
    LoadedTestCase test_case = TRY(load_test_case_file(path));
    // Fired before the push_back, which moves the content out of `test_case`.
    fire_heard_event(*host, "testcase:loaded", [&] { return testcase_loaded_event_data(test_case); });
    test_cases.push_back(std::move(test_case));
  }

  TRY(load_default_plugins(settings, *host));
  for (const std::string& text : options.plugins) {
    auto plugin = host->get_or_load_plugin(models::PluginDependency::parse(text));
    if (!plugin) {
      log::error(kTarget, "Failed to load plugin '{}': {}", text, plugin.error().full());
      return std::unexpected(std::move(plugin.error()));
    }
  }
  for (const PluginConfigValue& value : options.plugin_values) {
    // A failure here doesn't end the run. The host refuses a name for which no plug-in runs yet,
    // and one that a test case requires gets its values later, through load_required_plugins.
    if (auto set = host->set_plugin_config_value(value.name, value.key, value.value); !set) {
      log::error(kTarget, "Failed to set plugin '{}' configuration value: {}", value.name, set.error().full());
    }
  }

  std::vector<CollectedTestCase> collected;
  for (std::size_t i = 0; i < test_cases.size(); ++i) {
    // A reference into `test_cases`, whose address is stored below; the vector is complete by now
    // and doesn't change any more.
    const LoadedTestCase& test_case = test_cases[i];
    const std::string shown = utf8::lossy(test_case.path.string());
    log::info(kTarget, "Processing test case file {}:{}", i + 1, shown);
    ResolverList resolver = build_data_resolvers(host, engine, test_case.document->sources(), options.environment);
    // Comes before the sources, so the plug-ins this test case requires are running and configured
    // when its sources are loaded.
    std::vector<RequiredPlugin> plugins = TRY(load_required_plugins(test_case, *host, options.plugin_values, resolver));
    auto sources = load_test_case_sources(test_case, *host, *engine, settings, resolver, version);
    if (!sources) {
      // The context names the test case by its place and path, counted from 1 as in the log line
      // above.
      return std::unexpected(
          std::move(sources.error()).context(fmt::format("Failed to load additional files for test case {}:{}", i + 1, shown)));
    }
    log::info(kTarget, "Collected {} file(s)", sources->size());
    CollectedTestCase entry{&test_case, std::move(*sources), {}, std::move(plugins)};
    for (std::size_t position = 0; position < entry.sources.size(); ++position) {
      const LoadedSource& source = entry.sources[position];
      log::info(kTarget, "  - {} ({})", source_label(source, position), source.file_type);
      entry.files.push_back(loaded_file_record(source));
    }
    collected.push_back(std::move(entry));
  }

  log::info(kTarget, "Executing test cases ...");
  VerificationRun run;
  run.setup_time = setup_time;
  const std::string server_url = options.server_url.href();
  for (std::size_t index = 0; index < collected.size(); ++index) {
    const CollectedTestCase& entry = collected[index];
    // Needed although load_required_plugins has configured them: a plug-in shared by two test
    // cases with configurations A and B holds B once both are collected, and the first would run
    // with it.
    configure_plugins(*host, entry.plugins, options.plugin_values, true);
    run_test_cases(settings, server_url, host, engine, run.stats, run.results, index, *entry.test_case, entry.sources,
                   filter.get(), log_capture, options.environment);
    // Clears the test case's configuration and leaves the command line's values in place, so
    // nothing carries over to a later test case that uses the plug-in without declaring it.
    configure_plugins(*host, entry.plugins, options.plugin_values, false);
  }
  // Covers loading and execution but not the reports; the time before this call is carried
  // separately as setup_time.
  run.execution_time = Clock::now() - start;
  // With 5 operations of which 5 were skipped this warns, since such a run has no failures and
  // could pass for a success. A run with no operations at all is left out by the middle condition.
  if (filter && run.stats.operations != 0 && run.stats.operations_skipped == run.stats.operations) {
    log::warn(kTarget, "The {} filter selected none of the {} operation(s): nothing was run", filter->name(),
              run.stats.operations);
  }

  // Printed before the reports are written, so the outcome is shown even when an output fails.
  if (options.show_summary) print_summary(run.stats, run.results, run.execution_time, run.setup_time);
  write_reports(options, test_cases, collected, run, *host, version);
  return run;
}

Result<VerificationRun> run_verification(const config::Settings& settings, VerifyOptions options,
                                         std::unique_ptr<OperationFilter> filter,
                                         std::shared_ptr<plugin_manager::PluginManager> plugin_manager,
                                         const std::shared_ptr<script_engine::ScriptEngine>& engine,
                                         std::chrono::nanoseconds setup_time, std::string_view version,
                                         LogCapture& log_capture) {
  // Wraps the plug-in manager in the host that the overload above works with; all the work is done
  // there.
  auto host = std::make_shared<ManagerHost>(std::move(plugin_manager));
  return run_verification(settings, std::move(options), std::move(filter), std::shared_ptr<VerifierHost>(host),
                          engine, setup_time, version, log_capture);
}

}  // namespace tamso::verifier
