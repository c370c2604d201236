/*
 * Scans one directory, without descending into it, for results files and passes each decoded one
 * to a callback as soon as it is read, so the scan itself keeps none of them. Entries that do not
 * fit are skipped with a trace record, while trouble with the directory itself fails the scan.
 */
#include "result_merge/results_scan.h"

#include <fmt/format.h>

#include <string_view>
#include <system_error>

#include "support/logger.h"
#include "support/os_error.h"
#include "support/text.h"
#include "support/utf8.h"
#include "verifier/results_file.h"

namespace tamso::result_merge {

namespace {

constexpr std::string_view kTarget = "tamso_generate_results";
constexpr std::string_view kResultsFilePrefix = "verification.run.";

// Names come from the folder of another job: a control character in one must not reach the terminal
// or split a log record.
std::string shown(const std::filesystem::path& path) { return text::escape_controls(utf8::lossy(path.native())); }

// Examines one entry; a decoded results file goes to `take`.
bool collect_entry(const std::filesystem::path& path, const std::function<void(verifier::Output)>& take) {
  std::error_code error;
  // Links are followed, so a link to a regular file is accepted. A status error also gives false
  // and the entry is skipped.
  if (!std::filesystem::is_regular_file(path, error)) {
    log::trace(kTarget, "Ignoring '{}' as it is not a file.", shown(path));
    return false;
  }
  if (!shown(path.filename()).starts_with(kResultsFilePrefix)) {
    log::trace(kTarget, "Ignoring '{}' as it is not a Tamso output file.", shown(path));
    return false;
  }
  log::trace(kTarget, "Collecting results from verification output file '{}'", shown(path));
  auto output = verifier::read_results_file(path);
  if (!output) {
    // A matching name with unreadable content is not an error of the scan; it just does not count.
    log::trace(kTarget, "Ignoring '{}' as it is not a Tamso output file: {}", shown(path),
               text::escape_controls(output.error().full()));
    return false;
  }
  take(std::move(*output));
  return true;
}

}  // namespace

Result<std::size_t> collect_results_files(const std::filesystem::path& out,
                                          const std::function<void(verifier::Output)>& take) {
  std::error_code error;
  const auto status = std::filesystem::status(out, error);
  // Any failure to get the status, not just an absent path, ends in this message.
  if (error || !std::filesystem::exists(status)) return fail("'{}' does not exist.", shown(out));
  if (!std::filesystem::is_directory(status)) return fail("'{}' is not a directory.", shown(out));
  std::filesystem::directory_iterator entries(out, error);
  if (error) return fail_with(os_error(error), "Failed to read directory '{}'", shown(out));

  std::size_t collected = 0;
  // A failed increment turns the iterator into the end iterator, so the loop stops and the check
  // of `error` after it tells a failure from a normal end.
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (collect_entry(out / entries->path().filename(), take)) ++collected;
  }
  // `take` may have received files before this failure, so the caller must be ready to drop what
  // it gathered.
  if (error) return fail_with(os_error(error), "Failed to read directory entry");
  // An empty harvest is an error, so a successful return is at least 1.
  if (collected == 0) return fail("There are no Tamso output files in directory '{}'", shown(out));
  return collected;
}

}  // namespace tamso::result_merge
