/*
 * Turns a byte stream cut at arbitrary points into key, paste and focus events. feed appends to
 * pending_ and calls decode_one until it reports 0, meaning that the front of the buffer is
 * incomplete; finished events queue in events_ until next hands them out. decode_one deals with
 * plain bytes and UTF-8 and passes ESC on to decode_escape, which passes on to decode_csi and that
 * to decode_paste. Each of them returns how many bytes to remove from the front, and may use bytes
 * without producing an event.
 */
#include "tui/key_decoder.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "support/text.h"
#include "support/utf8.h"

namespace tamso::tui {

namespace {

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
// A paste that never ends is delivered once it holds this much, so input cannot stall forever.
constexpr std::size_t kPasteLimit = std::size_t{1} << 20;
// A control sequence longer than this is garbage and dropped.
constexpr std::size_t kSequenceLimit = 64;

// The parameter is one more than a bit set, so 1 means no modifier. For example 6 gives bits 5,
// which is 1 + 4: Shift and Control. Bits above 4 are ignored.
KeyModifiers modifiers_from_param(int value) {
  if (value < 2) return KeyModifiers::None;
  const int bits = value - 1;
  KeyModifiers mods = KeyModifiers::None;
  if (bits & 1) mods = mods | KeyModifiers::Shift;
  if (bits & 2) mods = mods | KeyModifiers::Alt;
  if (bits & 4) mods = mods | KeyModifiers::Control;
  return mods;
}

// Splits "1;5" into 1 and 5. A piece that is empty, does not start with a number or overflows an
// int stays 0, because from_chars leaves the value untouched on failure; positions are therefore
// kept.
std::vector<int> numbers(std::string_view params) {
  std::vector<int> values;
  for (std::string_view piece : text::split(params, ';')) {
    int value = 0;
    std::from_chars(piece.data(), piece.data() + piece.size(), value);
    values.push_back(value);
  }
  return values;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
  pending_.append(bytes);
  while (!pending_.empty()) {
    const std::size_t used = decode_one(false);
    if (used == 0) break;
    pending_.erase(0, used);
  }
}

// Passing true makes the decoders settle for what is there, so a cut-off sequence is resolved or
// dropped.
void KeyDecoder::flush() {
  while (!pending_.empty()) {
    const std::size_t used = decode_one(true);
    if (used == 0) break;  // an unfinished paste keeps waiting for its end
    pending_.erase(0, used);
  }
}

bool KeyDecoder::next(Event& event) {
  if (events_.empty()) return false;
  event = std::move(events_.front());
  events_.pop_front();
  return true;
}

// Needs a non-empty pending_, which both loops check. With final set, 0 comes back only for an
// unfinished paste.
std::size_t KeyDecoder::decode_one(bool final) {
  const auto byte = static_cast<unsigned char>(pending_[0]);
  const auto key = [&](KeyEvent k) {
    events_.emplace_back(k);
    return std::size_t{1};
  };
  if (byte == 0x1b) return decode_escape(final);
  if (byte == '\r' || byte == '\n') return key(KeyEvent::of(KeyCode::Enter));
  if (byte == '\t') return key(KeyEvent::of(KeyCode::Tab));
  if (byte == 0x7f || byte == 0x08) return key(KeyEvent::of(KeyCode::Backspace));
  if (byte == 0) return key(KeyEvent::character(U' ', KeyModifiers::Control));
  // Enter, Tab and Backspace share this range and must be tested before it. Byte 0x03 gives 'a' +
  // 3 - 1, which is Control with 'c'.
  if (byte < 0x1b) return key(KeyEvent::character(U'a' + byte - 1, KeyModifiers::Control));
  // Bytes 0x1c to 0x1f become Control with '4' to '7'; 0x1d, for instance, gives '5'.
  if (byte < 0x20) return key(KeyEvent::character(U'4' + byte - 0x1c, KeyModifiers::Control));
  if (byte < 0x80) return key(KeyEvent::character(byte));

  // UTF-8: wait for a cut-off sequence, drop an invalid one.
  if (byte < 0xC2 || byte > 0xF4) return 1;  // begins no valid sequence
  const std::size_t length = utf8::sequence_length(static_cast<char>(byte));
  std::size_t have = 1;
  while (have < length && have < pending_.size() && utf8::is_continuation(pending_[have])) ++have;
  // Running out of bytes means waiting, unless final is set. A wrong byte in the middle drops only
  // the bytes before it: E2 82 41 loses two, and 41 is then decoded as 'A'.
  if (have < length) return have == pending_.size() && !final ? 0 : have;
  const utf8::Decoded decoded = utf8::decode_at(std::string_view(pending_.data(), length), 0);
  if (decoded.valid) events_.emplace_back(KeyEvent::character(decoded.code));
  return length;
}

std::size_t KeyDecoder::decode_escape(bool final) {
  if (pending_.size() == 1) {
    if (!final) return 0;
    events_.emplace_back(KeyEvent::of(KeyCode::Esc));
    return 1;
  }
  const char second = pending_[1];
  if (second == '[') return decode_csi(final);
  if (second == 'O') {
    // ESC O may be the start of a three-byte sequence or Alt with O; only a flush decides for the
    // latter.
    if (pending_.size() < 3) {
      if (!final) return 0;
      events_.emplace_back(KeyEvent::character(U'O', KeyModifiers::Alt));
      return 2;
    }
    switch (pending_[2]) {
      case 'A': events_.emplace_back(KeyEvent::of(KeyCode::Up)); break;
      case 'B': events_.emplace_back(KeyEvent::of(KeyCode::Down)); break;
      case 'C': events_.emplace_back(KeyEvent::of(KeyCode::Right)); break;
      case 'D': events_.emplace_back(KeyEvent::of(KeyCode::Left)); break;
      case 'H': events_.emplace_back(KeyEvent::of(KeyCode::Home)); break;
      case 'F': events_.emplace_back(KeyEvent::of(KeyCode::End)); break;
      case 'P': case 'Q': case 'R': case 'S':
        // The letters P to S number the keys from 1, so 'R' gives F3.
        events_.emplace_back(KeyEvent{KeyCode::F, static_cast<char32_t>(pending_[2] - 'P' + 1)});
        break;
      default: break;
    }
    return 3;
  }
  const auto byte = static_cast<unsigned char>(second);
  if (byte >= 0x20 && byte < 0x7f) {
    events_.emplace_back(KeyEvent::character(byte, KeyModifiers::Alt));
    return 2;
  }
  // ESC before a control character or another ESC: the Esc key, then the rest on its own.
  events_.emplace_back(KeyEvent::of(KeyCode::Esc));
  // Only the ESC is used up. Bytes from 0x7f on also end here, so ESC before a UTF-8 letter gives
  // Esc and then that letter.
  return 1;
}

std::size_t KeyDecoder::decode_csi(bool final) {
  // The paste marker has the shape of an ordinary sequence ending in '~', so it must be recognised
  // before the scan below would consume it.
  if (pending_.starts_with(kPasteStart)) return decode_paste();
  std::size_t end = 2;
  while (end < pending_.size()) {
    const auto b = static_cast<unsigned char>(pending_[end]);
    if (b >= 0x40 && b <= 0x7e) break;
    // The byte at end is not counted and is decoded afresh. In ESC [ 1 ESC [ A the first three
    // bytes are dropped and the rest still gives Up.
    if (b < 0x20 || b > 0x3f || end >= kSequenceLimit) return end;  // not a sequence: drop what was read
    ++end;
  }
  if (end == pending_.size()) {
    if (!final) return 0;
    if (pending_.size() == 2) {
      events_.emplace_back(KeyEvent::character(U'[', KeyModifiers::Alt));
      return 2;
    }
    // A flush drops a sequence that has parameters but no final byte, without an event.
    return pending_.size();
  }
  const std::string_view params(pending_.data() + 2, end - 2);
  const char kind = pending_[end];
  const std::vector<int> values = numbers(params);
  // The modifier is the second parameter: ESC [ 1 ; 5 C has values 1 and 5, which makes Control
  // with Right.
  const KeyModifiers mods = modifiers_from_param(values.size() >= 2 ? values[1] : 0);
  const auto add = [&](KeyCode code, char32_t ch = 0) { events_.emplace_back(KeyEvent{code, ch, mods}); };
  switch (kind) {
    case 'A': add(KeyCode::Up); break;
    case 'B': add(KeyCode::Down); break;
    case 'C': add(KeyCode::Right); break;
    case 'D': add(KeyCode::Left); break;
    case 'H': add(KeyCode::Home); break;
    case 'F': add(KeyCode::End); break;
    case 'Z': events_.emplace_back(KeyEvent{KeyCode::BackTab, 0, KeyModifiers::Shift}); break;
    case 'P': case 'Q': case 'R': case 'S': add(KeyCode::F, static_cast<char32_t>(kind - 'P' + 1)); break;
    // Focus reports carry no parameters; with any present the sequence is consumed without an
    // event.
    case 'I': if (params.empty()) events_.emplace_back(FocusEvent{true}); break;
    case 'O': if (params.empty()) events_.emplace_back(FocusEvent{false}); break;
    case '~': {
      const int number = values.empty() ? 0 : values[0];
      switch (number) {
        case 1: case 7: add(KeyCode::Home); break;
        case 2: add(KeyCode::Insert); break;
        case 3: add(KeyCode::Delete); break;
        case 4: case 8: add(KeyCode::End); break;
        case 5: add(KeyCode::PageUp); break;
        case 6: add(KeyCode::PageDown); break;
        // The numbering skips 16 and 22, hence three offsets: 15 is F5, 17 is F6, 21 is F10 and 23
        // is F11.
        case 11: case 12: case 13: case 14: case 15: add(KeyCode::F, static_cast<char32_t>(number - 10)); break;
        case 17: case 18: case 19: case 20: case 21: add(KeyCode::F, static_cast<char32_t>(number - 11)); break;
        case 23: case 24: add(KeyCode::F, static_cast<char32_t>(number - 12)); break;
        default: break;
      }
      break;
    }
    default: break;
  }
  return end + 1;
}

// Takes no final flag, so a flush cannot cut a paste short. The text is not decoded as keys: line
// breaks and escape sequences inside it stay part of the one event.
std::size_t KeyDecoder::decode_paste() {
  const std::size_t end = pending_.find(kPasteEnd, kPasteStart.size());
  if (end == std::string::npos) {
    if (pending_.size() < kPasteLimit) return 0;
    events_.emplace_back(PasteEvent{utf8::lossy(std::string_view(pending_).substr(kPasteStart.size()))});
    return pending_.size();
  }
  events_.emplace_back(
      PasteEvent{utf8::lossy(std::string_view(pending_).substr(kPasteStart.size(), end - kPasteStart.size()))});
  // end counts from the front of pending_, so the sum covers both markers. Pasting "hi" puts the
  // end marker at 8, and 14 bytes are used.
  return end + kPasteEnd.size();
}

}  // namespace tamso::tui
