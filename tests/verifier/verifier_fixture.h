#pragma once
// Shared helpers of the results tests: records, a scratch directory and byte strings.

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "models/test_case_document.h"
#include "verifier/loaded_test_case.h"
#include "verifier/operation_result.h"

namespace tamso::verifier::testing {

OperationResult ok(std::string operation, std::string target = "api/op");
OperationResult skipped(std::string operation, std::string target = "api/op");
OperationResult failed(std::string operation, std::string message,
                       std::optional<models::DataValue> details = std::nullopt, std::string target = "api/op");

/// A loaded test case whose document has only a title.
LoadedTestCase loaded(std::filesystem::path path, std::string text, std::optional<std::string> title = std::nullopt);

/// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  /// The names of the directory's entries, sorted.
  std::vector<std::string> names(const std::filesystem::path& sub = {}) const;

 private:
  std::filesystem::path path_;
};

std::string bytes(std::initializer_list<int> values);
std::string read_file(const std::filesystem::path& path);

}  // namespace tamso::verifier::testing
