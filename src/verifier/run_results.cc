/*
 * Names test cases and keeps their results under names that are unique within the run.
 */
#include "verifier/run_results.h"

#include <fmt/format.h>

namespace tamso::verifier {

std::string test_case_name(const std::optional<std::string>& resolved_title, std::size_t position) {
  return resolved_title ? *resolved_title : fmt::format("suite-{}", position);
}

// Adding "A" three times keeps "A", "A (2)" and "A (3)". names_ and entries_ must change together,
// because the check for a taken name reads only names_.
std::string RunResults::add(std::string name, std::vector<OperationResult> results) {
  std::string key = name;
  for (std::size_t n = 2; names_.contains(key); ++n) key = fmt::format("{} ({})", name, n);
  names_.insert(key);
  entries_.push_back({key, std::move(results)});
  return key;
}

const std::vector<OperationResult>* RunResults::find(std::string_view name) const {
  for (const auto& entry : entries_) {
    if (entry.name == name) return &entry.results;
  }
  return nullptr;
}

}  // namespace tamso::verifier
