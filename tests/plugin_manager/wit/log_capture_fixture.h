#pragma once
// Collects the log records written while it lives, with the console kept quiet.

#include <memory>
#include <mutex>
#include <vector>

#include "support/logger.h"

namespace tamso::plugin_manager::wit {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Collect>()) {
    log::install(log::Filter(log::Level::Trace), std::make_unique<Quiet>());
    handle_ = log::add_sink(sink_);
  }

  std::vector<log::Record> records() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->records;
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
  struct Quiet final : log::Sink {
    void write(const log::Record&) override {}
  };

  std::shared_ptr<Collect> sink_;
  log::SinkHandle handle_;
};

}  // namespace tamso::plugin_manager::wit
