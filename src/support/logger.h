#pragma once
// The process-wide logger: one filter, one console output and any number of extra outputs
// (the verifier's per-operation capture is one).

#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "support/log.h"
#include "support/log_filter.h"

namespace tamso::log {

/// Replaces the filter and the console output. Until the first call records at info and above go
/// to standard error.
void install(Filter filter, std::unique_ptr<Sink> console);

/// Replaces only the filter.
void set_filter(Filter filter);

/// An extra output that stays attached while the handle lives.
class SinkHandle {
 public:
  SinkHandle() = default;
  explicit SinkHandle(std::shared_ptr<Sink> sink) : sink_(std::move(sink)) {}
  SinkHandle(SinkHandle&&) noexcept = default;
  SinkHandle& operator=(SinkHandle&& other) noexcept;
  SinkHandle(const SinkHandle&) = delete;
  SinkHandle& operator=(const SinkHandle&) = delete;
  ~SinkHandle();

  /// Leaves the output attached for the rest of the process: the handle lets go of it.
  void keep_attached() { sink_.reset(); }

 private:
  std::shared_ptr<Sink> sink_;
};

/// Attaches an extra output; it receives every record that passes the filter.
[[nodiscard]] SinkHandle add_sink(std::shared_ptr<Sink> sink);

/// Makes a filter and one output the calling thread's logger while the guard lives: records that
/// this thread writes go there instead of to the installed logger, records of other threads are
/// untouched. Guards nest; destroying one restores what the thread had before.
class ThreadLoggerGuard {
 public:
  ThreadLoggerGuard(Filter filter, std::unique_ptr<Sink> sink);
  ThreadLoggerGuard(const ThreadLoggerGuard&) = delete;
  ThreadLoggerGuard& operator=(const ThreadLoggerGuard&) = delete;
  ~ThreadLoggerGuard();

  struct Scope {
    Filter filter;
    std::unique_ptr<Sink> sink;
    Scope* previous = nullptr;
  };

 private:
  Scope scope_;
};

bool enabled(Level level, std::string_view target);

/// Sends a record to every output when the filter lets it through.
void emit(Record record);

/// Writes a record with fields: log::write(Level::Info, "verifier::verify", {{"file", path}}, "Loaded {}", n).
template <typename... Args>
void write(Level level, std::string_view target, Fields fields, fmt::format_string<Args...> format,
           Args&&... args) {
  if (!enabled(level, target)) return;
  emit(Record{level, std::string(target), fmt::format(format, std::forward<Args>(args)...),
              std::move(fields)});
}

#define TAMSO_LOG_LEVEL_HELPER(name, level)                                                   \
  template <typename... Args>                                                                 \
  void name(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {    \
    write(level, target, {}, format, std::forward<Args>(args)...);                            \
  }
TAMSO_LOG_LEVEL_HELPER(trace, Level::Trace)
TAMSO_LOG_LEVEL_HELPER(debug, Level::Debug)
TAMSO_LOG_LEVEL_HELPER(info, Level::Info)
TAMSO_LOG_LEVEL_HELPER(warn, Level::Warn)
TAMSO_LOG_LEVEL_HELPER(error, Level::Error)
#undef TAMSO_LOG_LEVEL_HELPER

}  // namespace tamso::log
