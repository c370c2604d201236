/*
 * Writes the record of a run to disk and reads it back. Writing goes from make_output, which turns
 * the run results into data values, through encode_results_file to write_new_file; reading goes
 * from a FileSource through decode_results_file to the same Output type. The functions that list
 * failed operations work on those data values alone and rely on the "operation" and "result" keys
 * that operation_result_to_value puts into each map.
 */
#include "verifier/results_file.h"

#include <fmt/format.h>

#include "msgpack/source.h"
#include "support/logger.h"
#include "support/new_file.h"
#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"
#include "verifier/output_codec.h"
#include "verifier/result_values.h"

namespace tamso::verifier {

namespace {
constexpr std::string_view kTarget = "verifier::results";
constexpr unsigned kNameAttempts = 1000;
}  // namespace

// The suffix is padded to three digits so that names sort by attempt: ".002" comes before ".010",
// where ".2" and ".10" would sort the other way round.
std::string results_file_name(const LocalTime& time, unsigned attempt) {
  if (attempt == 0) return fmt::format("verification.run.{}", time.compact());
  return fmt::format("verification.run.{}.{:03}", time.compact(), attempt);
}

Output make_output(const LocalTime& time, const VerificationStats& stats, const RunResults& results,
                   std::vector<std::string> test_case_paths, std::string version) {
  Output output{time.rfc3339(), stats, {}, std::move(test_case_paths), std::move(version)};
  output.operations.reserve(results.size());
  for (const auto& entry : results) {
    models::DataList values;
    values.reserve(entry.results.size());
    for (const auto& result : entry.results) values.push_back(operation_result_to_value(result));
    output.operations.emplace_back(entry.name, std::move(values));
  }
  return output;
}

Result<std::filesystem::path> write_results_file(const std::filesystem::path& output_dir,
                                                 const VerificationStats& stats, const RunResults& results,
                                                 std::span<const LoadedTestCase> test_cases, std::string_view version) {
  return write_results_file(output_dir, stats, results, test_cases, version, LocalTime::now());
}

Result<std::filesystem::path> write_results_file(const std::filesystem::path& output_dir,
                                                 const VerificationStats& stats, const RunResults& results,
                                                 std::span<const LoadedTestCase> test_cases, std::string_view version,
                                                 const LocalTime& time) {
  const Output output = make_output(time, stats, results, collect_test_case_paths(test_cases), std::string(version));
  // Encoded in full before any file is created, so that an encoding error leaves the directory
  // untouched.
  const std::string bytes = TRY(encode_results_file(output));
  const auto path = TRY(write_new_file(
      output_dir, [&](unsigned attempt) { return results_file_name(time, attempt); }, bytes, kNameAttempts));
  log::debug(kTarget, "Wrote the results file {} ({} bytes)", path.string(), bytes.size());
  return path;
}

Result<Output> read_results_file(const std::filesystem::path& path) {
  msgpack::FileSource source = TRY(msgpack::FileSource::open(path));
  return decode_results_file(source);
}

// canonical() needs an existing path; given an error_code it reports failure there instead of
// throwing, and the path as written is used. The result has one entry per test case at the same
// index, whichever way each one went.
std::vector<std::string> collect_test_case_paths(std::span<const LoadedTestCase> test_cases) {
  std::vector<std::string> paths;
  paths.reserve(test_cases.size());
  for (const auto& test_case : test_cases) {
    std::error_code error;
    const auto resolved = std::filesystem::canonical(test_case.path, error);
    paths.push_back(utf8::lossy(error ? test_case.path.native() : resolved.native()));
  }
  return paths;
}

// The list may come from a file, so each value's shape is checked and one that does not fit is
// skipped without an error. {"operation": "op1", "result": "Error"} gives "op1"; the same map with
// "OK" or without "operation" gives nothing.
std::vector<std::string> failed_operation_names(const models::DataList& results) {
  std::vector<std::string> names;
  for (const auto& value : results) {
    if (!value.is_map()) continue;
    const models::DataValue* result = value.find("result");
    const std::string* result_text = result != nullptr ? result->if_string() : nullptr;
    if (result_text == nullptr || text::to_lower_ascii(*result_text) != "error") continue;
    const models::DataValue* operation = value.find("operation");
    if (operation == nullptr || !operation->is_string()) continue;
    names.push_back(*operation->if_string());
  }
  return names;
}

// An operation that fails in two test cases appears twice, since the names are joined without
// removing duplicates.
std::vector<std::string> failed_operations_from_output(const Output& output) {
  std::vector<std::string> names;
  for (const auto& [test_case, results] : output.operations) {
    for (auto& name : failed_operation_names(results)) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace tamso::verifier
