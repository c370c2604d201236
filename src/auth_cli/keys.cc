#include "auth_cli/keys.h"

#include <fmt/format.h>

#include "cli/display_width.h"
#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"
#include "tui/key_decoder.h"

namespace tamso::auth_cli {

namespace {

constexpr unsigned char kEscape = 0x1b;

void feed(tui::KeyDecoder& decoder, unsigned char byte) {
  const char c = static_cast<char>(byte);
  decoder.feed(std::string_view(&c, 1));
}

// A control key: Ctrl-C interrupts, Ctrl-A and Ctrl-E do nothing, and the others go into the line as
// the byte the terminal sent.
Key control_key(char32_t ch) {
  switch (ch) {
    case U'c': return {KeyKind::Interrupt, {}};
    case U'a':
    case U'e': return {KeyKind::Ignored, {}};
    case U' ': return {KeyKind::Char, std::string(1, '\0')};
    default: break;
  }
  const char byte = ch >= U'a' && ch <= U'z' ? char(ch - U'a' + 1) : char(ch - U'4' + 0x1c);
  return {KeyKind::Char, std::string(1, byte)};
}

// What a key does at a prompt: Alt keys, Esc, Tab and the cursor and function keys do nothing.
Key prompt_key(const tui::Event& event) {
  const auto* key = std::get_if<tui::KeyEvent>(&event);
  if (key == nullptr) return {KeyKind::Ignored, {}};
  if (key->code == tui::KeyCode::Enter) return {KeyKind::Enter, {}};
  if (key->code == tui::KeyCode::Backspace) return {KeyKind::Backspace, {}};
  if (key->code != tui::KeyCode::Char || has(key->modifiers, tui::KeyModifiers::Alt)) return {KeyKind::Ignored, {}};
  if (has(key->modifiers, tui::KeyModifiers::Control)) return control_key(key->ch);
  std::string text;
  utf8::append(text, key->ch);
  return {KeyKind::Char, std::move(text)};
}

}  // namespace

// Reads one key's bytes and no more: what follows stays with the terminal for the next prompt.
Result<std::optional<Key>> read_key(ByteSource& source) {
  auto first = TRY(source.next());
  if (!first) return std::optional<Key>();
  tui::KeyDecoder decoder;
  feed(decoder, *first);
  while (decoder.has_pending()) {
    if (*first == kEscape) {
      auto byte = source.waiting();
      if (!byte) {
        decoder.flush();
        break;
      }
      feed(decoder, *byte);
    } else {
      auto byte = TRY(source.next());
      if (!byte) break;
      feed(decoder, *byte);
    }
  }
  tui::Event event;
  if (!decoder.next(event)) return Key{KeyKind::Ignored, {}};  // bytes that make no key
  return prompt_key(event);
}

std::string LineEditor::apply(const Key& key) {
  if (key.kind == KeyKind::Char) {
    chars_.push_back(key.text);
    return masked_ ? "*" : key.text;
  }
  if (key.kind != KeyKind::Backspace || chars_.empty()) return {};
  const std::string removed = std::move(chars_.back());
  chars_.pop_back();
  const std::size_t width = masked_ ? 1 : cli::display_width(removed);
  if (width == 0) return {};
  return fmt::format("\x1b[{}D\x1b[0K", width);
}

std::string LineEditor::text() const {
  std::string joined;
  for (const auto& c : chars_) joined += c;
  return joined;
}

}  // namespace tamso::auth_cli
