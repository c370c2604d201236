#pragma once
// Where a value of a test case file came from: character offsets into the file's text.

#include <cstddef>
#include <string>

#include <fmt/format.h>

namespace tamso::models {

/// A half-open range of character offsets (not bytes), counted from 0 over the whole text.
struct SourceSpan {
  std::size_t start = 0;
  std::size_t end = 0;

  /// "start..end".
  std::string to_debug_string() const { return fmt::format("{}..{}", start, end); }
  bool operator==(const SourceSpan&) const = default;
};

/// A value together with the span of the YAML node it was read from.
template <typename T>
struct WithSpan {
  T value;
  SourceSpan span;
  bool operator==(const WithSpan&) const = default;
};

}  // namespace tamso::models
