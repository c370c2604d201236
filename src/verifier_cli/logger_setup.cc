/*
 * Merges the log level, the command line's directives and the settings' filters into one
 * comma-separated text, parses that into a filter and installs the process-wide logger with it.
 * The text is split at commas again in build_log_filter, so one command-line value may hold
 * several directives. Directives that do not parse are collected rather than fatal, and
 * install_logger reports them.
 */
#include "verifier_cli/logger_setup.h"

#include <atomic>
#include <cstdio>

#include <fmt/format.h>

#include "support/logger.h"
#include "support/text.h"
#include "verifier/log_capture.h"

namespace tamso::verifier_cli {

std::vector<std::string> log_directives(const std::vector<std::string>& cli_filters, const config::Settings& settings) {
  std::vector<std::string> directives = cli_filters;
  if (settings.log_filters) {
    for (const auto& [target, level] : *settings.log_filters) directives.push_back(fmt::format("{}={}", target, level));
  }
  return directives;
}

std::optional<std::string> log_filter_text(config::LogLevel level, const std::vector<std::string>& directives) {
  if (directives.empty()) return std::nullopt;
  return fmt::format("{},{}", config::log_level_text(level), fmt::join(directives, ","));
}

namespace {

// The help names "[plugin{name=NAME}]" for a plug-in's records, whose target is "plugin{name=NAME}".
std::string without_span_brackets(std::string_view directive) {
  // For "[plugin{name=x}]=debug" both brackets go and "plugin{name=x}=debug" is left. Text without
  // an opening or a closing bracket comes back trimmed but otherwise unchanged.
  directive = text::trim(directive);
  if (!directive.starts_with('[')) return std::string(directive);
  const auto close = directive.find(']');
  if (close == std::string_view::npos) return std::string(directive);
  return fmt::format("{}{}", directive.substr(1, close - 1), directive.substr(close + 1));
}

}  // namespace

BuiltFilter build_log_filter(config::LogLevel level, const std::vector<std::string>& directives) {
  BuiltFilter built{log::Filter(config::to_log_level(level)), {}};
  const auto filter_text = log_filter_text(level, directives);
  if (!filter_text) return built;
  for (auto piece : text::split(*filter_text, ',')) {
    if (!built.filter.add_directive(without_span_brackets(piece))) built.rejected.emplace_back(text::trim(piece));
  }
  return built;
}

Result<void> install_logger(const std::vector<std::string>& cli_filters, const config::Settings& settings) {
  static std::atomic<bool> installed{false};
  // The flag is swapped before any work, so of two callers one wins and the other changes nothing.
  if (installed.exchange(true)) return fail("the process-wide logger is installed already");
  BuiltFilter built = build_log_filter(settings.log_level, log_directives(cli_filters, settings));
  for (const auto& directive : built.rejected) {
    // Written directly, as the logger these warnings concern is not installed yet.
    std::fputs(fmt::format("warning: ignoring invalid log filter directive '{}'\n", directive).c_str(), stderr);
  }
  log::install(std::move(built.filter), log::make_console_sink(stdout, !log::no_color_requested()));
  log::add_sink(verifier::make_capture_sink()).keep_attached();
  return {};
}

}  // namespace tamso::verifier_cli
