#pragma once
// The lexical rules of component import and export names and of type labels, and the strong uniqueness
// that keeps two names from mapping to one identifier in a bindings generator.

#include <string>
#include <string_view>

#include "support/error.h"

namespace tamso::wasm::component {

/// A kebab-case label: `a`, `is-XML`, `a1-2-3` (not `1-a`, `a--b`, `aB`).
bool is_label(std::string_view text);

/// Checks an import name: a plain name, an interface name, or a dependency, URL or integrity name.
Result<void> check_import_name(std::string_view name);
/// Checks an export name: a plain name or an interface name.
Result<void> check_export_name(std::string_view name);

/// What two names are compared by when checking strong uniqueness: acronyms lowercased, `[method]l.l`
/// and `[static]l.l` reduced to `l`, annotations other than `[constructor]` stripped.
std::string canonical_name(std::string_view name);
/// canonical_name(a) == canonical_name(b), without building either for plain names.
bool same_canonical_name(std::string_view a, std::string_view b);

/// Whether `text` is a semantic version (major.minor.patch, optional pre-release and build parts).
bool is_semver(std::string_view text);

}  // namespace tamso::wasm::component
