#pragma once
// Component text to component binary. The binary decoder then builds the in-memory component, so text
// and binary files load into exactly the same model and share every check the decoder makes.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "wasm/text/sexpr.h"

namespace tamso::wasm::text {

/// Where the bytes of one definition came from in the text.
struct SourceSpan {
  size_t begin = 0;  ///< offset of the definition's first byte in the binary
  size_t end = 0;    ///< offset just past its last byte
  Pos pos;           ///< the place in the text that produced it
};

/// A component binary assembled from text.
struct AssembledComponent {
  std::vector<uint8_t> binary;
  /// One span per emitted definition or declarator; nested ones lie inside their parent's span.
  std::vector<SourceSpan> spans;

  /// The place in the text of the innermost definition holding binary offset `offset`, or null.
  const Pos* place_of(size_t offset) const;
};

/// Assembles `(component ...)` text: identifiers resolved to indices, abbreviations expanded (inline
/// exports and imports, inline type definitions, inline export aliases, outer aliases by identifier,
/// `(func ... (canon lift ...))` and the like), embedded `(core module ...)` text assembled by wabt.
/// Errors give the line and column; semantic checks (types, export names) are left to the decoder.
Result<AssembledComponent> assemble_component(std::string_view text);

}  // namespace tamso::wasm::text
