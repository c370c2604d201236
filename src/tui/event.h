#pragma once
// Input events of the terminal: keys, pasted text, focus changes and size changes.

#include <cstdint>
#include <string>
#include <variant>

namespace tamso::tui {

enum class KeyCode : std::uint8_t {
  Char, Enter, Backspace, Esc, Tab, BackTab, Left, Right, Up, Down, Home, End,
  PageUp, PageDown, Insert, Delete, F,
};

enum class KeyModifiers : std::uint8_t { None = 0, Shift = 1, Control = 2, Alt = 4 };
constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) {
  return static_cast<KeyModifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has(KeyModifiers set, KeyModifiers one) {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(one)) != 0;
}

/// Terminals without the extended keyboard protocol report presses only.
enum class KeyKind : std::uint8_t { Press, Repeat, Release };

struct KeyEvent {
  KeyCode code = KeyCode::Char;
  /// The character for KeyCode::Char (lower case for Control letters), the number for KeyCode::F.
  char32_t ch = 0;
  KeyModifiers modifiers = KeyModifiers::None;
  KeyKind kind = KeyKind::Press;

  static KeyEvent of(KeyCode code, KeyModifiers mods = KeyModifiers::None) { return {code, 0, mods}; }
  static KeyEvent character(char32_t c, KeyModifiers mods = KeyModifiers::None) { return {KeyCode::Char, c, mods}; }
  bool operator==(const KeyEvent&) const = default;
};

/// Text pasted while bracketed paste is on, as one event (invalid UTF-8 replaced).
struct PasteEvent {
  std::string text;
  bool operator==(const PasteEvent&) const = default;
};

struct FocusEvent {
  bool gained = false;
  bool operator==(const FocusEvent&) const = default;
};

/// The window's new size in cells.
struct ResizeEvent {
  std::uint16_t width = 0, height = 0;
  bool operator==(const ResizeEvent&) const = default;
};

using Event = std::variant<KeyEvent, PasteEvent, FocusEvent, ResizeEvent>;

}  // namespace tamso::tui
