#pragma once
// Finding the results files that runs left in an output directory.

#include <cstddef>
#include <filesystem>
#include <functional>

#include "support/error.h"
#include "verifier/output.h"

namespace tamso::result_merge {

/// Lists `out` once, in the order the directory gives its entries, and hands each results file that
/// decodes to `take`. A results file is a regular file (links followed) whose name starts with
/// "verification.run."; one that does not decode is skipped with a trace record, like every other
/// entry. Returns the number of files handed on. Each error's full text is the line to report:
/// "'{}' does not exist.", "'{}' is not a directory.", "Failed to read directory '{}': ...",
/// "Failed to read directory entry: ..." or "There are no Tamso output files in directory '{}'".
Result<std::size_t> collect_results_files(const std::filesystem::path& out,
                                          const std::function<void(verifier::Output)>& take);

}  // namespace tamso::result_merge
