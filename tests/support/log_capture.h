#pragma once
// A test helper that collects every log record written while it lives, with all levels enabled and
// the console silenced; when it ends, records go to the console from INFO on again.

#include <memory>
#include <mutex>
#include <vector>

#include "support/log_filter.h"
#include "support/logger.h"

namespace tamso::support::testing {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Collect>()) {
    log::install(log::Filter(log::Level::Trace), nullptr);
    handle_ = log::add_sink(sink_);
  }
  ~LogCapture() { log::install(log::Filter(log::Level::Info), log::make_console_sink(stderr, false)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// The records so far, in the order they were written.
  std::vector<log::Record> records() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->records;
  }
  /// Forgets the records so far.
  void clear() {
    std::lock_guard lock(sink_->mutex);
    sink_->records.clear();
  }

 private:
  struct Collect final : log::Sink {
    void write(const log::Record& record) override {
      std::lock_guard lock(mutex);
      records.push_back(record);
    }
    std::mutex mutex;
    std::vector<log::Record> records;
  };

  std::shared_ptr<Collect> sink_;
  log::SinkHandle handle_;
};

}  // namespace tamso::support::testing
