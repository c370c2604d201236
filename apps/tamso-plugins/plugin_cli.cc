/*
 * Runs one plug-in query from the command line to its exit status. Parsed words lead to settings,
 * settings to the log filter and the plug-in manager, and the chosen subcommand then works on the
 * manager and the settings together. The logger is installed between loading the settings and
 * creating the manager, so a settings failure needs its own way to print a record, while a manager
 * failure is logged normally.
 */
#include "plugin_cli.h"

#include <cstdio>
#include <map>

#include "cli/parser.h"
#include "config/loader.h"
#include "config/log_level.h"
#include "config/resolved_config.h"
#include "config/system_info.h"
#include "plugin_manager/plugin_manager.h"
#include "plugin_tables.h"
#include "program_args/program_args.h"
#include "support/log_filter.h"
#include "support/logger.h"
#include "support/text.h"

namespace tamso::plugin_cli {

namespace {

constexpr std::string_view kTarget = "tamso_plugins";

void write_stderr(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// Before the logger is installed: one record in the logger's own format, straight to standard output.
void early_error(std::string message) {
  // Colour follows the same test as the console sink installed later, so this record looks like
  // the ones a working logger prints.
  std::string line = log::format_record(log::Record{log::Level::Error, std::string(kTarget), std::move(message), {}},
                                        !log::no_color_requested());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// The settings' filters read leniently: pieces that do not parse are reported and skipped.
log::Filter build_filter(const config::Settings& settings) {
  // Without a filter table the general level alone decides, and no directive text is built or
  // parsed.
  if (!settings.log_filters) return log::Filter(config::to_log_level(settings.log_level));
  log::Filter filter(config::to_log_level(settings.log_level));
  // The level serves twice: as the filter's starting level and as the first piece of the text that
  // is split below.
  const std::string directives = log_filter_text(config::log_level_text(settings.log_level), *settings.log_filters);
  for (std::string_view piece : text::split(directives, ',')) {
    // The order matters: a blank piece is passed over silently before add_directive sees it, and a
    // piece that is accepted has already changed the filter by the time the loop continues.
    if (text::trim(piece).empty() || filter.add_directive(piece)) continue;
    // The reason depends only on whether the piece contains '='. A bare `foo` is reported as no
    // level name or target, while `foo=bar` is reported for its value.
    write_stderr(fmt::format("ignoring `{}`: {}\n", piece,
                             piece.find('=') == std::string_view::npos ? "not a level name or a target"
                                                                       : "the value after '=' is not a level name"));
  }
  return filter;
}

// Works on its own copy of the argument, so the caller's specification stays as it was.
cli::ArgSpec global(cli::ArgSpec arg) {
  arg.global = true;
  return arg;
}

// The parser insists on a subcommand, so the last return stands for installed-plugins. A new
// subcommand needs its own branch above it, or it would list the installed plug-ins.
int run_command(const cli::ArgMatches& command, plugin_manager::PluginManager& manager,
                const config::Settings& settings) {
  std::string name = command.subcommand_name().value_or("");
  const cli::ArgMatches* arguments = command.subcommand();
  if (name == "info") return show_plugin_info(manager, arguments->value("plugin_file").value_or(""));
  if (name == "default-plugins") return list_default_plugins(manager, settings);
  return list_installed_plugins(manager, settings);
}

}  // namespace

cli::CommandSpec plugin_cli_command() {
  return cli::CommandSpec{
      .name = "plugin-cli",
      .version = kVersion,
      .about = "Tamso Plugin Manager CLI",
      .args = {global(program_args::log_level_arg()), global(program_args::home_dir_arg())},
      .subcommands = {{.name = "info",
                       .about = "Display information about a plugin file",
                       .args = {{.id = "plugin_file",
                                 .kind = cli::ArgKind::Positional,
                                 .value_name = "PLUGIN_FILE",
                                 .help = "Plugin file",
                                 .required = true}}},
                      {.name = "default-plugins", .about = "List the default plugins"},
                      {.name = "installed-plugins", .about = "List installed plugins"}},
      .subcommand_required = true,
      .help_subcommand = true,
      .help_when_empty = true,
      .propagate_version = true};
}

// The comma after the level is written even when there are no filters, so Info with an empty map
// gives "Info,". With a=debug and b=warn the result is "Info,a=debug,b=warn", in the map's sorted
// order of targets.
std::string log_filter_text(std::string_view level_text, const std::map<std::string, std::string>& filters) {
  std::string text = fmt::format("{},", level_text);
  bool first = true;
  for (const auto& [target, level] : filters) {
    if (!first) text += ",";
    text += fmt::format("{}={}", target, level);
    first = false;
  }
  return text;
}

int plugin_cli_main(const std::vector<std::string>& words) {
  auto matches = cli::parse(plugin_cli_command(), words);
  if (!matches) {
    std::fputs(matches.error().text.c_str(), matches.error().to_stderr() ? stderr : stdout);
    return matches.error().status();
  }

  auto settings = config::load_settings_with_bootstrap_logging(matches->value("tamso_home_dir"), std::nullopt,
                                                               program_args::chosen_log_level(*matches));
  if (!settings) {
    early_error(fmt::format("Failed to parse config - {}", settings.error().full()));
    return 2;
  }

  log::install(build_filter(*settings), log::make_console_sink(stdout, !log::no_color_requested()));
  // Only the general level counts here: a filter that sets one target to debug under level Info
  // does not bring out the dumps.
  if (settings->log_level == config::LogLevel::Trace || settings->log_level == config::LogLevel::Debug) {
    config::log_system_info(kVersion);
    config::print_resolved_config(*settings);
  }

  // No event bus is handed over: the commands here only load plug-ins and read their manifests.
  auto manager = plugin_manager::build_plugin_linker(*settings, nullptr, kVersion);
  if (!manager) {
    log::error(kTarget, "Failed to initialise the plugin manager: {:#}", manager.error());
    return 3;
  }
  // The manager and the settings are lent to the command and stay alive in this function until it
  // returns.
  return run_command(*matches, **manager, *settings);
}

}  // namespace tamso::plugin_cli
