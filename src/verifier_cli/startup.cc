/*
 * Takes the program from its argument words to an exit status in one fixed sequence, with small
 * helpers for the steps that have rules of their own. Settings come first because the logger,
 * authentication, output directory and plug-in manager are built from them. Before the logger is
 * installed, problems go straight to the standard streams; after it the log takes over, apart from
 * the authentication report. The event bus, script engine and plug-in manager are then handed to
 * the verification run, whose statistics feed both the usage event and the exit status.
 */
#include "verifier_cli/startup.h"

#include <cstdio>
#include <filesystem>

#include "analytics/usage_client.h"
#include "auth/auth_setup.h"
#include "auth/tenant_url.h"
#include "cli/color_choice.h"
#include "cli/terminal.h"
#include "config/loader.h"
#include "config/resolved_config.h"
#include "config/system_info.h"
#include "support/logger.h"
#include "support/try.h"
#include "verifier_cli/cli_command.h"
#include "verifier/log_capture.h"
#include "verifier/plugin_setup.h"
#include "verifier/verify_run.h"
#include "verifier_cli/logger_setup.h"
#include "verifier_cli/usage.h"

namespace tamso::verifier_cli {

namespace {

constexpr std::string_view kTarget = "tamso_verify";

void write_stderr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// The nearest part of `path` that exists, or none when nothing of it does.
std::optional<std::filesystem::path> existing_ancestor(std::filesystem::path path) {
  // Goes up one parent at a time, so /a/b/c with only /a present ends at /a. A path whose status
  // cannot be read is treated like a missing one. Comparing parent_path() with the path itself
  // stops the loop at a root.
  for (;;) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!error && status.type() != std::filesystem::file_type::not_found) return path;
    if (!path.has_relative_path() || !path.has_parent_path() || path.parent_path() == path) return std::nullopt;
    path = path.parent_path();
  }
}

// Checked before any request, so that a run whose results cannot be written never starts.
Result<void> check_output_dir(const std::optional<std::string>& output_dir) {
  if (!output_dir) return {};
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(*output_dir, error);
  if (error) return fail("Cannot use the output directory '{}': {}", *output_dir, error.message());
  const auto existing = existing_ancestor(path);
  if (!existing) return {};
  if (std::filesystem::is_directory(*existing, error)) return {};
  // The two messages tell apart a file at the path itself and a file standing where a parent
  // directory must be.
  if (*existing == path) return fail("The output directory '{}' exists and is not a directory", *output_dir);
  return fail("The output directory '{}' cannot be created: '{}' is not a directory", *output_dir,
              existing->string());
}

// A missing path is created with its parents.
Result<void> create_output_dir(const std::optional<std::string>& output_dir) {
  if (!output_dir) return {};
  // Checked again because authentication ran since the first check, and the disk may have changed.
  TRY(check_output_dir(output_dir));
  std::error_code error;
  std::filesystem::create_directories(*output_dir, error);
  if (error) return fail("Failed to create the output directory '{}': {}", *output_dir, error.message());
  return {};
}

// Failed operations of the previous run, then tags, then operation ids; none otherwise.
std::unique_ptr<verifier::OperationFilter> choose_filter(const Cli& cli, const config::Settings& settings) {
  // If no failed operations can be loaded, --failed falls through to the tags and then the ids. A
  // single filter is made: with both tags and operation ids given, the tags win.
  if (cli.failed && settings.output_dir) {
    if (auto ids = verifier::load_failed_operations(*settings.output_dir)) {
      return std::make_unique<verifier::IdFilter>(std::move(*ids), "Failed Operations");
    }
  }
  if (!cli.tags.empty()) return std::make_unique<verifier::TagFilter>(verifier::filters_from_cli(cli.tags));
  if (!cli.operation.empty()) return std::make_unique<verifier::IdFilter>(cli.operation, "Operation ID");
  return nullptr;
}

// The hosted-service client whose session names the user in the usage event; none without a tenant.
std::optional<auth::AuthClient> usage_auth_client(const config::Settings& settings) {
  // Both failures are logged at debug level and give no client, so a missing sign-in cannot stop
  // the run here.
  auto config = auth::resolve_tenant_url(settings, std::nullopt);
  if (!config) {
    log::debug(kTarget, "Auth not configured (continuing without auth): {}", config.error());
    return std::nullopt;
  }
  auto http = auth::build_auth_http_client();
  if (!http) {
    log::debug(kTarget, "Failed to create auth client (continuing without auth): {}", http.error());
    return std::nullopt;
  }
  log::debug(kTarget, "Auth client created successfully");
  return auth::AuthClient{std::move(*config), std::move(*http)};
}

