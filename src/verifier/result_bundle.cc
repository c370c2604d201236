/*
 * Turns the outcome of a run into one multipart body and stores it as a new file. The caller
 * passes in a namespace map of the form collect_bundle_files builds; write_result_bundle
 * serialises it with the results and statistics as the part "results", adds one numbered part per
 * test case text, renders the body and writes it. One LocalTime feeds both the file name and the
 * timestamp inside the JSON, so the two agree. No state is kept between calls.
 */
#include "verifier/result_bundle.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "support/logger.h"
#include "support/new_file.h"
#include "support/os_error.h"
#include "support/secrets.h"
#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"
#include "verifier/form_data.h"
#include "verifier/result_values.h"

namespace tamso::verifier {

namespace {

constexpr std::string_view kTarget = "verifier::output";
constexpr unsigned kNameAttempts = 1000;

// Other has no type name: the empty result makes describe_file leave out "fileType" instead of
// writing a placeholder.
std::optional<std::string_view> file_type(LoadedFileKind kind) {
  switch (kind) {
    case LoadedFileKind::OperationFile: return "OperationFile";
    case LoadedFileKind::DataSetFile: return "DataSetFile";
    case LoadedFileKind::LuaScript: return "LuaScript";
    case LoadedFileKind::Other: break;
  }
  return std::nullopt;
}

// Optional facts are added only when present, so a reader tells an unknown value by a missing key
// rather than by null. Paths are cut to their last component, which keeps directory names of the
// machine out of these fields, and the URL has its secrets redacted.
nlohmann::json describe_file(const LoadedFile& file, const LoadedTestCase& test_case) {
  nlohmann::json description = {{"fileDescription", file.description}};
  if (auto type = file_type(file.kind)) description["fileType"] = *type;
  if (file.url) description["fileUrl"] = redact_secrets(*file.url);
  if (file.local_path) {
    if (auto name = final_name(*file.local_path)) description["filename"] = *name;
  }
  if (auto name = final_name(test_case.path)) description["testcaseFile"] = *name;
  if (test_case.document) {
    if (auto title = test_case.document->title()) description["testcaseTitle"] = *title;
  }
  return description;
}

Result<void> make_directories(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    return fail_with(os_error(error), "Cannot create the directory '{}'", directory.string());
  }
  return {};
}

}  // namespace

// Walks the components and remembers the last one that counts. "a/b/" yields "a", "b" and an empty
// component, which is skipped, so "b" stays. "a/.." first stores "a" and then clears it at "..",
// so nothing is returned, while "../b" clears first and ends with "b".
std::optional<std::string> final_name(const std::filesystem::path& path) {
  std::optional<std::string> last;
  bool first = true;
  for (const auto& component : path) {
    const std::string& text = component.native();
    const bool leading = std::exchange(first, false);
    // A "." counts only as the very first component: alone it gives nothing, but in "a/." it is
    // passed over and "a" stays. Empty components must be dropped here, since a relative path has
    // an empty root_directory() that they would equal below, clearing the name already found.
    if (text.empty() || (text == "." && !leading)) continue;
    last = (text == "." || text == ".." || component == path.root_directory()) ? std::nullopt
                                                                               : std::optional<std::string>(text);
  }
  if (!last) return std::nullopt;
  return utf8::lossy(*last);
}

nlohmann::json collect_bundle_files(std::span<const TestCaseFiles> test_cases) {
  nlohmann::json map = nlohmann::json::object();
  for (const auto& entry : test_cases) {
    for (const auto& file : entry.files) map[file.namespace_] = describe_file(file, *entry.test_case);
  }
  return map;
}

std::string bundle_file_name(const LocalTime& time, unsigned attempt) {
  if (attempt == 0) return fmt::format("verification.{}.result", time.compact());
  return fmt::format("verification.{}.{:03}.result", time.compact(), attempt);
}

std::string bundle_results_document(const VerificationStats& stats, const RunResults& results, std::string_view version,
                                    const nlohmann::json& namespace_map, const LocalTime& time) {
  nlohmann::json operations = nlohmann::json::object();
  // RunResults::add gives every entry its own name, so no assignment here replaces an earlier test
  // case's operations.
  for (const auto& entry : results) operations[entry.name] = operation_result_to_json(entry.results);
  // Objects keep their members in byte order of the names, which is the order the document needs.
  const nlohmann::json document = {
      {"namespaceMap", namespace_map},
      {"operations", std::move(operations)},
      {"suite", verification_stats_to_value(stats).to_json()},
      {"timestamp", time.rfc3339()},
      {"verifiedBy", fmt::format("tamso verifier {}", version)},
  };
  // Invalid UTF-8 in a plug-in's message must not fail the bundle; it is replaced.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::filesystem::path> write_result_bundle(const std::filesystem::path& output_dir,
                                                  const VerificationStats& stats, const RunResults& results,
                                                  std::span<const LoadedTestCase> test_cases, std::string_view version,
                                                  const nlohmann::json& namespace_map) {
  return write_result_bundle(output_dir, stats, results, test_cases, version, namespace_map, LocalTime::now());
}

Result<std::filesystem::path> write_result_bundle(const std::filesystem::path& output_dir,
                                                  const VerificationStats& stats, const RunResults& results,
                                                  std::span<const LoadedTestCase> test_cases, std::string_view version,
                                                  const nlohmann::json& namespace_map, const LocalTime& time) {
  const auto directory = output_dir / "results";
  TRY(make_directories(directory));

  std::vector<BundlePart> parts;
  add_form_data_part(parts, "results", std::nullopt, "application/json;charset=UTF-8",
                     bundle_results_document(stats, results, version, namespace_map, time));
  for (std::size_t i = 0; i < test_cases.size(); ++i) {
    // The part name carries the index, so two test cases with the same file name still get
    // distinct parts.
    const std::optional<std::string> file_name = final_name(test_cases[i].path);
    add_form_data_part(parts, fmt::format("testcase-{}", i), file_name, "application/vnd.glenhaven.tamso.testcase+yaml",
                       test_cases[i].text);
  }
  // Rendered before any file exists, so that a refused part leaves nothing behind.
  const std::string body = TRY(write_form_data_part(parts, kBundleBoundary));
  // The name is made anew for each attempt, 0 giving the plain one; time is fixed, so just the
  // suffix changes from one try to the next.
  const auto path = TRY(write_new_file(
      directory, [&](unsigned attempt) { return bundle_file_name(time, attempt); }, body, kNameAttempts));
  log::debug(kTarget, "Wrote the result bundle {} ({} bytes)", path.string(), body.size());
  return path;
}

}  // namespace tamso::verifier
