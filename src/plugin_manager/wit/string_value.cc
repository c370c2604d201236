/*
 * Copies UTF-8 text into byte records and turns such records back into UTF-8, choosing the decoder
 * by the encoding name. The two code-unit functions at the end stand apart: they only regroup
 * bytes, and decoding to text does not pass through them.
 */
#include "plugin_manager/wit/string_value.h"

#include "support/logger.h"
#include "support/text.h"
#include "support/utf8.h"
#include "web/text_decoding.h"

namespace tamso::plugin_manager::wit {

namespace {

constexpr std::string_view kTarget = "plugin_manager::wit::pack_unpack";

std::vector<std::uint16_t> code_units(const std::vector<std::uint8_t>& bytes, bool little_endian) {
  std::vector<std::uint16_t> units;
  units.reserve(bytes.size() / 2);
  // Testing `i + 1` keeps the second read in range and drops an odd last byte: 34 12 56 in
  // little-endian order gives the single unit 0x1234.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const std::uint16_t first = bytes[i];
    const std::uint16_t second = bytes[i + 1];
    units.push_back(little_endian ? static_cast<std::uint16_t>(first | (second << 8))
                                  : static_cast<std::uint16_t>((first << 8) | second));
  }
  return units;
}

std::string decode_utf16(const std::vector<std::uint8_t>& bytes, bool little_endian) {
  // The decoder's flag has the opposite sense, hence the negation.
  return web::decode_utf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), !little_endian);
}

std::string decode_utf8(const std::vector<std::uint8_t>& bytes) {
  return utf8::lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

StringValue string_value_from_str(std::string_view text) {
  return StringValue{std::nullopt, std::vector<std::uint8_t>(text.begin(), text.end())};
}

StringValue string_value_from_string(std::string&& text) {
  // The bytes must be copied, since a string cannot hand its buffer to a vector; the assignment
  // below then leaves the caller's string empty.
  StringValue value = string_value_from_str(text);
  text = std::string();
  return value;
}

StringValue string_value_from_string_ref(const std::string& text) { return string_value_from_str(text); }

std::string decode_string_value(const StringValue& value) {
  if (!value.encoding || *value.encoding == "UTF-8") return decode_utf8(value.data);
  if (*value.encoding == "UTF-16LE") return decode_utf16(value.data, true);
  if (*value.encoding == "UTF-16BE") return decode_utf16(value.data, false);
  // Names are compared exactly, so "utf-8" in lower case also ends up here and logs the warning.
  log::write(log::Level::Warn, kTarget, {{"encoding", *value.encoding}},
             "String data is in an unsupported encoding, will try to decode it using UTF-8");
  return decode_utf8(value.data);
}

namespace pack_unpack {

std::vector<std::uint16_t> decode_utf16le(const std::vector<std::uint8_t>& bytes) { return code_units(bytes, true); }
std::vector<std::uint16_t> decode_utf16be(const std::vector<std::uint8_t>& bytes) { return code_units(bytes, false); }

}  // namespace pack_unpack

}  // namespace tamso::plugin_manager::wit
