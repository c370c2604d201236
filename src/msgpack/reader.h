#pragma once
// A pull reader of MessagePack: one marker at a time, with the payload of strings and byte strings
// read on request. Record decoders build on it; its messages are the ones users see when a file is
// damaged ("IO error while reading marker: ...", "wrong msgpack marker ...", "depth limit exceeded").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "msgpack/source.h"
#include "support/error.h"

namespace tamso::msgpack {

/// Nesting of arrays and maps deeper than this is refused, so that recursive decoders stay within
/// the stack.
inline constexpr std::size_t kMaxDepth = 1024;

/// What a marker introduces. Integers are split by sign whatever form they were written in.
enum class Kind : std::uint8_t {
  Nil,
  Boolean,
  Unsigned,
  Negative,
  Float,
  String,
  Binary,
  Array,
  Map,
  Extension,
  Reserved
};

/// One marker with the fixed-size data that follows it (a number, or a length or count).
struct Token {
  Kind kind = Kind::Nil;
  std::uint8_t marker = 0;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;  ///< Unsigned
  std::int64_t negative_value = 0;   ///< Negative
  double float_value = 0;            ///< Float (float 32 widened)
  /// Bytes of a String, Binary or Extension payload; elements of an Array; pairs of a Map.
  std::uint32_t length = 0;
  std::int8_t extension_type = 0;  ///< Extension (read with the marker)
};

/// The name of a marker byte as the format calls it: "positive fixint", "fixmap", "str 8", ...
std::string_view marker_name(std::uint8_t marker);

class Reader {
 public:
  /// Reads from `source`, which must outlive the reader.
  explicit Reader(ByteSource& source) : source_(source) {}

  /// The next marker and its fixed data. The payload of a String, Binary or Extension is not read.
  Result<Token> next();
  /// The `length` payload bytes after a String, Binary or Extension token.
  Result<std::string> read_payload(std::uint32_t length);
  /// The payload of a String token, checked to be UTF-8 ("string found to be invalid utf8: ...").
  Result<std::string> read_text(const Token& token);
  /// Reads past the rest of the value that `token` started, nested values included. `depth` is the
  /// nesting level of the token's own value (1 at the top).
  Result<void> skip(const Token& token, std::size_t depth);

  /// A description of the value that `token` starts, for "invalid type" messages: "integer `5`",
  /// "string \"x\"", "sequence", ... A string's payload is read for it.
  Result<std::string> describe(const Token& token);

 private:
  Result<std::uint64_t> read_be(int byte_count);

  ByteSource& source_;
};

/// "invalid type: {found}, expected {expected}".
Error invalid_type(std::string_view found, std::string_view expected);

/// The error of a value nested deeper than kMaxDepth.
Error depth_limit_exceeded();

}  // namespace tamso::msgpack
