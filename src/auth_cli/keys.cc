#include "auth_cli/keys.h"

#include <fmt/format.h>

#include "cli/display_width.h"
#include "support/text.h"
#include "support/try.h"

namespace tamso::auth_cli {

namespace {

constexpr unsigned char kEscape = 0x1b;

// The bytes after ESC that belong to the sequence and have already arrived: a CSI sequence up to
// its final byte, an SS3 sequence and its one byte, or a single byte (Alt and a key).
void drop_escape_sequence(ByteSource& source) {
  auto introducer = source.waiting();
  if (!introducer) return;
  if (*introducer == 'O') {
    source.waiting();
    return;
  }
  if (*introducer != '[') return;
  while (auto byte = source.waiting())
    if (*byte >= 0x40 && *byte <= 0x7e) return;
}

std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  return 0;  // a continuation byte or a byte no UTF-8 text starts with
}

Result<Key> read_character(ByteSource& source, unsigned char lead) {
  const std::size_t length = utf8_length(lead);
  if (length == 0) return Key{KeyKind::Ignored, {}};
  std::string bytes(1, char(lead));
  while (bytes.size() < length) {
    auto byte = TRY(source.next());
    if (!byte) return Key{KeyKind::Ignored, {}};
    bytes += char(*byte);
  }
  if (!text::is_valid_utf8(bytes)) return Key{KeyKind::Ignored, {}};
  return Key{KeyKind::Char, std::move(bytes)};
}

}  // namespace

Result<std::optional<Key>> read_key(ByteSource& source) {
  auto first = TRY(source.next());
  if (!first) return std::optional<Key>();
  const unsigned char byte = *first;
  switch (byte) {
    case '\r':
    case '\n': return Key{KeyKind::Enter, {}};
    case 0x7f:
    case 0x08: return Key{KeyKind::Backspace, {}};
    case 0x03: return Key{KeyKind::Interrupt, {}};
    case '\t':
    case 0x01:  // Ctrl-A
    case 0x05:  // Ctrl-E
      return Key{KeyKind::Ignored, {}};
    case kEscape: drop_escape_sequence(source); return Key{KeyKind::Ignored, {}};
    default: break;
  }
  if (byte < 0x80) return Key{KeyKind::Char, std::string(1, char(byte))};
  return TRY(read_character(source, byte));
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
