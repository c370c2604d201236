/*
 * Checks that Writer picks the shortest MessagePack encoding for integers and lengths, and that
 * its buffer holds the expected bytes. Results are compared as hex text, with table rows on both
 * sides of the points where the encoding grows.
 */
#include "msgpack/writer.h"

#include <gtest/gtest.h>

namespace tamso::msgpack {
namespace {

// Iterating as unsigned char keeps bytes above 0x7f from turning negative, so every byte gives
// exactly two digits.
std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char byte : bytes) out += fmt::format("{:02x}", byte);
  return out;
}

TEST(Writer, IntegersTakeTheShortestForm) {
  // Non-negative values use the unsigned forms, so 128 is cc80 and not a signed 16-bit value.
  // Negative values fit one byte down to -32; -33 needs d0df.
  struct Case {
    std::int64_t value;
    std::string bytes;
  } cases[] = {
      {0, "00"},           {127, "7f"},         {128, "cc80"},         {200, "ccc8"},
      {255, "ccff"},       {256, "cd0100"},     {65535, "cdffff"},     {65536, "ce00010000"},
      {70000, "ce00011170"}, {4294967296, "cf0000000100000000"},     {-1, "ff"},
      {-32, "e0"},         {-33, "d0df"},       {-128, "d080"},        {-129, "d1ff7f"},
      {-32768, "d18000"},  {-32769, "d2ffff7fff"}, {-2147483648, "d280000000"},
      {-2147483649, "d3ffffffff7fffffff"},
  };
  for (const auto& c : cases) {
    Writer writer;
    writer.write_int(c.value);
    EXPECT_EQ(hex(writer.bytes()), c.bytes) << c.value;
  }
  // This value exceeds the int64 range of the table and needs write_uint.
  Writer writer;
  writer.write_uint(18446744073709551615ull);
  EXPECT_EQ(hex(writer.bytes()), "cfffffffffffffffff");
}

TEST(Writer, LengthsTakeTheShortestForm) {
  // Strings have a one-byte header up to 31, arrays and maps up to 15. Binary data has no such
  // form, and arrays and maps have no 8-bit length, so 16 goes straight to dc0010 and de0010.
  struct Case {
    std::size_t length;
    std::string str, bin, array, map;
  } cases[] = {
      {0, "a0", "c400", "90", "80"},
      {15, "af", "c40f", "9f", "8f"},
      {16, "b0", "c410", "dc0010", "de0010"},
      {31, "bf", "c41f", "dc001f", "de001f"},
      {32, "d920", "c420", "dc0020", "de0020"},
      {255, "d9ff", "c4ff", "dc00ff", "de00ff"},
      {256, "da0100", "c50100", "dc0100", "de0100"},
      {65536, "db00010000", "c600010000", "dd00010000", "df00010000"},
  };
  for (const auto& c : cases) {
    const std::string payload(c.length, 'x');
    // Cuts the payload off the end to leave the header: for a string of 255 the buffer holds 257
    // bytes, and the first two are d9ff.
    const auto header = [&](auto write) {
      Writer writer;
      write(writer);
      const std::string& bytes = writer.bytes();
      return hex(std::string_view(bytes).substr(0, bytes.size() - (bytes.size() > c.length ? c.length : 0)));
    };
    EXPECT_EQ(header([&](Writer& w) { w.write_str(payload); }), c.str) << c.length;
    EXPECT_EQ(header([&](Writer& w) { w.write_bin(payload); }), c.bin) << c.length;
    Writer array;
    array.write_array_header(c.length);
    EXPECT_EQ(hex(array.bytes()), c.array) << c.length;
    Writer map;
    map.write_map_header(c.length);
    EXPECT_EQ(hex(map.bytes()), c.map) << c.length;
  }
}

TEST(Writer, ScalarsAndFloat) {
  Writer writer;
  writer.write_nil();
  writer.write_bool(false);
  writer.write_bool(true);
  writer.write_double(1.5);
  EXPECT_EQ(hex(writer.bytes()), "c0c2c3cb3ff8000000000000");
  // A copy is taken first because finish is called on the moved writer, which should not be read
  // afterwards.
  const std::string written = writer.bytes();
  EXPECT_EQ(*std::move(writer).finish(), written);
}

}  // namespace
}  // namespace tamso::msgpack
