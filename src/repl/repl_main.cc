/*
 * Starts the interactive session and runs it to its end: flags first, then logging, settings and
 * authentication, then the objects commands share, then the read loop. The stages depend on their
 * order. The settings feed authentication and the plugin manager, one event bus goes to both the
 * script engine and the manager, and the resolvers need the host and the engine. History is loaded
 * just before the loop and saved just after it, so a start that fails earlier leaves the history
 * file alone.
 */
#include <cstdio>

#include <fmt/format.h>

#include "auth/auth_setup.h"
#include "config/loader.h"
#include "repl/line_editor.h"
#include "repl/output.h"
#include "repl/repl.h"
#include "repl/repl_log.h"
#include "support/logger.h"
#include "support/text.h"
#include "verifier/data_resolvers.h"
#include "verifier/plugin_setup.h"

namespace tamso::repl {

namespace {

constexpr std::string_view kTarget = "tamso_repl";

void print_error(std::string_view lead, std::string_view error) { print(fmt::format("{}{}\n", lead, error_style(error))); }

bool has_word(std::span<const std::string> words, std::string_view word) {
  for (const std::string& each : words) {
    if (each == word) return true;
  }
  return false;
}

void load_history(LineEditor& editor) {
  const auto home = home_directory();
  if (!home) return;
  const auto path = history_path(*home);
  // A link or other non-file there is reported by the load, not passed over.
  std::error_code error;
  // A missing file is silent, since there is no history to load yet. symlink_status looks at the
  // link itself, so a dangling link still counts as present and goes on to the load.
  if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found || error) return;
  if (auto loaded = editor.history().load(path); !loaded) {
    print_error("Error loading history: ", loaded.error().message());
    return;
  }
  editor.sync_history();
}

void save_history(LineEditor& editor) {
  const auto home = home_directory();
  if (!home) return;
  const auto path = history_path(*home);
  // A failed creation is reported but does not stop the save, so one cause can print two messages.
  if (auto created = create_history_file(path); !created) print_error("Error creating history file: ", created.error().full());
  if (auto saved = editor.history().save(path); !saved) print_error("Error writing history file: ", saved.error().full());
}

// Read errors in a row after which the loop stops: standard input that can never be read (a
// directory, say) would otherwise print the error for ever.
constexpr int kReadErrorsInARow = 3;

void read_loop(ReplState& state, LineEditor& editor) {
  std::shared_ptr<const ReplSubscriber> subscriber = build_repl_subscriber(log::Level::Info);
  int errors_in_a_row = 0;
  while (true) {
    // The prompt is built again on each turn, so a command that changes the state can change the
    // next prompt.
    ReadLine read = editor.read_line(fmt::format("\x1b[1;94m{}\x1b[0m", prompt_text(state)));
    switch (read.kind) {
      case ReadLine::Kind::EndOfInput: print("<CTRL-D>\n"); return;
      case ReadLine::Kind::Interrupted: print("<CTRL-C>\n"); return;
      case ReadLine::Kind::Failed:
        print_error("Input Error: ", read.error);
        // With a limit of 3, the first two failures in a row read again and the third ends the
        // loop; a line read in between sets the count back to 0.
        if (++errors_in_a_row == kReadErrorsInARow) return;
        continue;
      case ReadLine::Kind::Line: errors_in_a_row = 0; break;
    }
    const std::string_view trimmed = text::trim_unicode(read.line);
    if (const auto level = level_word(trimmed)) {
      print(level_switch_text(*level));
      // Replaces the subscriber for later commands of this loop; the process-wide one stays as
      // installed.
      subscriber = build_repl_subscriber(*level);
      continue;
    }
    if (trimmed == "exit") return;
    // Level words and "exit" were handled above, so they are not timed. The match is exact after
    // trimming: "exit now" arrives here as a command.
    run_timed(subscriber, read.line, [&](std::string_view line) { execute_repl_command(line, state); });
  }
}

}  // namespace

// Returns 0 for --help, --version and a session whose loop ended, even after repeated read errors,
// and 3 when authentication, the plugin manager or the line editor stops the start. --help wins
// when both flags are given.
int repl_main(std::span<const std::string> words) {
  if (has_word(words, "--help")) {
    print("Tamso Verifier REPL\n");
    return 0;
  }
  if (has_word(words, "--version")) {
    print(fmt::format("{}\n", kReplVersion));
    return 0;
  }
  if (auto installed = install_process_subscriber(); !installed) {
    print_error("WARN: Failed to initialise global tracing subscriber - ", installed.error().full());
  }
  print(fmt::format("<< Tamso Verifier REPL {} >>\n", kReplVersion));

  ReplState state;
  if (auto settings = config::load_settings_with_bootstrap_logging(std::nullopt, std::nullopt, std::nullopt)) {
    state.settings = std::move(*settings);
  } else {
    // Not fatal: state.settings keeps its default value, and the steps below work with that.
    print_error("ERROR: Failed to parse config - ", settings.error().full());
  }

  const auth::AuthSetupOutcome auth = auth::setup_auth(state.settings, true);
  if (!auth.proceed) {
    std::fputs(auth.report.c_str(), stderr);
    return 3;
  }

  state.event_bus = std::make_shared<models::EventBus>();
  state.engine = std::make_shared<script_engine::ScriptEngine>(state.event_bus, std::string(kReplVersion));
  // A failed init is logged and the session goes on; the same engine is still handed to the
  // resolvers below.
  if (auto init = state.engine->init(); !init) {
    log::error(kTarget, "Failed to correctly initialize the Lua VM: {}", init.error().full());
  }
  auto manager = verifier::create_plugin_manager(state.settings, state.event_bus, kReplVersion);
  if (!manager) {
    log::error(kTarget, "Failed to initialise the plugin manager: {}", manager.error().full());
    return 3;
  }
  state.manager = std::move(*manager);
  state.host = std::make_shared<verifier::ManagerHost>(state.manager);
  state.resolvers = std::make_shared<verifier::ResolverList>(
      verifier::build_data_resolvers(state.host, state.engine, std::span<const models::SourceFile>{}));

  auto editor = LineEditor::create();
  if (!editor) {
    print_error("ERROR: ", editor.error().full());
    return 3;
  }
  load_history(**editor);
  read_loop(state, **editor);
  save_history(**editor);
  return 0;
}

}  // namespace tamso::repl
