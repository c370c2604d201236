#pragma once
// The result bundle: the run's results as JSON together with the text of every test case file,
// framed as a multipart/form-data body in "results/verification.<local time>.result".

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/error.h"
#include "verifier/loaded_test_case.h"
#include "verifier/local_time.h"
#include "verifier/run_results.h"
#include "verifier/verification_stats.h"

namespace tamso::verifier {

/// The boundary between the parts of a bundle.
inline constexpr std::string_view kBundleBoundary = "TAMSO-BOUNDARY-MARKER";

/// A test case of the run with the files loaded for it; both must outlive the view.
struct TestCaseFiles {
  const LoadedTestCase* test_case = nullptr;
  std::span<const LoadedFile> files;
};

/// The last component of a path when it is a name, invalid UTF-8 replaced: nothing for "..", a root
/// or an empty path; "a/b/" and "a/b/." both end in "b".
std::optional<std::string> final_name(const std::filesystem::path& path);

/// The namespace map: per namespace, the description of the file loaded under it (fileDescription,
/// fileType, fileUrl, filename, testcaseFile, testcaseTitle, each only when known). A later file
/// under the same namespace replaces the earlier one's description.
nlohmann::json collect_bundle_files(std::span<const TestCaseFiles> test_cases);

/// "verification.20260301140509.result" for attempt 0; a bundle of an earlier run in the same second
/// makes later ones "verification.20260301140509.001.result", ".002", ... so none is replaced.
std::string bundle_file_name(const LocalTime& time, unsigned attempt);

/// The single-line JSON results document: namespaceMap, operations, suite, timestamp, verifiedBy.
std::string bundle_results_document(const VerificationStats& stats, const RunResults& results, std::string_view version,
                                    const nlohmann::json& namespace_map, const LocalTime& time);

/// Writes the bundle under "results" in `output_dir` (created with its parents when missing) and
/// returns its path. The file appears whole or not at all and never replaces an earlier bundle.
/// Fails on a directory or file error, and when a test case text holds the boundary line.
Result<std::filesystem::path> write_result_bundle(const std::filesystem::path& output_dir,
                                                  const VerificationStats& stats, const RunResults& results,
                                                  std::span<const LoadedTestCase> test_cases, std::string_view version,
                                                  const nlohmann::json& namespace_map);

/// The same at a given time (the current local time in the overload above).
Result<std::filesystem::path> write_result_bundle(const std::filesystem::path& output_dir,
                                                  const VerificationStats& stats, const RunResults& results,
                                                  std::span<const LoadedTestCase> test_cases, std::string_view version,
                                                  const nlohmann::json& namespace_map, const LocalTime& time);

}  // namespace tamso::verifier
