/*
 * Routes each record to its outputs. A thread with a live ThreadLoggerGuard uses the filter and
 * sink of its innermost scope; other threads share one process-wide state behind a reader-writer
 * lock. Writing a record takes that lock shared, while changing the filter, console or extra sinks
 * takes it exclusively and so waits for records in progress.
 */
#include "support/logger.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "support/secrets.h"

namespace tamso::log {

namespace {

struct State {
  std::shared_mutex mutex;
  Filter filter{Level::Info};
  std::unique_ptr<Sink> console = make_console_sink(stderr, false);
  std::vector<std::shared_ptr<Sink>> extra;
};

// Never destroyed: records may be written from static destructors and other threads at exit.
State& state() {
  static State* instance = new State();
  return *instance;
}

// The calling thread's own logger, when a ThreadLoggerGuard is alive on it.
thread_local ThreadLoggerGuard::Scope* thread_scope = nullptr;

// Every output gets the record with its secrets hidden, whatever wrote it.
void redact(Record& record) {
  record.message = redact_secrets(record.message);
  for (Field& field : record.fields) field.value = redact_secrets(field.value);
}

}  // namespace

ThreadLoggerGuard::ThreadLoggerGuard(Filter filter, std::unique_ptr<Sink> sink)
    : scope_{std::move(filter), std::move(sink), thread_scope} {
  // Points into this guard, so guards must end on their own thread, in reverse order of creation.
  thread_scope = &scope_;
}

ThreadLoggerGuard::~ThreadLoggerGuard() { thread_scope = scope_.previous; }

void install(Filter filter, std::unique_ptr<Sink> console) {
  auto& s = state();
  std::unique_lock lock(s.mutex);
  s.filter = std::move(filter);
  s.console = std::move(console);
}

void set_filter(Filter filter) {
  auto& s = state();
  std::unique_lock lock(s.mutex);
  s.filter = std::move(filter);
}

SinkHandle& SinkHandle::operator=(SinkHandle&& other) noexcept {
  if (this != &other) {
    // The temporary's destructor detaches the old sink; assigning over sink_ alone would leave it
    // in the extra list.
    SinkHandle dropped(std::move(*this));
    sink_ = std::move(other.sink_);
  }
  return *this;
}

SinkHandle::~SinkHandle() {
  if (!sink_) return;
  auto& s = state();
  std::unique_lock lock(s.mutex);
  std::erase(s.extra, sink_);
}

SinkHandle add_sink(std::shared_ptr<Sink> sink) {
  auto& s = state();
  std::unique_lock lock(s.mutex);
  s.extra.push_back(sink);
  return SinkHandle(std::move(sink));
}

bool enabled(Level level, std::string_view target) {
  if (thread_scope) return thread_scope->filter.enabled(level, target);
  auto& s = state();
  std::shared_lock lock(s.mutex);
  return s.filter.enabled(level, target);
}

void emit(Record record) {
  if (thread_scope) {
    // With a null sink the record is dropped, not passed to the installed logger.
    if (thread_scope->filter.enabled(record.level, record.target) && thread_scope->sink) {
      redact(record);
      thread_scope->sink->write(record);
    }
    return;
  }
  auto& s = state();
  // Held while the sinks write, so a sink must not call install, set_filter or add_sink from
  // write: their exclusive lock would wait on this one.
  std::shared_lock lock(s.mutex);
  if (!s.filter.enabled(record.level, record.target)) return;
  redact(record);
  if (s.console) s.console->write(record);
  for (const auto& sink : s.extra) sink->write(record);
}

}  // namespace tamso::log
