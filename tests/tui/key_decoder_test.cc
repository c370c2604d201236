// Terminal input bytes to events: keys, modifiers, text, paste, and what happens with bad input.

#include "tui/key_decoder.h"

#include <gtest/gtest.h>

namespace tamso::tui {
namespace {

// Feeds all bytes at once and collects the events. The flush has to come before the loop: it turns
// an escape still waiting at the end into the Esc key, which would otherwise be missing.
std::vector<Event> decode(std::string_view bytes, bool flush = true) {
  KeyDecoder decoder;
  decoder.feed(bytes);
  if (flush) decoder.flush();
  std::vector<Event> events;
  // next() returns false once no finished event is left.
  for (Event e; decoder.next(e);) events.push_back(e);
  return events;
}

KeyEvent key(KeyCode code, KeyModifiers mods = KeyModifiers::None) { return KeyEvent::of(code, mods); }
KeyEvent ch(char32_t c, KeyModifiers mods = KeyModifiers::None) { return KeyEvent::character(c, mods); }
constexpr auto kCtrl = KeyModifiers::Control;

TEST(KeyDecoder, DecodesKeys) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Event> events;
  };
  // A control letter is its place in the alphabet: 0x18 is 24, the letter x. In "1;5A" the second
  // parameter is one plus the modifier bits, so 5 means Control. After the broken lead byte 0xc3
  // only that byte is dropped and the "(" behind it still counts, while the encoded surrogate ed
  // a0 80 vanishes whole. Inside a paste, carriage returns and arrow sequences stay text.
  const Case cases[] = {
      {"enter as CR and LF", "\r\n", {key(KeyCode::Enter), key(KeyCode::Enter)}},
      {"backspace as DEL and BS", "\x7f\x08", {key(KeyCode::Backspace), key(KeyCode::Backspace)}},
      {"tab and back tab", "\t\x1b[Z", {key(KeyCode::Tab), KeyEvent{KeyCode::BackTab, 0, KeyModifiers::Shift}}},
      {"lone escape after the wait", "\x1b", {key(KeyCode::Esc)}},
      {"arrows, CSI and SS3", "\x1b[A\x1b[B\x1bOC\x1bOD",
       {key(KeyCode::Up), key(KeyCode::Down), key(KeyCode::Right), key(KeyCode::Left)}},
      {"home and end in their spellings", "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH\x1b[7~",
       {key(KeyCode::Home), key(KeyCode::End), key(KeyCode::Home), key(KeyCode::End), key(KeyCode::Home),
        key(KeyCode::Home)}},
      {"control letters", "\x18\x03\x01", {ch(U'x', kCtrl), ch(U'c', kCtrl), ch(U'a', kCtrl)}},
      {"modified arrow", "\x1b[1;5A", {key(KeyCode::Up, kCtrl)}},
      {"delete and page keys", "\x1b[3~\x1b[5~\x1b[6~",
       {key(KeyCode::Delete), key(KeyCode::PageUp), key(KeyCode::PageDown)}},
      {"function keys", "\x1bOP\x1b[15~", {KeyEvent{KeyCode::F, 1}, KeyEvent{KeyCode::F, 5}}},
      {"alt letter", "\x1b" "a", {ch(U'a', KeyModifiers::Alt)}},
      {"UTF-8 text", "?é日🙂", {ch(U'?'), ch(U'é'), ch(U'日'), ch(U'🙂')}},
      {"invalid UTF-8 is dropped", "a\xff\xc3(b\xed\xa0\x80z", {ch(U'a'), ch(U'('), ch(U'b'), ch(U'z')}},
      {"unknown sequences are dropped", "\x1b[99q" "a", {ch(U'a')}},
      {"focus reports", "\x1b[I\x1b[O", {FocusEvent{true}, FocusEvent{false}}},
      {"escape then escape", "\x1b\x1b[A", {key(KeyCode::Esc), key(KeyCode::Up)}},
      {"bracketed paste is one event", "\x1b[200~a\r\x1b[Ab\x1b[201~x", {PasteEvent{"a\r\x1b[Ab"}, ch(U'x')}},
      {"invalid UTF-8 in a paste is replaced", "\x1b[200~a\xffz\x1b[201~", {PasteEvent{"a\uFFFDz"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.events) << c.name;
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceSplitAcrossReads) {
  KeyDecoder decoder;
  Event event;
  // The first four pieces form one Control-Left, the next two the three bytes of 日. The rest is a
  // paste whose end mark is itself split after "20". Nothing is flushed in between, so each part
  // must be kept until its remainder comes.
  for (std::string_view piece : {"\x1b", "[", "1;5", "D", "\xe6\x97", "\xa5", "\x1b[200~ab", "c\x1b[20", "1~"}) {
    decoder.feed(piece);
  }
  std::vector<Event> events;
  while (decoder.next(event)) events.push_back(event);
  EXPECT_EQ(events, (std::vector<Event>{key(KeyCode::Left, kCtrl), ch(U'日'), PasteEvent{"abc"}}));
  // Nothing may stay behind from the split pieces, or the next bytes would be read as their
  // continuation.
  EXPECT_FALSE(decoder.has_pending());

  decoder.feed("\x1b");
  EXPECT_FALSE(decoder.next(event));  // could still become a sequence
  EXPECT_TRUE(decoder.has_pending());
  // Flushing is the caller's way to say that no more bytes are coming, and it settles the lone
  // escape as a key.
  decoder.flush();
  ASSERT_TRUE(decoder.next(event));
  EXPECT_EQ(event, Event(key(KeyCode::Esc)));
}

TEST(KeyDecoder, DecodesABurstOfTenThousandKeys) {
  std::string bytes;
  // Plain letters and three-byte sequences alternate. The last index, 9999, is odd, so the final
  // event is Down.
  for (int i = 0; i < 10000; ++i) bytes += i % 2 ? "\x1b[B" : "x";
  const auto events = decode(bytes);
  ASSERT_EQ(events.size(), 10000u);
  EXPECT_EQ(events.back(), Event(key(KeyCode::Down)));
}

TEST(KeyDecoder, GarbageNeverStallsInput) {
  // An endless parameter run is cut off, and the keys after it still arrive.
  const auto events = decode(std::string("\x1b[") + std::string(100, '1') + "xy");
  // Checked first because back() on an empty vector is undefined. Only the y is required: the x
  // may be taken as the end of the overlong sequence.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), Event(ch(U'y')));
}

}  // namespace
}  // namespace tamso::tui
