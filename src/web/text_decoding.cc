/*
 * Turns the bytes of a body into UTF-8 text. decode_body_text takes the charset from the
 * Content-Type, encoding_for_label maps it to an encoding name, and decode_text picks the decoder
 * by byte order mark first and by that name second. UTF-16, windows-1252 and x-user-defined are
 * decoded here, UTF-8 goes to utf8::lossy and the other legacy encodings go through ICU. Both the
 * UTF-16 and the ICU path finish in append_utf16. Nothing here reports an error to the caller:
 * malformed or unknown input falls back to UTF-8 or to U+FFFD.
 */
#include "web/text_decoding.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include "support/text.h"
#include "support/utf8.h"
#include "web/media_type.h"

namespace tamso::web {
namespace {

// One row of the label table. Labels must be lower case, because encoding_for_label lower-cases
// its key before comparing. Each encoding's own name, in lower case, must also be a label:
// decode_text looks the name up again and treats one it cannot find as UTF-8.
struct Label {
  std::string_view label;
  std::string_view encoding;
};

// The labels of the Encoding Standard, by encoding.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"}, {"unicode11utf8", "UTF-8"}, {"unicode20utf8", "UTF-8"}, {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"}, {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"}, {"cp866", "IBM866"}, {"csibm866", "IBM866"}, {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"}, {"iso-8859-2", "ISO-8859-2"}, {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"}, {"iso88592", "ISO-8859-2"}, {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"}, {"l2", "ISO-8859-2"}, {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"}, {"iso-8859-3", "ISO-8859-3"}, {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"}, {"iso88593", "ISO-8859-3"}, {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"}, {"l3", "ISO-8859-3"}, {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"}, {"iso-8859-4", "ISO-8859-4"}, {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"}, {"iso88594", "ISO-8859-4"}, {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"}, {"l4", "ISO-8859-4"}, {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"}, {"cyrillic", "ISO-8859-5"}, {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"}, {"iso8859-5", "ISO-8859-5"}, {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"}, {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"}, {"asmo-708", "ISO-8859-6"}, {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"}, {"csisolatinarabic", "ISO-8859-6"}, {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"}, {"iso-8859-6-e", "ISO-8859-6"}, {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"}, {"iso8859-6", "ISO-8859-6"}, {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"}, {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"}, {"ecma-118", "ISO-8859-7"}, {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"}, {"greek8", "ISO-8859-7"}, {"iso-8859-7", "ISO-8859-7"}, {"iso-ir-126", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"}, {"iso88597", "ISO-8859-7"}, {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"}, {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"}, {"csisolatinhebrew", "ISO-8859-8"}, {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"}, {"iso-8859-8-e", "ISO-8859-8"}, {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"}, {"iso88598", "ISO-8859-8"}, {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"}, {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"}, {"iso-8859-8-i", "ISO-8859-8-I"}, {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"}, {"iso-8859-10", "ISO-8859-10"}, {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"}, {"iso885910", "ISO-8859-10"}, {"l6", "ISO-8859-10"}, {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"}, {"iso8859-13", "ISO-8859-13"}, {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"}, {"iso8859-14", "ISO-8859-14"}, {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"}, {"iso-8859-15", "ISO-8859-15"}, {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"}, {"iso_8859-15", "ISO-8859-15"}, {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"}, {"koi", "KOI8-R"}, {"koi8", "KOI8-R"}, {"koi8-r", "KOI8-R"}, {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"}, {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"}, {"mac", "macintosh"}, {"macintosh", "macintosh"}, {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"}, {"iso-8859-11", "windows-874"}, {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"}, {"tis-620", "windows-874"}, {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"}, {"windows-1250", "windows-1250"}, {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"}, {"windows-1251", "windows-1251"}, {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"}, {"ascii", "windows-1252"}, {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"}, {"csisolatin1", "windows-1252"}, {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"}, {"iso-ir-100", "windows-1252"}, {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"}, {"iso_8859-1", "windows-1252"}, {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"}, {"latin1", "windows-1252"}, {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"}, {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"}, {"windows-1253", "windows-1253"}, {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"}, {"csisolatin5", "windows-1254"}, {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"}, {"iso8859-9", "windows-1254"}, {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"}, {"iso_8859-9:1989", "windows-1254"}, {"l5", "windows-1254"},
    {"latin5", "windows-1254"}, {"windows-1254", "windows-1254"}, {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"}, {"windows-1255", "windows-1255"}, {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"}, {"windows-1256", "windows-1256"}, {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"}, {"windows-1257", "windows-1257"}, {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"}, {"windows-1258", "windows-1258"}, {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"}, {"csgb2312", "GBK"}, {"csiso58gb231280", "GBK"}, {"gb2312", "GBK"}, {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"}, {"gbk", "GBK"}, {"iso-ir-58", "GBK"}, {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"}, {"big5-hkscs", "Big5"}, {"cn-big5", "Big5"}, {"csbig5", "Big5"}, {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"}, {"euc-jp", "EUC-JP"}, {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"}, {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"}, {"ms932", "Shift_JIS"}, {"ms_kanji", "Shift_JIS"}, {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"}, {"sjis", "Shift_JIS"}, {"windows-31j", "Shift_JIS"}, {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"}, {"csksc56011987", "EUC-KR"}, {"euc-kr", "EUC-KR"}, {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"}, {"ks_c_5601-1987", "EUC-KR"}, {"ks_c_5601-1989", "EUC-KR"}, {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"}, {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"}, {"hz-gb-2312", "replacement"}, {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"}, {"iso-2022-kr", "replacement"}, {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"}, {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"}, {"iso-10646-ucs-2", "UTF-16LE"}, {"ucs-2", "UTF-16LE"}, {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"}, {"utf-16", "UTF-16LE"}, {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

// Bytes 0x80 to 0x9F of windows-1252; the five bytes it leaves undefined map to the C1 controls
// of the same value, as the Encoding Standard's index does.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};


// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
void append_utf16(std::string& out, std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    // The bound on i + 1 comes before the read of the next unit, so a high surrogate at the very
    // end falls through to the replacement branch.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Each surrogate carries ten bits. For D83D DE00, 0x3D shifted left by ten is 0xF400, plus
      // 0x200 is 0xF600, plus 0x10000 is U+1F600.
      utf8::append(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      // The low surrogate is already used up; without this step it would be seen again as unpaired
      // and add a U+FFFD.
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      utf8::append(out, 0xFFFD);
    } else {
      utf8::append(out, unit);
    }
  }
}

// Decodes windows-1252, or x-user-defined when `user_defined` is set. Every byte gives exactly one
// character, so this cannot fail. The reserved size is a lower bound, since bytes from 0x80 up
// take two or three bytes in UTF-8.
std::string decode_single_byte(std::string_view bytes, bool user_defined) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // ASCII is copied as it is. With `user_defined`, 0x80 to 0xFF become U+F780 to U+F7FF.
    // Otherwise 0x80 to 0x9F index the 32-entry table, so 0x80 gives U+20AC, and from 0xA0 up the
    // byte value is the code point, so 0xE9 gives U+00E9.
    if (b < 0x80) out += ch;
    else if (user_defined) utf8::append(out, 0xF780 + b - 0x80);
    else if (b < 0xA0) utf8::append(out, kWindows1252High[b - 0x80]);
    else utf8::append(out, b);
  }
  return out;
}

