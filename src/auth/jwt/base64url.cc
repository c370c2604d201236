/*
 * Converts between bytes and unpadded base64url. Both directions shift input into a bit buffer and
 * take output from its top, with count telling how many low bits are still unused.
 */
#include "auth/jwt/base64url.h"

#include <array>
#include <cstdint>

namespace tamso::auth::jwt {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Inverts kAlphabet: a byte's entry is its 6-bit value, or -1 when it is no symbol.
constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[std::uint8_t(kAlphabet[i])] = std::int8_t(i);
  return table;
}
constexpr auto kTable = make_table();

}  // namespace

Result<std::string> base64url_decode(std::string_view text) {
  // One symbol left over after groups of four carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return fail("invalid length {}", text.size());
  std::string out;
  out.reserve(text.size() * 3 / 4);
  // Old high bits may fall off, since only the low count bits matter. "TWE" gives 77 and 97 ("Ma")
  // with two zero bits left; "TWF" leaves 01 and is refused.
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto value = kTable[std::uint8_t(text[i])];
    if (value < 0) return fail("invalid symbol {} at offset {}", int(std::uint8_t(text[i])), i);
    bits = (bits << 6) | std::uint32_t(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(char((bits >> count) & 0xff));
    }
  }
  // Leftover bits must be zero, so each byte string has exactly one encoding.
  if (count > 0 && (bits & ((1u << count) - 1)) != 0)
    return fail("invalid last symbol at offset {}", text.size() - 1);
  return out;
}

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (unsigned char byte : bytes) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(kAlphabet[(bits >> count) & 0x3f]);
    }
  }
  // The last 2 or 4 bits are filled with zeros on the right, as the decoder demands: "M" becomes
  // "TQ".
  if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 0x3f]);
  return out;
}

}  // namespace tamso::auth::jwt
