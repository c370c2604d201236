// Strings in the guest's encoding (UTF-8, UTF-16, or Latin-1 with a UTF-16 fallback), transcoded from
// and to the host's UTF-8.

#include <algorithm>

#include "support/utf8.h"
#include "wasm/component/abi_internal.h"

namespace tamso::wasm::component::abi {

using namespace detail;

namespace {

// The top bit of a length tells the two forms of the Latin-1 mode apart: 5 UTF-16 units are passed
// as 0x80000005, 5 Latin-1 bytes as 5.
constexpr uint32_t kUtf16Tag = 1u << 31;

// Strict UTF-8 only: a guest string with an overlong form, a surrogate or a value above U+10FFFF is
// refused where it crosses.
Result<void> check_utf8(std::string_view text) {
  if (const auto at = utf8::first_invalid(text)) return fail("The string is not valid UTF-8 at byte {}", *at);
  return {};
}

Result<std::string> decode_utf16(std::span<const uint8_t> bytes) {
  std::string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t unit = bytes[i] | (bytes[i + 1] << 8);
    if (unit >= 0xd800 && unit <= 0xdbff) {
      // A high surrogate needs two more bytes after its own; without this check the last unit of a
      // string would read past the range.
      if (i + 3 >= bytes.size()) return fail("The string is not valid UTF-16: a surrogate is unpaired");
      char32_t low = bytes[i + 2] | (bytes[i + 3] << 8);
      if (low < 0xdc00 || low > 0xdfff) return fail("The string is not valid UTF-16: a surrogate is unpaired");
      // Each half carries ten bits: 0xd83d and 0xde00 give 0x10000 + 0xf400 + 0x200 = 0x1f600. The
      // extra step of `i` below skips the low half, which would otherwise be refused as unpaired.
      unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
      i += 2;
    } else if (unit >= 0xdc00 && unit <= 0xdfff) {
      return fail("The string is not valid UTF-16: a surrogate is unpaired");
    }
    utf8::append(out, unit);
  }
  return out;
}

std::vector<uint16_t> utf16_units(const std::vector<char32_t>& code_points) {
  std::vector<uint16_t> units;
  units.reserve(code_points.size());
  for (char32_t c : code_points) {
    if (c < 0x10000) { units.push_back(static_cast<uint16_t>(c)); continue; }
    // The reverse of decode_utf16: 0x1f600 leaves 0xf600, whose upper bits give 0xd83d and whose
    // lower ten bits give 0xde00.
    c -= 0x10000;
    units.push_back(static_cast<uint16_t>(0xd800 + (c >> 10)));
    units.push_back(static_cast<uint16_t>(0xdc00 + (c & 0x3ff)));
  }
  return units;
}

// Writes the low byte first whatever the host's byte order. `ptr` must already have room for two
// bytes per unit.
Result<void> write_utf16(Guest& g, uint32_t ptr, const std::vector<uint16_t>& units) {
  auto range = TRY(memory_range(g, ptr, uint64_t{units.size()} * 2));
  for (size_t i = 0; i < units.size(); ++i) {
    range[2 * i] = units[i] & 0xff;
    range[2 * i + 1] = units[i] >> 8;
  }
  return {};
}

}  // namespace

