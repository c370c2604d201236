#include "plugin_manager/wit/string_value.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plugin_manager/wit/log_capture_fixture.h"

namespace tamso::plugin_manager::wit {
namespace {

StringValue encoded(std::optional<std::string> encoding, std::vector<std::uint8_t> data) {
  return StringValue{std::move(encoding), std::move(data)};
}

TEST(StringValueTest, BuildersCopyUtf8BytesWithoutEncoding) {
  const std::string text = "h\xC3\xA9";
  const StringValue expected{std::nullopt, {'h', 0xC3, 0xA9}};
  EXPECT_EQ(string_value_from_str(text), expected);
  EXPECT_EQ(string_value_from_string_ref(text), expected);
  std::string owned = text;
  EXPECT_EQ(string_value_from_string(std::move(owned)), expected);
}

struct DecodeCase {
  const char* name;
  std::optional<std::string> encoding;
  std::vector<std::uint8_t> data;
  std::string text;
};

TEST(StringValueTest, DecodesByEncoding) {
  const std::vector<DecodeCase> cases = {
      {"no encoding", std::nullopt, {'a', 'b'}, "ab"},
      {"UTF-8", "UTF-8", {0xE2, 0x82, 0xAC}, "\xE2\x82\xAC"},
      // A truncated three-byte sequence is one maximal subpart, an invalid lead byte another.
      {"ill-formed UTF-8", std::nullopt, {'a', 0xE2, 0x82, 'b', 0xFF}, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"UTF-16BE", "UTF-16BE", {0x00, 0x41}, "A"},
      {"UTF-16LE", "UTF-16LE", {0x41, 0x00, 0xE9, 0x00}, "A\xC3\xA9"},
      {"UTF-16LE pair", "UTF-16LE", {0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
      {"UTF-16BE pair", "UTF-16BE", {0xD8, 0x3D, 0xDE, 0x00}, "\xF0\x9F\x98\x80"},
      {"lone high surrogate", "UTF-16LE", {0x3D, 0xD8}, "\xEF\xBF\xBD"},
      {"lone low surrogate before text", "UTF-16BE", {0xDE, 0x00, 0x00, 0x41}, "\xEF\xBF\xBD" "A"},
      {"high surrogate then text", "UTF-16BE", {0xD8, 0x3D, 0x00, 0x41}, "\xEF\xBF\xBD" "A"},
      {"byte-order mark is kept", "UTF-16BE", {0xFE, 0xFF, 0x00, 0x41}, "\xEF\xBB\xBF" "A"},
      {"odd trailing byte", "UTF-16LE", {0x41, 0x00, 0x42}, "A\xEF\xBF\xBD"},
      {"single byte", "UTF-16BE", {0x41}, "\xEF\xBF\xBD"},
      {"empty UTF-16", "UTF-16LE", {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_string_value(encoded(c.encoding, c.data)), c.text) << c.name;
  }
}

TEST(StringValueTest, UnknownEncodingWarnsAndDecodesAsUtf8) {
  LogCapture capture;
  for (const char* name : {"utf-8", "latin1", "UTF-16"}) {
    EXPECT_EQ(decode_string_value(encoded(name, {'o', 'k', 0xFF})), "ok\xEF\xBF\xBD") << name;
  }
  const std::vector<log::Record> records = capture.records();
  ASSERT_EQ(records.size(), 3u);
  const log::Record& record = records.front();
  EXPECT_EQ(record.level, log::Level::Warn);
  EXPECT_EQ(record.target, "plugin_manager::wit::pack_unpack");
  EXPECT_EQ(record.message, "String data is in an unsupported encoding, will try to decode it using UTF-8");
}

TEST(StringValueTest, KnownEncodingsDoNotWarn) {
  LogCapture capture;
  (void)decode_string_value(encoded("UTF-16LE", {0x41, 0x00}));
  (void)decode_string_value(encoded(std::nullopt, {0x41}));
  EXPECT_TRUE(capture.records().empty());
}

TEST(StringValueTest, Utf16CodeUnitsByByteOrder) {
  const std::vector<std::uint8_t> bytes = {0x12, 0x34, 0xAB, 0xCD, 0x7F};
  EXPECT_EQ(pack_unpack::decode_utf16le(bytes), (std::vector<std::uint16_t>{0x3412, 0xCDAB}));
  EXPECT_EQ(pack_unpack::decode_utf16be(bytes), (std::vector<std::uint16_t>{0x1234, 0xABCD}));
}

}  // namespace
}  // namespace tamso::plugin_manager::wit
