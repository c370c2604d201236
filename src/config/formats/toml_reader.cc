// The only file that compiles the TOML library.
#include <sstream>
#include <stdexcept>

namespace tamso::config::detail {
// Thrown by the TOML library's internal checks (see below).
struct TomlFault : std::logic_error {
  using std::logic_error::logic_error;
};
[[noreturn]] inline void toml_fault(const char* check) { throw TomlFault(check); }
}  // namespace tamso::config::detail

// Built with NDEBUG, the TOML library (3.3) turns its internal checks into assumptions for the
// optimiser, and malformed text can break several of them ("a = [}]"): undefined behaviour. Here
// they stay checks, and a failed one fails the parse.
#pragma push_macro("NDEBUG")
#undef NDEBUG
#define TOML_ASSERT(expr) ((expr) ? static_cast<void>(0) : ::tamso::config::detail::toml_fault(#expr))
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")

#include "config/detail/format_readers.h"
#include "support/text_cursor.h"
#include "support/try.h"

namespace tamso::config::detail {

namespace {

std::string too_deep_message() { return fmt::format("values are nested deeper than {} levels", kMaxNesting); }

// The TOML library recurses once per table level while it parses and frees a document, so a long
// dotted key ("a.a.a…" 50,000 times) overflows the stack inside it. This scan reads just enough of
// the syntax (keys, headers, strings, arrays, inline tables) to count how many tables and arrays
// every value sits in, and refuses the text before the library sees it. The counts never exceed
// the real depth; what the scan does not understand it skips to the next line, leaving the error
// to the library.
class DepthScan : private text::TextCursor {
 public:
  explicit DepthScan(std::string_view text) : TextCursor(text) {}

  Result<void> run() {
    while (!at_end()) {
      skip_blank_lines();
      if (at_end()) break;
      auto statement = top_level();
      if (!statement) return std::unexpected(statement.error());
      if (!*statement) skip_line();
    }
    return {};
  }

 private:
  // Reads one header or key/value line; false when it is not understood.
  Result<bool> top_level() {
    if (peek() == '[') {
      advance();
      const bool array_of_tables = peek() == '[';
      if (array_of_tables) advance();
      // The TOML library assumes a header's key starts here and asserts it (undefined behaviour
      // when built without assertions), so what cannot start a key is refused first.
      skip_spaces();
      if (!at_end() && !is_bare(peek()) && peek() != '"' && peek() != '\'' && peek() != ']') {
        const std::string_view saw = TextCursor(rest()).take_character();
        return error(fmt::format("expected bare key starting character or string delimiter, saw '{}'", saw));
      }
      // Every component of a header names a table; an array of tables adds its array.
      const auto components = key(2 + (array_of_tables ? 1 : 0));
      if (!components) return std::unexpected(components.error());
      header_depth_ = 1 + *components + (array_of_tables ? 1 : 0);
      return false;  // the rest of the header line is skipped
    }
    const auto components = key(header_depth_);
    if (!components) return std::unexpected(components.error());
    if (*components == 0) return false;
    skip_spaces();
    if (peek() != '=') return false;
    advance();
    return value(header_depth_ + *components - 1);
  }

  // Reads a dotted key met inside `depth` tables and arrays (the root counts as one); every
  // component but the last names one more table. Returns the number of components, 0 for none.
  Result<std::size_t> key(std::size_t depth) {
    std::size_t components = 0;
    while (true) {
      skip_spaces();
      const text::Place start = place();
      if (peek() == '"' || peek() == '\'') {
        if (!skip_string()) return 0;
      } else if (is_bare(peek())) {
        while (is_bare(peek())) advance();
      } else {
        return 0;
      }
      ++components;
      if (depth + components - 1 > kMaxNesting) return error_at(start, too_deep_message());
      skip_spaces();
      if (peek() != '.') return components;
      advance();
    }
  }

