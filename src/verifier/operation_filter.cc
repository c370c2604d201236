/*
 * Decides which operations a run includes, either by key or by tag, and supplies the keys for
 * repeating failed ones. That list comes from the results file with the greatest name in the
 * output directory; when it cannot be had, the answer is none rather than an error.
 */
#include "verifier/operation_filter.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "support/logger.h"
#include "support/text.h"
#include "support/utf8.h"
#include "verifier/results_file.h"

namespace tamso::verifier {

namespace {

constexpr std::string_view kResultsFilePrefix = "verification.run.";
constexpr std::string_view kTarget = "verifier::verify";

// False when either set is empty, so an empty exclude set rejects nothing.
bool shares_any(const std::set<std::string>& tags, const std::set<std::string>& filter) {
  return std::any_of(tags.begin(), tags.end(), [&](const std::string& tag) { return filter.contains(tag); });
}

}  // namespace

// An empty id list matches no operation, unlike an empty include set in TagFilter.
bool IdFilter::matches(const models::Operation& operation) const {
  return std::find(ids_.begin(), ids_.end(), operation.key) != ids_.end();
}

// A filter of only excluded tags selects every operation without them.
bool TagFilter::matches(const models::Operation& operation) const {
  // Exclusion wins: with "a" included and "b" excluded, an operation tagged with both does not
  // run.
  return (include_.empty() || shares_any(operation.tags, include_)) && !shares_any(operation.tags, exclude_);
}

TagFilter filters_from_cli(std::span<const std::string> tags) {
  std::set<std::string> include;
  std::set<std::string> exclude;
  for (const std::string& tag : tags) {
    if (tag.starts_with('!')) {
      exclude.insert(tag.substr(1));
    } else {
      include.insert(tag);
    }
  }
  return TagFilter(std::move(include), std::move(exclude));
}

std::optional<std::vector<std::string>> load_failed_operations(const std::filesystem::path& output_dir) {
  std::error_code error;
  std::filesystem::directory_iterator entries(output_dir, error);
  if (error) return std::nullopt;
  std::vector<std::pair<std::string, std::filesystem::path>> names;  // lossy name, the path itself
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    // An error part way ends the listing, but the names gathered until then are still used.
    if (error) break;
    std::error_code status_error;
    if (!it->is_regular_file(status_error) || status_error) continue;  // follows links
    std::string name = utf8::lossy(it->path().filename().native());
    if (name.starts_with(kResultsFilePrefix)) names.emplace_back(std::move(name), it->path());
  }
  if (names.empty()) return std::nullopt;
  // Newest means the greatest name in byte order, not the latest modification time, so the names
  // themselves must sort by age.
  const auto& newest = *std::max_element(names.begin(), names.end());
  auto output = read_results_file(newest.second);
  if (!output) {
    // Said aloud: without it, asking for the failed operations silently runs every operation.
    log::warn(kTarget, "Cannot read the newest results file '{}', so the failed operations are not known: {}",
              utf8::lossy(newest.second.string()), output.error().full());
    return std::nullopt;
  }
  std::vector<std::string> failed = failed_operations_from_output(*output);
  // An empty list would make an IdFilter that matches nothing; none tells the caller there is
  // nothing to select by.
  if (failed.empty()) return std::nullopt;
  return failed;
}

}  // namespace tamso::verifier
