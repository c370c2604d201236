#pragma once
// A bounds-checked cursor over WebAssembly binary data: LEB128 integers, names, vectors.

#include <cstdint>
#include <span>
#include <string>

#include "support/error.h"

namespace tamso::wasm {

/// Reads WebAssembly binary encodings from a byte span it does not own.
/// Every read checks the remaining length, so malformed input yields an error, never a fault.
class Reader {
 public:
  /// `base` is the offset of `bytes` within the whole file, used in messages.
  explicit Reader(std::span<const uint8_t> bytes, size_t base = 0) : bytes_(bytes), base_(base) {}

  bool at_end() const { return pos_ == bytes_.size(); }
  size_t remaining() const { return bytes_.size() - pos_; }
  /// The offset of the next byte within the whole file.
  size_t offset() const { return base_ + pos_; }

  Result<uint8_t> byte();
  Result<uint8_t> peek() const;
  Result<uint32_t> u32();
  Result<int32_t> s32();
  Result<int64_t> s64();
  Result<uint64_t> u64();
  /// A length-prefixed UTF-8 name.
  Result<std::string> name();
  /// `count` raw bytes, as a view into the input.
  Result<std::span<const uint8_t>> bytes(size_t count);
  /// A fixed-size little-endian field (floats in constant expressions).
  Result<void> skip(size_t count);
  /// A vector length, checked against the bytes left so that huge counts fail before any allocation.
  Result<uint32_t> count();

  /// An error whose message ends with the current offset.
  template <typename... Args>
  std::unexpected<Error> error(fmt::format_string<Args...> format, Args&&... args) const {
    return fail("{} at offset {}", fmt::format(format, std::forward<Args>(args)...), offset());
  }

 private:
  Result<uint64_t> leb(unsigned max_bits, bool is_signed);

  std::span<const uint8_t> bytes_;
  size_t base_;
  size_t pos_ = 0;
};

}  // namespace tamso::wasm
