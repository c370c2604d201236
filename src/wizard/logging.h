#pragma once
// tamso-init's logging: while the wizard owns the terminal nothing is printed. Records go to the
// wizard as LogLine messages and, from -vv on, to a timestamped log file in the working directory,
// chosen by level and the -v count. Credentials never reach either: header values and URL user
// info are masked before a line is written or sent.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "wizard/app_event.h"
#include "support/error.h"
#include "support/log.h"
#include "support/log_filter.h"

namespace tamso::wizard {

/// "warn", "info", "debug" or "trace" for a -v count of 0, 1, 2, 3 or more.
std::string_view log_filter_directive(std::uint8_t verbosity);
/// The one level filter for every target.
log::Filter log_filter_for(std::uint8_t verbosity);

/// Where a record that passed the filter goes.
struct LogRoute {
  bool file = false;
  bool ui = false;
  bool operator==(const LogRoute&) const = default;
};
/// Warnings and errors go to the wizard only; at -v informational records too; at -vv debug
/// records go to the file; from -vvv trace, debug and informational records do.
LogRoute log_route(log::Level level, std::uint8_t verbosity);

/// "[2026-12-18T01:02:03.456] [WARN ] target: message", local time, without a line break.
std::string format_log_line(log::Level level, std::string_view target, std::string_view message,
                            std::chrono::system_clock::time_point time = std::chrono::system_clock::now());

/// The log file: one buffered writer (8 KiB) behind a mutex, shared by every thread that logs.
/// Copies share the file. The buffer is written out when it fills and by flush().
class LogFileWriter {
 public:
  /// Writes `line` and a line break into the buffer. Write errors are ignored.
  void write_line(std::string_view line) const;
  /// Writes out what the buffer holds.
  void flush() const;
  const std::filesystem::path& path() const;

 private:
  friend Result<LogFileWriter> create_log_file(const std::filesystem::path& directory);
  struct State;
  explicit LogFileWriter(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

/// Creates (or truncates) "tamso-init.<local time %Y-%m-%dT%H-%M-%S>.log" in `directory`, readable
/// and writable by its owner only. Fails with "Failed to create log file: " and the system's error.
Result<LogFileWriter> create_log_file(const std::filesystem::path& directory = {});

/// The wizard's logger output: routes each record by level and -v count.
class TuiLogLayer final : public log::Sink {
 public:
  TuiLogLayer(std::optional<AppEventSender> sender, std::optional<LogFileWriter> log_file,
              std::uint8_t verbosity);
  void write(const log::Record& record) override;

 private:
  std::optional<AppEventSender> sender_;
  std::optional<LogFileWriter> log_file_;
  std::uint8_t verbosity_;
};

}  // namespace tamso::wizard
