// Keys of the Review hub, the run, the Completion and the Error screens, and the start of a run
// from what the test case generator did.

#include "wizard/app.h"
#include "wizard/config_screens.h"
#include "wizard/endpoint_screen.h"
#include "wizard/prompts.h"
#include "wizard/review_screen.h"
#include "wizard/run_context.h"
#include "wizard/step_events.h"
#include "wizard/text_field.h"

namespace tamso::wizard {

using tui::KeyCode;

namespace {

using Entry = ReviewEntry;
using Area = ReviewArea;

// Continue is listed once a run has finished.
Entry last_step_entry(const ReviewState& r) { return r.testcase_path ? Entry::Continue : Entry::Server; }

// Run is the floor: Up on it returns Run again instead of wrapping. The subtraction needs Run to
// be the lowest enumerator and the rest to follow without gaps.
Entry entry_before(Entry entry) {
  return entry == Entry::Run ? entry : static_cast<Entry>(static_cast<std::uint8_t>(entry) - 1);
}

// Has no upper bound of its own. The caller must check that the entry lies before last_step_entry,
// as the Down key does.
Entry entry_after(Entry entry) { return static_cast<Entry>(static_cast<std::uint8_t>(entry) + 1); }

// After a failed run there are two prompts, fix at 0 and generate at 1; otherwise generate alone
// sits at 0. review_prompt_action reads ai_item by the same condition, so the two must change
// together.
std::size_t ai_entry_count(const ReviewState& r) { return r.testcase_path && results_failed(r.results) ? 2 : 1; }

CompletionState completion_of(const ReviewState& r, bool all_passed) {
  return CompletionState{.review = r, .all_passed = all_passed};
}

// The Error screen of a failed generation; one that may pass when tried again offers "Retry" on r.
ErrorInfo error_info_of(const init::GenerationError& error) {
  ErrorInfo info{.title = error.title, .message = error.message, .details = error.details};
  if (error.offer_retry)
    info.recovery_options.push_back({.label = "Retry", .key = U'r', .action = RecoveryAction::Retry});
  return info;
}

}  // namespace

// Right and Tab go round Steps, AiAssist, Results and back to Steps; Left and BackTab go the other
// way. Until a test case path is set, Results is skipped and the ring is just Steps and AiAssist.
void App::handle_review_key(ReviewState& r, const tui::KeyEvent& key) {
  // Any key clears the last message, even one that does nothing else. This has to come first,
  // because Enter on a prompt sets a new message later in the same call.
  r.status_message.reset();
  const bool has_results = r.testcase_path.has_value();
  // Entering Results or AiAssist starts at the first row, while Steps keeps r.item, so coming back
  // sideways lands on the entry that was left.
  const auto to_area = [&](Area area) {
    r.area = area;
    if (area == Area::Results) r.result_row = 0;
    if (area == Area::AiAssist) r.ai_item = 0;
  };
  switch (key.code) {
    case KeyCode::Left:
    case KeyCode::BackTab:
      switch (r.area) {
        case Area::Steps: to_area(has_results ? Area::Results : Area::AiAssist); break;
        case Area::Results: to_area(Area::AiAssist); break;
        case Area::AiAssist: to_area(Area::Steps); break;
      }
      break;
    case KeyCode::Right:
    case KeyCode::Tab:
      switch (r.area) {
        case Area::Steps: to_area(Area::AiAssist); break;
        case Area::Results: to_area(Area::Steps); break;
        case Area::AiAssist: to_area(has_results ? Area::Results : Area::Steps); break;
      }
      break;
    case KeyCode::Up:
      switch (r.area) {
        case Area::Steps: r.item = entry_before(r.item); break;
        case Area::Results: r.result_row = step_up(r.result_row); break;
        case Area::AiAssist:
          if (r.ai_item > 0) {
            --r.ai_item;
          } else {
            // Set directly and not through to_area, since moving up out of the prompts must land
            // on the last step, whatever entry was selected before.
            r.area = Area::Steps;
            r.item = last_step_entry(r);
          }
          break;
      }
      break;
    case KeyCode::Down:
      switch (r.area) {
        case Area::Steps:
          // The comparison relies on the enumerators having the order of the list. Without a
          // finished run Server is the last step, so Down on it goes to the prompts and never
          // reaches Continue.
          if (r.item < last_step_entry(r)) r.item = entry_after(r.item);
          else to_area(Area::AiAssist);
          break;
        case Area::Results: r.result_row = step_down(r.result_row, result_count(r.results)); break;
        case Area::AiAssist: r.ai_item = step_down(r.ai_item, ai_entry_count(r)); break;
      }
      break;
    case KeyCode::Enter:
      // Both calls can replace the screen that holds r, so r must not be used after them. Enter in
      // Results does nothing.
      if (r.area == Area::Steps) review_entry_action(r);
      else if (r.area == Area::AiAssist) review_prompt_action(r);
      break;
    case KeyCode::Esc:
    case KeyCode::Backspace: go_back(); break;
    default: break;
  }
}

void App::review_entry_action(ReviewState& r) {
  const ReviewState review = r;  // the screen is replaced below
  const Draft& draft = review.draft;
  switch (review.item) {
    case Entry::Run: start_run(review); return;
    case Entry::Continue:
      if (!review.testcase_path) return;
      push_history();
      screen = completion_of(review, !results_failed(review.results));
      return;
    case Entry::Endpoint: {
      const auto key_of_id = [](const init::Endpoint& e) { return e.operation_id; };
      const std::size_t selected = position_of(draft.endpoints, draft.endpoint.operation_id, key_of_id);
      std::size_t response = 0;
      // A position outside the list means the operation was not found; the response row then stays
      // 0. The row is looked up by status in the sorted responses, not in the order the endpoint
      // stores them.
      if (selected < draft.endpoints.size())
        response = position_of(sorted_responses(draft.endpoints[selected]), draft.expected_response.status,
                               [](const init::ResponseSummary& s) { return s.status; });
      edit_from_review(EndpointSelectState{.draft = draft, .selected = selected, .response_selected = response});
      return;
    }
    case Entry::Params: edit_from_review(param_input_for(draft)); return;
    case Entry::Plugins: {
      // refresh_plugin_list enables the rows with these names once the installed plug-ins are
      // known. Without them it would fall back to the default choice and lose the user's.
      std::vector<std::string> names;
      for (const PluginSelection& p : draft.plugins) names.push_back(p.name);
      edit_from_review(PluginConfigState{.draft = draft, .previous_selection = std::move(names)});
      return;
    }
    case Entry::Server:
      // The URL is checked on opening, so an error in the stored one shows before the first key is
      // pressed.
      edit_from_review(ServerConfigState{.draft = draft,
                                         .url_error = server_url_check(draft.server_url),
                                         .cursor = length(draft.server_url)});
      if (services_.probe_ports) services_.probe_ports(tx.clone());
      return;
  }
}

// Review must be on top of the history before the step is shown: return_to_review takes it from
// there. The flag makes the confirm handlers write into that Review instead of moving on to the
// next step.
void App::edit_from_review(Screen step) {
  push_history();
  editing_from_review = true;
  screen = std::move(step);
}

void App::review_prompt_action(ReviewState& r) {
  const RunContext context = run_context_of(r);
  const bool failed = r.testcase_path && results_failed(r.results);
  const bool fix = failed && r.ai_item == 0;  // the failed run's menu starts with the fix prompt
  std::string text, message;
  if (fix) {
    // last_run is dereferenced unchecked, so run_context_of has to fill it for each Review whose
    // run failed.
    text = build_fix_prompt(context, *context.last_run);
    message = "Copied: Fix prompt - Navigating to completion";
  } else {
    text = build_generate_prompt(context);
    message = failed ? "Copied: Generate prompt - Navigating to completion" : "Copied: Test generation prompt";
  }
  // The event counts prompts handed to the user: without a clipboard none was.
  if (services_.copy_to_clipboard && services_.copy_to_clipboard(std::move(text))) {
    r.status_message = std::pair{message, services_.now()};
    if (services_.send_usage_event) send_prompt_event(fix ? "fix" : "generate", context, false, services_.send_usage_event);
  }
  // After a failure the move to Completion happens even when nothing was copied. In the other
  // cases the user stays on Review.
  if (!failed) return;
  // Back from Completion returns here, with the results the prompt files are written from.
  const ReviewState review = r;
  push_history();
  screen = completion_of(review, false);
}

// Generates the test case and starts its run. The review passed in must not live in the screen,
// which is replaced here; review_entry_action hands over its own copy.
void App::start_run(const ReviewState& review) {
  pending_run = review;
  push_history();
  if (!services_.generate_test_case) return;
  const Draft& draft = review.draft;
  const init::GenerationRequest request{.server_url = draft.server_url,
                                        .openapi_path = draft.spec_path,
                                        .endpoint = draft.endpoint,
                                        .selected_response = draft.expected_response,
                                        .parameters = draft.params,
                                        .request_body = draft.body,
                                        .plugins = draft.plugins,
                                        .credentials = draft.credentials};
  init::GenerationOutcome outcome = services_.generate_test_case(request);
  if (auto* generated = std::get_if<init::GeneratedTestCase>(&outcome)) {
    // The files are written: their run starts, replacing an earlier one, and the execution screen shows it.
    const std::uint64_t id = ++last_run_id;
    // Set before execute_test is called, so a result that arrives at once already finds its run
    // current. Each run takes a new id, which tells its results from those of an earlier one.
    current_run = id;
    // The old executor is let go before the new one is created, so the two do not overlap.
    executor.reset();
    if (services_.execute_test)
      executor = services_.execute_test(generated->test_case, generated->server_url, id, tx.clone(),
                                        std::move(generated->secrets));
    screen = TestExecutionState{.log = std::move(generated->log_lines),
                                .testcase_path = generated->test_case.string(),
                                .status = {.kind = ExecutionStatus::Kind::Executing},
                                .progress = 0.5};
    return;
  }
  // Nothing runs: the Review the run started from is the one to return to.
  pending_run.reset();
  if (!history.empty()) history.pop_back();
  if (const auto* error = std::get_if<init::GenerationError>(&outcome)) {
    show_error(error_info_of(*error));
  } else {
    // Reached when the outcome is neither a test case nor a GenerationError; the URL is quoted as
    // the user typed it.
    show_error(ErrorInfo{.title = "Invalid Server URL", .message = "Failed to parse URL: " + draft.server_url});
  }
}

// Leaving the screen abandons the run: executor, run id and pending Review are cleared before the
// previous screen is restored. Other keys are ignored.
void App::handle_execution_key(const tui::KeyEvent& key) {
  if (key.code != KeyCode::Esc && key.code != KeyCode::Backspace) return;
  executor.reset();
  current_run.reset();  // a late result of this run is dropped
  pending_run.reset();
  if (history.empty()) return;
  screen = std::move(history.back());
  history.pop_back();
  editing_from_review = false;
}

void App::handle_completion_key(const tui::KeyEvent& key) {
  if (key.code == KeyCode::Esc || key.code == KeyCode::Backspace) go_back();
}

void App::handle_error_key(const ErrorInfo& error, const tui::KeyEvent& key) {
  if (key.code == KeyCode::Esc || key.code == KeyCode::Backspace) {
    apply_recovery_option(RecoveryAction::Back);
    return;
  }
  if (key.code != KeyCode::Char) return;
  // The first option with this exact character wins, so "R" does not trigger an option on "r".
  for (const RecoveryOption& option : error.recovery_options) {
    if (option.key == key.ch) {
      apply_recovery_option(option.action);
      return;
    }
  }
}

}  // namespace tamso::wizard
