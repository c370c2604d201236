#include "verifier/prompt_gen.h"

#include <vector>

#include "support/text.h"
#include "support/try.h"
#include "verifier/new_file.h"
#include "verifier/run_helpers.h"
#include "verifier/value_conversions.h"

namespace tamso::verifier::prompt_gen {

using text::utf8_lossy;
using text::split;

namespace {

std::string fenced(std::string_view info, std::string_view text) {
  return fmt::format("```{}\n{}\n```\n\n", info, text);
}

void replace_all(std::string& text, std::string_view placeholder, std::string_view replacement) {
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    text.replace(at, placeholder.size(), replacement);
    at += replacement.size();
  }
}

// METHOD and path of a target "source:method:path..."; a two-piece target has no method.
std::pair<std::string, std::string> method_and_path(const std::string& target) {
  const std::vector<std::string_view> pieces = split(target, ':');
  if (pieces.size() > 2) {
    std::string path;
    for (std::size_t i = 2; i < pieces.size(); ++i) {
      if (i > 2) path += ':';
      path += pieces[i];
    }
    std::string method(pieces[1]);
    for (char& c : method) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return {method, path};
  }
  if (pieces.size() == 2) return {"", std::string(pieces[1])};
  return {"", ""};
}

}  // namespace

std::string failure_report(const RunResults& results) {
  std::string report = "# Test Failures\n\n";
  for (const auto& [test_case, result] : collect_run_failures(results)) {
    report += fmt::format("## Testcase: {}\n", test_case);
    report += fmt::format("### Operation: {}\n", result.operation);
    report += fmt::format("**Target:** {}\n\n", result.target);
    if (const std::string* message = result.result.error_message()) {
      report += "**Error:**\n" + fenced("", *message);
      if (result.details) {
        report += "**Additional Details:**\n" + fenced("json", value_to_json(*result.details));
      }
    }
    if (result.output) report += "**Captured Output:**\n" + fenced("", *result.output);
    report += "---\n\n";
  }
  return report;
}

Result<std::string> build_fix_prompt(std::span<const std::string> test_case_files, std::string_view server_url,
                                     const RunResults& results, std::string_view sources) {
  const auto failures = collect_run_failures(results);
  if (failures.empty()) return fail("No failed operations to generate prompt for");
  const auto [method, path] = method_and_path(failures.front().second.target);
  std::string files;
  for (const std::string& file : test_case_files) {
    if (!files.empty()) files += ", ";
    files += file;
  }
  std::string prompt(fix_prompt_template());
  replace_all(prompt, "<error-details>", failure_report(results));
  replace_all(prompt, "<path-to-openapi.yaml>", sources);
  replace_all(prompt, "<path-to-testcase.yaml>", files);
  replace_all(prompt, "<METHOD>", method);
  replace_all(prompt, "<path>", path);
  replace_all(prompt, "<server-url>", server_url);
  return prompt;
}

Result<std::filesystem::path> generate_fix_prompt(const std::filesystem::path& output_dir,
                                                  std::span<const std::string> test_case_files,
                                                  std::string_view server_url, const RunResults& results,
                                                  std::string_view sources) {
  const std::string prompt = TRY(build_fix_prompt(test_case_files, server_url, results, sources));
  auto path = replace_file(output_dir, std::string(kFixPromptFileName), prompt);
  if (!path) {
    return fail_with(std::move(path).error(), "Failed to write prompt to {}",
                     utf8_lossy((output_dir / kFixPromptFileName).string()));
  }
  return *path;
}

}  // namespace tamso::verifier::prompt_gen
