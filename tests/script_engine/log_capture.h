#pragma once
// Captures every log record while it lives, with all levels enabled and the console silenced.

#include <mutex>
#include <string>
#include <vector>

#include "support/logger.h"

namespace tamso::script_engine::testing {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Collect>()) {
    log::install(log::Filter(log::Level::Trace), nullptr);
    handle_ = log::add_sink(sink_);
  }
  ~LogCapture() { log::install(log::Filter(log::Level::Info), log::make_console_sink(stderr, false)); }

  /// "LEVEL message" of every record of `target`, in order.
  std::vector<std::string> lines(std::string_view target = "script_engine") const {
    std::lock_guard lock(sink_->mutex);
    std::vector<std::string> out;
    for (const auto& record : sink_->records) {
      if (record.target == target) out.push_back(std::string(log::level_name(record.level)) + " " + record.message);
    }
    return out;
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

}  // namespace tamso::script_engine::testing
