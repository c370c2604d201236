/*
 * Fills the prompt templates with the values of a run and writes them to files, or copies a bare
 * template to the clipboard. write_prompt_files asks quit_prompt_context for the run to describe,
 * writes the generate prompt, then writes the fix prompt or removes an old one.
 * copy_prompt_command uses no run: it leaves the placeholders in place and prints which ones the
 * user has to fill. Placeholder names occur in the lists, in the builders and in the templates,
 * and must be the same in all three.
 */
#include "wizard/prompts.h"

#include <array>

#include <fmt/format.h>

#include "support/new_file.h"
#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"
#include "tui/clipboard.h"
#include "verifier/prompt_gen.h"
#include "wizard/app.h"
#include "wizard/step_events.h"

namespace tamso::wizard {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> kGeneratePlaceholders = {"<path-to-openapi.yaml>", "<path-to-testcase.yaml>",
                                                                   "<server-url>"};
constexpr std::array<std::string_view, 6> kFixPlaceholders = {"<error-details>",         "<path-to-openapi.yaml>",
                                                              "<path-to-testcase.yaml>", "<METHOD>",
                                                              "<path>",                  "<server-url>"};

// An empty directory means the current one and gives the bare name, so error messages show no
// leading "./".
fs::path in_directory(const fs::path& directory, std::string_view name) {
  return directory.empty() ? fs::path(name) : directory / name;
}

// Written as the results files are: a new file beside the old one, renamed over it. A symbolic
// link planted under the name (a hostile repository's) is replaced, never followed, and nobody
// reads half a prompt.
Result<void> write_prompt_file(const fs::path& directory, std::string_view name, std::string_view text) {
  auto written = replace_file(directory.empty() ? fs::path(".") : directory, std::string(name), text);
  if (!written) {
    return fail_with(std::move(written).error(), "Failed to write '{}'",
                     utf8::lossy(in_directory(directory, name).string()));
  }
  return {};
}

// Passes on only a review that has a test case path. write_prompt_files reads the context's
// last_run without a check and relies on this filter.
const ReviewState* review_with_run(const ReviewState* review) {
  return review != nullptr && review->testcase_path ? review : nullptr;
}

}  // namespace

std::string_view prompt_type_text(PromptType type) {
  return type == PromptType::FixTests ? "fix-tests" : "generate-tests";
}

// The inverse of prompt_type_text; the match is exact, so "Fix-Tests" gives nothing.
std::optional<PromptType> parse_prompt_type(std::string_view text) {
  if (text == "fix-tests") return PromptType::FixTests;
  if (text == "generate-tests") return PromptType::GenerateTests;
  return std::nullopt;
}

std::string_view fix_prompt_template() { return verifier::prompt_gen::fix_prompt_template(); }

std::string_view prompt_template(PromptType type) {
  return type == PromptType::FixTests ? fix_prompt_template() : generate_prompt_template();
}

// The lists have different lengths, hence a span; it points at constants with static lifetime and
// may be kept.
std::span<const std::string_view> prompt_placeholders(PromptType type) {
  if (type == PromptType::FixTests) return kFixPlaceholders;
  return kGeneratePlaceholders;
}

// Gathers one line per operation that has an error message, with line breaks between them and none
// at the end. A run that gave no results at all ends in the same fallback text as one without
// messages.
std::string error_details(const ExecutionResult& results) {
  std::string lines;
  if (results) {
    for (const auto& test_case : results->results) {
      for (const verifier::OperationResult& result : test_case.results) {
        const std::string* message = result.result.error_message();
        if (message == nullptr) continue;
        if (!lines.empty()) lines += '\n';
        lines += fmt::format("- Testcase '{}', Operation '{}': {}", test_case.name, result.operation, *message);
      }
    }
  }
  return lines.empty() ? "No specific error details available" : lines;
}

