/*
 * Combines the results files of one directory into a single bundle and prints a closing table. The
 * command line is parsed first, then the settings are loaded, and the logger is installed only
 * after that, so earlier failures go straight to the standard streams. The merger takes in runs
 * while the directory is scanned and then moves into the generation step, which reaches plug-ins
 * through an event callback. A stage that fails ends the run at once with a nonzero exit status.
 */
#include "generate_results.h"

#include <cstdio>
#include <memory>

#include "cli/parser.h"
#include "config/loader.h"
#include "config/log_level.h"
#include "models/event_bus.h"
#include "plugin_manager/plugin_manager.h"
#include "program_args/program_args.h"
#include "result_merge/result_merger.h"
#include "result_merge/results_scan.h"
#include "support/logger.h"
#include "support/text.h"
#include "support/utf8.h"
#include "verifier/console_report.h"

namespace tamso::generate_results {

namespace {

constexpr std::string_view kTarget = "tamso_generate_results";
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSetup = 3;

// The path is turned into valid UTF-8 before escaping, because a file name may hold arbitrary
// bytes.
std::string shown(std::string_view path) { return text::escape_controls(utf8::lossy(path)); }

void write_stdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

cli::CommandSpec generate_results_command() {
  return cli::CommandSpec{
      .name = "verifier-cli",
      .version = kVersion,
      .about = "Tamso Result File Generator",
      .long_about = "Tamso Test Case Verifier Result File Generator\n\nCombines Tamso testcase output files from "
                    "separate runs into a single result file that can be published. By default, it will combine all "
                    "files in the output directory into a single result file.",
      .args = {{.id = "out",
                .kind = cli::ArgKind::Positional,
                .value_name = "OUT",
                .help = "Output directory where the Tamso output files are",
                .value_type = cli::ValueType::Path,
                .required = true,
                .missing_by_id = true},
               program_args::log_level_arg(), program_args::home_dir_arg(cli::ValueType::Path)},
      .help_when_empty = true};
}

int generate_results_main(const std::vector<std::string>& words) {
  auto matches = cli::parse(generate_results_command(), words);
  if (!matches) {
    std::fputs(matches.error().text.c_str(), matches.error().to_stderr() ? stderr : stdout);
    // The parser picks both stream and status, so text meant for standard output also leaves here,
    // and kExitUsage is used only for settings that fail to load.
    return matches.error().status();
  }
  const std::string out = matches->value("out").value_or("");
  const std::optional<config::LogLevel> level = program_args::chosen_log_level(*matches);

  auto settings = config::load_settings_with_bootstrap_logging(matches->value("tamso_home_dir"), out, level);
  if (!settings) {
    std::fputs(fmt::format("ERROR: Failed to parse config - {}\n", settings.error().full()).c_str(), stderr);
    return kExitUsage;
  }
  // The settings' own level and filters play no part here: only the command line's level counts.
  log::install(log::Filter(config::to_log_level(level.value_or(config::LogLevel::Info))),
               log::make_console_sink(stdout, !log::no_color_requested()));

  // Each run is folded in as it is read, so the runs are never all held at once.
  result_merge::ResultMerger merger;
  // The callback borrows the merger, which must outlive the scan. If the scan fails, runs already
  // folded in are dropped with the merger and no bundle is attempted.
  auto collected = result_merge::collect_results_files(out, [&](verifier::Output run) { merger.add_run(run); });
  if (!collected) {
    log::error(kTarget, "{}", text::escape_controls(collected.error().full()));
    return kExitFailure;
  }
  log::info(kTarget, "Collected {} output files from directory '{}'", *collected, shown(out));

  auto event_bus = std::make_shared<models::EventBus>();
  // Built after the scan, so a directory that cannot be collected ends with 1 before a plug-in
  // manager failure could end with 3.
  auto manager = plugin_manager::build_plugin_linker(*settings, event_bus, kVersion);
  if (!manager) {
    log::error(kTarget, "Failed to initialise the plugin manager: {:#}", manager.error());
    return kExitSetup;
  }
  // The first dereference unwraps the result, the arrow follows the pointer inside it. Both are
  // captured by reference, so the callback must not be kept beyond this function.
  const auto fire = [&](std::string_view name, const models::DataValue& data) { (*manager)->fire_event(name, data); };

  // The merger is given away here and must not be used again below.
  auto generated = result_merge::generator_main(out, std::move(merger), fire, kVersion);
  if (!generated) {
    // The causes can quote names and texts out of the results files.
    log::error(kTarget, "Failed to generate results: {}", text::escape_controls(generated.error().full()));
    return kExitFailure;
  }
  log::info(kTarget, "Results generated to '{}'", shown(generated->bundle.native()));
  write_stdout("\nFinal operation status:\n");
  verifier::print_results_table(generated->results);
  return 0;
}

}  // namespace tamso::generate_results
