/*
 * Parses JSON settings text into a JSON value and refuses values nested beyond kMaxNesting. The
 * library's callback notices the excess but gets no text position, so a second scan of the text
 * finds the place for the message. Library exceptions come back as error results instead of
 * leaving parse_json.
 */
#include "config/detail/format_readers.h"
#include "support/text_cursor.h"

namespace tamso::config::detail {

namespace {

// Where the first array or object deeper than kMaxNesting opens; brackets inside strings do not count.
text::Place deep_place(std::string_view text) {
  text::TextCursor cursor(text);
  int depth = 0;
  bool in_string = false;
  while (!cursor.at_end()) {
    const char c = cursor.peek();
    if (in_string) {
      // Together with the advance at the end of the loop this steps over the backslash and the
      // character after it, so \" does not close the string.
      if (c == '\\') cursor.advance();
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return cursor.place();
    } else if (c == ']' || c == '}') {
      --depth;
    }
    cursor.advance();
  }
  return cursor.place();
}

}  // namespace

Result<nlohmann::json> parse_json(std::string_view text) {
  bool too_deep = false;
  const nlohmann::json::parser_callback_t guard = [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth > kMaxNesting) too_deep = true;
    return !too_deep;
  };
  const auto deep_error = [&] {
    const text::Place at = deep_place(text);
    return fail("line {}, column {}: values are nested deeper than {} levels", at.line, at.column, kMaxNesting);
  };
  try {
    nlohmann::json value = nlohmann::json::parse(text, guard);
    if (too_deep) return deep_error();
    return value;
  } catch (const nlohmann::json::parse_error& error) {
    // A false return from the guard discards values but does not stop the parse, so a later syntax
    // error can still end it; the nesting error takes precedence.
    if (too_deep) return deep_error();
    // The library's text reads "[json.exception.parse_error.101] parse error at line 1, column 5: ...".
    std::string_view message = error.what();
    if (const auto at = message.find(" at line "); at != std::string_view::npos) {
      return fail("{}", message.substr(at + 4));
    }
    return fail("{}", message);
  } catch (const nlohmann::json::exception& error) {
    return fail("{}", error.what());
  }
}

}  // namespace tamso::config::detail
