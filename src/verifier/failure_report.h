#pragma once
// Failures of an operation caused by what the test case file says, pointed out in its YAML text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/source.h"
#include "models/operation.h"
#include "models/source_span.h"
#include "verifier/operation_result.h"
#include "verifier/plugin_host.h"

namespace tamso::verifier {

/// A rendered error report headed `message`, with `label` under `span` of the test case text and
/// an optional help line; the source's name (the test case file name) identifies it. No colour.
std::string build_failure_report(std::string_view message, std::string_view label, models::SourceSpan span,
                                 const diagnostics::DiagnosticSource& source,
                                 std::optional<std::string_view> help = std::nullopt);

/// The failure of an operation before it started: renders `message` over `span`, logs "Operation
/// {p + 1} failed: {report}", fires "operation:failed" in its early form and appends the Error
/// result (key and target as written, no output). The caller counts it.
void report_operation_failure(PluginHost& host, const diagnostics::DiagnosticSource& source,
                              std::string_view test_case_name, std::vector<OperationResult>& results,
                              std::uint64_t position, const models::Operation& operation,
                              std::string_view display_name, models::SourceSpan span, std::string_view message);

}  // namespace tamso::verifier
