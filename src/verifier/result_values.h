#pragma once
// Conversions of run records into data values (results file, lifecycle events) and JSON (result
// bundle). Each returns a new value and keeps no reference to its input.

#include <nlohmann/json.hpp>
#include <span>

#include "models/data_value.h"
#include "verifier/loaded_test_case.h"
#include "verifier/operation_result.h"
#include "verifier/test_case_summary.h"
#include "verifier/verification_stats.h"

namespace tamso::verifier {

/// `value` with every String inside it passed through redact_secrets.
models::DataValue redact_value(const models::DataValue& value);

/// A Map with "operation", "target", "result", "output" when present, and for an Error "error" and
/// "details" when present. Details of OK and Skipped results are left out. Output, error and details
/// have their secrets redacted.
models::DataValue operation_result_to_value(const OperationResult& result);

/// One JSON object per record, in order: "operation", "target", "result" and, for an Error, "error"
/// and "details" when present, secrets redacted. Never "output": the bundle does not carry it.
nlohmann::json operation_result_to_json(std::span<const OperationResult> results);

/// A Map of the seven counts as UInteger values, named like the fields.
models::DataValue verification_stats_to_value(const VerificationStats& stats);

/// A Map of the four counts (UInteger), execution_time (Double, seconds with millisecond
/// resolution, truncated) and timestamp (RFC 3339 String).
models::DataValue testcase_summary_to_value(const TestCaseSummary& summary);

/// The data of "testcase:loaded": a Map of path (the path as given) and testcases (the document's
/// own data value form).
models::DataValue testcase_loaded_event_data(const LoadedTestCase& test_case);

}  // namespace tamso::verifier
