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

/// Anchored nodes copied for aliases (and the anchors themselves, when the text holds an alias)
/// may add at most this many nodes to a text's documents; beyond it the text is refused, so that a
/// small text of nested aliases cannot take all memory.
inline constexpr std::size_t kMaxAliasExpansion = 1'000'000;

/// Why a text is not readable YAML, and where.
struct ReadError {
  std::string message;
  Mark mark;

  /// "{message} at line {line} column {column}".
  Error to_error() const;
  bool operator==(const ReadError&) const = default;
};

/// How the reader types scalars.
struct ReadOptions {
  /// Plain scalars without a tag stay Representation nodes holding their text, for a caller that
  /// types them by its own rules.
  bool keep_plain_text = false;
};

/// Reads every document of `text` (none for an empty text or one holding only comments).
///
/// Plain scalars are typed by the core schema as test case files rely on it: "~", "null", "NULL"
/// and nothing at all are null; "true" and "false" booleans; decimal, "0x" and "0o" integers that
/// fit 64 bits; ".inf", ".nan" in their three spellings; other decimal numbers floats; everything
/// else, and every quoted or block scalar, a string. Core-schema tags (!!str, !!int, ...) retype a
/// scalar (a misfit gives a BadValue node); any other tag gives a Tagged node. An alias is replaced by a
/// copy of its anchor's node, spans included (they point at the anchored text). A plain "<<" key
/// merges the entries of its mapping, or of each mapping of its list, into the mapping that holds
/// it, where the key stands: explicit keys win over merged ones, and an earlier mapping's over a
/// later one's. Fails on invalid UTF-8, control characters, syntax errors, a key written twice in
/// one mapping, nesting deeper than kMaxNestingDepth (aliases included), an alias without an anchor
/// before it, a "<<" whose value is no mapping or list of mappings, and aliases that expand beyond
/// kMaxAliasExpansion nodes.
std::expected<std::vector<Node>, ReadError> read_documents(std::string_view text, ReadOptions options = {});

/// The scalar that the plain (unquoted, untagged) text `text` stands for.
Scalar resolve_plain_scalar(std::string_view text);

}  // namespace tamso::yaml
