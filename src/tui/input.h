#pragma once
// Reading input events from a terminal with a timeout.

#include <chrono>
#include <optional>

#include "support/error.h"
#include "tui/event.h"
#include "tui/key_decoder.h"

namespace tamso::tui {

/// Where a full-screen program's input events come from; tests script one.
class EventSource {
 public:
  virtual ~EventSource() = default;
  /// Waits at most `timeout` for an event; true when one is ready for read().
  virtual Result<bool> poll(std::chrono::milliseconds timeout) = 0;
  /// The next event; call after poll() returned true.
  virtual Event read() = 0;
};

/// Reads key bytes from `in_fd` and window size changes (SIGWINCH) as events. The descriptor is
/// borrowed. One reader at a time per process (it owns the SIGWINCH handler while it lives).
class InputReader final : public EventSource {
 public:
  static Result<InputReader> open(int in_fd, int size_fd);
  InputReader(InputReader&& other) noexcept;
  InputReader& operator=(InputReader&&) = delete;
  ~InputReader();

  /// Waits at most `timeout` for an event; true when one is ready for read(). The end of the input
  /// (the terminal went away) is an error.
  Result<bool> poll(std::chrono::milliseconds timeout) override;
  Event read() override;

 private:
  InputReader(int in_fd, int size_fd) : in_fd_(in_fd), size_fd_(size_fd) {}
  Result<void> read_available();

  int in_fd_ = -1;
  int size_fd_ = -1;
  bool owner_ = false;
  KeyDecoder decoder_;
  std::optional<Event> ready_;
};

}  // namespace tamso::tui
