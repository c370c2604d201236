#pragma once
// Turns the bytes a terminal sends into input events.

#include <deque>
#include <string>
#include <string_view>

#include "tui/event.h"

namespace tamso::tui {

/// Decodes keys (control characters, CSI and SS3 sequences with modifiers, UTF-8 text), bracketed
/// paste and focus reports. Bytes may arrive in any pieces. A lone ESC is ambiguous (the Esc key or
/// the start of a sequence): it stays pending until more bytes arrive or the caller, after a short
/// wait without input, calls flush(). Invalid UTF-8 outside a paste is dropped; unknown sequences
/// are consumed and dropped.
class KeyDecoder {
 public:
  /// Adds bytes and decodes what is complete.
  void feed(std::string_view bytes);
  /// Decodes what is pending as if no more bytes follow (a lone ESC becomes the Esc key).
  void flush();
  /// True while bytes wait for the rest of a sequence.
  bool has_pending() const { return !pending_.empty(); }
  /// The next decoded event; false when there is none.
  bool next(Event& event);

 private:
  // Decodes one event from the front of `pending_`; returns the bytes used, 0 when more are needed.
  std::size_t decode_one(bool final);
  std::size_t decode_escape(bool final);
  std::size_t decode_csi(bool final);
  std::size_t decode_paste();

  std::string pending_;
  std::deque<Event> events_;
};

}  // namespace tamso::tui
