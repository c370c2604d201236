#pragma once
// The S-expression layer of the WebAssembly text format: tokens with their line and column, grouped into
// nested lists. Component text and the core module text embedded in it share this lexical syntax.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tamso::wasm::text {

/// A place in the source text; line and column count from 1, columns in bytes.
struct Pos {
  uint32_t line = 1;
  uint32_t column = 1;
  size_t offset = 0;
};

/// One node of the source: a parenthesised list, an atom (keyword, number or `$id`) or a string literal.
struct Node {
  enum class Kind : uint8_t { kList, kAtom, kString };
  Kind kind = Kind::kAtom;
  Pos pos;        ///< the first character ('(' for a list)
  Pos close;      ///< a list's ')'
  std::string text;  ///< an atom as written; a string's bytes with escapes decoded
  std::vector<Node> items;  ///< a list's elements

  bool is_list() const { return kind == Kind::kList; }
  bool is_string() const { return kind == Kind::kString; }
  bool is_id() const { return kind == Kind::kAtom && text.size() > 1 && text[0] == '$'; }
  bool is_keyword(std::string_view word) const { return kind == Kind::kAtom && text == word; }
  /// A list whose first element is the keyword `head`.
  bool is_form(std::string_view head) const;
  /// A list `(core <head> ...)`.
  bool is_core_form(std::string_view head) const;
};

/// Nesting deeper than this is refused, so that hostile text cannot exhaust the stack of later walks.
inline constexpr unsigned kMaxNesting = 500;

/// Splits `source` into its top-level nodes. Fails with line and column on an unbalanced parenthesis, an
/// unterminated string or block comment, a malformed escape or a character outside the format.
Result<std::vector<Node>> read_sexprs(std::string_view source);

/// An error whose message ends with the place in the source.
template <typename... Args>
std::unexpected<Error> fail_at(const Pos& pos, fmt::format_string<Args...> format, Args&&... args) {
  return fail("{} at line {}, column {}", fmt::format(format, std::forward<Args>(args)...), pos.line, pos.column);
}

}  // namespace tamso::wasm::text
