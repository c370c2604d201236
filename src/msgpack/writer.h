#pragma once
// A MessagePack writer that always picks the shortest form a value fits, so that the bytes of a
// file depend only on the values written.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tamso::msgpack {

/// Appends MessagePack values to an in-memory byte string. Multi-byte numbers are big-endian.
class Writer {
 public:
  void write_nil();
  void write_bool(bool value);
  /// Positive fixint, uint 8, uint 16, uint 32 or uint 64.
  void write_uint(std::uint64_t value);
  /// Non-negative values as write_uint; negative ones as negative fixint or int 8 to int 64.
  void write_int(std::int64_t value);
  /// Always float 64.
  void write_double(double value);
  /// fixstr, str 8, str 16 or str 32; the text is written as given (UTF-8 expected).
  void write_str(std::string_view text);
  /// bin 8, bin 16 or bin 32.
  void write_bin(std::string_view bytes);
  /// The header of an array of `count` elements, which the caller writes next.
  void write_array_header(std::size_t count);
  /// The header of a map of `count` pairs, which the caller writes next, key before value.
  void write_map_header(std::size_t count);

  /// The bytes written so far; fails when a length exceeded what MessagePack can frame (2^32 - 1).
  Result<std::string> finish() &&;
  /// The bytes written so far, without the length check (for tests of single values).
  const std::string& bytes() const { return out_; }

 private:
  void put(std::uint8_t byte) { out_.push_back(static_cast<char>(byte)); }
  void put_be(std::uint64_t value, int byte_count);
  void length_header(std::size_t length, std::uint8_t fix_base, std::size_t fix_limit, std::uint8_t marker8,
                     std::uint8_t marker16, std::uint8_t marker32);

  std::string out_;
  std::size_t too_long_ = 0;  // the first length that did not fit, 0 when none
};

}  // namespace tamso::msgpack
