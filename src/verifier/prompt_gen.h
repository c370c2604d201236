#pragma once
// The AI fix prompt: a Markdown file describing the failed operations of a run inside a fixed
// template of advice, written as "tamso_fix_tests.md" into the output directory.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "support/error.h"
#include "verifier/run_results.h"

namespace tamso::verifier::prompt_gen {

/// The file name of the prompt.
inline constexpr std::string_view kFixPromptFileName = "tamso_fix_tests.md";

/// The fixed template with its placeholders <error-details>, <path-to-openapi.yaml>,
/// <path-to-testcase.yaml>, <METHOD>, <path> and <server-url>.
std::string_view fix_prompt_template();

/// The "# Test Failures" report: per failed operation its test case, operation, target, error,
/// details, full error chain and captured output.
std::string failure_report(const RunResults& results);

/// The template filled in for the run's failures. Fails with "No failed operations to generate
/// prompt for" when nothing failed.
Result<std::string> build_fix_prompt(std::span<const std::string> test_case_files, std::string_view server_url,
                                     const RunResults& results, std::string_view sources);

/// Writes build_fix_prompt into `output_dir` (replacing an earlier prompt) and answers its path.
/// Fails with "Failed to write prompt to {path}" over the I/O error.
Result<std::filesystem::path> generate_fix_prompt(const std::filesystem::path& output_dir,
                                                  std::span<const std::string> test_case_files,
                                                  std::string_view server_url, const RunResults& results,
                                                  std::string_view sources);

}  // namespace tamso::verifier::prompt_gen
