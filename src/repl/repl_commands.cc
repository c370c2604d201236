/*
 * Carries out one command line against the ReplState. execute_repl_command parses the line, prints
 * help or a usage error when that yields no command, and otherwise visits the variant to call the
 * matching handler. The handlers work together only through the state: test-file stores a test
 * case with its sources, url stores the server, verify reads both, and prompt_text shows them. A
 * forced plug-in reload also renews the stored sources. Failures end in a log line or a printed
 * message, and the state stays usable for the next command.
 */
#include <cstdio>
#include <type_traits>

#include <fmt/format.h>

#include "cli/table.h"
#include "cli/terminal.h"
#include "models/data_literal.h"
#include "plugin_manager/wit/string_value.h"
#include "repl/output.h"
#include "repl/repl.h"
#include "repl/repl_command.h"
#include "support/logger.h"
#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"
#include "verifier/console_report.h"
#include "verifier/log_capture.h"
#include "verifier/result_values.h"
#include "verifier/source_loading.h"
#include "verifier/test_case_run.h"
#include "verifier/verify_run.h"

namespace tamso::repl {

namespace {

constexpr std::string_view kTarget = "tamso_repl";

// An error's text and causes in the error style, as every message shows them.
std::string red(const Error& error) { return error_style(error.full()); }

// Without a core plug-in setting the command ends silently, with nothing loaded and nothing
// logged.
void load_default_plugins(ReplState& state) {
  if (!state.settings.core_plugins) return;
  if (auto loaded = plugin_manager::load_plugin_by_name(*state.manager, *state.settings.core_plugins); !loaded) {
    log::error(kTarget, "Failed to load some of the default plugins: {}", red(loaded.error()));
  }
}

// The fresh instance of a reloaded plug-in has none of the files the old one loaded: the loaded
// test case's sources are loaded again so that verify finds their operations and data.
// Its Lua scripts run again too, so the handlers they registered before go first: kept, they
// would answer every event once more per forced reload.
void reload_sources(ReplState& state) {
  if (!state.test_case) return;
  for (const verifier::LoadedSource& source : state.test_case->sources) {
    // Listeners are removed by source name, so this has to come before the load below; done
    // afterwards, it would also take away handlers just registered under the same name.
    if (source.file_type == verifier::kLuaScriptFileType) state.event_bus->remove_listeners(source.name);
  }
  auto sources = verifier::load_test_case_sources(state.test_case->test_case, *state.host, *state.engine,
                                                  state.settings, *state.resolvers, kReplVersion);
  if (!sources) {
    log::error(kTarget, "Failed to load additional files for the test case: {}", red(sources.error()));
    return;
  }
  // Reached only with a complete new list; after a failed load the test case keeps the list it
  // had.
  state.test_case->sources = std::move(*sources);
}

// A plug-in that runs serves its formats and operations, so its capabilities are filed whichever
// way it was loaded.
Result<void> load_plugin(ReplState& state, const command::LoadPlugin& command) {
  const models::PluginDependency dependency = models::PluginDependency::parse(command.name);
  if (command.force) {
    print(fmt::format("Force reloading '{}' plugin\n", command.name));
    // Has to be read before the reload, because afterwards the plug-in runs in either case. One
    // that was not running had no instance whose loaded files could be lost, so the sources need
    // no second load.
    const bool was_running = state.manager->lookup_plugin(dependency) != nullptr;
    auto reloaded = state.manager->reload_plugin(dependency);
    if (!reloaded) {
      log::error(kTarget, "Failed to reload plugin: {}", red(reloaded.error()));
      return {};
    }
    // The capabilities are filed before the sources are loaded again; if filing fails, TRY returns
    // here and the sources are left as they are.
    TRY(state.manager->add_to_catalogue((*reloaded)->manifest()));
    if (was_running) reload_sources(state);
    return {};
  }
  auto plugin = state.manager->get_or_load_plugin(dependency);
  if (!plugin) {
    log::error(kTarget, "Failed to load plugin: {}", red(plugin.error()));
    return {};
  }
  return state.manager->add_to_catalogue((*plugin)->manifest());
}

void list_plugins(const ReplState& state) {
  cli::Table table;
  table.set_header({"Plugin", "Version", "Path"});
  for (const auto& plugin : state.manager->running_plugins()) {
    table.add_row({plugin_manager::wit::decode_string_value(plugin->manifest().name),
                   plugin_manager::wit::decode_string_value(plugin->manifest().version),
                   utf8::lossy(plugin->path())});
  }
  print(table.render(false) + "\n");
}

void set_plugin_config(ReplState& state, const command::PluginConfig& command) {
  // The text is parsed before the manager is touched, so a value that does not parse changes no
  // configuration.
  auto value = models::data::parse_data_value(command.value);
  if (!value) {
    print(fmt::format("{} Failed to parse data value '\x1b[33m{}\x1b[0m': {}\n", error_style("ERROR:"), command.value,
                      red(value.error())));
    return;
  }
  if (auto set = state.manager->set_plugin_config_value(command.name, command.key, *value); !set) {
    print(fmt::format("{} Failed to set plugin config value: {}\n", error_style("ERROR:"), red(set.error())));
  }
}

// `position` counts from zero and is used only for a path without a file name: "specs/" as the
// third source is shown as "file 2". The URI is the fallback when there is no path.
std::string source_label(const verifier::LoadedSource& source, std::size_t position) {
  if (source.path) {
    if (source.path->has_filename()) return utf8::lossy(source.path->filename().string());
    return fmt::format("file {}", position);
  }
  return source.uri.value_or("");
}

// Works on local values and assigns the state only in its last step, so a failure on the way
// leaves the previously loaded test case and its sources in use.
void load_test_file(ReplState& state, const command::TestFile& command) {
  auto loaded = verifier::load_test_case_file(command.path);
  if (!loaded) {
    log::error(kTarget, "Failed to load test case file: {}", red(loaded.error()));
    return;
  }
  // Fired as soon as the file itself has been read, so listeners also hear of a test case whose
  // plug-ins or sources then fail to load.
  state.host->fire_event("testcase:loaded", verifier::testcase_loaded_event_data(*loaded));
  const std::string shown = utf8::lossy(command.path.string());
  log::info(kTarget, "Test cases loaded from {}", shown);
  // The plug-ins come before the sources, which may need them to be read.
  if (auto plugins = verifier::load_required_plugins(*loaded, *state.host, {}, *state.resolvers); !plugins) {
    log::error(kTarget, "Failed to load plugins: {}", red(plugins.error()));
    return;
  }
  auto sources = verifier::load_test_case_sources(*loaded, *state.host, *state.engine, state.settings,
                                                  *state.resolvers, kReplVersion);
  if (!sources) {
    log::error(kTarget, "Failed to load additional files for the test case: {}", red(sources.error()));
    return;
  }
  log::info(kTarget, "Collected {} file(s)", sources->size());
  for (std::size_t position = 0; position < sources->size(); ++position) {
    const verifier::LoadedSource& source = (*sources)[position];
    // A source with neither path nor URI has no label to show. It still counts in the total above
    // and still uses up a position, so three sources with one such entry give "Collected 3
    // file(s)" and two lines.
    if (!source.path && !source.uri) continue;
    log::info(kTarget, "  - {} ({})", source_label(source, position), source.name);
  }
  // Test case and sources are replaced together, since verify passes them on as a pair.
  state.test_case = ReplTestCase{std::move(*loaded), std::move(*sources)};
}

void verify(ReplState& state) {
  if (!state.test_case) {
    log::error(kTarget, "No test case loaded, use the 'test-file' command to load one");
    return;
  }
  // The fallback literal is a valid absolute URL, so its parse result can be dereferenced without
  // a check.
  const web::Url url = state.server_url ? *state.server_url : *web::Url::parse("http://localhost:8080");
  // Counts and results are made new for each run, so repeated verify commands do not add up.
  verifier::VerificationStats stats;
  verifier::RunResults results;
  verifier::BufferLogCapture capture;
  verifier::run_test_cases(state.settings, url.href(), state.host, state.engine, stats, results, 0,
                           state.test_case->test_case, state.test_case->sources, nullptr, capture);
  // The plural depends on exactly one: 1 gives "Executed 1 operation", while 0 and 2 give
  // "operations".
  print(fmt::format("\nExecuted {} operation{} ({} passed, {} failed)\n", stats.operations,
                    stats.operations == 1 ? "" : "s", stats.operations_passed, stats.operations_failed));
  // The failure report depends on failed test cases, not on the operation counts printed above.
  if (stats.testcases_failed == 0) return;
  verifier::ReportStyle style;
  style.width = cli::terminal_columns_or(1, 80);
  auto report = verifier::print_failures(results, style);
  print((report ? *report : std::string()) + "\n");
}

}  // namespace

std::string prompt_text(const ReplState& state) {
  std::optional<std::string> title;
  if (state.test_case) title = state.test_case->test_case.document->title();
  // A title is needed before the server shows: with a URL set but no test case loaded, or one
  // without a title, the prompt is still "> ".
  if (!title) return "> ";
  if (state.server_url) return fmt::format("'{}' -> {}> ", *title, state.server_url->href());
  return fmt::format("'{}'> ", *title);
}

void execute_repl_command(std::string_view line, ReplState& state) {
  auto parsed = parse_repl_line(line);
  if (!parsed) {
    const cli::ParseExit& exit = parsed.error();
    if (exit.kind == cli::ExitKind::UsageError) {
      std::string_view text = exit.text;
      // One trailing line feed is taken off so that the colour reset lands on the same line as the
      // text and the format's own line feed does not leave an empty line. `text` is a view into
      // `parsed`, which outlives it.
      if (text.ends_with('\n')) text.remove_suffix(1);
      print(fmt::format("Command failed: {}\n", error_style(text)));
    } else if (exit.kind != cli::ExitKind::Version) {
      print(exit.text + "\n" + key_help_text());
    }
    return;
  }
  // The chain has no final else, so an alternative without a branch compiles and does nothing.
  // That is intended for the four named at the end; a new command must be given a branch here.
  std::visit(
      [&](const auto& command) {
        using Command = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<Command, command::LoadDefaultPlugins>) {
          load_default_plugins(state);
        } else if constexpr (std::is_same_v<Command, command::LoadPlugin>) {
          if (auto filed = load_plugin(state, command); !filed) {
            log::error(kTarget, "Failed to load plugin: {}", red(filed.error()));
          }
        } else if constexpr (std::is_same_v<Command, command::Plugins>) {
          list_plugins(state);
        } else if constexpr (std::is_same_v<Command, command::PluginConfig>) {
          set_plugin_config(state, command);
        } else if constexpr (std::is_same_v<Command, command::TestFile>) {
          load_test_file(state, command);
        } else if constexpr (std::is_same_v<Command, command::Url>) {
          state.server_url = command.url;
        } else if constexpr (std::is_same_v<Command, command::Verify>) {
          verify(state);
        }
        // debug, info, trace and exit act in the read loop before a line gets here.
      },
      *parsed);
}

}  // namespace tamso::repl
