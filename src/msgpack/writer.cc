/*
 * Appends values to one growing byte string in MessagePack form, using the shortest form for
 * integers and lengths. Containers are written as a header only; the caller then writes that many
 * elements, or that many key and value pairs. The write calls report no failure themselves: a
 * length beyond 32 bits is remembered in too_long_, and finish() turns it into an error.
 */
#include "msgpack/writer.h"

#include <bit>
#include <limits>

namespace tamso::msgpack {

void Writer::put_be(std::uint64_t value, int byte_count) {
  // The highest byte goes first: 258 in two bytes is 01 02. Bytes above byte_count are dropped.
  for (int shift = (byte_count - 1) * 8; shift >= 0; shift -= 8) put(static_cast<std::uint8_t>(value >> shift));
}

void Writer::write_nil() { put(0xc0); }

void Writer::write_bool(bool value) { put(value ? 0xc3 : 0xc2); }

void Writer::write_uint(std::uint64_t value) {
  if (value <= 0x7f) {
    put(static_cast<std::uint8_t>(value));
  } else if (value <= 0xff) {
    put(0xcc);
    put_be(value, 1);
  } else if (value <= 0xffff) {
    put(0xcd);
    put_be(value, 2);
  } else if (value <= 0xffffffff) {
    put(0xce);
    put_be(value, 4);
  } else {
    put(0xcf);
    put_be(value, 8);
  }
}

void Writer::write_int(std::int64_t value) {
  if (value >= 0) return write_uint(static_cast<std::uint64_t>(value));
  // Two's complement lets the low bytes stand for the negative number at any width that holds it.
  // So -1 is the single byte 0xff, while -33 no longer fits the one-byte form and becomes 0xd0
  // 0xdf.
  const auto bits = static_cast<std::uint64_t>(value);
  if (value >= -32) {
    put(static_cast<std::uint8_t>(bits));
  } else if (value >= -128) {
    put(0xd0);
    put_be(bits, 1);
  } else if (value >= -32768) {
    put(0xd1);
    put_be(bits, 2);
  } else if (value >= std::numeric_limits<std::int32_t>::min()) {
    put(0xd2);
    put_be(bits, 4);
  } else {
    put(0xd3);
    put_be(bits, 8);
  }
}

void Writer::write_double(double value) {
  put(0xcb);
  put_be(std::bit_cast<std::uint64_t>(value), 8);
}

// A marker8 of 0 means that the type has no 8-bit form, as for arrays and maps: 200 elements are
// written as 0xdc 00 c8.
void Writer::length_header(std::size_t length, std::uint8_t fix_base, std::size_t fix_limit, std::uint8_t marker8,
                           std::uint8_t marker16, std::uint8_t marker32) {
  if (length <= fix_limit) {
    // The bits of fix_limit are clear in fix_base, so the two combine without overlap: a 5-byte
    // string starts with 0xa0 | 5 = 0xa5.
    put(static_cast<std::uint8_t>(fix_base | length));
  } else if (marker8 != 0 && length <= 0xff) {
    put(marker8);
    put_be(length, 1);
  } else if (length <= 0xffff) {
    put(marker16);
    put_be(length, 2);
  } else {
    // Only the first excessive length is kept for the message.
    if (length > 0xffffffff && too_long_ == 0) too_long_ = length;
    put(marker32);
    put_be(length, 4);
  }
}

void Writer::write_str(std::string_view text) {
  length_header(text.size(), 0xa0, 31, 0xd9, 0xda, 0xdb);
  out_.append(text);
}

void Writer::write_bin(std::string_view bytes) {
  // Byte strings have no fix form.
  const std::size_t length = bytes.size();
  if (length <= 0xff) {
    put(0xc4);
    put_be(length, 1);
  } else if (length <= 0xffff) {
    put(0xc5);
    put_be(length, 2);
  } else {
    if (length > 0xffffffff && too_long_ == 0) too_long_ = length;
    put(0xc6);
    put_be(length, 4);
  }
  out_.append(bytes);
}

void Writer::write_array_header(std::size_t count) { length_header(count, 0x90, 15, 0, 0xdc, 0xdd); }

void Writer::write_map_header(std::size_t count) { length_header(count, 0x80, 15, 0, 0xde, 0xdf); }

Result<std::string> Writer::finish() && {
  if (too_long_ != 0) return fail("A value of {} bytes or elements is too long for MessagePack", too_long_);
  return std::move(out_);
}

}  // namespace tamso::msgpack
