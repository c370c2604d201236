/*
 * Runs one loaded test case: its operations are put in running order, and each one is filtered,
 * resolved, invoked and checked before the next starts. What the operations share sits in one
 * TestCaseState, while each gets its own OperationRun that updates that state, the run-wide stats
 * and the log capture. Within a run, the description and data set name are resolved first, then
 * the operation itself, then its parameters and, once there is a response, its expectations. A
 * failed operation is counted and marks the test case failed, but those after it still run. When
 * the loop ends, the results go to RunResults and the verdict and summary go out with
 * "testcase:finished".
 */
#include "verifier/test_case_run.h"

#include <algorithm>
#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "diagnostics/source.h"
#include "models/binding.h"
#include "support/logger.h"
#include "support/text.h"
#include "support/utf8.h"
#include "verifier/data_resolvers.h"
#include "verifier/event_data.h"
#include "verifier/failure_report.h"
#include "verifier/local_time.h"
#include "verifier/operation_invocation.h"
#include "verifier/result_values.h"
#include "verifier/test_case_summary.h"
#include "verifier/verifier_errors.h"

namespace tamso::verifier {


namespace {

constexpr std::string_view kTarget = "verifier::verify";

using models::DataValue;
using models::Operation;
using Clock = std::chrono::steady_clock;

// -1 < none < 0: negative sequences first, then those without one, then the rest.
int sequence_rank(const std::optional<std::int64_t>& sequence) {
  // For example, sequence -3 ranks 0, no sequence ranks 1, and both 0 and 5 rank 2. Rank 1
  // therefore holds just the operations without a sequence, which runs_before relies on.
  if (!sequence) return 1;
  return *sequence < 0 ? 0 : 2;
}

// A String result of a text's bindings; none when it fails (logged) or gives another kind.
std::optional<std::string> resolve_text(const std::string& text, models::DataResolver& resolver,
                                        std::string_view warning) {
  // No value is handed in for a response here, since titles and descriptions are resolved before
  // anything has been invoked.
  auto resolved = models::resolve_expressions_in_str(text, std::nullopt, resolver);
  if (!resolved) {
    log::warn(kTarget, "{}: {}", warning, resolved.error().full());
    return std::nullopt;
  }
  // A result of another kind gives none without a warning, and the caller then falls back to its
  // default name.
  if (const std::string* value = resolved->if_string()) return *value;
  return std::nullopt;
}

std::string file_name_of(const std::filesystem::path& path) { return utf8::lossy(path.filename().string()); }

// Puts `options` under "options" of the parameters, making them a Map when they are none.
void set_options(DataValue& parameters, const DataValue& options) {
  if (models::DataMap* entries = parameters.if_map()) {
    (*entries)["options"] = options;
    return;
  }
  // Parameters that are not a Map are replaced as a whole, so their former value is dropped.
  parameters = DataValue::map({{"options", options}});
}

// Adds the options of a global entry beneath those already there.
void merge_global_options(DataValue& parameters, const DataValue& options) {
  if (models::DataMap* entries = parameters.if_map()) {
    // Looked up first because the two cases differ: a missing "options" is simply added, while one
    // already there must be merged without losing its values.
    auto existing = entries->find("options");
    if (existing == entries->end()) {
      entries->emplace("options", options);
    } else {
      // The argument of merge wins over the value it is called on. With global options {a: 1, b:
      // 2} and existing {b: 3} the result is {a: 1, b: 3}; swapping the two would let the global
      // entry override the operation.
      existing->second = options.merge(existing->second);
    }
    return;
  }
  parameters = DataValue::map({{"options", options}});
}

// Everything one test case keeps while its operations run.
struct TestCaseState {
  // The references, the span and the view borrow from the arguments and locals of run_test_cases,
  // so the state must not outlive that call.
  const std::shared_ptr<VerifierHost>& host;
  const std::shared_ptr<script_engine::ScriptEngine>& engine;
  const LoadedTestCase& test_case;
  const diagnostics::DiagnosticSource& source;
  std::span<const LoadedSource> sources;
  std::string_view server_url;
  std::string name;
  // Zero-based position of the test case; log lines show it plus one.
  std::size_t index = 0;
  // Starts true and is cleared by the first failed operation; nothing sets it back. A test case
  // with no operations, or with all of them skipped, thus counts as passed.
  bool passed = true;
  TestCaseSummary summary;
  std::vector<OperationResult> results;
  std::shared_ptr<const GivenEnvironment> environment;
};

// The error of a binding that did not resolve, reported over the part of the file that holds it.
Error resolution_failure(const TestCaseState& state, std::string_view heading, const Error& error,
                         models::SourceSpan span) {
  // The report with its place in the file goes to the log only. The error is handed back
  // unchanged, so the recorded result and the events carry the plain message.
  const std::string report = build_failure_report(heading, error.full(), span, state.source);
  log::error(kTarget, "{}", report);
  return error;
}

// The parameters an operation is invoked with: its own, its options and the global entries that
// apply to it (its own values winning).
Result<DataValue> setup_parameters(const TestCaseState& state, const Operation& operation,
                                   models::DataResolver& resolver) {
  DataValue parameters;
  if (const auto& own = operation.data.parameters) {
    auto resolved = models::resolve_data_value(own->value, std::nullopt, resolver);
    if (!resolved) {
      return std::unexpected(resolution_failure(
          state, "Failed to resolve the expressions in the operation parameters", resolved.error(), own->span));
    }
    parameters = std::move(*resolved);
  }
  // Done before the global entries are merged, so that the operation's own options are already in
  // place and win over theirs. An "options" entry inside the resolved parameters is overwritten
  // here, not merged.
  if (operation.data.options) set_options(parameters, operation.data.options->to_data_value());

  const auto global = state.test_case.document->global();
  if (!global) return parameters;
  // Sorted so that the outcome does not depend on hash order when two entries set the same key.
  std::vector<const std::pair<const std::string, models::GlobalData>*> entries;
  // The entries are pointers into `global`, which has to stay alive until the loop below is done.
  for (const auto& entry : *global) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  auto listed = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const auto* entry : entries) {
    const auto& [name, data] = *entry;
    // Exclusion is checked first and wins: an entry named in both lists is left out, even when it
    // is marked to apply everywhere. An entry not so marked needs to be named in the include list.
    if (listed(operation.exclude, name)) continue;
    if (!data.apply && !listed(operation.include, name)) continue;
    if (const auto& global_parameters = data.data.parameters) {
      auto resolved = models::resolve_data_value(global_parameters->value, std::nullopt, resolver);
      if (!resolved) {
        return std::unexpected(resolution_failure(state, "Failed to resolve the expressions in the global parameters",
                                                  resolved.error(), global_parameters->span));
      }
      // Each entry goes beneath what has been gathered so far, so the operation wins over all
      // entries and an earlier name wins over a later one. With own {x: 1}, entry "a" {x: 2, y: 2}
      // and entry "b" {y: 3, z: 3}, the result is {x: 1, y: 2, z: 3}.
      parameters = resolved->merge(parameters);
    }
    if (data.data.options) merge_global_options(parameters, data.data.options->to_data_value());
  }
  // The check comes first so that the debug text is not built for every operation when trace
  // logging is off.
  if (log::enabled(log::Level::Trace, kTarget))
    log::write(log::Level::Trace, kTarget, {{"return", parameters.to_redacted_debug_string()}}, "setup_parameters");
  return parameters;
}

// The expectations with their bindings resolved; "response" sees the actual response.
Result<DataValue> resolve_expectations(const TestCaseState& state, const Operation& operation,
                                       const DataValue& response, models::DataResolver& resolver) {
  const auto& expected = operation.data.expected;
  if (!expected) return DataValue();
  Result<DataValue> resolved = DataValue();
  // A Map is resolved entry by entry so that the actual response can be offered to "response"
  // alone; other keys resolve without it. Expectations that are not a Map are resolved as one
  // value and do see the response.
  if (const models::DataMap* entries = expected->value.if_map()) {
    models::DataMap resolved_entries;
    for (const auto& [key, value] : *entries) {
      auto entry = models::resolve_data_value(value, key == "response" ? std::optional(response) : std::nullopt,
                                              resolver);
      if (!entry) {
        // The first entry that fails ends the loop, and the entries resolved before it are
        // discarded.
        resolved = std::unexpected(std::move(entry.error()));
        break;
      }
      resolved_entries.emplace(key, std::move(*entry));
    }
    if (resolved) resolved = DataValue::map(std::move(resolved_entries));
  } else {
    resolved = models::resolve_data_value(expected->value, response, resolver);
  }
  if (!resolved) {
    return std::unexpected(resolution_failure(state, "Failed to resolve the expressions in the operation expectations",
                                              resolved.error(), expected->span));
  }
  return resolved;
}

// Target, parameters, invocation and validation of a resolved operation.
std::expected<void, OperationError> execute_operation(const TestCaseState& state, const Operation& operation,
                                                      models::DataResolver& resolver) {
  auto target = find_operation_target(operation, state.sources, state.source);
  if (!target) return std::unexpected(std::move(target.error()));
  auto parameters = setup_parameters(state, operation, resolver);
  if (!parameters) return std::unexpected(std::move(parameters.error()));
  // The parameters are moved into the call and must not be read after it. The target found above
  // supplies both the source and the operation to invoke.
  auto invocation = operations::invoke_operation(operation, *target->source, target->operation, state.server_url,
                                                 std::move(*parameters), *state.host);
  if (!invocation) return std::unexpected(std::move(invocation.error()));

  auto expectations = resolve_expectations(state, operation, invocation->response, resolver);
  if (!expectations) return std::unexpected(std::move(expectations.error()));
  if (log::enabled(log::Level::Trace, kTarget))
    log::write(log::Level::Trace, kTarget, {{"return", expectations->to_redacted_debug_string()}},
               "validate_expectations");
  // Has to come before validation, which takes the expectations by move. These are failures
  // already held inside the resolved values, as opposed to a resolution that failed outright and
  // returned above.
  ErrorPaths expectation_errors = flatten_errors(*expectations);
  const std::optional<DataValue> ignore =
      operation.data.ignore ? std::optional(operation.data.ignore->value) : std::nullopt;
  // Validation runs even when the expectations already hold errors, so that one run can report
  // both kinds together.
  auto validation = operations::validate_operation(invocation->entry, target->source->name, target->operation,
                                                   std::move(invocation->response), std::move(*expectations), ignore,
                                                   *state.host);
  // Four outcomes are possible. Without expectation errors the validation result stands as it is;
  // with them, a passed validation still becomes a VerificationError, and a failed one is joined
  // with them in a CompositeError.
  if (expectation_errors.empty()) return validation;
  if (validation) {
    return std::unexpected(
        VerificationError{verification_error_message(expectation_errors.size()), std::move(expectation_errors)});
  }
  std::variant<plugin_manager::TaskError, std::string> validation_errors = validation.error().message();
  // A TaskError is kept in its structured form; other errors are reduced to their message.
  if (const auto* task_error = validation.error().get<plugin_manager::TaskError>()) validation_errors = *task_error;
  return std::unexpected(CompositeError{std::string(kCompositeErrorMessage), std::move(expectation_errors),
                                        std::move(validation_errors)});
}

// The full message becomes the outcome and the details are stored beside it. `output` is none for
// an operation that failed before its logs were kept.
OperationResult error_result(const std::string& key, const std::string& target, std::optional<std::string> output,
                             const OperationError& error) {
  ErrorDetails details = error_details(error);
  return OperationResult{key, target, std::move(output), OperationOutcome::error(std::move(details.full_message)),
                         std::move(details.details)};
}

// Carries one operation from filter to recorded result. It is built for a single call of run,
// since the counters go up and the clock starts once per object.
class OperationRun {
 public:
  OperationRun(TestCaseState& state, VerificationStats& stats, LogCapture& log_capture, std::uint64_t position,
               const Operation& operation)
      : state_(state), stats_(stats), log_capture_(log_capture), position_(position), operation_(operation) {}

