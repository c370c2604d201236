#pragma once
// The results file a run leaves in its output directory ("verification.run." and the local time),
// read back by --failed, the result viewer and the result generator.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/data_value.h"
#include "support/error.h"
#include "verifier/loaded_test_case.h"
#include "verifier/local_time.h"
#include "verifier/output.h"
#include "verifier/run_results.h"
#include "verifier/verification_stats.h"

namespace tamso::verifier {

/// "verification.run.20260301140509" for attempt 0. A run that finds that name taken (an earlier
/// run in the same second) uses "verification.run.20260301140509.001", ".002", ... up to ".999":
/// every such name still starts with "verification.run.", and sorts after the names of earlier
/// runs, so the newest-by-name rule still finds the newest run.
std::string results_file_name(const LocalTime& time, unsigned attempt);

/// The run's record: the time of writing, the statistics, each test case's results as data values,
/// the test case paths and the version.
Output make_output(const LocalTime& time, const VerificationStats& stats, const RunResults& results,
                   std::vector<std::string> test_case_paths, std::string version);

/// Writes the run's results file into `output_dir` and returns its path. The file appears whole
/// (written under a temporary name, flushed and renamed) and never replaces an earlier run's file.
/// Fails when the directory is missing or the file cannot be written; the caller reports it.
Result<std::filesystem::path> write_results_file(const std::filesystem::path& output_dir,
                                                 const VerificationStats& stats, const RunResults& results,
                                                 std::span<const LoadedTestCase> test_cases, std::string_view version);

/// The same at a given time (the current local time in the overload above).
Result<std::filesystem::path> write_results_file(const std::filesystem::path& output_dir,
                                                 const VerificationStats& stats, const RunResults& results,
                                                 std::span<const LoadedTestCase> test_cases, std::string_view version,
                                                 const LocalTime& time);

/// Reads a results file. The error is the operating system's or the reader's own message, without
/// context: callers add theirs. No partial record is returned.
Result<Output> read_results_file(const std::filesystem::path& path);

/// Each test case's path made absolute with symbolic links resolved, or as given when that fails;
/// invalid UTF-8 becomes the replacement character.
std::vector<std::string> collect_test_case_paths(std::span<const LoadedTestCase> test_cases);

/// The operation names of the failed results in one test case's list of result values: Maps whose
/// "result" is a String equal to "ERROR" in any letter case and that have a String "operation".
std::vector<std::string> failed_operation_names(const models::DataList& results);

/// failed_operation_names over every test case of a read record, in the record's order.
std::vector<std::string> failed_operations_from_output(const Output& output);

}  // namespace tamso::verifier
