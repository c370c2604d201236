#pragma once
// The results of a run: each test case's operation results under the test case's name.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "verifier/operation_result.h"

namespace tamso::verifier {

/// The name of a test case in a run: its title (bindings already resolved) or, without one,
/// "suite-" and its 0-based position among the run's test case files.
std::string test_case_name(const std::optional<std::string>& resolved_title, std::size_t position);

/// Test case name to the list of its operation results in execution order. Entries keep the order
/// in which they were added, which is the order the console report and the files use.
class RunResults {
 public:
  struct Entry {
    std::string name;
    std::vector<OperationResult> results;
    bool operator==(const Entry&) const = default;
  };

  /// Adds a test case's results and returns the name they are kept under. Test cases of one run may
  /// share a title; rather than letting the later one replace the earlier one's results, a taken name
  /// gets the first free suffix " (2)", " (3)", ...
  std::string add(std::string name, std::vector<OperationResult> results);

  /// The results kept under `name`; nullptr when there are none.
  const std::vector<OperationResult>* find(std::string_view name) const;

  const std::vector<Entry>& entries() const { return entries_; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_set<std::string> names_;
};

}  // namespace tamso::verifier
