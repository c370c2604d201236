/*
 * Pins the exact JSON text and MessagePack bytes produced from a DataValue, and the independence
 * of a cloned tree. Both encoders are fed maps built with their keys out of order, so the expected
 * output also proves that keys are sorted. Each encoder is also run through a second entry point,
 * a stream for JSON and a Writer for MessagePack.
 */
#include "verifier/value_conversions.h"

#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "verifier/verifier_fixture.h"

namespace tamso::verifier {
namespace {

using models::DataValue;
using testing::bytes;

// A failed conversion is recorded here without stopping the test, so the caller still compares
// whatever bytes were written.
std::string msgpack_of(const DataValue& value) {
  std::string out;
  EXPECT_TRUE(value_to_msgpack(value, out).has_value());
  return out;
}

TEST(ValueToJson, SortsKeysAtEveryLevelAndIndents) {
  const DataValue value = DataValue::map(
      {{"b", DataValue::list({DataValue::integer(-1), DataValue::boolean(true)})},
       {"a", DataValue::map({{"d", DataValue::null()}, {"c", DataValue::real(1.5)}})},
       {"e", DataValue::map()},
       {"f", DataValue::list()}});
  EXPECT_EQ(value_to_json(value),
            "{\n"
            "  \"a\": {\n"
            "    \"c\": 1.5,\n"
            "    \"d\": null\n"
            "  },\n"
            "  \"b\": [\n"
            "    -1,\n"
            "    true\n"
            "  ],\n"
            "  \"e\": {},\n"
            "  \"f\": []\n"
            "}");
}

TEST(ValueToJson, ScalarForms) {
  struct Case {
    DataValue value;
    std::string json;
  };
  // NaN and infinity become null because JSON has no number for them, and 2.0 keeps its fraction
  // so that it still reads as a real. Control characters below 0x20 are escaped, while 0x7f and
  // the accented letter pass through unchanged.
  const Case cases[] = {
      {DataValue::error("abcd"), "{\n  \"error\": \"abcd\"\n}"},
      {DataValue::real(std::nan("")), "null"},
      {DataValue::real(-INFINITY), "null"},
      {DataValue::real(2.0), "2.0"},
      {DataValue::real(0.1), "0.1"},
      {DataValue::uinteger(18446744073709551615ULL), "18446744073709551615"},
      {DataValue::string("q\"b\\\b\t\n\f\r\x01\x1f\x7f é"), "\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7f é\""},
      {DataValue::from_byte_slice(std::string_view("\x00\xff", 2)), "[\n  0,\n  255\n]"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_to_json(c.value), c.json) << c.value.to_debug_string();
}

TEST(ValueToJson, StreamFailureIsReported) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_EQ(value_to_json(DataValue::null(), out).error().message(), "Failed to write the JSON form of a value");
  std::ostringstream good;
  // The third argument is the indent width, so the list element is preceded by four spaces instead
  // of the default two.
  ASSERT_TRUE(value_to_json(DataValue::list({DataValue::integer(1)}), good, 4).has_value());
  EXPECT_EQ(good.str(), "[\n    1\n]");
}

TEST(ValueToMsgpack, SortsKeysAndPicksShortestForms) {
  const DataValue value = DataValue::map(
      {{"b", DataValue::integer(5)}, {"a", DataValue::map({{"d", DataValue::uinteger(5)}, {"c", DataValue::integer(-1)}})}});
  // Signed 5 and unsigned 5 both become the single byte 0x05, so the encoding does not preserve
  // which integer type a value had.
  EXPECT_EQ(msgpack_of(value), bytes({0x82, 0xa1, 'a', 0x82, 0xa1, 'c', 0xff, 0xa1, 'd', 0x05, 0xa1, 'b', 0x05}));
  EXPECT_EQ(msgpack_of(DataValue::error("abcd")),
            bytes({0x81, 0xa5, 'e', 'r', 'r', 'o', 'r', 0xa4, 'a', 'b', 'c', 'd'}));
  const std::string nan = msgpack_of(DataValue::real(std::nan("")));
  ASSERT_EQ(nan.size(), 9u);
  // Just the size and the marker byte are checked, which leaves the bit pattern of the NaN open.
  // The cast matters because a signed char would make the byte negative and unequal to 0xcb.
  EXPECT_EQ(static_cast<unsigned char>(nan[0]), 0xcb);
}

TEST(ValueToMsgpack, BufferAndWriterVariantsAgreeAndTheBufferIsAppendedTo) {
  const DataValue value = DataValue::list({DataValue::string("x"), DataValue::null(), DataValue::boolean(false)});
  msgpack::Writer writer;
  value_to_msgpack(value, writer);
  std::string buffer = "prefix";
  ASSERT_TRUE(value_to_msgpack(value, buffer).has_value());
  EXPECT_EQ(buffer, "prefix" + writer.bytes());
}

TEST(CloneDataValueTree, CopiesAreIndependent) {
  DataValue original = DataValue::map({{"list", DataValue::list({DataValue::string("a")})}});
  DataValue copy = clone_data_value_tree(original);
  // The change is made two levels down, so a copy that shared its inner list with the original
  // would show up as a size of 2.
  copy.if_map()->at("list").if_list()->push_back(DataValue::null());
  EXPECT_EQ(original.if_map()->at("list").if_list()->size(), 1u);
}

}  // namespace
}  // namespace tamso::verifier
