#include "verifier/result_values.h"

#include "support/text.h"

namespace tamso::verifier {

using models::DataMap;
using models::DataValue;

DataValue operation_result_to_value(const OperationResult& result) {
  DataMap entries;
  entries.emplace("operation", DataValue::string(result.operation));
  entries.emplace("target", DataValue::string(result.target));
  if (result.output) entries.emplace("output", DataValue::string(*result.output));
  entries.emplace("result", DataValue::from_str_slice(result.result.text()));
  if (const std::string* message = result.result.error_message()) {
    entries.emplace("error", DataValue::string(*message));
    if (result.details) entries.emplace("details", *result.details);
  }
  return DataValue::map(std::move(entries));
}

nlohmann::json operation_result_to_json(std::span<const OperationResult> results) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& result : results) {
    nlohmann::json object = {
        {"operation", result.operation}, {"target", result.target}, {"result", std::string(result.result.text())}};
    if (const std::string* message = result.result.error_message()) {
      object["error"] = *message;
      if (result.details) object["details"] = result.details->to_json();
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

DataValue testcase_loaded_event_data(const LoadedTestCase& test_case) {
  DataValue document = test_case.document ? test_case.document->to_data_value() : DataValue::null();
  return DataValue::map({
      {"path", DataValue::string(text::utf8_lossy(test_case.path.native()))},
      {"testcases", std::move(document)},
  });
}

}  // namespace tamso::verifier
