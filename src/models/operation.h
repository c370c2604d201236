#pragma once
// One operation of a test case, its data, its options, and the global entries applied to it.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models/binding.h"
#include "models/data_value.h"
#include "models/source_span.h"
#include "support/error.h"

namespace tamso::models {

/// Per-operation switches. Written "followRedirects" in files and in every data value form.
struct OperationOptions {
  std::optional<bool> follow_redirects;

  /// {"followRedirects": Boolean} when set, otherwise the empty Map.
  DataValue to_data_value() const;
  std::string to_debug_string() const;
  bool operator==(const OperationOptions&) const = default;
};

/// The data of an operation or of a global entry, each part with the span it was read from.
struct OperationData {
  std::optional<WithSpan<std::string>> dataset;
  std::optional<WithSpan<DataValue>> parameters;
  std::optional<WithSpan<DataValue>> ignore;
  std::optional<WithSpan<DataValue>> expected;
  std::optional<OperationOptions> options;

  /// A Map holding only the present parts: "dataset", "parameters", "ignore", "expected", "options".
  DataValue to_data_value() const;
  std::string to_debug_string() const;
  bool operator==(const OperationData&) const = default;
};

/// One entry of "global". An entry with `apply` is applied to every operation that does not
/// exclude it; one without only to operations that include it.
struct GlobalData {
  bool apply = false;
  OperationData data;

  std::string to_debug_string() const;
  bool operator==(const GlobalData&) const = default;
};

/// One entry of "operations".
struct Operation {
  std::string key;
  std::string target;
  std::optional<std::string> description;
  OperationData data;
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  std::set<std::string> tags;  // byte order; std::string compares bytes as unsigned
  SourceSpan span;             // from the key node to the end of the value node
  SourceSpan target_span;
  std::optional<std::int64_t> sequence;

  /// A copy with the bindings of target, description and the include and exclude names resolved.
  /// Target and names that do not resolve to a String stay as written; such a description is
  /// dropped. Everything else, data included, is copied unchanged. Stops at the first error.
  Result<Operation> resolve_expressions(DataResolver& resolver) const;

  /// A Map with "key", "target", "data", "include", "exclude", "tags" and, when present,
  /// "description"; no sequence and no spans.
  DataValue to_data_value() const;
  std::string to_debug_string() const;
  bool operator==(const Operation&) const = default;
};

}  // namespace tamso::models
