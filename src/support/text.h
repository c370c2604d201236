#pragma once
// Small text helpers shared by every library.

#include <string>
#include <string_view>
#include <vector>

namespace tamso::text {

std::string to_lower_ascii(std::string_view text);
std::string_view trim(std::string_view text);
/// Trims the Unicode White_Space characters (not just ASCII blanks) from both ends of UTF-8 text.
std::string_view trim_unicode(std::string_view text);
/// The words of UTF-8 text separated by runs of Unicode White_Space characters; no empty words.
std::vector<std::string_view> split_unicode_words(std::string_view text);
/// Splits at every `separator`; an empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator);
/// Appends `text` between double quotes, escaping '"', '\\', line feed, carriage return, tab and
/// NUL with a backslash and other control characters (and DEL) as "\\u{hex}"; other bytes as they are.
void append_quoted(std::string& out, std::string_view text);
/// Appends `text` as a JSON string: between double quotes, with '"', '\\' and the control characters
/// escaped as JSON writes them ("\\n", "\\u001b"); other bytes as they are.
void append_json_string(std::string& out, std::string_view text);
/// Whether escape_controls writes line feeds as they are.
enum class LineFeeds { Keep, Escape };
/// `text` with its control characters (C0 but tab, DEL and C1; ESC above all) written as
/// "\u{1b}", so text from a file or the network can neither drive a terminal nor split a log
/// record. Line feeds stay only with LineFeeds::Keep. Invalid UTF-8 is kept.
std::string escape_controls(std::string_view text, LineFeeds line_feeds = LineFeeds::Escape);
/// The same as a new text: quote("a\nb") is "\"a\\nb\"".
std::string quote(std::string_view text);
/// Replaces every occurrence of `from` in `text` by `to`, left to right; replaced text is not
/// searched again. An empty `from` changes nothing.
void replace_all(std::string& text, std::string_view from, std::string_view to);
/// The value of a hexadecimal digit, or -1 for any other character.
int hex_digit_value(char c);

}  // namespace tamso::text
