#pragma once
// Keys read from a terminal in raw mode, and what each does to the line being typed at a prompt.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tamso::auth_cli {

/// The bytes of a terminal: the next byte (waiting for it), and the bytes already waiting.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// The next byte; none at end of input.
  virtual Result<std::optional<unsigned char>> next() = 0;
  /// A byte that has already arrived, without waiting; none when nothing is waiting.
  virtual std::optional<unsigned char> waiting() = 0;
};

enum class KeyKind { Char, Enter, Backspace, Interrupt, Ignored };

struct Key {
  KeyKind kind = KeyKind::Ignored;
  /// The character's UTF-8 bytes, for KeyKind::Char.
  std::string text;

  bool operator==(const Key&) const = default;
};

/// One key, decoded by the terminal key decoder: an escape sequence is ESC with the bytes of the
/// sequence that are already waiting (alone, the Esc key), a character waits for all its bytes. Keys
/// a prompt does not use (Alt, Esc, Tab, Ctrl-A, Ctrl-E, cursor and function keys) and bytes that make
/// no key are Ignored; other control keys are Char with their byte. None at end of input.
Result<std::optional<Key>> read_key(ByteSource& source);

/// The line being typed, one Unicode character per element.
class LineEditor {
 public:
  explicit LineEditor(bool masked) : masked_(masked) {}

  /// Applies a Char or Backspace key and returns what to write to the terminal: the character (or
  /// "*" when masked), or the erase sequence ESC "[" n "D" ESC "[0K" for the removed character's
  /// width (1 when masked; nothing for width 0 or an empty line). Other keys change nothing.
  std::string apply(const Key& key);

  /// The characters joined.
  std::string text() const;

 private:
  bool masked_;
  std::vector<std::string> chars_;
};

}  // namespace tamso::auth_cli
