#include "web/text_decoding.h"

#include <gtest/gtest.h>

namespace tamso::web {
namespace {

TEST(TextDecoding, MapsLabelsToEncodings) {
  struct Case {
    const char* label;
    std::optional<std::string_view> encoding;
  } cases[] = {
      {"utf-8", "UTF-8"},           {" UTF8 ", "UTF-8"},        {"ISO-8859-1", "windows-1252"},
      {"latin1", "windows-1252"},   {"us-ascii", "windows-1252"}, {"utf-16", "UTF-16LE"},
      {"UTF-16BE", "UTF-16BE"},     {"iso-8859-2", "ISO-8859-2"}, {"sjis", "Shift_JIS"},
      {"iso-2022-kr", "replacement"}, {"utf-32", std::nullopt},   {"klingon", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(encoding_for_label(c.label), c.encoding) << c.label;
}

TEST(TextDecoding, DecodesWithReplacementAndByteOrderMarks) {
  struct Case {
    std::string bytes;
    const char* encoding;
    std::string expected;
  } cases[] = {
      {"caf\xc3\xa9", "UTF-8", "caf\xc3\xa9"},
      {"a\xffz", "UTF-8", "a\xef\xbf\xbdz"},
      {"\xe9", "windows-1252", "\xc3\xa9"},
      {"\x80\x81\x9f", "windows-1252", "\xe2\x82\xac\xc2\x81\xc5\xb8"},
      {std::string("h\0i\0", 4), "UTF-16LE", "hi"},
      {std::string("\0h\0i", 4), "UTF-16BE", "hi"},
      {std::string("=\xd8\0\xde", 4), "UTF-16LE", "\xf0\x9f\x98\x80"},
      {std::string("\0\xd8x\0", 4), "UTF-16LE", "\xef\xbf\xbdx"},
      {std::string("h\0i", 3), "UTF-16LE", "h\xef\xbf\xbd"},
      {"\xef\xbb\xbfok", "windows-1252", "ok"},
      {std::string("\xff\xfeo\0k\0", 6), "UTF-8", "ok"},
      {std::string("\xfe\xff\0o\0k", 6), "windows-1252", "ok"},
      {"\xb1", "ISO-8859-2", "\xc4\x85"},
      {"\x82\xa0", "Shift_JIS", "\xe3\x81\x82"},
      {"anything", "replacement", "\xef\xbf\xbd"},
      {"\x80", "x-user-defined", "\xef\x9e\x80"},
      {"\xe9", "no-such-encoding", "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text(c.bytes, c.encoding), c.expected) << c.encoding;
}

TEST(TextDecoding, DecodesBodiesByTheirDeclaredCharset) {
  struct Case {
    std::optional<std::string_view> content_type;
    const char* expected;
  } cases[] = {
      {"application/json; charset=iso-8859-1", "\xc3\xa9"},
      {"text/plain; charset=\"Latin1\"", "\xc3\xa9"},
      {"application/json", "\xef\xbf\xbd"},
      {std::nullopt, "\xef\xbf\xbd"},
      {"text/plain; charset=klingon", "\xef\xbf\xbd"},
      {"not a type; charset=latin1", "\xef\xbf\xbd"},
      {"text/plain; charset=latin1; x=\xc3\xa9", "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_body_text("\xe9", c.content_type), c.expected) << c.content_type.value_or("none");
  }
  EXPECT_EQ(decode_body_text("\xef\xbb\xbf\xc3\xa9", "text/plain; charset=latin1"), "\xc3\xa9");
}

}  // namespace
}  // namespace tamso::web
