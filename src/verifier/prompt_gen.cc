/*
 * Renders the failures of a run as a Markdown report and sets that report, with the run's inputs,
 * into a prompt template. One function writes the failure sections for both the standalone report
 * and the prompt, so the two read the same. Error messages, details, captured output, the sources
 * and the server URL are redacted before they enter the text. The whole prompt is built before the
 * disk is touched, so a run without failures returns an error and writes no file.
 */
#include "verifier/prompt_gen.h"

#include <algorithm>
#include <vector>

#include "support/new_file.h"
#include "support/secrets.h"
#include "support/text.h"
#include "verifier/result_values.h"
#include "support/try.h"
#include "support/utf8.h"
#include "verifier/run_helpers.h"
#include "verifier/value_conversions.h"

namespace tamso::verifier::prompt_gen {

using text::replace_all;
using text::split;

namespace {

// Appends "```info\n", what `body` writes, "\n```\n\n". Written in place: a body may be megabytes.
template <typename Body>
void append_fenced(std::string& out, std::string_view info, Body body) {
  out += "```";
  out += info;
  out += '\n';
  body(out);
  out += "\n```\n\n";
}

void append_fenced_text(std::string& out, std::string_view info, std::string_view text) {
  append_fenced(out, info, [&](std::string& into) { into += text; });
}

void append_failure_report(std::string& report, const RunResults& results) {
  report += "# Test Failures\n\n";
  for (const auto& [test_case, result] : collect_run_failures(results)) {
    report += fmt::format("## Testcase: {}\n", test_case);
    report += fmt::format("### Operation: {}\n", result.operation);
    report += fmt::format("**Target:** {}\n\n", result.target);
    // The message is null unless the outcome is an Error, so details are shown only beneath an
    // error message.
    if (const std::string* message = result.result.error_message()) {
      report += "**Error:**\n";
      append_fenced_text(report, "", redact_secrets(*message));
      if (result.details) {
        report += "**Additional Details:**\n";
        // Redaction works on the value tree, before it becomes JSON, and the JSON is then written
        // straight into the report.
        append_fenced(report, "json", [&](std::string& into) { append_value_json(redact_value(*result.details), into); });
      }
    }
    if (result.output) {
      report += "**Captured Output:**\n";
      append_fenced_text(report, "", redact_secrets(*result.output));
    }
    report += "---\n\n";
  }
}

// METHOD and path of a target "source:method:path..."; a two-piece target has no method.
std::pair<std::string, std::string> method_and_path(const std::string& target) {
  // The split also cuts colons inside the path, so the pieces from the third on are joined again:
  // "api:get:/users:list" gives "GET" and "/users:list", while "api:/users" gives an empty method
  // and "/users".
  const std::vector<std::string_view> pieces = split(target, ':');
  if (pieces.size() > 2) {
    std::string path;
    for (std::size_t i = 2; i < pieces.size(); ++i) {
      if (i > 2) path += ':';
      path += pieces[i];
    }
    std::string method(pieces[1]);
    // Raises ASCII letters only, whatever the locale.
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
  std::string report;
  append_failure_report(report, results);
  return report;
}

Result<std::string> build_fix_prompt(std::span<const std::string> test_case_files, std::string_view server_url,
                                     const RunResults& results, std::string_view sources) {
  const auto failures = collect_run_failures(results);
  if (failures.empty()) return fail("No failed operations to generate prompt for");
  // Only the first failure fills the method and path placeholders; the others appear in the
  // report. The check above keeps front() valid.
  const auto [method, path] = method_and_path(failures.front().second.target);
  std::string files;
  for (const std::string& file : test_case_files) {
    if (!files.empty()) files += ", ";
    files += file;
  }
  // One pass over the template: the report goes straight into the prompt, and placeholder-like
  // text inside the report (test data) stays as it is.
  const std::string shown_sources = redact_secrets(sources);
  const std::string shown_server_url = redact_secrets(server_url);
  // The table holds views, so the strings it refers to must stay alive and unchanged until the
  // loop ends. The closing ">" keeps "<path>" from matching the start of the two longer path
  // placeholders, so the order of entries does not matter.
  const std::pair<std::string_view, std::string_view> replacements[] = {
      {"<path-to-openapi.yaml>", shown_sources}, {"<path-to-testcase.yaml>", files}, {"<METHOD>", method},
      {"<path>", path},                          {"<server-url>", shown_server_url},
  };
  constexpr std::string_view kReport = "<error-details>";
  std::string prompt;
  std::string_view rest = fix_prompt_template();
  while (!rest.empty()) {
    const std::size_t open = rest.find('<');
    // Without a further "<", open is npos and this appends the whole remainder before the loop
    // ends.
    prompt += rest.substr(0, open);
    if (open == std::string_view::npos) break;
    rest.remove_prefix(open);
    if (rest.starts_with(kReport)) {
      append_failure_report(prompt, results);
      rest.remove_prefix(kReport.size());
      continue;
    }
    const auto* found = std::find_if(std::begin(replacements), std::end(replacements),
                                     [&](const auto& entry) { return rest.starts_with(entry.first); });
    // A "<" that starts no placeholder is copied alone and the scan resumes right after it, so
    // with the method GET the text "<<METHOD>" becomes "<GET".
    if (found == std::end(replacements)) {
      prompt += '<';
      rest.remove_prefix(1);
      continue;
    }
    prompt += found->second;
    rest.remove_prefix(found->first.size());
  }
  return prompt;
}

Result<std::filesystem::path> generate_fix_prompt(const std::filesystem::path& output_dir,
                                                  std::span<const std::string> test_case_files,
                                                  std::string_view server_url, const RunResults& results,
                                                  std::string_view sources) {
  const std::string prompt = TRY(build_fix_prompt(test_case_files, server_url, results, sources));
  auto path = replace_file(output_dir, std::string(kFixPromptFileName), prompt, FileAccess::Private);
  if (!path) {
    // A path need not be valid UTF-8, so it is converted lossily for the message.
    return fail_with(std::move(path).error(), "Failed to write prompt to {}",
                     utf8::lossy((output_dir / kFixPromptFileName).string()));
  }
  return *path;
}

}  // namespace tamso::verifier::prompt_gen
