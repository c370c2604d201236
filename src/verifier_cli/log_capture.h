#pragma once
// Per-operation log capture: one process-wide buffer that is absent until a window opens, collects
// the formatted records that pass the logger's filter while it is open, and is taken out when the
// window closes. The engine opens and closes windows through the LogCapture handle.

#include <memory>
#include <span>
#include <string>

#include "support/log.h"
#include "verifier/log_capture.h"

namespace tamso::verifier_cli {

/// Opens a window: the buffer becomes an empty text; a text not yet taken is dropped.
void start_log_capture();

/// Closes the window: the text collected since it opened, or an empty text when none was open.
std::string take_captured_logs();

/// Appends `bytes` (invalid UTF-8 replaced by U+FFFD) while a window is open and returns their
/// count; returns 0 and stores nothing while none is open.
std::size_t append_captured_log(std::span<const char> bytes);

/// The verifier's handle on the buffer; it has no state of its own.
class BufferLogCapture final : public verifier::LogCapture {
 public:
  void start_log_capture() override { verifier_cli::start_log_capture(); }
  std::string take_captured_logs() override { return verifier_cli::take_captured_logs(); }
};

/// The logger output that feeds the buffer: each record in the default line format without colour,
/// offered whole in one write. A refused write (no open window) is dropped silently.
std::shared_ptr<log::Sink> make_capture_sink();

}  // namespace tamso::verifier_cli
