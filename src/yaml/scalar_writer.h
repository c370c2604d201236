#pragma once
// How a string is written as a YAML scalar in block context so that any YAML reader (1.1 or 1.2
// core schema) reads it back as the same string: plain where that is unambiguous, else single- or
// double-quoted, or as a literal block when it spans lines. The quoting, escape table and block
// headers serve every writer of YAML here; a writer with a plain-scalar rule of its own (tamso-init's
// test case files) picks its styles itself and writes them with these.

#include <cstddef>
#include <string>
#include <string_view>

namespace tamso::yaml {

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

/// Which characters double_quoted escapes, and how.
enum class Escapes {
  /// Every character outside YAML's printable set: named escapes (\0 \a \b \t \n \v \f \r \e \N
  /// \L \P), else \xNN up to U+00FF and \uNNNN above.
  NonPrintable,
  /// The same, but the noncharacters U+FFFE and U+FFFF stay as they are (tamso-init's values).
  NonPrintableButNoncharacters,
  /// Only the C0 controls, DEL and the C1 controls: \t \n \r by name, the others as \uNNNN
  /// (tamso-init's keys).
  Controls,
};

/// "text" with \\ and \" escaped, and the characters `escapes` names. Works for any valid UTF-8.
std::string double_quoted(std::string_view text, Escapes escapes = Escapes::NonPrintable);

/// The header line of a block scalar: `style` ('|' literal, '>' folded), the indentation indicator
/// `indicator` when the text's first line begins with a space, and the chomping indicator ("-",
/// none or "+") that keeps exactly the text's final line feeds; then a line feed.
std::string block_header(char style, std::string_view text, std::size_t indicator);

/// How a block scalar writes its empty lines.
enum class EmptyLines { Bare, Indented };

/// A literal block: block_header('|', text, indicator), then each line of `text` indented by
/// `indent` spaces; empty lines stay empty unless `empty_lines` is Indented. With the defaults,
/// `indent` is the parent's indentation + 2 and the indicator is 2.
std::string literal_block(std::string_view text, std::size_t indent, std::size_t indicator = 2,
                          EmptyLines empty_lines = EmptyLines::Bare);

/// `text` in the given style (not Literal).
std::string flow_scalar(std::string_view text, ScalarStyle style);

}  // namespace tamso::yaml
