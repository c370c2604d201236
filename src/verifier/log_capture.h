#pragma once
// The capture window through which a verification collects the log lines of one operation, and the
// process-wide buffer behind it: absent until a window opens, it collects the formatted records that
// pass the logger's filter while it is open, and is taken out when the window closes.

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "support/log.h"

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

/// Opens a window on the process-wide buffer: it becomes an empty text; a text not yet taken is dropped.
void start_log_capture();

/// Closes the window: the text collected since it opened, or an empty text when none was open.
std::string take_captured_logs();

/// Appends `bytes` (invalid UTF-8 replaced by U+FFFD) while a window is open and returns their
/// count; returns 0 and stores nothing while none is open.
std::size_t append_captured_log(std::span<const char> bytes);

/// The engine's handle on the process-wide buffer; it has no state of its own.
class BufferLogCapture final : public LogCapture {
 public:
  void start_log_capture() override { verifier::start_log_capture(); }
  std::string take_captured_logs() override { return verifier::take_captured_logs(); }
};

/// The logger output that feeds the buffer: each record in the default line format without colour,
/// offered whole in one write. A refused write (no open window) is dropped silently.
std::shared_ptr<log::Sink> make_capture_sink();

}  // namespace tamso::verifier
