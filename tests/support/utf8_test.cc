#include "support/utf8.h"

#include <gtest/gtest.h>

namespace tamso::utf8 {
namespace {

// Each invalid sequence is one maximal subpart: the bytes that could still have begun a valid
// character, no more; a valid one is read whole.
TEST(Utf8DecodeAt, ReadsValidSequencesAndMaximalInvalidSubparts) {
  struct Case {
    std::string input;
    char32_t code;
    std::size_t length;
    bool valid;
  } cases[] = {
      {"A", U'A', 1, true},
      {"\xED\x9F\xBF", 0xD7FF, 3, true},           // last character before the surrogates
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\x80\x80", kReplacement, 1, false},         // a stray continuation byte
      {"\xC1\xBF", kReplacement, 1, false},         // a lead that only begins overlong forms
      {"\xE0\x80\x80", kReplacement, 1, false},     // overlong: 0x80 cannot follow 0xE0
      {"\xED\xA0\x80", kReplacement, 1, false},     // a surrogate
      {"\xF4\x90\x80\x80", kReplacement, 1, false}, // above U+10FFFF
      {"\xF5\x80", kReplacement, 1, false},
      {"\xE1\x80" "A", kReplacement, 2, false},     // cut short by another character
      {"\xF0\x90\x80", kReplacement, 3, false},     // cut short by the end
  };
  for (const auto& c : cases) {
    const Decoded decoded = decode_at(c.input, 0);
    EXPECT_EQ(decoded.code, c.code) << c.input;
    EXPECT_EQ(decoded.length, c.length) << c.input;
    EXPECT_EQ(decoded.valid, c.valid) << c.input;
  }
}

// Lossy decoding writes one U+FFFD per subpart of the table above.
TEST(Utf8Lossy, ReplacesEachMaximalSubpart) {
  EXPECT_EQ(lossy("\xE0\x80\x80" "a\xF0\x90\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "a\xEF\xBF\xBD");
}

// A strict decode names the offset of the first invalid byte.
TEST(Utf8Decode, FailsAtTheFirstInvalidByte) {
  EXPECT_EQ(decode("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80").value(),
            (std::vector<char32_t>{U'a', 0xE9, 0x20AC, 0x1F600}));
  EXPECT_EQ(decode("ab\xED\xA0\x80").error().message(), "The string is not valid UTF-8 at byte 2");
  EXPECT_EQ(first_invalid("ab\xC3"), 2u);
  EXPECT_EQ(first_invalid("ab\xC3\xA9"), std::nullopt);
}

// Surrogates are encoded as they are, so an escape that names one round-trips.
TEST(Utf8Append, WritesSurrogatesAsTheyAre) {
  std::string out;
  append(out, 0xD800);
  append(out, 0xDFFF);
  EXPECT_EQ(out, "\xED\xA0\x80\xED\xBF\xBF");
}

// Boundaries follow the bytes only, so stepping works on any text.
TEST(Utf8Boundaries, StepOverContinuationBytes) {
  const std::string_view text = "a\xC3\xA9\x80" "b";
  EXPECT_EQ(next_boundary(text, 0), 1u);
  EXPECT_EQ(next_boundary(text, 1), 4u);
  EXPECT_EQ(start_of_character(text, 3), 1u);  // a stray continuation byte joins the character before
  EXPECT_EQ(start_of_character(text, 1), 1u);
  EXPECT_EQ(start_of_character("\x80" "a", 0), 0u);
  EXPECT_EQ(count_characters(text), 3u);
}

}  // namespace
}  // namespace tamso::utf8