// ICU substitutes U+001A for unmapped bytes of some code pages; the Encoding Standard wants U+FFFD.
void substitute_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                            UErrorCode* status) {
  // ICU also calls this when a converter is reset, closed or cloned. Those reasons come after
  // UCNV_IRREGULAR in the enum and have no bad input to replace.
  if (reason > UCNV_IRREGULAR) return;
  *status = U_ZERO_ERROR;
  // The status arrives holding the error for the bad bytes. Clearing it tells ICU that the problem
  // is handled, so conversion goes on after this one replacement character.
  const UChar replacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

// Lets unique_ptr close the converter on every way out of decode_with_icu, the early returns
// included.
struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// The legacy encodings through ICU; when ICU lacks one, the bytes decode as UTF-8.
std::string decode_with_icu(std::string_view bytes, std::string_view encoding) {
  // ISO-8859-8-I differs from ISO-8859-8 only in display direction.
  const std::string name = encoding == "ISO-8859-8-I" ? "ISO-8859-8" : std::string(encoding);
  // ICU functions do nothing when handed a status that already holds a failure, so it has to start
  // as U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) return utf8::lossy(bytes);
  // Must be set before converting, as ICU's default callback would write its own substitution
  // character.
  ucnv_setToUCallBack(converter.get(), substitute_replacement, nullptr, nullptr, nullptr, &status);
  // Room for two UTF-16 units per input byte plus 16, so 3 bytes get 22 units, and empty input
  // still gets a real buffer.
  std::u16string units(bytes.size() * 2 + 16, u'\0');
  status = U_ZERO_ERROR;
  const int32_t length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(units.data()),
                                       static_cast<int32_t>(units.size()), bytes.data(),
                                       static_cast<int32_t>(bytes.size()), &status);
  // A buffer that is too small counts as a failure too, so truncated output is never returned; the
  // whole input is decoded as UTF-8 instead.
  if (U_FAILURE(status)) return utf8::lossy(bytes);
  // The returned length is the number of units written. Cutting the string to it keeps the unused
  // zero units out of the text.
  units.resize(static_cast<std::size_t>(length));
  std::string out;
  append_utf16(out, units);
  return out;
}

}  // namespace