  // Reads a value inside `depth` tables and arrays; false when it is not understood.
  Result<bool> value(std::size_t depth) {
    skip_spaces();
    const char c = peek();
    if (c == '"' || c == '\'') return skip_string();
    if (c == '[' || c == '{') {
      if (depth + 1 > kMaxNesting) return error(too_deep_message());
      advance();
      return c == '[' ? array(depth + 1) : inline_table(depth + 1);
    }
    const std::size_t start = offset();
    while (!at_end() && std::string_view(",]}#\r\n").find(peek()) == std::string_view::npos) advance();
    return offset() > start;
  }

  Result<bool> array(std::size_t depth) {
    while (true) {
      skip_blank_lines();
      if (peek() == ']') {
        advance();
        return true;
      }
      const auto item = value(depth);
      if (!item || !*item) return item;
      skip_blank_lines();
      if (peek() == ',') advance();
      else if (peek() != ']') return false;
    }
  }

  Result<bool> inline_table(std::size_t depth) {
    while (true) {
      skip_spaces();
      if (peek() == '}') {
        advance();
        return true;
      }
      const auto components = key(depth);
      if (!components) return std::unexpected(components.error());
      if (*components == 0) return false;
      skip_spaces();
      if (peek() != '=') return false;
      advance();
      const auto item = value(depth + *components - 1);
      if (!item || !*item) return item;
      skip_spaces();
      if (peek() == ',') advance();
      else if (peek() != '}') return false;
    }
  }

  // Moves over a basic, literal or multi-line string; false when it does not end.
  bool skip_string() {
    const char quote = peek();
    const bool multi_line = peek(1) == quote && peek(2) == quote;
    advance(multi_line ? 3 : 1);
    while (!at_end()) {
      const char c = peek();
      if (c == '\\' && quote == '"') {
        advance(2);
      } else if (c == quote && (!multi_line || (peek(1) == quote && peek(2) == quote))) {
        advance(multi_line ? 3 : 1);
        while (multi_line && peek() == quote) advance();  // up to two quotes may end the content
        return true;
      } else if (c == '\n' && !multi_line) {
        return false;
      } else {
        advance();
      }
    }
    return false;
  }

