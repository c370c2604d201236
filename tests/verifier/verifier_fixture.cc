/*
 * Builds small operation results and loaded test cases, manages a temporary directory on disk, and
 * reads or makes raw byte strings for comparisons. The builders fill in just the parts a test
 * cares about and leave the optional rest empty. A ScratchDir owns its directory from construction
 * to destruction, so paths taken from it must not be used after it goes out of scope.
 */
#include "verifier/verifier_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tamso::verifier::testing {

OperationResult ok(std::string operation, std::string target) {
  return {std::move(operation), std::move(target), std::nullopt, OperationOutcome::ok(), std::nullopt};
}

OperationResult skipped(std::string operation, std::string target) {
  return {std::move(operation), std::move(target), std::nullopt, OperationOutcome::skipped(), std::nullopt};
}

OperationResult failed(std::string operation, std::string message, std::optional<models::DataValue> details,
                       std::string target) {
  return {std::move(operation), std::move(target), std::nullopt, OperationOutcome::error(std::move(message)),
          std::move(details)};
}

LoadedTestCase loaded(std::filesystem::path path, std::string text, std::optional<std::string> title) {
  auto document = std::make_shared<models::V1TestCaseDocument>("v1", std::move(title), std::vector<models::SourceFile>{},
                                                               std::nullopt, models::OperationMap{},
                                                               std::vector<models::PluginDependency>{});
  return {std::move(path), std::move(text), std::move(document)};
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tamso-results-XXXXXX").string();
  // mkdtemp replaces the trailing X characters in place, so it needs the writable buffer of a
  // local string.
  path_ = ::mkdtemp(pattern.data());
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // A test may have taken away write permission on the directory, which would stop its entries
  // from being deleted, so the owner's rights are restored first. Both calls take an error code
  // because an exception must not leave a destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::names(const std::filesystem::path& sub) const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_ / sub)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, so tests can compare against a fixed list only
  // after sorting.
  std::sort(names.begin(), names.end());
  return names;
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  // Taking int and casting here lets callers write 0xff in braces without a narrowing error, and
  // zero bytes are kept.
  for (int value : values) out.push_back(static_cast<char>(value));
  return out;
}

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps line endings as stored. A file that cannot be opened gives an empty string,
  // the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tamso::verifier::testing
