#pragma once
// Records every log record of the authentication targets while it lives.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/log_filter.h"
#include "support/logger.h"

namespace tamso::auth::testing {

class LogRecorder {
 public:
  // The console is silenced while recording, so test output stays readable.
  LogRecorder() : sink_(std::make_shared<Sink>()), handle_(log::add_sink(sink_)) {
    log::install(log::Filter(log::Level::Trace), std::make_unique<Silent>());
  }
  ~LogRecorder() { log::install(log::Filter(log::Level::Info), log::make_console_sink(stderr, false)); }

  /// "LEVEL target: message {field=value, ...}" for each record, in order.
  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->lines;
  }
  /// True when a record with this message was written.
  bool saw(const std::string& message) const {
    std::lock_guard lock(sink_->mutex);
    for (const auto& record : sink_->messages)
      if (record == message) return true;
    return false;
  }
  void clear() {
    std::lock_guard lock(sink_->mutex);
    sink_->lines.clear();
    sink_->messages.clear();
  }

 private:
  struct Silent : log::Sink {
    void write(const log::Record&) override {}
  };
  struct Sink : log::Sink {
    void write(const log::Record& record) override {
      std::string line = std::string(log::level_name(record.level)) + " " + record.target + ": " + record.message;
      for (const auto& field : record.fields) line += " " + field.name + "=" + field.value;
      std::lock_guard lock(mutex);
      lines.push_back(line);
      messages.push_back(record.message);
    }
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> messages;
  };
  std::shared_ptr<Sink> sink_;
  log::SinkHandle handle_;
};

}  // namespace tamso::auth::testing