  static bool is_bare(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  }
  void skip_spaces() {
    while (peek() == ' ' || peek() == '\t') advance();
  }
  void skip_line() {
    while (!at_end() && peek() != '\n') advance();
  }
  // Blanks, line ends and comments.
  void skip_blank_lines() {
    while (!at_end()) {
      if (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n') advance();
      else if (peek() == '#') skip_line();
      else break;
    }
  }

  std::size_t header_depth_ = 1;
};

// The TOML library (3.3) reaches an unreachable point (undefined behaviour) when it asks whether a
// character from U+00A1 to U+0499 is a blank. It asks outside strings, after a backslash in a
// basic string, and for the first character after a line-ending backslash in a multi-line basic
// string. The first two are syntax errors and are refused here; the third is valid, and that
// character is handed over as the equivalent \u escape. Returns the text for the library.
Result<std::string> guard_unicode(std::string_view text) {
  std::string out;
  text::TextCursor cursor(text);
  std::size_t copied = 0;  // text before this offset is in `out`
  const auto stray = [&](std::string_view what) {
    const text::Place at = cursor.place();
    const std::string_view character = text::TextCursor(cursor.rest()).take_character();
    return text::TextCursor::error_at(at, fmt::format("{} '{}'", what, character));
  };
  const auto is_ascii = [&] { return static_cast<unsigned char>(cursor.peek()) < 0x80; };
  while (!cursor.at_end()) {
    const char c = cursor.peek();
    if (!is_ascii()) return stray("unexpected character");
    if (c == '#') {
      while (!cursor.at_end() && cursor.peek() != '\n') cursor.advance();
      continue;
    }
    if (c != '"' && c != '\'') {
      cursor.advance();
      continue;
    }
    const bool multi_line = cursor.peek(1) == c && cursor.peek(2) == c;
    cursor.advance(multi_line ? 3 : 1);
    while (!cursor.at_end()) {
      const char d = cursor.peek();
      if (d == c && (!multi_line || (cursor.peek(1) == c && cursor.peek(2) == c))) {
        cursor.advance(multi_line ? 3 : 1);
        while (multi_line && cursor.peek() == c) cursor.advance();
        break;
      }
      if (d == '\n' && !multi_line) break;  // unterminated: the library reports it
      if (d != '\\' || c != '"') {
        cursor.advance();
        continue;
      }
      cursor.advance();
      if (!is_ascii()) return stray("invalid escape sequence");
      if (!multi_line || (cursor.peek() != ' ' && cursor.peek() != '\t' && cursor.peek() != '\r' && cursor.peek() != '\n')) {
        cursor.advance();
        continue;
      }
      while (cursor.peek() == ' ' || cursor.peek() == '\t') cursor.advance();
      if (!is_ascii()) return stray("invalid escape sequence");
      while (cursor.peek() == ' ' || cursor.peek() == '\t' || cursor.peek() == '\r' || cursor.peek() == '\n') cursor.advance();
      if (is_ascii()) continue;
      const std::size_t at = cursor.offset();
      const std::string_view character = cursor.take_character();
      const auto lead = static_cast<unsigned char>(character[0]);
      const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (length != character.size() || length == 1) continue;  // not UTF-8: the library reports it
      char32_t code_point = lead & (0x7F >> length);
      for (std::size_t i = 1; i < length; ++i) code_point = (code_point << 6) | (character[i] & 0x3F);
      out.append(text.substr(copied, at - copied));
      out += fmt::format("\\U{:08X}", static_cast<unsigned>(code_point));
      copied = cursor.offset();
    }
  }
  out.append(text.substr(copied));
  return out;
}

template <typename T>
std::string to_text(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

Result<nlohmann::json> to_json(const toml::node& node, std::size_t depth) {
  if ((node.is_table() || node.is_array()) && depth > kMaxNesting) {
    const auto& begin = node.source().begin;
    return fail("line {}, column {}: {}", begin.line, begin.column, too_deep_message());
  }
  switch (node.type()) {
    case toml::node_type::table: {
      nlohmann::json object = nlohmann::json::object();
      for (const auto& [key, item] : *node.as_table()) {
        auto value = to_json(item, depth + 1);
        if (!value) return value;
        object[std::string(key.str())] = std::move(*value);
      }
      return object;
    }
    case toml::node_type::array: {
      nlohmann::json array = nlohmann::json::array();
      for (const auto& item : *node.as_array()) {
        auto value = to_json(item, depth + 1);
        if (!value) return value;
        array.push_back(std::move(*value));
      }
      return array;
    }
    case toml::node_type::string: return node.as_string()->get();
    case toml::node_type::integer: return node.as_integer()->get();
    case toml::node_type::floating_point: return node.as_floating_point()->get();
    case toml::node_type::boolean: return node.as_boolean()->get();
    // Dates and times have no counterpart in the value model; their TOML text is kept.
    case toml::node_type::date: return to_text(node.as_date()->get());
    case toml::node_type::time: return to_text(node.as_time()->get());
    case toml::node_type::date_time: return to_text(node.as_date_time()->get());
    default: return nullptr;
  }
}

}  // namespace

Result<nlohmann::json> parse_toml(std::string_view text) {
  if (auto scanned = DepthScan(text).run(); !scanned) return std::unexpected(scanned.error());
  const std::string guarded = TRY(guard_unicode(text));
  try {
    const toml::table table = toml::parse(guarded);
    return to_json(table, 1);
  } catch (const toml::parse_error& error) {
    const auto& begin = error.source().begin;
    return fail("line {}, column {}: {}", begin.line, begin.column, error.description());
  } catch (const TomlFault& fault) {
    return fail("the TOML reader cannot read this text (its check {} failed)", fault.what());
  }
}

}  // namespace tamso::config::detail
