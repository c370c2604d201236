#pragma once
// Building and decoding the string-value records in which all text crosses the plug-in boundary.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_manager/wit/types.h"

namespace tamso::plugin_manager::wit {

/// A string-value with no encoding holding a copy of the UTF-8 bytes of `text`.
StringValue string_value_from_str(std::string_view text);
/// The same for an owned text, which is consumed.
StringValue string_value_from_string(std::string&& text);
/// The same for a text held by the caller.
StringValue string_value_from_string_ref(const std::string& text);

/// The text of a string-value as UTF-8. Encodings are matched byte for byte: none and "UTF-8" decode
/// as UTF-8 with each maximal ill-formed subpart replaced by U+FFFD; "UTF-16LE" and "UTF-16BE" decode
/// with each unpaired surrogate, and a trailing odd byte, replaced by U+FFFD (no byte-order mark is
/// looked for). Any other name logs a warning and decodes as UTF-8. Never fails.
std::string decode_string_value(const StringValue& value);

namespace pack_unpack {

/// The 16-bit code units of little-endian UTF-16 bytes; a trailing odd byte is left out.
std::vector<std::uint16_t> decode_utf16le(const std::vector<std::uint8_t>& bytes);
/// The 16-bit code units of big-endian UTF-16 bytes; a trailing odd byte is left out.
std::vector<std::uint16_t> decode_utf16be(const std::vector<std::uint8_t>& bytes);

}  // namespace pack_unpack

}  // namespace tamso::plugin_manager::wit
