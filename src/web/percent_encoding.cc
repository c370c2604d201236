/*
 * Escapes bytes as %XX according to a chosen encode set, and turns such escapes back into bytes.
 * Both encoders ask in_encode_set about each byte; its sets nest by recursion, Query within Path,
 * Userinfo, Component and FormUrlencoded, so a character added to one also reaches the later ones.
 */
#include "web/percent_encoding.h"

namespace tamso::web {
namespace {

bool is_alphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) {
  if (set == EncodeSet::NonAlphanumeric) return !is_alphanumeric(c);
  // Settles controls, DEL and non-ASCII bytes for the remaining sets, so the cases below list
  // printable ASCII only.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return c == '\'' || in_encode_set(c, EncodeSet::Query);
    case EncodeSet::Path:
      return c == '?' || c == '^' || c == '`' || c == '{' || c == '}' || in_encode_set(c, EncodeSet::Query);
    case EncodeSet::Userinfo:
      return c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
             c == '|' || in_encode_set(c, EncodeSet::Path);
    case EncodeSet::Component:
      // The range '$' to '&' takes in '%'. Narrower sets leave '%' alone, so "%41" passes through
      // Path unchanged but becomes "%2541" here.
      return (c >= '$' && c <= '&') || c == '+' || c == ',' || in_encode_set(c, EncodeSet::Userinfo);
    case EncodeSet::FormUrlencoded:
      return c == '!' || (c >= '\'' && c <= ')') || c == '~' || in_encode_set(c, EncodeSet::Component);
    case EncodeSet::NonAlphanumeric:
      break;
  }
  return true;
}

void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : bytes) {
    // Where char is signed, byte 0xE9 would be negative and index outside kHex; unsigned, it gives
    // "%E9".
    const auto c = static_cast<unsigned char>(ch);
    if (in_encode_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
}

std::string percent_encode(std::string_view bytes, EncodeSet set) {
  std::string out;
  out.reserve(bytes.size());
  percent_encode_append(out, bytes, set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The length test must precede the digit reads. A '%' without two hex digits stays literal, as
    // in "100%" or "%4".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace tamso::web
