#pragma once
// Small list builders the verification engine uses over its results, test cases, loaded files and
// sources. Each reads its input unchanged, keeps its order and touches no file.

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/data_value.h"
#include "models/source_file.h"
#include "verifier/loaded_test_case.h"
#include "verifier/run_results.h"

namespace tamso::verifier {

/// (test case name, result) for every result whose outcome is Error, test cases and results in order.
std::vector<std::pair<std::string, OperationResult>> collect_run_failures(const RunResults& results);

/// (namespace, "") for every loaded Lua script, in load order.
std::vector<std::pair<std::string, std::string>> lua_script_namespaces(std::span<const LoadedFile> files);

/// The test case paths as given, in load order.
std::vector<std::filesystem::path> test_case_file_names(std::span<const LoadedTestCase> test_cases);

/// "$KEY -> MESSAGE" as a String per entry, in map order, nothing escaped.
models::DataList format_map_entries(const std::map<std::string, std::string>& entries);

/// (source name, parent directory of its path or "") for every source whose local path has the
/// extension "lua" exactly; sources without a local path are left out.
std::vector<std::pair<std::string, std::string>> lua_script_sources(std::span<const models::SourceFile> sources);

/// The parts of a dotted value name; empty parts are kept ("" gives one empty part).
std::vector<std::string> resolve_value_helper(std::string_view name);

}  // namespace tamso::verifier