verifier::VerifyOptions verify_options(const Cli& cli, const config::Settings& settings) {
  // The output directory comes from the settings, which were loaded with the command line's value;
  // the files, plug-ins and server address come straight from the command line.
  return verifier::VerifyOptions{
      .test_files = {cli.test_files.begin(), cli.test_files.end()},
      .server_url = cli.server_url,
      .plugins = cli.plugins,
      .plugin_values = cli.plugin_value,
      .output_dir = settings.output_dir,
      .generate_result = cli.generate_result,
      .show_summary = true,
      .generate_fix_prompt = cli.generate_fix_prompt,
  };
}

std::vector<std::string> running_plugin_names(const plugin_manager::PluginManager& manager) {
  std::vector<std::string> names;
  for (const auto& plugin : manager.running_plugins()) names.push_back(plugin->name());
  return names;
}

}  // namespace

int run_verifier(std::span<const std::string> words) {
  // Taken first, so that the setup time given to the run covers everything up to its start.
  const auto started = std::chrono::steady_clock::now();
  const bool styled = cli::clicolor_styling(cli::probe_streams(), cli::process_environment());
  // Set before parsing, because the help text that parse_cli returns may be styled too.
  cli::set_styling_enabled(styled);

  auto parsed = parse_cli(words, cli::ParseOptions{.styled_help = styled});
  if (!parsed) {
    const auto& exit = parsed.error();
    std::fputs(exit.text.c_str(), exit.to_stderr() ? stderr : stdout);
    return exit.status();
  }
  const Cli cli = std::move(*parsed);

  auto settings_result = config::load_settings_with_bootstrap_logging(cli.tamso_home_dir, cli.output_dir, cli.log_level);
  if (!settings_result) {
    write_stderr(fmt::format("ERROR: Failed to parse config - {}\n", settings_result.error().full()));
    return kExitUsage;
  }
  const config::Settings settings = std::move(*settings_result);

  // A failed installation is only a warning, and the run goes on.
  if (auto installed = install_logger(cli.log_filter, settings); !installed) {
    write_stderr(fmt::format("WARN: Failed to initialise global tracing subscriber - {}\n", installed.error().message()));
  }
  if (settings.log_level <= config::LogLevel::Debug) {
    config::log_system_info(kVersion);
    config::print_resolved_config(settings);
  }

  // The check precedes authentication and the creation follows it, so a refused sign-in leaves no
  // new directory behind.
  if (auto checked = check_output_dir(settings.output_dir); !checked) {
    log::error(kTarget, "{}", checked.error().full());
    return kExitUsage;
  }

  const auth::AuthSetupOutcome auth_outcome = auth::setup_auth(settings, styled);
  if (!auth_outcome.proceed) {
    write_stderr(auth_outcome.report);
    return kExitSetup;
  }

  if (auto created = create_output_dir(settings.output_dir); !created) {
    log::error(kTarget, "{}", created.error().full());
    return kExitUsage;
  }
  auto event_bus = std::make_shared<models::EventBus>();
  auto scripts = std::make_shared<script_engine::ScriptEngine>(event_bus, std::string(kVersion));
  // A script engine that fails to start is logged and the run continues, unlike the plug-in
  // manager below, whose failure ends the program.
  if (auto init = scripts->init(); !init) {
    log::error(kTarget, "Failed to correctly initialize the Lua VM: {}", init.error().full());
  }

  auto manager = verifier::create_plugin_manager(settings, event_bus, kVersion);
  if (!manager) {
    log::error(kTarget, "Failed to initialise the plugin manager: {}", manager.error().full());
    return kExitSetup;
  }

  verifier::VerifyOptions options = verify_options(cli, settings);
  std::unique_ptr<verifier::OperationFilter> filter = choose_filter(cli, settings);
  const std::optional<auth::AuthClient> auth_client = usage_auth_client(settings);

  verifier::BufferLogCapture capture;
  const auto setup_time = std::chrono::steady_clock::now() - started;
  auto run = verifier::run_verification(settings, std::move(options), std::move(filter), *manager, scripts, setup_time,
                                        kVersion, capture);
  // No usage event is sent on this path, as there are no statistics to build it from.
  if (!run) {
    // With its causes: the bare message ("Failed to load additional files ...") hides why.
    log::error(kTarget, "Verification failed with an error: {}", run.error().full());
    return kExitFailed;
  }

  // Static, so the client outlives this function; a second call in the same process would reuse
  // the one built from the first call's settings.
  const analytics::UsageClient& usage = [&]() -> const analytics::UsageClient& {
    static const analytics::UsageClient client = analytics::usage_client_new(settings, std::nullopt, std::string(kVersion));
    return client;
  }();
  analytics::send_usage_event(usage, test_executed_event(cli, run->stats, running_plugin_names(**manager)), auth_client,
                              true);
  // A run whose results were asked for but not written has not done its job.
  return run->stats.testcases_failed != 0 || !run->outputs_written ? kExitFailed : kExitPassed;
}

}  // namespace tamso::verifier_cli
