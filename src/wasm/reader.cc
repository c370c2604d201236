/*
 * Decodes WebAssembly binary fields by advancing one shared position. byte() and bytes() check the
 * remaining length before they move it, and the integers, names and counts are built on those two.
 * A failed read reports the current offset; bytes already taken are not given back, so a caller
 * has to stop at the first error.
 */
#include "wasm/reader.h"

#include "support/try.h"
#include "support/utf8.h"

namespace tamso::wasm {

Result<uint8_t> Reader::byte() {
  if (pos_ >= bytes_.size()) return error("Unexpected end of input");
  return bytes_[pos_++];
}

Result<uint8_t> Reader::peek() const {
  if (pos_ >= bytes_.size()) return error("Unexpected end of input");
  return bytes_[pos_];
}

Result<uint64_t> Reader::leb(unsigned max_bits, bool is_signed) {
  uint64_t result = 0;
  unsigned shift = 0;
  // One byte carries seven bits, so this rounds up: 32 bits allow 5 bytes and 64 bits allow 10.
  const unsigned max_bytes = (max_bits + 6) / 7;
  for (unsigned i = 0;; ++i) {
    if (i >= max_bytes) return error("Integer too long");
    uint8_t b = TRY(byte());
    result |= static_cast<uint64_t>(b & 0x7f) << shift;
    shift += 7;
    if ((b & 0x80) == 0) {
      if (is_signed && shift < 64 && (b & 0x40)) result |= ~uint64_t{0} << shift;
      // The unused bits of the last byte must agree with the value's width.
      if (shift > max_bits) {
        // For a u32 the fifth byte brings shift to 35, so used is 32 - 28 = 4: 0x0f passes, while
        // 0x1f leaves a rest of 1 and fails.
        unsigned used = max_bits - (shift - 7);
        uint8_t rest = static_cast<uint8_t>(b & 0x7f) >> used;
        uint8_t allowed = is_signed && (b & 0x40) ? static_cast<uint8_t>(0x7f >> used) : 0;
        if (rest != allowed) return error("Integer too large");
      }
      return result;
    }
  }
}

Result<uint32_t> Reader::u32() { return static_cast<uint32_t>(TRY(leb(32, false))); }
Result<uint64_t> Reader::u64() { return TRY(leb(64, false)); }
Result<int32_t> Reader::s32() { return static_cast<int32_t>(TRY(leb(32, true))); }
Result<int64_t> Reader::s64() { return static_cast<int64_t>(TRY(leb(64, true))); }

Result<std::span<const uint8_t>> Reader::bytes(size_t count) {
  if (count > remaining()) return error("Unexpected end of input");
  auto view = bytes_.subspan(pos_, count);
  pos_ += count;
  return view;
}

Result<void> Reader::skip(size_t count) {
  TRY(bytes(count));
  return {};
}

Result<std::string> Reader::name() {
  uint32_t length = TRY(u32());
  auto view = TRY(bytes(length));
  std::string text(view.begin(), view.end());
  // Names are UTF-8; check the structure without decoding into code points.
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8::sequence_length(text[i]);
    // A sequence cut off by the end of the name fails before its continuation bytes are read.
    if (n == 0 || i + n > text.size()) return error("Name is not valid UTF-8");
    for (size_t k = 1; k < n; ++k)
      if (!utf8::is_continuation(text[i + k])) return error("Name is not valid UTF-8");
    i += n;
  }
  return text;
}

Result<uint32_t> Reader::count() {
  uint32_t n = TRY(u32());
  // Every element takes at least one byte.
  if (n > remaining()) return error("Vector length {} exceeds the remaining input", n);
  return n;
}

}  // namespace tamso::wasm
