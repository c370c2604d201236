#pragma once
// Percent-encoding and -decoding of URL components with the encode sets of the URL Standard.

#include <string>
#include <string_view>

namespace tamso::web {

/// The byte sets that a URL component must percent-encode. Each set contains every byte that is
/// not printable ASCII, plus the listed characters; later sets extend earlier ones as noted.
enum class EncodeSet {
  C0Control,       ///< only bytes below 0x20 and above 0x7E
  Fragment,        ///< C0Control and space " < > `
  Query,           ///< C0Control and space " # < >
  SpecialQuery,    ///< Query and ' (the query of http, https, ws, wss, ftp and file URLs)
  Path,            ///< Query and ? ^ ` { }
  Userinfo,        ///< Path and / : ; = @ [ \ ] |
  Component,       ///< Userinfo and $ % & + ,
  FormUrlencoded,  ///< Component and ! ' ( ) ~
  NonAlphanumeric, ///< everything but ASCII letters and digits
};

/// True when `byte` must be percent-encoded in `set`.
bool in_encode_set(unsigned char byte, EncodeSet set);

/// Appends `bytes` to `out`, writing each byte of `set` as "%XX" with upper-case hexadecimal digits.
void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set);

/// `bytes` with each byte of `set` written as "%XX" (upper-case hexadecimal).
std::string percent_encode(std::string_view bytes, EncodeSet set);

/// Replaces every "%XX" with two hexadecimal digits by its byte; other "%" signs stay as they are.
/// The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace tamso::web
