/*
 * Checks percent-encoding of one sample under each character set, and the lenient decoding that
 * goes with it.
 */
#include "web/percent_encoding.h"

#include <gtest/gtest.h>

namespace tamso::web {
namespace {

TEST(PercentEncoding, EachSetEncodesItsOwnCharacters) {
  const std::string sample = "a1 \"#<>`?^{}/:;=@[\\]|$%&+,!'()~-._\x01\x7f\xc3\xa4";
  // The percent sign itself is encoded only from Component onwards; the sets above it leave
  // existing escapes such as %20 as they are. SpecialQuery differs from Query only in the single
  // quote.
  struct Case {
    EncodeSet set;
    const char* expected;
  } cases[] = {
      {EncodeSet::C0Control, "a1 \"#<>`?^{}/:;=@[\\]|$%&+,!'()~-._%01%7F%C3%A4"},
      {EncodeSet::Fragment, "a1%20%22#%3C%3E%60?^{}/:;=@[\\]|$%&+,!'()~-._%01%7F%C3%A4"},
      {EncodeSet::Query, "a1%20%22%23%3C%3E`?^{}/:;=@[\\]|$%&+,!'()~-._%01%7F%C3%A4"},
      {EncodeSet::SpecialQuery, "a1%20%22%23%3C%3E`?^{}/:;=@[\\]|$%&+,!%27()~-._%01%7F%C3%A4"},
      {EncodeSet::Path, "a1%20%22%23%3C%3E%60%3F%5E%7B%7D/:;=@[\\]|$%&+,!'()~-._%01%7F%C3%A4"},
      {EncodeSet::Userinfo,
       "a1%20%22%23%3C%3E%60%3F%5E%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%7C$%&+,!'()~-._%01%7F%C3%A4"},
      {EncodeSet::Component,
       "a1%20%22%23%3C%3E%60%3F%5E%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%7C%24%25%26%2B%2C!'()~-._%01%7F%C3%A4"},
      {EncodeSet::FormUrlencoded,
       "a1%20%22%23%3C%3E%60%3F%5E%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%7C%24%25%26%2B%2C%21%27%28%29%7E-._%01%7F%C3%A4"},
      {EncodeSet::NonAlphanumeric,
       "a1%20%22%23%3C%3E%60%3F%5E%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%7C%24%25%26%2B%2C%21%27%28%29%7E%2D%2E%5F%01%7F%C3%A4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(sample, c.set), c.expected) << static_cast<int>(c.set);
  }
}

TEST(PercentEncoding, DecodesValidEscapesAndKeepsStrayPercentSigns) {
  // An escape needs two hex digits, so "%zz" and the cut-off "%4" stay as text.
  EXPECT_EQ(percent_decode("a%20b%zz%4"), "a b%zz%4");
  EXPECT_EQ(percent_decode("%C3%a4%"), "\xc3\xa4%");
  // The expected string is built by count, since a literal "\0" would convert to an empty string.
  EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
}

}  // namespace
}  // namespace tamso::web
