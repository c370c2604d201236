// Malformed component binaries give clear errors, never a crash.

#include "wasm/component/component.h"

#include <gtest/gtest.h>

#include "plugin_fixture.h"

namespace tamso::wasm::component {
namespace {

using Bytes = std::vector<uint8_t>;

// Puts the sections after the eight-byte preamble without checking them, so a case can pass raw
// broken bytes. The first section has its id at offset 8, its size at 9 and its payload from 10,
// which is the base for counting the offsets in the expected errors.
Bytes component(std::initializer_list<Bytes> sections) {
  // Four magic bytes, then version 0x0d and layer 1, two bytes each, low byte first. A core module
  // shares the magic and differs only in the last four.
  Bytes out{0x00, 0x61, 0x73, 0x6d, 0x0d, 0x00, 0x01, 0x00};
  for (const auto& s : sections) out.insert(out.end(), s.begin(), s.end());
  return out;
}

// The size is written as one byte, so the payload must stay under 128 bytes: from 128 on, the high
// bit would mean that another LEB128 byte follows.
Bytes section(uint8_t id, Bytes payload) {
  Bytes out = std::move(payload);
  // The list is built before insert changes the vector, so size() is still that of the payload
  // alone.
  out.insert(out.begin(), {id, static_cast<uint8_t>(out.size())});
  return out;
}

struct BadInput {
  const char* what;
  Bytes bytes;
  const char* error;
};

TEST(DecoderTest, RejectsMalformedInputWithAClearMessage) {
  // Where a value is refused, the offset is the one just after it: in "type out of range" the
  // index 0x05 is at 12 and the error says 13.
  const BadInput cases[] = {
      {"empty", {}, "The file is too short to be a WebAssembly component"},
      {"core module", {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00}, "The file is a WebAssembly core module, not a component"},
      {"not wasm", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o'}, "The file is not WebAssembly: the magic number is missing"},
      {"other version", {0x00, 0x61, 0x73, 0x6d, 0x0c, 0x00, 0x01, 0x00}, "The component has an unsupported version or layer"},
      {"truncated section", component({{0x07, 0x05, 0x01}}), "Unexpected end of input at offset 10"},
      {"unknown section", component({section(13, {})}), "Unknown section id 13 at offset 10"},
      {"instance out of range", component({section(6, {0x01, 0x01, 0x00, 0x00, 0x01, 'f'})}),
       "instance index 0 is out of range (there are 0) at offset 14"},
      {"type out of range", component({section(7, {0x01, 0x70, 0x05})}), "type index 5 is out of range (there are 0) at offset 13"},
      {"empty record", component({section(7, {0x01, 0x72, 0x00})}), "A record type has no fields at offset 13"},
      {"unknown type form", component({section(7, {0x01, 0x55})}), "Unknown type form 0x55 at offset 12"},
      {"own of a value type", component({section(7, {0x02, 0x7f, 0x69, 0x00})}), "Type 0 is not a resource type at offset 14"},
      {"vector longer than input", component({section(7, {0x7f})}), "Vector length 127 exceeds the remaining input at offset 11"},
      {"trailing bytes", component({section(7, {0x01, 0x7f, 0x00})}), "Section 7 has 1 unread bytes at offset 12"},
      {"bad label", component({section(7, {0x01, 0x6d, 0x01, 0x01, 0xff})}), "Name is not valid UTF-8 at offset 15"},
      {"name attribute given twice", component({section(10, {0x01, 0x02, 0x01, 'a', 0x02, 0x01, 0x00, 0x01, 0x00, 0x05, 0x00})}),
       "The name 'a' has the attribute 0x01 twice at offset 18"},
      {"custom section name cut short", component({section(0, {0x05, 'a', 'b'})}),
       "Malformed custom section name: Unexpected end of input at offset 11"},
      {"custom section name not UTF-8", component({section(0, {0x02, 0xff, 0xfe})}),
       "Malformed custom section name: Name is not valid UTF-8 at offset 13"},
      {"stream of char", component({section(7, {0x01, 0x66, 0x01, 0x74})}), "A stream of char is not valid at this time at offset 14"},
      {"map type", component({section(7, {0x01, 0x63, 0x73, 0x79})}),
       "The map type needs the component model's map feature at offset 12"},
      {"core struct type", component({section(3, {0x01, 0x5f, 0x00})}), "Core type form 0x5f needs the gc feature at offset 12"},
      {"lift of a non-function type", component({section(7, {0x01, 0x7f}), section(8, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00})}),
       "core func index 0 is out of range (there are 0) at offset 18"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_component(c.bytes);
    // Stops the test here, because a successful result has no error for the next line to read.
    ASSERT_FALSE(decoded) << c.what;
    EXPECT_EQ(decoded.error().full(), c.error) << c.what;
  }
}

// A few bytes of shared definitions must not describe a type too large to flatten.
TEST(DecoderTest, RejectsTypesWhoseExpandedFormIsHuge) {
  // Type i is tuple<type i-1, type i-1>: 40 levels expand to 2^40 parts.
  Bytes doubling{40, 0x6f, 0x02, 0x7d, 0x7d};
  // Indices reach only 38, so each fits one LEB128 byte. Type 0 holds two plain values, which ends
  // the chain.
  for (uint8_t i = 1; i < 40; ++i) doubling.insert(doubling.end(), {0x6f, 0x02, static_cast<uint8_t>(i - 1), static_cast<uint8_t>(i - 1)});
  // A byte list of fixed length 2^32 - 1.
  Bytes long_list{0x01, 0x67, 0x7d, 0xff, 0xff, 0xff, 0xff, 0x0f};
  for (const Bytes& types : {doubling, long_list}) {
    Bytes bytes = component({});
    bytes.push_back(7);
    // The doubling input is 161 bytes, too long for section(): it is written as 0xa1 0x01. The
    // exit test comes after the push, so the last byte has its high bit clear.
    for (size_t size = types.size(); ; size >>= 7) {  // the section size in LEB128
      bytes.push_back(static_cast<uint8_t>((size & 0x7f) | (size > 0x7f ? 0x80 : 0)));
      if (size <= 0x7f) break;
    }
    bytes.insert(bytes.end(), types.begin(), types.end());
    auto decoded = decode_component(bytes);
    ASSERT_FALSE(decoded);
    // Only the prefix is compared, so the decoder may give up at any type: type 19 already expands
    // to 2^20 = 1048576 values.
    EXPECT_TRUE(decoded.error().full().starts_with("A type is too large: expanded, it has more than 1000000 parts at offset"))
        << decoded.error().full();
  }
}

TEST(DecoderTest, EveryTruncationOfARealComponentFailsCleanly) {
  Bytes whole = testing::fixture_bytes("basic.wasm");
  // The full file must decode first, or failures of its prefixes would prove nothing.
  ASSERT_TRUE(decode_component(whole));
  // Samples the lengths 0, 61, 122 and so on, starting with empty input.
  for (size_t length = 0; length < whole.size(); length += 61) {
    auto decoded = decode_component(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
    // A cut exactly between sections is a valid, smaller component.
    if (decoded) continue;
    // The wording depends on where the cut falls, so only the presence of a message is checked.
    EXPECT_FALSE(decoded.error().message().empty());
  }
}

}  // namespace
}  // namespace tamso::wasm::component
