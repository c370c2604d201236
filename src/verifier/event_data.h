#pragma once
// The data of the lifecycle events that a verification fires. Most events carry a positional List:
// listeners read element i, not a key. Operation positions are 0-based here (log lines show them
// 1-based); durations are Double seconds, whole milliseconds divided by 1000.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "models/data_value.h"
#include "verifier/verifier_errors.h"

namespace tamso::verifier {

/// Whole milliseconds of `elapsed` divided by 1000, as event data carries durations.
double duration_seconds(std::chrono::nanoseconds elapsed);

/// Where an event names an operation: its position in the sorted order, display name, key and the
/// name of its test case.
struct OperationEventHeader {
  std::uint64_t position = 0;
  std::string_view display_name;
  std::string_view key;
  std::string_view test_case_name;
};

/// "testcase:started": [index, name, number of operations in the document].
models::DataValue testcase_started_event_data(std::uint64_t index, std::string_view name,
                                              std::uint64_t operation_count);

/// "operation:skipped": [p, display name, key, test case name].
models::DataValue operation_skipped_event_data(const OperationEventHeader& operation);

/// "operation:started": [p, display name, key, test case name, data set reference or Null]; the
/// reference is {"namespace", "name", "plugin"}.
models::DataValue operation_started_event_data(const OperationEventHeader& operation,
                                               const std::optional<models::DataReference>& dataset);

/// "operation:prepared" and "operation:invoked": [key, the plug-in's value].
models::DataValue operation_value_event_data(std::string_view key, const models::DataValue& value);

/// "operation:logs": [p, display name, key, test case name, captured text].
models::DataValue operation_logs_event_data(const OperationEventHeader& operation, std::string_view logs);

/// "operation:passed" and "operation:finished": [p, display name, key, test case name, duration].
models::DataValue operation_timed_event_data(const OperationEventHeader& operation, std::chrono::nanoseconds elapsed);

/// "operation:failed" after "operation:started": [p, display name, key, test case name, error value,
/// duration] (error value as error_event_value gives it).
models::DataValue operation_failed_event_data(const OperationEventHeader& operation, const OperationError& error,
                                              std::chrono::nanoseconds elapsed);

/// "operation:failed" before "operation:started" (data set or resolution failure): the same with the
/// Integer 0 in place of the duration.
models::DataValue operation_failed_early_event_data(const OperationEventHeader& operation,
                                                    const OperationError& error);

/// "testcase:finished": [index, name, passed, the test case's statistics, the run totals]; the two
/// Maps come from testcase_summary_to_value and verification_stats_to_value.
models::DataValue testcase_finished_event_data(std::uint64_t index, std::string_view name, bool passed,
                                               models::DataValue statistics, models::DataValue totals);

/// "results:written" and "prompt:generated": the written file's path as a String.
models::DataValue written_file_event_data(std::string_view path);

}  // namespace tamso::verifier
