/*
 * Renders failures that point into the test case text, and publishes an operation's early failure
 * in three places: the log, the "operation:failed" event and the result list. All three draw on
 * one OperationError built from the rendered report.
 */
#include "verifier/failure_report.h"

#include "models/testcases/report.h"
#include "support/logger.h"
#include "verifier/event_data.h"
#include "verifier/verifier_errors.h"

namespace tamso::verifier {

std::string build_failure_report(std::string_view message, std::string_view label, models::SourceSpan span,
                                 const diagnostics::DiagnosticSource& source, std::optional<std::string_view> help) {
  return models::testcases::render_labelled_report(message, label, span, source, help);
}

void report_operation_failure(PluginHost& host, const diagnostics::DiagnosticSource& source,
                              std::string_view test_case_name, std::vector<OperationResult>& results,
                              std::uint64_t position, const models::Operation& operation,
                              std::string_view display_name, models::SourceSpan span, std::string_view message) {
  // The message serves as both the heading and the label under the span, and no help line is
  // passed.
  const OperationError error(Error(build_failure_report(message, message, span, source)));
  log::error("verifier::verify", "Operation {} failed: {}", position + 1, error.full());
  // The event gets the 0-based position, while the log line above adds one: position 0 is logged
  // as operation 1.
  const OperationEventHeader header{position, display_name, operation.key, test_case_name};
  host.fire_event("operation:failed", operation_failed_early_event_data(header, error));
  const ErrorDetails details = error_details(error);
  results.push_back(OperationResult{operation.key, operation.target, std::nullopt,
                                    OperationOutcome::error(details.full_message), details.details});
}

}  // namespace tamso::verifier
