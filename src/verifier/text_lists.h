#pragma once
// Separated lists for the verification engine's hints, requests and log lines.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/data_value.h"
#include "plugin_manager/wit/types.h"
#include "verifier/loaded_test_case.h"

namespace tamso::verifier {

/// An operation target of a namespace with its alternative names.
struct OperationTarget {
  std::string name;
  std::optional<std::vector<std::string>> alternatives;
};

/// The namespaces of `files` in order, joined by `separator` ("valid namespaces are: {}").
std::string join_namespaces(std::span<const LoadedFile> files, std::string_view separator);

/// Each target contributes its name when it has no alternatives, "NAME or ALT" with exactly one,
/// and its name followed by every alternative as separate entries with more; all entries are joined
/// by `separator`. So a, b (c) and d (e, f) give "a, b or c, d, e, f".
std::string join_with_or(std::span<const OperationTarget> targets, std::string_view separator);

/// "KEY=VALUE" per entry of a Map, in its iteration order, joined by `separator`; values in their
/// text form, nothing encoded. Any other value gives the empty text.
std::string join_query_pairs(const models::DataValue& map, std::string_view separator);

/// "NAME (VERSION)" per manifest, both decoded from their string values, joined by `separator`
/// ("Loaded default plugins: {}").
std::string join_plugin_names(std::span<const plugin_manager::wit::Manifest> manifests, std::string_view separator);

}  // namespace tamso::verifier
