#pragma once
// The Review hub: the step list, the results of the last run with the failure detail, the AI
// Assist menu and the copy notice.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tui/frame.h"
#include "tui/text.h"
#include "verifier/operation_result.h"
#include "wizard/frame.h"
#include "wizard/help.h"
#include "wizard/state.h"

namespace tamso::wizard {

/// One row of the results table: the test case key and one of its operation results.
struct ResultRow {
  const std::string* testcase;
  const verifier::OperationResult* result;
};
/// Every operation result of the run, by test case key and then operation name (bytewise).
std::vector<ResultRow> sorted_result_rows(const ExecutionResult& results);
/// Operation results counted over all test cases.
std::size_t result_count(const ExecutionResult& results);
/// True when the run counts at least one failed test case.
bool results_failed(const ExecutionResult& results);

/// "250ms", "12.034s", "2m 5s".
std::string duration_text(std::chrono::nanoseconds duration);
/// Greedy word wrapping at `width` bytes; lines after the first start with `indent` spaces.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width, std::size_t indent);
/// The header ("    1) body.id → ") and message of one error entry of a failure's details.
std::pair<std::string, std::string> error_item_text(std::size_t index, const models::DataValue& entry);
/// The failure detail of the selected row; empty when no failed row is selected in the results.
std::vector<tui::Line> failure_detail_lines(const ReviewState& review, std::size_t width);

/// "• name" per plug-in.
std::vector<std::string> plugin_bullets(const std::vector<PluginSelection>& plugins);
/// What Enter does on a step list entry: "Run", "Done" or "Edit".
std::string enter_word(ReviewEntry entry);
/// The step list's items: one (possibly multi-line) item per row, in the entries' order.
std::vector<tui::Text> review_step_items(const ReviewState& review);
/// The entries of the AI Assist menu and its title.
std::pair<std::string, std::vector<std::string>> ai_assist_entries(const ExecutionResult& results);

/// The whole Review frame; the copy notice while its message is younger than five seconds.
void render_review(tui::Frame& frame, const tui::Rect& area, const ReviewState& review, const StepList& steps,
                   Instant now);
std::pair<Hints, Hints> review_help_bar_hints(const ReviewState& review);

}  // namespace tamso::wizard
