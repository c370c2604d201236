#pragma once
// The namespace map of a combined bundle: what each source of the loaded test cases refers to.

#include <nlohmann/json.hpp>
#include <span>

#include "verifier/loaded_test_case.h"

namespace tamso::result_merge {

/// Per source of each test case (test cases in the given order, sources in document order) an
/// object with "testcaseFile", "testcaseTitle", "filename" and "fileUrl", each left out when unknown;
/// user information in a URL is replaced by a placeholder.
/// Test cases often share source names ("api"), so a name already taken by a different description
/// keeps it, and the newcomer goes under the first free "name (2)", "name (3)", ...; an identical
/// description is kept once.
nlohmann::json build_namespace_map(std::span<const verifier::LoadedTestCase> test_cases);

}  // namespace tamso::result_merge
