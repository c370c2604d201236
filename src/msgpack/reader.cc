/*
 * Decodes MessagePack one marker at a time from a ByteSource. Callers alternate: next() yields a
 * token, and then the caller must consume what the token announces, by read_payload, read_text or
 * skip for bytes, or by further next() calls for the elements of an array or map. The reader keeps
 * no record of open containers or unread payloads, so a payload left unread would be taken for
 * markers. The source only moves forward, and a token cannot be read twice.
 */
#include "msgpack/reader.h"

#include <bit>

#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"

namespace tamso::msgpack {

namespace {

// Payloads are read in pieces of this size, so that a damaged length of gigabytes costs memory only
// as far as the file really goes.
constexpr std::size_t kPayloadPiece = 64 * 1024;

Token token_of(Kind kind, std::uint8_t marker) {
  Token token;
  token.kind = kind;
  token.marker = marker;
  return token;
}

// Lengths come from at most four bytes or from a marker's low bits, so the narrowing loses
// nothing.
Token sized(Kind kind, std::uint8_t marker, std::uint64_t length) {
  Token token = token_of(kind, marker);
  token.length = static_cast<std::uint32_t>(length);
  return token;
}

// The sign of the value decides the kind, not the marker: an int 8 holding 5 becomes Unsigned 5,
// just like a positive fixint.
Token integer(std::uint8_t marker, std::int64_t value) {
  if (value >= 0) {
    Token token = token_of(Kind::Unsigned, marker);
    token.unsigned_value = static_cast<std::uint64_t>(value);
    return token;
  }
  Token token = token_of(Kind::Negative, marker);
  token.negative_value = value;
  return token;
}

}  // namespace

std::string_view marker_name(std::uint8_t marker) {
  if (marker <= 0x7f) return "positive fixint";
  if (marker <= 0x8f) return "fixmap";
  if (marker <= 0x9f) return "fixarray";
  if (marker <= 0xbf) return "fixstr";
  if (marker >= 0xe0) return "negative fixint";
  // Names for 0xc0 to 0xdf in marker order; the tests above have taken every other byte, so the
  // index stays within 0 to 31. For example, 0xd9 - 0xc0 = 25 gives "str 8".
  static constexpr std::string_view kNames[] = {
      "nil",       "(never used)", "false",    "true",     "bin 8",    "bin 16",   "bin 32",   "ext 8",
      "ext 16",    "ext 32",       "float 32", "float 64", "uint 8",   "uint 16",  "uint 32",  "uint 64",
      "int 8",     "int 16",       "int 32",   "int 64",   "fixext 1", "fixext 2", "fixext 4", "fixext 8",
      "fixext 16", "str 8",        "str 16",   "str 32",   "array 16", "array 32", "map 16",   "map 32"};
  return kNames[marker - 0xc0];
}

// Reads a big-endian number of 1 to 8 bytes, the size of the buffer. The bytes 01 02 give 1 * 256
// + 2 = 258. The cast to unsigned char matters where char is signed: without it a byte such as
// 0xff would be sign-extended and set all the higher bits.
Result<std::uint64_t> Reader::read_be(int byte_count) {
  char bytes[8];
  auto read = source_.read_exact(bytes, static_cast<std::size_t>(byte_count));
  if (!read) return fail("IO error while reading data: {}", read.error().message());
  std::uint64_t value = 0;
  for (int i = 0; i < byte_count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

Result<Token> Reader::next() {
  char byte;
  auto read = source_.read_exact(&byte, 1);
  if (!read) return fail("IO error while reading marker: {}", read.error().message());
  const auto marker = static_cast<std::uint8_t>(byte);

  if (marker <= 0x7f) return integer(marker, marker);
  if (marker <= 0x8f) return sized(Kind::Map, marker, marker & 0x0f);
  if (marker <= 0x9f) return sized(Kind::Array, marker, marker & 0x0f);
  if (marker <= 0xbf) return sized(Kind::String, marker, marker & 0x1f);
  // The marker byte is itself the number in two's complement: 0xff is -1 and 0xe0 is -32.
  if (marker >= 0xe0) return integer(marker, static_cast<std::int8_t>(marker));

  switch (marker) {
    case 0xc0: return token_of(Kind::Nil, marker);
    case 0xc2:
    case 0xc3: {
      Token token = token_of(Kind::Boolean, marker);
      token.boolean = marker == 0xc3;
      return token;
    }
    case 0xc4: return sized(Kind::Binary, marker, TRY(read_be(1)));
    case 0xc5: return sized(Kind::Binary, marker, TRY(read_be(2)));
    case 0xc6: return sized(Kind::Binary, marker, TRY(read_be(4)));
    case 0xca: {
      Token token = token_of(Kind::Float, marker);
      // The four bytes are the bit pattern of a float, which is then widened to double without
      // loss.
      token.float_value = std::bit_cast<float>(static_cast<std::uint32_t>(TRY(read_be(4))));
      return token;
    }
    case 0xcb: {
      Token token = token_of(Kind::Float, marker);
      token.float_value = std::bit_cast<double>(TRY(read_be(8)));
      return token;
    }
    case 0xcc: return integer(marker, static_cast<std::int64_t>(TRY(read_be(1))));
    case 0xcd: return integer(marker, static_cast<std::int64_t>(TRY(read_be(2))));
    // Even the largest uint 32 is positive as a 64-bit signed integer, so integer() files it under
    // Unsigned.
    case 0xce: return integer(marker, static_cast<std::int64_t>(TRY(read_be(4))));
    // A uint 64 does not go through integer(): values from 2^63 up would turn negative there.
    case 0xcf: {
      Token token = token_of(Kind::Unsigned, marker);
      token.unsigned_value = TRY(read_be(8));
      return token;
    }
    // The cast to the width of the marker restores the sign that read_be drops: the byte 0x80 is
    // read as 128 and becomes -128.
    case 0xd0: return integer(marker, static_cast<std::int8_t>(TRY(read_be(1))));
    case 0xd1: return integer(marker, static_cast<std::int16_t>(TRY(read_be(2))));
    case 0xd2: return integer(marker, static_cast<std::int32_t>(TRY(read_be(4))));
    case 0xd3: return integer(marker, static_cast<std::int64_t>(TRY(read_be(8))));
    case 0xd9: return sized(Kind::String, marker, TRY(read_be(1)));
    case 0xda: return sized(Kind::String, marker, TRY(read_be(2)));
    case 0xdb: return sized(Kind::String, marker, TRY(read_be(4)));
    case 0xdc: return sized(Kind::Array, marker, TRY(read_be(2)));
    case 0xdd: return sized(Kind::Array, marker, TRY(read_be(4)));
    case 0xde: return sized(Kind::Map, marker, TRY(read_be(2)));
    case 0xdf: return sized(Kind::Map, marker, TRY(read_be(4)));
    default: break;
  }
  // The reserved byte is not an error here. It comes back as a token without data, and the caller
  // decides how to report it.
  if (marker == 0xc1) return token_of(Kind::Reserved, marker);

  // Extensions: fixext 1 to 16 (0xd4..0xd8) and ext 8 to 32 (0xc7..0xc9); the type byte follows the length.
  std::uint64_t length = 0;
  if (marker >= 0xd4 && marker <= 0xd8) {
    // The size doubles with each marker: 0xd4 gives 1 byte and 0xd8 gives 1 << 4 = 16.
    length = std::uint64_t{1} << (marker - 0xd4);
  } else {
    length = TRY(read_be(marker == 0xc7 ? 1 : marker == 0xc8 ? 2 : 4));
  }
  Token token = sized(Kind::Extension, marker, length);
  // The type byte is not counted in the length, so after this exactly `length` payload bytes
  // remain.
  token.extension_type = static_cast<std::int8_t>(TRY(read_be(1)));
  return token;
}

// The string grows by one piece only after the piece before it has arrived. A length of 150000 is
// read as 65536, 65536 and 18928 bytes; a length of 0 returns an empty string without touching the
// source.
Result<std::string> Reader::read_payload(std::uint32_t length) {
  std::string payload;
  for (std::size_t done = 0; done < length;) {
    const std::size_t piece = std::min<std::size_t>(kPayloadPiece, length - done);
    payload.resize(done + piece);
    auto read = source_.read_exact(payload.data() + done, piece);
    if (!read) return fail("IO error while reading data: {}", read.error().message());
    done += piece;
  }
  return payload;
}

Result<std::string> Reader::read_text(const Token& token) {
  std::string text = TRY(read_payload(token.length));
  if (auto offset = utf8::first_invalid(text)) {
    return fail("string found to be invalid utf8: invalid byte at offset {}", *offset);
  }
  return text;
}

// The source cannot seek, so payloads are read and dropped. Containers recurse with one level more
// for each child, and one at level 1025 is refused before its elements are read.
Result<void> Reader::skip(const Token& token, std::size_t depth) {
  switch (token.kind) {
    case Kind::String:
    case Kind::Binary:
    case Kind::Extension: TRY(read_payload(token.length)); return {};
    case Kind::Array:
    case Kind::Map: {
      if (depth > kMaxDepth) return std::unexpected(depth_limit_exceeded());
      // A map of n pairs holds 2n values. The count is 64 bits wide because doubling a 32-bit
      // length could wrap: 0x80000000 pairs would become 0.
      const std::uint64_t count = token.kind == Kind::Map ? std::uint64_t{token.length} * 2 : token.length;
      for (std::uint64_t i = 0; i < count; ++i) {
        const Token inner = TRY(next());
        TRY(skip(inner, depth + 1));
      }
      return {};
    }
    // The remaining kinds have no bytes left to pass, since next() has already read their data.
    default: return {};
  }
}

// Describing a string consumes its payload, so the token must not be read or skipped afterwards.
// Other payloads and elements stay unread.
Result<std::string> Reader::describe(const Token& token) {
  switch (token.kind) {
    case Kind::Nil: return std::string("nil");
    case Kind::Boolean: return fmt::format("boolean `{}`", token.boolean);
    case Kind::Unsigned: return fmt::format("integer `{}`", token.unsigned_value);
    case Kind::Negative: return fmt::format("integer `{}`", token.negative_value);
    case Kind::Float: return fmt::format("floating point `{}`", token.float_value);
    case Kind::String: {
      // Read without the UTF-8 check of read_text, so that a malformed string can still be named
      // in a message.
      const std::string text = TRY(read_payload(token.length));
      return fmt::format("string \"{}\"", utf8::lossy(text));
    }
    case Kind::Binary: return std::string("byte array");
    case Kind::Array: return std::string("sequence");
    case Kind::Map: return std::string("map");
    case Kind::Extension: return std::string("extension");
    case Kind::Reserved: break;
  }
  return fmt::format("marker {}", marker_name(token.marker));
}

Error invalid_type(std::string_view found, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", found, expected));
}

Error depth_limit_exceeded() { return Error("depth limit exceeded"); }

}  // namespace tamso::msgpack