namespace detail {

Result<std::string> load_string(Guest& g, uint32_t ptr, uint32_t tagged_length) {
  StringEncoding encoding = g.encoding;
  uint32_t units = tagged_length;
  if (encoding == StringEncoding::kLatin1Utf16) {
    // From here on kLatin1Utf16 means plain Latin-1, as a tagged length has been turned into
    // kUtf16.
    encoding = tagged_length & kUtf16Tag ? StringEncoding::kUtf16 : StringEncoding::kLatin1Utf16;
    units = tagged_length & ~kUtf16Tag;
  }
  const uint64_t byte_length = encoding == StringEncoding::kUtf16 ? uint64_t{units} * 2 : uint64_t{units};
  // The length, the range and the count of lifted bytes are checked before a host string is built,
  // so a length that fails them costs no copy.
  TRY(check_byte_length(byte_length, "string"));
  TRY(memory_range(g, ptr, byte_length));
  TRY(count_lifted(g, byte_length));
  if (encoding == StringEncoding::kUtf8) {
    auto bytes = TRY(memory_range(g, ptr, units));
    std::string text(bytes.begin(), bytes.end());
    TRY(check_utf8(text));
    return text;
  }
  if (encoding == StringEncoding::kUtf16) {
    if (ptr % 2) return fail("A UTF-16 string pointer {} is not aligned to 2", ptr);
    return decode_utf16(TRY(memory_range(g, ptr, uint64_t{units} * 2)));
  }
  if (ptr % 2) return fail("A Latin-1 string pointer {} is not aligned to 2", ptr);
  std::string out;
  // A Latin-1 byte is its own code point, but from 0x80 on it takes two bytes in UTF-8: 0xe9
  // becomes 0xc3 0xa9.
  for (uint8_t b : TRY(memory_range(g, ptr, units))) utf8::append(out, b);
  return out;
}

// Answers pointer and (tagged) length. The host's strings are UTF-8; the allocations follow the
// canonical ABI's transcoding from UTF-8: a worst-case guess first, then a shrinking reallocation.
Result<std::pair<uint32_t, uint32_t>> store_string(Guest& g, std::string_view text) {
  uint64_t source_units = text.size();
  if (g.encoding == StringEncoding::kUtf8) {
    TRY(check_utf8(text));
    uint32_t ptr = TRY(allocate(g, 1, source_units));
    auto range = TRY(memory_range(g, ptr, source_units));
    std::memcpy(range.data(), text.data(), text.size());
    return std::pair{ptr, static_cast<uint32_t>(text.size())};
  }
  auto code_points = TRY(utf8::decode(text));
  if (g.encoding == StringEncoding::kUtf16) {
    // A UTF-8 byte yields at most one UTF-16 unit, so two bytes per source byte are enough. A
    // two-byte character such as U+00E9 asks for 4 bytes and needs 2, so the allocation is shrunk.
    uint64_t worst = 2 * source_units;
    uint32_t ptr = TRY(allocate(g, 2, worst));
    auto units = utf16_units(code_points);
    uint64_t size = uint64_t{units.size()} * 2;
    // The pointer may change here, so the units are written only afterwards.
    if (size < worst) ptr = TRY(reallocate(g, ptr, static_cast<uint32_t>(worst), 2, size));
    TRY(write_utf16(g, ptr, units));
    return std::pair{ptr, static_cast<uint32_t>(units.size())};
  }
  // Latin-1 when every character fits, else UTF-16 with the tag bit set.
  uint32_t ptr = TRY(allocate(g, 2, source_units));
  if (std::all_of(code_points.begin(), code_points.end(), [](char32_t c) { return c < 0x100; })) {
    uint64_t size = code_points.size();
    // U+00E9 takes two bytes in UTF-8 and one in Latin-1, so the first guess can be too large but
    // not too small.
    if (size < source_units) ptr = TRY(reallocate(g, ptr, static_cast<uint32_t>(source_units), 2, size));
    auto range = TRY(memory_range(g, ptr, size));
    for (size_t i = 0; i < code_points.size(); ++i) range[i] = static_cast<uint8_t>(code_points[i]);
    return std::pair{ptr, static_cast<uint32_t>(size)};
  }
  uint64_t worst = 2 * source_units;
  // The first allocation is grown rather than abandoned. Nothing has been written to it yet, so
  // its contents do not matter.
  ptr = TRY(reallocate(g, ptr, static_cast<uint32_t>(source_units), 2, worst));
  auto units = utf16_units(code_points);
  uint64_t size = uint64_t{units.size()} * 2;
  if (size < worst) ptr = TRY(reallocate(g, ptr, static_cast<uint32_t>(worst), 2, size));
  TRY(write_utf16(g, ptr, units));
  return std::pair{ptr, static_cast<uint32_t>(units.size()) | kUtf16Tag};
}

}  // namespace detail

Result<std::pair<uint32_t, uint32_t>> store_text(Guest& g, std::string_view text) { return store_string(g, text); }

Result<void> check_text(std::string_view text) { return check_utf8(text); }

// `ptr` is the address of a string's pair of words, pointer then length, and not of its text.
Result<std::string> load_text(Guest& g, uint32_t ptr) {
  uint32_t text = TRY(read<uint32_t>(g, ptr));
  return load_string(g, text, TRY(read<uint32_t>(g, ptr + 4)));
}

}  // namespace tamso::wasm::component::abi
