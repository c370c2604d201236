/*
 * Builds the forms in which run records leave the verifier: DataValue maps and, for the bundle,
 * JSON. redact_value rebuilds a nested value with its strings redacted, and both operation result
 * conversions use it for error details, so the results file and the bundle treat them alike. The
 * remaining functions copy counts, times, paths and documents into maps with fixed keys.
 */
#include "verifier/result_values.h"

#include "support/secrets.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tamso::verifier {

using models::DataMap;
using models::DataValue;

// Recurses through lists and maps and builds new containers, so the input stays as it was. Values
// other than strings, such as numbers and null, are returned unchanged. For {"a": ["x", 1]} the
// map calls it for the list, the list for "x" and 1, and just "x" goes through redact_secrets.
DataValue redact_value(const DataValue& value) {
  if (const std::string* text = value.if_string()) return DataValue::string(redact_secrets(*text));
  if (const models::DataList* items = value.if_list()) {
    models::DataList redacted;
    for (const DataValue& item : *items) redacted.push_back(redact_value(item));
    return DataValue::list(std::move(redacted));
  }
  if (const DataMap* entries = value.if_map()) {
    DataMap redacted;
    // Keys are kept as they are, so they stay distinct and emplace drops no entry.
    for (const auto& [key, item] : *entries) redacted.emplace(key, redact_value(item));
    return DataValue::map(std::move(redacted));
  }
  return value;
}

// What the results file and the bundle keep of a result: messages and output may quote secrets.
DataValue operation_result_to_value(const OperationResult& result) {
  DataMap entries;
  entries.emplace("operation", DataValue::string(result.operation));
  entries.emplace("target", DataValue::string(result.target));
  if (result.output) entries.emplace("output", DataValue::string(redact_secrets(*result.output)));
  entries.emplace("result", DataValue::from_str_slice(result.result.text()));
  // error_message() decides the whole branch: without a message the details are dropped even when
  // the record holds some.
  if (const std::string* message = result.result.error_message()) {
    entries.emplace("error", DataValue::string(redact_secrets(*message)));
    if (result.details) entries.emplace("details", redact_value(*result.details));
  }
  return DataValue::map(std::move(entries));
}

nlohmann::json operation_result_to_json(std::span<const OperationResult> results) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& result : results) {
    nlohmann::json object = {
        {"operation", result.operation}, {"target", result.target}, {"result", std::string(result.result.text())}};
    if (const std::string* message = result.result.error_message()) {
      object["error"] = redact_secrets(*message);
      if (result.details) object["details"] = redact_value(*result.details).to_json();
    }
    array.push_back(std::move(object));
  }
  return array;
}

DataValue verification_stats_to_value(const VerificationStats& stats) {
  return DataValue::map({
      {"testcases", DataValue::uinteger(stats.testcases)},
      {"testcases_passed", DataValue::uinteger(stats.testcases_passed)},
      {"testcases_failed", DataValue::uinteger(stats.testcases_failed)},
      {"operations", DataValue::uinteger(stats.operations)},
      {"operations_passed", DataValue::uinteger(stats.operations_passed)},
      {"operations_failed", DataValue::uinteger(stats.operations_failed)},
      {"operations_skipped", DataValue::uinteger(stats.operations_skipped)},
  });
}

// An execution time of 1234.9 ms is cut to 1234 whole milliseconds and stored as 1.234 seconds.
DataValue testcase_summary_to_value(const TestCaseSummary& summary) {
  // Whole milliseconds first, so that the seconds carry no rounding of the sub-millisecond part.
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(summary.execution_time).count();
  return DataValue::map({
      {"operations", DataValue::uinteger(summary.operations)},
      {"operations_passed", DataValue::uinteger(summary.operations_passed)},
      {"operations_failed", DataValue::uinteger(summary.operations_failed)},
      {"operations_skipped", DataValue::uinteger(summary.operations_skipped)},
      {"execution_time", DataValue::real(static_cast<double>(milliseconds) / 1000.0)},
      {"timestamp", DataValue::string(summary.started_at.rfc3339())},
  });
}

// A test case without a document still gets the key "testcases", with null as its value, so the
// event keeps the same keys.
DataValue testcase_loaded_event_data(const LoadedTestCase& test_case) {
  DataValue document = test_case.document ? test_case.document->to_data_value() : DataValue::null();
  return DataValue::map({
      {"path", DataValue::string(utf8::lossy(test_case.path.native()))},
      {"testcases", std::move(document)},
  });
}

}  // namespace tamso::verifier
