#pragma once
// Reads YAML text into node trees with character positions.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "yaml/node.h"

namespace tamso::yaml {

/// Collections nested deeper than this are refused, so that every recursive walk over a tree stays
/// within the stack. Agrees with the depth limit of data values.
inline constexpr std::size_t kMaxNestingDepth = 256;

/// Why a text is not readable YAML, and where.
struct ReadError {
  std::string message;
  Mark mark;

  /// "{message} at line {line} column {column}".
  Error to_error() const;
  bool operator==(const ReadError&) const = default;
};

/// Reads every document of `text` (none for an empty text or one holding only comments).
///
/// Plain scalars are typed by the core schema as test case files rely on it: "~", "null", "NULL"
/// and nothing at all are null; "true" and "false" booleans; decimal, "0x" and "0o" integers that
/// fit 64 bits; ".inf", ".nan" in their three spellings; other decimal numbers floats; everything
/// else, and every quoted or block scalar, a string. Core-schema tags (!!str, !!int, ...) retype a
/// scalar (a misfit gives a BadValue node); any other tag gives a Tagged node. Aliases stay Alias
/// nodes and are never expanded. Fails on invalid UTF-8, control characters, syntax errors, a key written twice in
/// one mapping, and nesting deeper than kMaxNestingDepth.
std::expected<std::vector<Node>, ReadError> read_documents(std::string_view text);

/// The scalar that the plain (unquoted, untagged) text `text` stands for.
Scalar resolve_plain_scalar(std::string_view text);

}  // namespace tamso::yaml
