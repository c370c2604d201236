#pragma once
// The logger of tamso-auth: its own line format (optional elapsed time and span names, colour only
// on a terminal), the spans of the commands, and the set-up from --log-level or the filter variable.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth_cli/auth_args.h"
#include "support/log.h"
#include "support/log_filter.h"

namespace tamso::auth_cli {

/// The target of the program's own records.
inline constexpr std::string_view kTarget = "tamso_auth_cli";

/// The variable whose directives replace the filter that --log-level selects.
inline constexpr const char* kLogFilterVariable = "TAMSO_LOG";

/// Elapsed whole microseconds with two decimals and a unit: "15.00µs", "2.50ms", "1.25s", "2.05m".
std::string format_elapsed(std::int64_t micros);

/// The line format of every record of the program.
struct AuthLogFormat {
  bool show_elapsed = false;
  bool show_spans = false;
  bool colour = false;

  /// One line: [elapsed " "] LEVEL " " [span ":" ... " "] message [" " name=value ...] "\n".
  /// Fields named "log.*" are left out.
  std::string format(const log::Record& record, std::optional<std::int64_t> elapsed_micros,
                     const std::vector<std::string>& spans) const;
};

/// The filter and format that a level (or the filter variable) selects.
struct LogSetup {
  log::Filter filter;
  AuthLogFormat format;
  /// Notices for directives of the variable that did not parse ("ignoring `x`: ...").
  std::vector<std::string> notices;
};

/// The set-up for the parsed level; `filter_variable` is the value of kLogFilterVariable when it is
/// set and valid text, and then decides alone (both flags off).
LogSetup log_setup(std::optional<AuthLogLevel> level, const std::optional<std::string>& filter_variable,
                   bool stderr_is_terminal);

/// Installs the process-wide logger on standard error as log_setup says, writing the notices first.
void init_auth_logging(std::optional<AuthLogLevel> level);

/// A span of the program (INFO, target tamso_auth_cli) on the calling thread: records written while
/// it lives carry its name when the format shows spans. Not created when INFO records of the target
/// are filtered out.
class Span {
 public:
  explicit Span(std::string name);
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
  ~Span();

 private:
  bool entered_ = false;
};

/// The names of the calling thread's open spans, outermost first.
const std::vector<std::string>& current_spans();

}  // namespace tamso::auth_cli
