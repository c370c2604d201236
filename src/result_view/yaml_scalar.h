#pragma once
// How a string is written as a YAML scalar in block context so that any YAML reader (1.1 or 1.2
// core schema) reads it back as the same string: plain where that is unambiguous, else single- or
// double-quoted, or as a literal block when it spans lines.

#include <cstddef>
#include <string>
#include <string_view>

namespace tamso::result_view::yaml {

enum class ScalarStyle { Plain, SingleQuoted, DoubleQuoted, Literal };

/// True when `text` written plain would be read as null, a boolean, a number or a date (by YAML
/// 1.1 or 1.2 readers), so it must be quoted to stay a string. The empty text counts as null.
bool reads_as_non_string(std::string_view text);

/// The style for a string value: Literal when it holds a line feed and every character can stand
/// in a literal block; Plain when allowed and unambiguous; SingleQuoted when every character is
/// printable; DoubleQuoted otherwise. `text` must be valid UTF-8.
ScalarStyle value_style(std::string_view text);

/// The same for a mapping key (never Literal).
ScalarStyle key_style(std::string_view text);

/// 'text' with each ' doubled. Only for printable text without line breaks.
std::string single_quoted(std::string_view text);

/// "text" with \\, \", named escapes (\0 \a \b \t \n \v \f \r \e \N \L \P) and \xNN / \uNNNN for
/// the other characters that are not printable. Works for any valid UTF-8.
std::string double_quoted(std::string_view text);

/// A literal block: the header ("|", "|-" or "|+", with an indentation indicator when the
/// first line begins with a space) and a line feed, then each line of `text` indented by `indent`
/// spaces (empty lines stay empty). `indent` is the parent's indentation + 2; the indicator is 2.
std::string literal_block(std::string_view text, std::size_t indent);

/// `text` in the given style (not Literal).
std::string flow_scalar(std::string_view text, ScalarStyle style);

}  // namespace tamso::result_view::yaml
