/*
 * Derives simple lists and name pairs from the results, files and sources of a run. The functions
 * are independent of each other, share no state and return copies, so their results stay valid
 * after the inputs are gone.
 */
#include "verifier/run_helpers.h"

#include <fmt/format.h>

#include "support/text.h"
#include "support/utf8.h"

namespace tamso::verifier {

std::vector<std::pair<std::string, OperationResult>> collect_run_failures(const RunResults& results) {
  std::vector<std::pair<std::string, OperationResult>> failures;
  for (const auto& entry : results) {
    for (const auto& result : entry.results) {
      if (result.result.is_error()) failures.emplace_back(entry.name, result);
    }
  }
  return failures;
}

std::vector<std::pair<std::string, std::string>> lua_script_namespaces(std::span<const LoadedFile> files) {
  std::vector<std::pair<std::string, std::string>> namespaces;
  for (const auto& file : files) {
    if (file.kind == LoadedFileKind::LuaScript) namespaces.emplace_back(file.namespace_, std::string());
  }
  return namespaces;
}

std::vector<std::filesystem::path> test_case_file_names(std::span<const LoadedTestCase> test_cases) {
  std::vector<std::filesystem::path> paths;
  paths.reserve(test_cases.size());
  for (const auto& test_case : test_cases) paths.push_back(test_case.path);
  return paths;
}

// The "$" in the format is literal: key "HOST" with message "not set" gives "$HOST -> not set".
models::DataList format_map_entries(const std::map<std::string, std::string>& entries) {
  models::DataList texts;
  texts.reserve(entries.size());
  for (const auto& [key, message] : entries)
    texts.push_back(models::DataValue::string(fmt::format("${} -> {}", key, message)));
  return texts;
}

// extension() includes the dot and the comparison is case-sensitive, so "lib/a.lua" gives "lib"
// and "a.LUA" is left out. A bare "a.lua" has an empty parent path.
std::vector<std::pair<std::string, std::string>> lua_script_sources(std::span<const models::SourceFile> sources) {
  std::vector<std::pair<std::string, std::string>> scripts;
  for (const auto& source : sources) {
    if (!source.path || source.path->extension() != ".lua") continue;
    scripts.emplace_back(source.name, utf8::lossy(source.path->parent_path().native()));
  }
  return scripts;
}

// "a..b" gives "a", "" and "b". Each part is copied into a string, so the result does not depend
// on the text behind name.
std::vector<std::string> resolve_value_helper(std::string_view name) {
  std::vector<std::string> parts;
  for (std::string_view part : text::split(name, '.')) parts.emplace_back(part);
  return parts;
}

}  // namespace tamso::verifier
