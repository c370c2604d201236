#pragma once
// The log output of tamso-repl: lines on standard output in the REPL's own format, a subscriber
// per log level that the level words replace, the process-wide subscriber, and the timed command
// that runs under the current subscriber and reports its duration.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"
#include "support/log.h"

namespace tamso::repl {

/// One record as a line: time stamp (UTC, microseconds), the level five wide, the target, ": ",
/// the message, then each field as name=value; with colour each piece is wrapped in its escape
/// sequence followed by ESC "[0m".
std::string format_repl_record(const log::Record& record, bool colour);

/// The log sink of one level: records at `level` or more severe, formatted by format_repl_record
/// and written whole to standard output; also offered to the verifier's per-operation capture.
struct ReplSubscriber {
  log::Level level = log::Level::Info;
  bool colour = true;
};

/// A subscriber at `level`, coloured unless NO_COLOR is set to a non-empty value (read now).
std::shared_ptr<const ReplSubscriber> build_repl_subscriber(log::Level level);

/// Installs an INFO subscriber as the process-wide logger. Fails when one was installed already.
Result<void> install_process_subscriber();

/// The level word of a trimmed line ("debug", "info", "trace", exactly), or none.
std::optional<log::Level> level_word(std::string_view line);

/// "Setting DEBUG mode" and the like, with a line feed.
std::string level_switch_text(log::Level level);

/// Runs `command` with the trimmed line while `subscriber` is the calling thread's logger, then
/// prints "Duration: " and the elapsed time on standard output.
void run_timed(const std::shared_ptr<const ReplSubscriber>& subscriber, std::string_view line,
               const std::function<void(std::string_view)>& command);

/// "Duration: {}\n" for `elapsed` (negative counts as zero).
std::string duration_line(std::chrono::nanoseconds elapsed);

}  // namespace tamso::repl
