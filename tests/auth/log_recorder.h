#pragma once
// Records every log record of the authentication tests while it lives.

#include <string>
#include <vector>

#include "support/log_capture.h"

namespace tamso::auth::testing {

class LogRecorder : public tamso::support::testing::LogCapture {
 public:
  /// "LEVEL target: message {field=value, ...}" for each record, in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& record : records()) {
      std::string line = std::string(log::level_name(record.level)) + " " + record.target + ": " + record.message;
      for (const auto& field : record.fields) line += " " + field.name + "=" + field.value;
      out.push_back(std::move(line));
    }
    return out;
  }
  /// True when a record with this message was written.
  bool saw(const std::string& message) const {
    for (const auto& record : records())
      if (record.message == message) return true;
    return false;
  }
};

}  // namespace tamso::auth::testing
