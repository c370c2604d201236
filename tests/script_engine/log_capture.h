#pragma once
// Captures every log record while it lives, with all levels enabled and the console silenced.

#include <string>
#include <string_view>
#include <vector>

#include "support/log_capture.h"

namespace tamso::script_engine::testing {

class LogCapture : public tamso::support::testing::LogCapture {
 public:
  /// "LEVEL message" of every record of `target`, in order.
  std::vector<std::string> lines(std::string_view target = "script_engine") const {
    std::vector<std::string> out;
    for (const auto& record : records()) {
      if (record.target == target) out.push_back(std::string(log::level_name(record.level)) + " " + record.message);
    }
    return out;
  }
};

}  // namespace tamso::script_engine::testing
