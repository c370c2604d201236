#pragma once
// Decoding of text bodies after the WHATWG Encoding Standard: labels, byte order marks and
// decoders that replace malformed input by U+FFFD, so decoding never fails.

#include <optional>
#include <string>
#include <string_view>

namespace tamso::web {

/// The canonical name of the encoding that `label` names ("latin1" gives "windows-1252",
/// "utf8" gives "UTF-8"), compared without regard to letter case and surrounding blanks; none
/// for a label that the Encoding Standard does not define.
std::optional<std::string_view> encoding_for_label(std::string_view label);

/// Decodes `bytes` to UTF-8 with the encoding named by its canonical name. A byte order mark at
/// the start overrides it and is removed (EF BB BF: UTF-8, FF FE: UTF-16LE, FE FF: UTF-16BE).
/// Malformed input becomes U+FFFD; an unknown name decodes as UTF-8.
std::string decode_text(std::string_view bytes, std::string_view encoding);

/// Decodes UTF-16 bytes to UTF-8 without looking for a byte order mark: each unpaired surrogate,
/// and a trailing odd byte, becomes U+FFFD.
std::string decode_utf16(std::string_view bytes, bool big_endian);

/// Decodes a response body by the charset parameter of its Content-Type: the header counts only
/// when it is tab and visible ASCII and parses as a media type; a missing header, parameter or
/// unknown label selects UTF-8.
std::string decode_body_text(std::string_view bytes, std::optional<std::string_view> content_type);

}  // namespace tamso::web
