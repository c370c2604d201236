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
#include "wizard/plugin_scan.h"

namespace tamso::wizard {

namespace {

// How long the process waits at exit for background work still running before it leaves without it.
constexpr std::chrono::milliseconds kTaskGrace{250};

// While the wizard owns the terminal nothing may be printed on it.
class DiscardSink final : public log::Sink {
 public:
  void write(const log::Record&) override {}
};

void write_stderr(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// The loop with everything it needs; exceptions become errors so that the caller still restores
// the terminal and reports them like any other failure.
Result<void> run_wizard(tui::Terminal& terminal, tui::EventSource& input) {
  try {
    auto [tx, rx] = init::unbounded_channel<init::AppEvent>();
    App app(std::move(tx), std::move(rx), production_services());
    return run_event_loop(terminal, input, app, LoopHooks{.plugin_scan = plugin_scan_thread});
  } catch (const std::exception& e) {
    return fail("Internal error: {}", e.what());
  }
}

Result<void> run_interactive() {
  log::install(log::Filter(log::Level::Error), std::make_unique<DiscardSink>());
  auto session = TRY(tui::TerminalSession::enter(STDIN_FILENO, STDOUT_FILENO, "tamso-init"));
  Result<void> outcome = [&]() -> Result<void> {
    auto input = TRY(tui::InputReader::open(STDIN_FILENO, STDOUT_FILENO));
    tui::TerminalBackend backend(STDOUT_FILENO);
    auto terminal = TRY(tui::Terminal::create(backend));
    return run_wizard(terminal, input);
  }();
  // A failed restore replaces the loop's own result.
  TRY(session.restore());
  return outcome;
}

int run_copy_prompt(const std::string& prompt_type) {
  write_stderr(error_report(Error(fmt::format("The '{}' prompt cannot be copied: copy-prompt is not available in this build", prompt_type))));
  return 1;
}

}  // namespace

cli::CommandSpec init_command() {
  return cli::CommandSpec{
      .name = "tamso-init",
      .version = kInitVersion,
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

  const Result<void> outcome = run_interactive();
  const int status = outcome ? 0 : 1;
  if (!outcome) write_stderr(error_report(outcome.error()));
  std::fflush(stdout);
  std::fflush(stderr);
  // Background work never holds the process up: what still runs after the grace period is left.
  if (!wait_for_tasks(std::chrono::steady_clock::now() + kTaskGrace)) std::_Exit(status);
  return status;
}

}  // namespace tamso::wizard