std::string build_generate_prompt(const RunContext& context) {
  std::string text(generate_prompt_template());
  const std::string testcase = context.last_run ? utf8::lossy(context.last_run->testcase_path) : "testcase.yaml";
  text::replace_all(text, "<path-to-openapi.yaml>", utf8::lossy(context.spec_path));
  text::replace_all(text, "<path-to-testcase.yaml>", testcase);
  text::replace_all(text, "<server-url>", context.server_url);
  return text;
}

std::string build_fix_prompt(const RunContext& context, const LastRun& run) {
  std::string text(fix_prompt_template());
  // Each value goes into the text produced so far: a placeholder inside an error message is
  // filled too.
  text::replace_all(text, "<error-details>", error_details(run.results));
  // The error details went in first, so these steps reach them too: with path "/pets", a message
  // containing "<path>" reads "/pets" in the prompt. Doing the details last would leave it as it
  // was.
  text::replace_all(text, "<path-to-openapi.yaml>", utf8::lossy(context.spec_path));
  text::replace_all(text, "<path-to-testcase.yaml>", utf8::lossy(run.testcase_path));
  text::replace_all(text, "<METHOD>", context.method);
  text::replace_all(text, "<path>", context.path);
  text::replace_all(text, "<server-url>", context.server_url);
  return text;
}

// Looks at the review screen, then the review kept by the completion screen, then the pending run,
// and takes the first that has a test case path. A review without one does not end the search.
std::optional<RunContext> quit_prompt_context(const App& app) {
  const ReviewState* chosen = review_with_run(std::get_if<ReviewState>(&app.screen));
  if (chosen == nullptr) {
    const auto* completion = std::get_if<CompletionState>(&app.screen);
    chosen = review_with_run(completion != nullptr ? &completion->review : nullptr);
  }
  if (chosen == nullptr) chosen = review_with_run(app.pending_run ? &*app.pending_run : nullptr);
  if (chosen == nullptr) return std::nullopt;
  return run_context_of(*chosen);
}

// Without a run to describe, this succeeds and touches no file. If the generate prompt cannot be
// written, it returns before the fix prompt is written or removed.
Result<void> write_prompt_files(const App& app, const fs::path& directory) {
  const std::optional<RunContext> context = quit_prompt_context(app);
  if (!context) return {};
  TRY(write_prompt_file(directory, kGeneratePromptFile, build_generate_prompt(*context)));
  const fs::path fix = in_directory(directory, kFixPromptFile);
  if (run_failed(*context->last_run)) return write_prompt_file(directory, kFixPromptFile, build_fix_prompt(*context, *context->last_run));
  // A fix prompt of an earlier run would hand an assistant failures that are gone.
  std::error_code ec;
  // Removing a file that does not exist sets no error, so the usual case of no earlier fix prompt
  // succeeds.
  fs::remove(fix, ec);
  if (ec) return fail_with(Error(ec.message()), "Failed to remove the earlier '{}'", utf8::lossy(fix.string()));
  return {};
}

std::string copy_prompt_message(PromptType type) {
  std::string message = fmt::format("✓ Prompt for '{}' copied to clipboard!\n\n", prompt_type_text(type));
  message += "Please fill in the following variables in the prompt:\n";
  for (std::string_view placeholder : prompt_placeholders(type)) message += fmt::format("  • {}\n", placeholder);
  return message;
}

// The message and the event come after the clipboard has accepted the text, so a failure to detect
// or set it returns the error with nothing printed and no event sent.
Result<void> copy_prompt_command(PromptType type, std::FILE* out) {
  const tui::Clipboard clipboard = TRY(tui::Clipboard::detect());
  TRY(clipboard.set(prompt_template(type)));
  const std::string message = copy_prompt_message(type);
  std::fwrite(message.data(), 1, message.size(), out);
  std::fflush(out);
  send_prompt_event(type == PromptType::GenerateTests ? "generate" : "fix", std::nullopt, true);
  return {};
}

}  // namespace tamso::wizard
