#pragma once
// The logger of tamso-verify: one filter built from the log level, the --log-filter directives and
// the settings' log filters, feeding the console and the per-operation capture.

#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "support/error.h"
#include "support/log_filter.h"

namespace tamso::verifier_cli {

/// The --log-filter values in order, then "key=value" for each of the settings' log filters.
std::vector<std::string> log_directives(const std::vector<std::string>& cli_filters, const config::Settings& settings);

/// "{Level},{directives joined by ','}" ("Info,plugin_manager=DEBUG"); none when there are no
/// directives, in which case the filter is the plain level.
std::optional<std::string> log_filter_text(config::LogLevel level, const std::vector<std::string>& directives);

/// The filter and the directives it skipped because they do not parse.
struct BuiltFilter {
  log::Filter filter;
  std::vector<std::string> rejected;
};

/// The filter of the text, or of the plain level when there is no text.
BuiltFilter build_log_filter(config::LogLevel level, const std::vector<std::string>& directives);

/// Installs the process-wide logger: the filter, the console on standard output (coloured unless
/// NO_COLOR is set to a non-empty value) and the capture output. Each skipped directive is reported
/// on standard error. Fails when this process installed its logger already.
Result<void> install_logger(const std::vector<std::string>& cli_filters, const config::Settings& settings);

}  // namespace tamso::verifier_cli
