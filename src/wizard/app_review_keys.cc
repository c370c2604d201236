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

std::size_t last_step_entry(const ReviewState& r) { return r.testcase_path ? 5 : 4; }

std::size_t ai_entry_count(const ReviewState& r) { return r.testcase_path && results_failed(r.results) ? 2 : 1; }

CompletionState completion_of(const ReviewState& r, bool all_passed) {
  return CompletionState{.testcase_path = r.testcase_path.value_or(""), .server_url = r.server_url, .review = r,
                         .all_passed = all_passed};
}

// The Error screen of a failed generation; one that may pass when tried again offers "Retry" on r.
ErrorInfo error_info_of(const init::GenerationError& error) {
  ErrorInfo info{.title = error.title, .message = error.message, .details = error.details};
  if (error.offer_retry) info.recovery_options.push_back({.label = "Retry", .key = U'r', .action = 0});
  return info;
}

}  // namespace

void App::handle_review_key(ReviewState& r, const tui::KeyEvent& key) {
  r.status_message.reset();
  const bool has_results = r.testcase_path.has_value();
  const auto to_area = [&](int area) {
    r.area = area;
    if (area == 1) r.result_row = 0;
    if (area == 2) r.ai_item = 0;
  };
  switch (key.code) {
    case KeyCode::Left:
    case KeyCode::BackTab:
      if (r.area == 0) to_area(has_results ? 1 : 2);
      else if (r.area == 1) to_area(2);
      else to_area(0);
      break;
    case KeyCode::Right:
    case KeyCode::Tab:
      if (r.area == 0) to_area(2);
      else if (r.area == 1) to_area(0);
      else to_area(has_results ? 1 : 0);
      break;
    case KeyCode::Up:
      if (r.area == 0) {
        r.item = step_up(r.item);
      } else if (r.area == 1) {
        r.result_row = step_up(r.result_row);
      } else if (r.ai_item > 0) {
        --r.ai_item;
      } else {
        r.area = 0;
        r.item = last_step_entry(r);
      }
      break;
    case KeyCode::Down:
      if (r.area == 0) {
        if (r.item < last_step_entry(r)) ++r.item;
        else to_area(2);
      } else if (r.area == 1) {
        r.result_row = step_down(r.result_row, result_count(r.results));
      } else {
        r.ai_item = step_down(r.ai_item, ai_entry_count(r));
      }
      break;
    case KeyCode::Enter:
      if (r.area == 0) review_entry_action(r);
      else if (r.area == 2) review_prompt_action(r);
      break;
    case KeyCode::Esc:
    case KeyCode::Backspace: go_back(); break;
    default: break;
  }
}

void App::review_entry_action(ReviewState& r) {
  const ReviewState review = r;  // the screen is replaced below
  switch (review.item) {
    case 0: start_run(review); return;
    case 5:
      if (!review.testcase_path) return;
      push_history();
      screen = completion_of(review, !results_failed(review.results));
      return;
    case 1:
    case 2:
    case 3:
    case 4: break;
    default: return;
  }
  push_history();
  editing_from_review = true;
  const auto key_of_id = [](const init::Endpoint& e) { return e.operation_id; };
  if (review.item == 1) {
    const std::size_t selected = position_of(review.endpoints, review.endpoint.operation_id, key_of_id);
    std::size_t response = 0;
    if (selected < review.endpoints.size())
      response = position_of(sorted_responses(review.endpoints[selected]), review.expected_response.status,
                             [](const init::ResponseSummary& s) { return s.status; });
    screen = EndpointSelectState{.spec_path = review.spec_path, .endpoints = review.endpoints, .selected = selected,
                                 .response_selected = response};
  } else if (review.item == 2) {
    screen = param_input_for(review.spec_path, review.endpoint, review.expected_response, review.params,
                             review.credentials, review.body);
  } else if (review.item == 3) {
    std::vector<std::string> names;
    for (const PluginSelection& p : review.plugins) names.push_back(p.name);
    screen = PluginConfigState{.spec_path = review.spec_path, .endpoint = review.endpoint,
                               .expected_response = review.expected_response, .params = review.params,
                               .credentials = review.credentials, .body = review.body,
                               .previous_selection = std::move(names)};
  } else {
    screen = ServerConfigState{.spec_path = review.spec_path, .endpoint = review.endpoint,
                               .expected_response = review.expected_response, .url = review.server_url,
                               .params = review.params, .body = review.body, .plugins = review.plugins,
                               .credentials = review.credentials, .url_error = server_url_check(review.server_url),
                               .cursor = length(review.server_url)};
    if (services_.probe_ports) services_.probe_ports(tx.clone());
  }
}

void App::review_prompt_action(ReviewState& r) {
  const RunContext context = run_context_of(r);
  const bool failed = r.testcase_path && results_failed(r.results);
  const bool fix = failed && r.ai_item == 0;
  std::string text, message;
  if (fix) {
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
  if (!failed) return;
  // Back from Completion returns here, with the results the prompt files are written from.
  const ReviewState review = r;
  push_history();
  screen = completion_of(review, false);
}

void App::start_run(const ReviewState& review) {
  pending_run = review;
  push_history();
  if (!services_.generate_test_case) return;
  const init::GenerationRequest request{.server_url = review.server_url,
                                        .openapi_path = review.spec_path,
                                        .endpoint = review.endpoint,
                                        .selected_response = review.expected_response,
                                        .parameters = review.params,
                                        .request_body = review.body,
                                        .plugins = review.plugins,
                                        .credentials = review.credentials};
  init::GenerationOutcome outcome = services_.generate_test_case(request);
  if (auto* generated = std::get_if<init::GeneratedTestCase>(&outcome)) {
    // The files are written: their run starts, replacing an earlier one, and the execution screen shows it.
    const std::uint64_t id = ++last_run_id;
    current_run = id;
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
    show_error(ErrorInfo{.title = "Invalid Server URL", .message = "Failed to parse URL: " + review.server_url});
  }
}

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
    apply_recovery_option(0);
    return;
  }
  if (key.code != KeyCode::Char) return;
  for (const RecoveryOption& option : error.recovery_options) {
    if (option.key == key.ch) {
      apply_recovery_option(option.action);
      return;
    }
  }
}

}  // namespace tamso::wizard
