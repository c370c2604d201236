#pragma once
// Records every log record while it lives, with the name of the thread that wrote it.

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/log_filter.h"
#include "support/logger.h"

namespace tamso::analytics::testing {

struct SeenRecord {
  log::Level level;
  std::string target;
  std::string message;
  std::map<std::string, std::string> fields;
  std::string thread;
};

class TraceRecorder {
 public:
  // The console is silenced while recording, so test output stays readable.
  TraceRecorder() : sink_(std::make_shared<Sink>()), handle_(log::add_sink(sink_)) {
    log::install(log::Filter(log::Level::Trace), std::make_unique<Silent>());
  }
  ~TraceRecorder() { log::install(log::Filter(log::Level::Info), log::make_console_sink(stderr, false)); }

  std::vector<SeenRecord> records() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->records;
  }
  /// The records of `target`, in order.
  std::vector<SeenRecord> of(const std::string& target) const {
    std::vector<SeenRecord> found;
    for (auto& record : records())
      if (record.target == target) found.push_back(record);
    return found;
  }
  /// Messages of `target`, in order.
  std::vector<std::string> messages(const std::string& target) const {
    std::vector<std::string> found;
    for (auto& record : of(target)) found.push_back(record.message);
    return found;
  }
  /// True when a record with `message` has arrived.
  bool saw_any(const std::string& message) const {
    std::lock_guard lock(sink_->mutex);
    for (auto& record : sink_->records)
      if (record.message == message) return true;
    return false;
  }
  /// Waits until a record with `message` arrives (a detached thread writes it); false after a
  /// generous bound, which only a broken build reaches.
  bool wait_for(const std::string& message) const {
    std::unique_lock lock(sink_->mutex);
    return sink_->arrived.wait_for(lock, std::chrono::seconds(20), [&] {
      for (auto& record : sink_->records)
        if (record.message == message) return true;
      return false;
    });
  }

 private:
  struct Silent : log::Sink {
    void write(const log::Record&) override {}
  };
  struct Sink : log::Sink {
    void write(const log::Record& record) override {
      SeenRecord seen{record.level, record.target, record.message, {}, {}};
      for (const auto& field : record.fields) seen.fields[field.name] = field.value;
      char name[32] = {};
      ::pthread_getname_np(::pthread_self(), name, sizeof name);
      seen.thread = name;
      {
        std::lock_guard lock(mutex);
        records.push_back(std::move(seen));
      }
      arrived.notify_all();
    }
    mutable std::mutex mutex;
    std::condition_variable arrived;
    std::vector<SeenRecord> records;
  };
  std::shared_ptr<Sink> sink_;
  log::SinkHandle handle_;
};

}  // namespace tamso::analytics::testing
