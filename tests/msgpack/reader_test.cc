/*
 * Checks the pull-style MessagePack reader against hand-written bytes and against the output of
 * Writer. next returns a token for a value's header; for strings and binary data the payload stays
 * in the source until read_text or read_payload takes it. A caller has to consume or skip that
 * payload before asking for the next token, and the tests follow this order. Failures are compared
 * by their exact message.
 */
#include "msgpack/reader.h"

#include <gtest/gtest.h>

#include "msgpack/writer.h"
#include "support/utf8.h"

namespace tamso::msgpack {
namespace {

// Takes int values because a byte such as 0xff does not fit a signed char in a braced list. Zero
// bytes are kept, which a plain string literal would cut short.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int value : values) out.push_back(static_cast<char>(value));
  return out;
}

TEST(Reader, IntegersAreSplitBySignWhateverTheirForm) {
  // The sign of the value decides the kind, not the marker: 0xd0 is a signed form, yet 0xd0 0x05
  // is Unsigned 5, while 0xd0 0xdf is 223 - 256 = -33. The field for the other sign stays 0.
  struct Case {
    std::string data;
    Kind kind;
    std::uint64_t unsigned_value;
    std::int64_t negative_value;
  } cases[] = {
      {bytes({0x05}), Kind::Unsigned, 5, 0},
      {bytes({0xcd, 0x00, 0x00}), Kind::Unsigned, 0, 0},
      {bytes({0xd0, 0x05}), Kind::Unsigned, 5, 0},
      {bytes({0xcf, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}), Kind::Unsigned, 18446744073709551615ull, 0},
      {bytes({0xff}), Kind::Negative, 0, -1},
      {bytes({0xd0, 0xdf}), Kind::Negative, 0, -33},
      {bytes({0xd3, 0x80, 0, 0, 0, 0, 0, 0, 0}), Kind::Negative, 0, INT64_MIN},
  };
  for (const auto& c : cases) {
    MemorySource source(c.data);
    Reader reader(source);
    const auto token = reader.next();
    ASSERT_TRUE(token) << token.error().message();
    EXPECT_EQ(token->kind, c.kind);
    EXPECT_EQ(token->unsigned_value, c.unsigned_value);
    EXPECT_EQ(token->negative_value, c.negative_value);
  }
}

TEST(Reader, ReadsWhatTheWriterWrote) {
  Writer writer;
  writer.write_str("héllo");
  // 300 bytes and 20 map entries are too large for the smallest headers, so the two-byte length
  // forms are read back as well.
  writer.write_bin(std::string(300, 'b'));
  writer.write_double(-2.25);
  writer.write_map_header(20);
  const std::string data = writer.bytes();
  MemorySource source(data);
  Reader reader(source);

  const Token str = *reader.next();
  EXPECT_EQ(str.kind, Kind::String);
  EXPECT_EQ(*reader.read_text(str), "héllo");
  const Token bin = *reader.next();
  EXPECT_EQ(bin.kind, Kind::Binary);
  EXPECT_EQ(*reader.read_payload(bin.length), std::string(300, 'b'));
  const Token real = *reader.next();
  EXPECT_EQ(real.float_value, -2.25);
  const Token map = *reader.next();
  EXPECT_EQ(map.kind, Kind::Map);
  EXPECT_EQ(map.length, 20u);
}

TEST(Reader, EndOfDataBeforeAndInsideAValue) {
  struct Case {
    std::string data;
    std::string message;
  } cases[] = {
      {"", "IO error while reading marker: unexpected end of file"},
      {bytes({0xcd, 0x01}), "IO error while reading data: unexpected end of file"},
      {bytes({0xd9}), "IO error while reading data: unexpected end of file"},
  };
  for (const auto& c : cases) {
    MemorySource source(c.data);
    Reader reader(source);
    const auto token = reader.next();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().message(), c.message);
  }
  // The header promises three bytes and is itself complete, so next succeeds and the error appears
  // when the text is read.
  const std::string cut = bytes({0xa3, 'a'});
  MemorySource source(cut);
  Reader reader(source);
  const Token str = *reader.next();
  EXPECT_EQ(reader.read_text(str).error().message(), "IO error while reading data: unexpected end of file");
}