  void run(const OperationFilter* filter);

 private:
  OperationEventHeader header(std::string_view key) const {
    return OperationEventHeader{position_, display_name_, key, state_.name};
  }
  // Keeps the run-wide stats, the test case summary and the verdict in step. Each failing path of
  // run calls it exactly once.
  void count_failure() {
    ++stats_.operations_failed;
    ++state_.summary.operations_failed;
    state_.passed = false;
  }
  std::optional<std::string> data_set_failure(std::optional<DataSetRef>& dataset);

  TestCaseState& state_;
  VerificationStats& stats_;
  LogCapture& log_capture_;
  std::uint64_t position_;
  const Operation& operation_;
  std::string display_name_;
  // Starts at construction, so the elapsed time in the events covers resolving the operation as
  // well as invoking and validating it.
  Clock::time_point start_ = Clock::now();
};

// Looks the operation's data set up among the loaded data set files; the failure message, if any.
std::optional<std::string> OperationRun::data_set_failure(std::optional<DataSetRef>& dataset) {
  const auto& named = operation_.data.dataset;
  if (!named) return std::nullopt;
  // No data set is passed to the resolvers, because finding it is the purpose of this call.
  ResolverList resolver = resolve_data_values(operation_, state_.sources, std::nullopt, state_.host,
                                              state_.engine, state_.environment);
  std::string name = named->value;
  auto resolved = models::resolve_expressions_in_str(named->value, std::nullopt, resolver);
  if (!resolved) return fmt::format("Failed to resolve dataset name: {}", resolved.error().full());
  // If the name resolves to something other than a String, the text as written is looked up
  // instead.
  if (const std::string* text = resolved->if_string()) name = *text;
  for (const LoadedSource& source : state_.sources) {
    const auto* file = std::get_if<plugin_manager::DataSetFileDetails>(&source.loaded.details);
    // Sources that are not data set files are passed over. The first file listing the name wins,
    // so a duplicate name in a later source is not reached.
    if (!file || std::find(file->datasets.begin(), file->datasets.end(), name) == file->datasets.end()) continue;
    dataset = DataSetRef{source.name, name, source.loaded.plugin.value_or("")};
    return std::nullopt;
  }
  return fmt::format("There is no dataset with name '{}'", name);
}

// Ends in one of four ways: skipped by the filter, failed on the data set, failed on its
// expressions, or executed. The resolvers are built three times, as the data set and then the
// resolved operation become known.
void OperationRun::run(const OperationFilter* filter) {
  VerifierHost& host = *state_.host;
  // Counted before the filter is asked, so skipped operations are part of the total.
  ++stats_.operations;
  ++state_.summary.operations;

  {
    ResolverList first = resolve_data_values(operation_, state_.sources, std::nullopt, state_.host,
                                             state_.engine, state_.environment);
    display_name_ = fmt::format("operation-{}", state_.index);
    if (operation_.description) {
      if (auto text = resolve_text(*operation_.description, first,
                                   "Failed to resolve expression in the operation description")) {
        display_name_ = std::move(*text);
      }
    }
  }

  // The filter sees the operation as written, before its expressions are resolved. This check
  // comes before log capture starts, so the early return leaves no capture open.
  if (filter && !filter->matches(operation_)) {
    log::info(kTarget, "Skipping operation {}:{} due to the {} filter", position_ + 1, operation_.key, filter->name());
    state_.results.push_back(
        OperationResult{operation_.key, operation_.target, std::nullopt, OperationOutcome::skipped(), std::nullopt});
    ++stats_.operations_skipped;
    ++state_.summary.operations_skipped;
    host.fire_event("operation:skipped", operation_skipped_event_data(header(operation_.key)));
    return;
  }

  log_capture_.start_log_capture();
  if (operation_.sequence) {
    log::info(kTarget, "──────────── Executing operation {} - '{}' ({}) ────────────", position_ + 1, display_name_,
              *operation_.sequence);
  } else {
    log::info(kTarget, "──────────── Executing operation {} - '{}' ────────────", position_ + 1, display_name_);
  }

  std::optional<DataSetRef> dataset;
  if (auto message = data_set_failure(dataset)) {
    log_capture_.take_captured_logs();  // nothing of an operation that never started is reported
    report_operation_failure(host, state_.source, state_.name, state_.results, position_, operation_, display_name_,
                             operation_.data.dataset->span, *message);
    // The span read above exists because a message can come only from an operation that names a
    // data set.
    count_failure();
    return;
  }

  ResolverList second = resolve_data_values(operation_, state_.sources, dataset, state_.host,
                                            state_.engine, state_.environment);
  auto resolved = operation_.resolve_expressions(second);
  if (!resolved) {
    // Ends the capture started above, as every return after start_log_capture must, so that these
    // lines do not turn up under the next operation.
    log_capture_.take_captured_logs();
    const OperationError error(resolved.error());
    count_failure();
    log::error(kTarget, "Operation {} failed: {}", position_ + 1, error.full());
    host.fire_event("operation:failed", operation_failed_early_event_data(header(operation_.key), error));
    // Recorded as well, so that re-running the failed operations and the viewers see it.
    state_.results.push_back(error_result(operation_.key, operation_.target, std::nullopt, error));
    return;
  }
  // Refers into `resolved`, which must live to the end of the function. From here on the resolved
  // copy is used in place of operation_.
  const Operation& operation = *resolved;
  ResolverList third = resolve_data_values(operation, state_.sources, dataset, state_.host,
                                           state_.engine, state_.environment);

  std::optional<models::DataReference> reference;
  if (dataset) reference = models::DataReference{dataset->source, dataset->name, dataset->plugin};
  fire_heard_event(host, "operation:started",
                   [&] { return operation_started_event_data(header(operation.key), reference); });
  // Set only after the early returns, so none of them has to clear it.
  if (state_.engine) state_.engine->set_current_operation(operation.to_data_value());

  auto outcome = execute_operation(state_, operation, third);

  // Taken before the outcome is logged, so the "passed" or "failed" line below is not part of the
  // operation's own output.
  std::string logs = log_capture_.take_captured_logs();
  if (!logs.empty()) {
    fire_heard_event(host, "operation:logs", [&] { return operation_logs_event_data(header(operation.key), logs); });
  }
  // Measured once, so that "operation:finished" gives the same time as the "operation:passed" or
  // "operation:failed" before it.
  const auto elapsed = Clock::now() - start_;
  if (!outcome) {
    count_failure();
    log::error(kTarget, "Operation {} failed: {}", position_ + 1, outcome.error().full());
    host.fire_event("operation:failed", operation_failed_event_data(header(operation.key), outcome.error(), elapsed));
  } else {
    ++stats_.operations_passed;
    ++state_.summary.operations_passed;
    log::info(kTarget, "Operation {} passed", position_ + 1);
    fire_heard_event(host, "operation:passed", [&] { return operation_timed_event_data(header(operation.key), elapsed); });
  }
  fire_heard_event(host, "operation:finished", [&] { return operation_timed_event_data(header(operation.key), elapsed); });
  // Cleared after "operation:finished", so the engine still holds the operation while the closing
  // events are fired.
  if (state_.engine) state_.engine->set_current_operation(std::nullopt);

  if (outcome) {
    // The logs are moved here, which is why this follows the "operation:logs" event that reads
    // them.
    state_.results.push_back(
        OperationResult{operation.key, operation.target, std::move(logs), OperationOutcome::ok(), std::nullopt});
  } else {
    state_.results.push_back(error_result(operation.key, operation.target, std::move(logs), outcome.error()));
  }
}

}  // namespace

