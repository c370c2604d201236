#pragma once
// The one UTF-8 codec: strict and lossy decoding, encoding, validation and character boundaries.
// Strict means what the Unicode standard calls well-formed: no overlong forms, no surrogates and
// nothing above U+10FFFF. Lossy decoding replaces each maximal invalid subpart by U+FFFD, as the
// Encoding Standard's decoder (and so every browser) does.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tamso::utf8 {

/// U+FFFD REPLACEMENT CHARACTER, what lossy decoding puts for each invalid subpart.
inline constexpr char32_t kReplacement = U'\uFFFD';
/// U+FFFD, encoded.
inline constexpr std::string_view kReplacementText = "\xEF\xBF\xBD";

/// One character read from UTF-8 text.
struct Decoded {
  char32_t code = kReplacement;  ///< the character; U+FFFD when not `valid`
  std::size_t length = 1;        ///< bytes read: the sequence, or its maximal invalid subpart (at least 1)
  bool valid = false;
};

namespace detail {
Decoded decode_non_ascii(std::string_view text, std::size_t pos);
}  // namespace detail

/// Decodes the character that starts at byte `pos` (which must be inside `text`). An invalid or
/// cut-off sequence gives U+FFFD with `valid` false and the length of its maximal subpart.
/// ASCII is decided inline: drawing and width loops call this once a character.
inline Decoded decode_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1, true};
  return detail::decode_non_ascii(text, pos);
}

/// The character at `pos` of text already known to be valid, moving `pos` past it. No checks:
/// only for text validated before (the caller's hot loop stays free of them).
char32_t next_valid(std::string_view text, std::size_t& pos);

/// The characters of `text`, decoded strictly. Fails at the first invalid byte with
/// "The string is not valid UTF-8 at byte N".
Result<std::vector<char32_t>> decode(std::string_view text);

/// True when all of `text` is valid UTF-8.
bool is_valid(std::string_view text);

/// The offset of the first byte that does not begin a valid sequence; nothing when all is valid.
std::optional<std::size_t> first_invalid(std::string_view text);

/// `text` with each maximal invalid subpart replaced by U+FFFD.
std::string lossy(std::string_view text);

/// Appends the encoding of `code`, which must be at most U+10FFFF. Surrogates are written as they
/// are, so text that carried one through an escape keeps it.
void append(std::string& out, char32_t code);

/// The length of the sequence `lead` begins, judged by that byte alone: 1 for ASCII, 2 for 0xC0 to
/// 0xDF, 3 for 0xE0 to 0xEF, 4 for 0xF0 to 0xF7, 0 for a continuation byte or 0xF8 to 0xFF.
std::size_t sequence_length(char lead);

/// The bytes a character that starts with `lead` takes when text may be invalid and every byte must
/// belong to some character: 1 for ASCII and a stray continuation byte, 2 for 0xC0 to 0xDF, 3 for
/// 0xE0 to 0xEF, 4 from 0xF0 on. Spans in messages use it; it can run past the end of the text.
std::size_t claimed_length(char lead);

/// Whether `byte` continues a sequence (10xxxxxx) rather than beginning a character.
constexpr bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

/// The next character boundary after `pos` (< text.size()): past the byte at `pos` and the
/// continuation bytes that follow it. Bytes, not validity, decide, so any text can be stepped.
std::size_t next_boundary(std::string_view text, std::size_t pos);

/// The start of the character that holds byte `pos` (< text.size()): `pos` itself unless it is a
/// continuation byte, else back to the byte that begins the character, or to 0. The previous
/// character of the one at `pos` starts at start_of_character(text, pos - 1).
std::size_t start_of_character(std::string_view text, std::size_t pos);

/// The number of characters as next_boundary steps them: the bytes that are not continuation bytes.
std::size_t count_characters(std::string_view text);

}  // namespace tamso::utf8
