#pragma once
// Limiting a run to some operations: by key, by tag, or to those that failed in the previous run.

#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "models/operation.h"

namespace tamso::verifier {

/// Decides, before each operation, whether it runs; the skip message names the filter.
class OperationFilter {
 public:
  virtual ~OperationFilter() = default;
  /// True when the operation runs.
  virtual bool matches(const models::Operation& operation) const = 0;
  virtual std::string name() const = 0;
};

/// Runs the operations whose key is one of `ids` (exact bytes).
class IdFilter final : public OperationFilter {
 public:
  IdFilter(std::vector<std::string> ids, std::string name) : ids_(std::move(ids)), name_(std::move(name)) {}
  bool matches(const models::Operation& operation) const override;
  std::string name() const override { return name_; }
  const std::vector<std::string>& ids() const { return ids_; }

 private:
  std::vector<std::string> ids_;
  std::string name_;
};

/// Runs the operations that carry no `exclude` tag and, when `include` is not empty, at least one
/// `include` tag (exact bytes).
class TagFilter final : public OperationFilter {
 public:
  TagFilter(std::set<std::string> include, std::set<std::string> exclude)
      : include_(std::move(include)), exclude_(std::move(exclude)) {}
  bool matches(const models::Operation& operation) const override;
  std::string name() const override { return "Tags"; }
  const std::set<std::string>& include() const { return include_; }
  const std::set<std::string>& exclude() const { return exclude_; }

 private:
  std::set<std::string> include_;
  std::set<std::string> exclude_;
};

/// The tag filter of the command line's tags: "!tag" excludes "tag" ("!" alone excludes the empty
/// tag), every other tag, the empty one included, is included as it is.
TagFilter filters_from_cli(std::span<const std::string> tags);

/// The keys of the operations that failed in the newest results file of `output_dir` (the greatest
/// name starting "verification.run." among its regular files), in the file's order, duplicates
/// kept. None when the directory cannot be listed, holds no results file, the newest one cannot be
/// read, or nothing in it failed; older files are never tried.
std::optional<std::vector<std::string>> load_failed_operations(const std::filesystem::path& output_dir);

}  // namespace tamso::verifier
