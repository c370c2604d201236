#pragma once
// The capture window through which a verification collects the log lines of one operation.

#include <string>

namespace tamso::verifier {

/// Opens and closes the capture window around an operation. The program owns the buffer behind it;
/// windows do not nest (a second start discards what the first one collected).
class LogCapture {
 public:
  virtual ~LogCapture() = default;
  /// Empties the buffer and starts collecting every formatted log record.
  virtual void start_log_capture() = 0;
  /// Stops collecting and answers what was collected; empty when no window was open.
  virtual std::string take_captured_logs() = 0;
};

/// Captures nothing: the run's "operation:logs" events never fire.
class NoopLogCapture final : public LogCapture {
 public:
  void start_log_capture() override {}
  std::string take_captured_logs() override { return {}; }
};

}  // namespace tamso::verifier
