#pragma once
// The two AI prompts of tamso-init: built-in Markdown templates filled from the run context,
// written into the working directory on quit, and copied raw by the copy-prompt subcommand.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/error.h"
#include "wizard/run_context.h"

namespace tamso::wizard {

class App;

/// The values of copy-prompt's PROMPT_TYPE, in declaration order.
enum class PromptType { FixTests, GenerateTests };

/// "fix-tests" or "generate-tests".
std::string_view prompt_type_text(PromptType type);
std::optional<PromptType> parse_prompt_type(std::string_view text);

inline constexpr std::string_view kGeneratePromptFile = "tamso-generate-tests.prompt.md";
inline constexpr std::string_view kFixPromptFile = "tamso-fix-tests.prompt.md";

/// The raw templates.
std::string_view generate_prompt_template();
std::string_view fix_prompt_template();
std::string_view prompt_template(PromptType type);

/// The placeholders a template's builder replaces, in the order it replaces them.
std::span<const std::string_view> prompt_placeholders(PromptType type);

/// One line "- Testcase '{}', Operation '{}': {}" per operation with an Error outcome, in the
/// results' order, joined by line breaks; "No specific error details available" without one.
std::string error_details(const ExecutionResult& results);

/// The generate-tests text. Without a last run the test case path is "testcase.yaml".
std::string build_generate_prompt(const RunContext& context);
/// The fix-tests text for `run`.
std::string build_fix_prompt(const RunContext& context, const LastRun& run);

/// The run context the prompt files are written from when the wizard quits: the Review screen's
/// state, else the Review state kept by the Completion screen, else the pending run, whichever
/// first has a last run; nothing when none has.
std::optional<RunContext> quit_prompt_context(const App& app);

/// Writes the prompt files into `directory` (the working directory when empty): the generate
/// file whenever there is a context; the fix file when its last run failed, else an earlier fix
/// file is removed, so that no stale failures are handed on. Nothing without a context.
Result<void> write_prompt_files(const App& app, const std::filesystem::path& directory = {});

/// What copy-prompt prints after the template was copied: the confirmation, an empty line and the
/// placeholders to fill in.
std::string copy_prompt_message(PromptType type);

/// Puts the raw template on the system clipboard, prints copy_prompt_message on `out` and sends
/// the prompt usage event, waiting for it. A clipboard failure is returned before anything is
/// printed or sent.
Result<void> copy_prompt_command(PromptType type, std::FILE* out = stdout);

}  // namespace tamso::wizard