namespace {

bool runs_before(const Operation& a, const Operation& b) {
  const int rank_a = sequence_rank(a.sequence);
  const int rank_b = sequence_rank(b.sequence);
  if (rank_a != rank_b) return rank_a < rank_b;
  // Equal ranks mean that both have a sequence or neither has. Two that differ must therefore both
  // hold a value, and reading them is valid. Running order for 2, none, -1 and 0 is -1, none, 0,
  // 2.
  if (a.sequence != b.sequence) return *a.sequence < *b.sequence;
  return a.key < b.key;  // std::string compares bytes as unsigned
}

// The operations of `document` in running order. A version 1 document lends its operations; any
// other gives copies, kept in `copies`.
std::vector<const Operation*> operations_in_order(const models::TestCaseDocument& document,
                                                  std::vector<Operation>& copies) {
  std::vector<const Operation*> order;
  // The pointers lead into the document in this case, so it must outlive the answered list.
  if (const auto* v1 = dynamic_cast<const models::V1TestCaseDocument*>(&document)) {
    order.reserve(v1->operation_map().size());
    for (const auto& [key, operation] : v1->operation_map()) order.push_back(&operation);
  } else {
    // The vector is filled before pointers to its elements are taken; changing its size afterwards
    // would leave them dangling.
    copies = document.operations();
    for (const auto& operation : copies) order.push_back(&operation);
  }
  std::stable_sort(order.begin(), order.end(), [](const Operation* a, const Operation* b) { return runs_before(*a, *b); });
  return order;
}

}  // namespace

