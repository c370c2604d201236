#include "wizard/init_main.h"

#include <unistd.h>

#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "cli/parser.h"
#include "support/logger.h"
#include "support/try.h"
#include "tui/input.h"
#include "tui/terminal.h"
#include "tui/terminal_backend.h"
#include "tui/tty.h"
#include "wizard/event_loop.h"
#include "wizard/logging.h"
#include "wizard/plugin_scan.h"
#include "wizard/prompts.h"

namespace tamso::wizard {

namespace {

// How long the process waits at exit for background work still running before it leaves without it.
constexpr std::chrono::milliseconds kTaskGrace{250};

void write_stderr(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// The loop with everything it needs; exceptions become errors so that the caller still restores
// the terminal and reports them like any other failure.
Result<void> run_wizard(tui::Terminal& terminal, tui::EventSource& input, AppEventSender tx, AppEventReceiver rx) {
  try {
    App app(std::move(tx), std::move(rx), production_services());
    return run_event_loop(terminal, input, app,
                          LoopHooks{.plugin_scan = plugin_scan_thread,
                                    .write_prompt_files = [](const App& done) { return write_prompt_files(done); }});
  } catch (const std::exception& e) {
    return fail("Internal error: {}", e.what());
  }
}

// `log_file` receives the log file, so that the caller can write out its buffer at exit.
Result<void> run_interactive(std::uint8_t verbosity, std::optional<LogFileWriter>& log_file) {
  auto [tx, rx] = unbounded_channel<AppEvent>();
  if (verbosity >= 2) {
    auto created = create_log_file();
    if (!created) return std::unexpected(std::move(created.error()).context("Failed to create log file"));
    log_file = std::move(*created);
  }
  // While the wizard owns the terminal nothing is printed on it: records go to the wizard and the file.
  log::install(log_filter_for(verbosity), std::make_unique<TuiLogLayer>(tx.clone(), log_file, verbosity));
  auto session = TRY(tui::TerminalSession::enter(STDIN_FILENO, STDOUT_FILENO, "tamso-init"));
  Result<void> outcome = [&]() -> Result<void> {
    auto input = TRY(tui::InputReader::open(STDIN_FILENO, STDOUT_FILENO));
    tui::TerminalBackend backend(STDOUT_FILENO);
    auto terminal = TRY(tui::Terminal::create(backend));
    return run_wizard(terminal, input, std::move(tx), std::move(rx));
  }();
  // A failed restore replaces the loop's own result.
  TRY(session.restore());
  return outcome;
}

int run_copy_prompt(const std::string& prompt_type) {
  // The command's output is its message and, on failure, its error: library records (the tenant
  // lookup behind the usage event) would otherwise reach standard error.
  log::install(log::Filter(std::nullopt), log::make_console_sink(stderr, false));
  // The parser admits only the two values.
  const Result<void> copied = copy_prompt_command(parse_prompt_type(prompt_type).value_or(PromptType::GenerateTests));
  if (copied) return 0;
  write_stderr(error_report(copied.error()));
  return 1;
}

}  // namespace

cli::CommandSpec init_command() {
  return cli::CommandSpec{
      .name = "tamso-init",
      .version = std::string(kInitVersion),
      .about = "Tamso project initialization and scaffolding CLI",
      .args = {{.id = "verbose",
                .kind = cli::ArgKind::Count,
                .long_name = "verbose",
                .short_name = 'v',
                .value_name = "VERBOSE",
                .help = "Increase verbosity level: -v for info, -vv for debug, -vvv for trace"}},
      .subcommands = {cli::CommandSpec{
          .name = "copy-prompt",
          .about = "Copy a predefined prompt to the clipboard",
          .args = {{.id = "prompt_type",
                    .kind = cli::ArgKind::Positional,
                    .value_name = "PROMPT_TYPE",
                    .help = "The type of prompt to copy",
                    .possible_values = {{"fix-tests", "Prompt for fixing failing test cases"},
                                        {"generate-tests", "Prompt for generating new test cases"}},
                    .required = true}}}},
  };
}

std::string error_report(const Error& error) {
  std::string report = fmt::format("Error: {}\n", error.message());
  const std::vector<std::string> causes = error.causes();
  if (causes.empty()) return report;
  report += "\nCaused by:\n";
  for (std::size_t i = 0; i < causes.size(); ++i)
    report += causes.size() == 1 ? fmt::format("    {}\n", causes[i]) : fmt::format("    {}: {}\n", i, causes[i]);
  return report;
}

int init_main(std::span<const std::string> args) {
  auto matches = cli::parse(init_command(), args);
  if (!matches) {
    std::fputs(matches.error().text.c_str(), matches.error().to_stderr() ? stderr : stdout);
    return matches.error().status();
  }
  if (const cli::ArgMatches* copy = matches->subcommand())
    return run_copy_prompt(copy->value("prompt_type").value_or(""));

  std::optional<LogFileWriter> log_file;
  const Result<void> outcome = run_interactive(matches->count("verbose"), log_file);
  const int status = outcome ? 0 : 1;
  if (!outcome) write_stderr(error_report(outcome.error()));
  if (log_file) log_file->flush();
  std::fflush(stdout);
  std::fflush(stderr);
  // Background work never holds the process up: what still runs after the grace period is left.
  if (!wait_for_tasks(std::chrono::steady_clock::now() + kTaskGrace)) std::_Exit(status);
  return status;
}

}  // namespace tamso::wizard