// Pairs the bytes into UTF-16 units and lets append_utf16 join the surrogates. It does not look
// for a byte order mark; decode_text removes that before calling.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Testing i + 1 stops before an odd last byte, which is handled after the loop. Three bytes thus
  // give one unit followed by one U+FFFD.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    // The bytes 20 AC give 0x20AC when big-endian; little-endian input holds the same unit as AC
    // 20.
    units += static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  }
  std::string out;
  append_utf16(out, units);
  if (bytes.size() % 2 != 0) utf8::append(out, 0xFFFD);  // a lone trailing byte
  return out;
}

// Finds the encoding name for a label, ignoring letter case and surrounding blanks. The returned
// view points into the constant table, so it stays valid after `label` is gone.
std::optional<std::string_view> encoding_for_label(std::string_view label) {
  const std::string key = text::to_lower_ascii(text::trim(label));
  for (const auto& entry : kLabels) {
    if (entry.label == key) return entry.encoding;
  }
  return std::nullopt;
}

std::string decode_text(std::string_view bytes, std::string_view encoding) {
  // A byte order mark overrides `encoding` and is left out of the result. These checks must stay
  // ahead of the name checks, or a wrongly declared charset would win over the mark.
  if (bytes.starts_with("\xEF\xBB\xBF")) return utf8::lossy(bytes.substr(3));
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
  // From here on names are compared with exact letter case, so `encoding` should be spelled as
  // encoding_for_label returns it: "UTF-16LE", not "utf-16le".
  if (encoding == "UTF-16BE") return decode_utf16(bytes, true);
  if (encoding == "UTF-16LE") return decode_utf16(bytes, false);
  if (encoding == "windows-1252") return decode_single_byte(bytes, false);
  if (encoding == "x-user-defined") return decode_single_byte(bytes, true);
  // The replacement encoding stands for ones that are unsafe to decode: all of it is one error.
  if (encoding == "replacement") return bytes.empty() ? "" : "\xEF\xBF\xBD";
  // The lookup only tests whether the name is known, so ICU is never asked for a converter outside
  // the table.
  if (encoding == "UTF-8" || !encoding_for_label(encoding)) return utf8::lossy(bytes);
  return decode_with_icu(bytes, encoding);
}

// Decodes a body by the charset parameter of its Content-Type. UTF-8 applies when the header is
// absent, does not parse, or has no charset or an unknown one. With "text/html; charset=latin1"
// the encoding is windows-1252, so the byte E9 becomes C3 A9.
std::string decode_body_text(std::string_view bytes, std::optional<std::string_view> content_type) {
  std::string_view encoding = "UTF-8";
  // A value holding anything but tabs and printable ASCII is ignored as a whole, even if its
  // charset part is readable.
  const bool visible = content_type && std::all_of(content_type->begin(), content_type->end(), [](char c) {
                         return c == '\t' || (c >= 0x20 && c <= 0x7E);
                       });
  if (visible) {
    if (const auto media = MediaType::parse(*content_type)) {
      // `charset` is a view into `media` and ends with it, but `encoding` receives a view of the
      // constant table or of a literal, so it is still valid after this block.
      if (const auto charset = media->parameter("charset")) encoding = encoding_for_label(*charset).value_or("UTF-8");
    }
  }
  return decode_text(bytes, encoding);
}

}  // namespace tamso::web