std::vector<Operation> sort_operations(std::vector<Operation> operations) {
  // Same order as operations_in_order, for callers that hold the operations by value; those that
  // compare equal keep their given order.
  std::stable_sort(operations.begin(), operations.end(), runs_before);
  return operations;
}

void run_test_cases(const config::Settings& settings, std::string_view server_url,
                    const std::shared_ptr<VerifierHost>& host,
                    const std::shared_ptr<script_engine::ScriptEngine>& engine, VerificationStats& stats,
                    RunResults& results, std::size_t index, const LoadedTestCase& test_case,
                    std::span<const LoadedSource> sources, const OperationFilter* filter, LogCapture& log_capture,
                    std::shared_ptr<const GivenEnvironment> environment) {
  const Clock::time_point start = Clock::now();
  const models::TestCaseDocument& document = *test_case.document;
  // A local that the state refers to, so it is declared before the state and outlives it.
  const diagnostics::DiagnosticSource source(file_name_of(test_case.path), test_case.text);
  // Filled by position, so the values must follow the order of the fields. The name is left empty
  // because it depends on the title resolved below.
  TestCaseState state{host, engine, test_case, source, sources, server_url, {}, index, true, {}, {}, environment};
  state.summary.started_at = LocalTime::now();
  ++stats.testcases;

  std::optional<std::string> title;
  if (const auto written = document.title()) {
    ResolverList resolver = build_data_resolvers(host, engine, document.sources(), environment);
    title = resolve_text(*written, resolver, "Failed to resolve expression in the title");
  }
  // A missing title and one that did not resolve to a String both arrive as none.
  state.name = test_case_name(title, index);

  std::string output_dir;
  // A configured directory wins over the one holding the test case file. A bare file name such as
  // "case.yml" has no parent path and leaves this empty.
  if (settings.output_dir) {
    output_dir = *settings.output_dir;
  } else if (test_case.path.has_parent_path()) {
    output_dir = utf8::lossy(test_case.path.parent_path().string());
  }
  // The document outlives the loop; its operations are not copied.
  std::vector<Operation> copies;
  // `copies` must stay untouched while the loop runs, since the list may point into it.
  const std::vector<const Operation*> operations = operations_in_order(document, copies);
  log::info(kTarget, "Executing test case file {} - '{}'", index + 1, state.name);
  log::debug(kTarget, "Test case has {} operations defined", operations.size());
  log::debug(kTarget, "Output directory = {}", output_dir);
  host->fire_event("testcase:started", testcase_started_event_data(index, state.name, operations.size()));

  for (std::size_t position = 0; position < operations.size(); ++position) {
    OperationRun(state, stats, log_capture, position, *operations[position]).run(filter);
  }

  if (state.passed) {
    ++stats.testcases_passed;
  } else {
    ++stats.testcases_failed;
  }
  // The closing event uses the name that add answers, not state.name. The results are moved out,
  // so state.results must not be read after this.
  const std::string name = results.add(state.name, std::move(state.results));
  // Set before the summary is turned into a value for the event below. That event also carries the
  // run-wide stats, which already include this test case.
  state.summary.execution_time = Clock::now() - start;
  host->fire_event("testcase:finished",
                   testcase_finished_event_data(index, name, state.passed, testcase_summary_to_value(state.summary),
                                                verification_stats_to_value(stats)));
}

}  // namespace tamso::verifier