TEST(Reader, InvalidUtf8IsRefusedWithItsOffset) {
  // 0xc3 opens a two-byte character and 0x28 cannot continue it. The offset counts within the
  // string, without the marker: 'a' is 0 and 0xc3 is 1.
  const std::string data = bytes({0xa3, 'a', 0xc3, 0x28});
  MemorySource source(data);
  Reader reader(source);
  const Token str = *reader.next();
  EXPECT_EQ(reader.read_text(str).error().message(), "string found to be invalid utf8: invalid byte at offset 1");
  EXPECT_EQ(utf8::first_invalid("\xed\xa0\x80"), 0u) << "surrogates are not UTF-8";
  EXPECT_EQ(utf8::first_invalid("\xc0\xaf"), 0u) << "overlong forms are not UTF-8";
  EXPECT_EQ(utf8::first_invalid("ok \xf0\x9f\x98\x80"), std::nullopt);
}

TEST(Reader, SkipsNestedValuesAndExtensions) {
  Writer writer;
  writer.write_array_header(2);
  writer.write_map_header(1);
  writer.write_str("k");
  writer.write_bin("xyz");
  writer.write_int(-7);
  std::string data = writer.bytes() + bytes({0xd5, 0x01, 0xaa, 0xbb, 0x2a});  // fixext 2, then 42
  MemorySource source(data);
  Reader reader(source);
  // The token has already been read, so skip drops what belongs to it: the inner map with its key
  // and binary value, and then -7. Landing one byte off would make the following token something
  // other than the extension.
  ASSERT_TRUE(reader.skip(*reader.next(), 1));
  const Token ext = *reader.next();
  EXPECT_EQ(ext.kind, Kind::Extension);
  EXPECT_EQ(ext.extension_type, 1);
  ASSERT_TRUE(reader.skip(ext, 1));
  EXPECT_EQ(reader.next()->unsigned_value, 42u);
}

TEST(Reader, SkippingStopsAtTheDepthLimit) {
  // 0x91 is an array of one element, so this is kMaxDepth + 1 arrays inside each other around a
  // zero. The data is complete, which leaves the depth as the sole reason to fail.
  std::string data(kMaxDepth + 1, static_cast<char>(0x91));
  data += '\x00';
  MemorySource source(data);
  Reader reader(source);
  const auto skipped = reader.skip(*reader.next(), 1);
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error().message(), "depth limit exceeded");
}

TEST(Reader, MarkerNamesAndDescriptions) {
  // Several of these sit at the edge of a range: 0xdf is the last marker before the negative
  // fixints begin at 0xe0.
  EXPECT_EQ(marker_name(0x92), "fixarray");
  EXPECT_EQ(marker_name(0xc1), "(never used)");
  EXPECT_EQ(marker_name(0xd9), "str 8");
  EXPECT_EQ(marker_name(0xdf), "map 32");
  EXPECT_EQ(marker_name(0xf0), "negative fixint");

  // describe must consume the payload of a string, or the loop would read 'h' as the next marker.
  // The array and the byte array are empty, so nothing of them is left behind.
  const std::string data = bytes({0xc3, 0xcb, 0x3f, 0xf8, 0, 0, 0, 0, 0, 0, 0xa2, 'h', 'i', 0xc0, 0x90, 0xc4, 0});
  MemorySource source(data);
  Reader reader(source);
  for (std::string expected : {"boolean `true`", "floating point `1.5`", "string \"hi\"", "nil", "sequence",
                               "byte array"}) {
    EXPECT_EQ(*reader.describe(*reader.next()), expected);
  }
}

}  // namespace
}  // namespace tamso::msgpack
