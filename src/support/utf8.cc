#include "support/utf8.h"

#include <cstdint>
#include <iterator>

#include <utf8.h>  // utf8-cpp

namespace tamso::utf8 {

namespace {

// utf8-cpp's checked functions throw on invalid input; validate_next is the step they are built on
// and reports instead, so nothing here throws.
bool step_valid(const char*& it, const char* end, std::uint32_t& code) {
  return ::utf8::internal::validate_next(it, end, code) == ::utf8::internal::UTF8_OK;
}

// The length of the maximal subpart of an invalid sequence at `pos`: its lead byte and the bytes
// after it that could still have continued a valid sequence (the Encoding Standard's rule, which
// utf8-cpp does not follow: it swallows every continuation byte after a bad lead).
std::size_t maximal_subpart(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  std::size_t need = 0;
  std::uint8_t lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lower = 0xA0;  // overlong
    if (lead == 0xED) upper = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lower = 0x90;  // overlong
    if (lead == 0xF4) upper = 0x8F;  // above U+10FFFF
  } else {
    return 1;
  }
  std::size_t k = 1;
  for (; k <= need && pos + k < text.size(); ++k) {
    if (byte(pos + k) < lower || byte(pos + k) > upper) break;
    lower = 0x80;
    upper = 0xBF;
  }
  return k;
}

}  // namespace

Decoded detail::decode_non_ascii(std::string_view text, std::size_t pos) {
  const char* it = text.data() + pos;
  std::uint32_t code = 0;
  if (step_valid(it, text.data() + text.size(), code)) {
    return {code, static_cast<std::size_t>(it - (text.data() + pos)), true};
  }
  return {kReplacement, maximal_subpart(text, pos), false};
}

char32_t next_valid(std::string_view text, std::size_t& pos) {
  const char* it = text.data() + pos;
  const char32_t code = ::utf8::unchecked::next(it);
  pos = static_cast<std::size_t>(it - text.data());
  return code;
}

Result<std::vector<char32_t>> decode(std::string_view text) {
  std::vector<char32_t> codes;
  const char* it = text.data();
  const char* const end = it + text.size();
  while (it != end) {
    std::uint32_t code = 0;
    const char* start = it;
    if (!step_valid(it, end, code)) return fail("The string is not valid UTF-8 at byte {}", start - text.data());
    codes.push_back(code);
  }
  return codes;
}

std::optional<std::size_t> first_invalid(std::string_view text) {
  const char* it = text.data();
  const char* const end = it + text.size();
  while (it != end) {
    // ASCII is decided here: most text is mostly ASCII, and readers validate whole files.
    if (static_cast<unsigned char>(*it) < 0x80) {
      ++it;
      continue;
    }
    std::uint32_t code = 0;
    if (!step_valid(it, end, code)) return static_cast<std::size_t>(it - text.data());
  }
  return std::nullopt;
}

bool is_valid(std::string_view text) { return !first_invalid(text); }

std::string lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;  // bytes before this are in `out`; valid ones are copied in runs
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<std::uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Decoded decoded = decode_at(text, i);
    if (!decoded.valid) {
      out.append(text.substr(copied, i - copied));
      out.append(kReplacementText);
      copied = i + decoded.length;
    }
    i += decoded.length;
  }
  out.append(text.substr(copied));
  return out;
}

void append(std::string& out, char32_t code) {
  // The unchecked form: the checked one refuses surrogates, which callers may mean to keep.
  ::utf8::unchecked::append(static_cast<std::uint32_t>(code), std::back_inserter(out));
}

std::size_t sequence_length(char lead) {
  return static_cast<std::size_t>(::utf8::internal::sequence_length(&lead));
}

std::size_t claimed_length(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  return byte < 0xC0 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

std::size_t next_boundary(std::string_view text, std::size_t pos) {
  ++pos;
  while (pos < text.size() && is_continuation(text[pos])) ++pos;
  return pos;
}

std::size_t start_of_character(std::string_view text, std::size_t pos) {
  while (pos > 0 && is_continuation(text[pos])) --pos;
  return pos;
}

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += is_continuation(c) ? 0 : 1;
  return count;
}

}  // namespace tamso::utf8
