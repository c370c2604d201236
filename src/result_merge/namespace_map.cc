/*
 * Builds a JSON object that tells, for each source name in the test cases, what the name stands
 * for. Each source is turned into a description first and then placed under its name, or under a
 * numbered variant when the name is taken by another description.
 */
#include "result_merge/namespace_map.h"

#include <fmt/format.h>

#include "models/source_file.h"
#include "support/secrets.h"
#include "verifier/result_bundle.h"

namespace tamso::result_merge {

namespace {

nlohmann::json describe_source(const models::SourceFile& source, const verifier::LoadedTestCase& test_case) {
  nlohmann::json description = nlohmann::json::object();
  if (auto name = verifier::final_name(test_case.path)) description["testcaseFile"] = *name;
  if (auto title = test_case.document->title()) description["testcaseTitle"] = *title;
  if (source.path) {
    if (auto name = verifier::final_name(*source.path)) description["filename"] = *name;
  }
  // Redaction comes before add_entry compares descriptions, so URLs that differ just in their user
  // information can end up as one entry.
  if (source.uri) description["fileUrl"] = redact_secrets(*source.uri);
  return description;
}

// If "api" holds A, a different B goes to "api (2)". A second B differs from A at n = 1, equals
// the entry at n = 2 and adds nothing.
void add_entry(nlohmann::json& map, const std::string& name, nlohmann::json description) {
  for (unsigned n = 1;; ++n) {
    const std::string key = n == 1 ? name : fmt::format("{} ({})", name, n);
    auto found = map.find(key);
    if (found == map.end()) {
      map[key] = std::move(description);
      return;
    }
    if (*found == description) return;
  }
}

}  // namespace

nlohmann::json build_namespace_map(std::span<const verifier::LoadedTestCase> test_cases) {
  nlohmann::json map = nlohmann::json::object();
  for (const auto& test_case : test_cases) {
    for (const auto& source : test_case.document->sources()) add_entry(map, source.name, describe_source(source, test_case));
  }
  return map;
}

}  // namespace tamso::result_merge
