/*
 * Builds the data values that verification events carry. The lists for events about one operation
 * start with the four elements of header, and with appends what is specific to the event from
 * index 4 on. Elapsed times pass through duration_seconds. The functions keep no state and fire
 * nothing; each returns a value for its caller to send.
 */
#include "verifier/event_data.h"

namespace tamso::verifier {

using models::DataValue;

namespace {

DataValue text(std::string_view value) { return DataValue::from_str_slice(value); }

// These four elements are a shared prefix: adding or reordering one here shifts the indexes that
// listeners read in the operation events built on it.
models::DataList header(const OperationEventHeader& operation) {
  return {DataValue::uinteger(operation.position), text(operation.display_name), text(operation.key),
          text(operation.test_case_name)};
}

DataValue with(const OperationEventHeader& operation, std::initializer_list<DataValue> tail) {
  models::DataList items = header(operation);
  items.insert(items.end(), tail.begin(), tail.end());
  return DataValue::list(std::move(items));
}

}  // namespace

double duration_seconds(std::chrono::nanoseconds elapsed) {
  // The cast to milliseconds truncates before the division, so 1,999,999 ns becomes 1 ms and then
  // 0.001, and anything under one millisecond gives 0.0.
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) / 1000.0;
}

DataValue testcase_started_event_data(std::uint64_t index, std::string_view name, std::uint64_t operation_count) {
  return DataValue::list({DataValue::uinteger(index), text(name), DataValue::uinteger(operation_count)});
}

DataValue operation_skipped_event_data(const OperationEventHeader& operation) {
  return DataValue::list(header(operation));
}

DataValue operation_started_event_data(const OperationEventHeader& operation,
                                       const std::optional<models::DataReference>& dataset) {
  // Null fills index 4 when there is no data set, so the list has five elements either way.
  return with(operation, {dataset ? models::ref_to_data_value(*dataset) : DataValue::null()});
}

DataValue operation_value_event_data(std::string_view key, const DataValue& value) {
  return DataValue::list({text(key), value});
}

DataValue operation_logs_event_data(const OperationEventHeader& operation, std::string_view logs) {
  return with(operation, {text(logs)});
}

DataValue operation_timed_event_data(const OperationEventHeader& operation, std::chrono::nanoseconds elapsed) {
  return with(operation, {DataValue::real(duration_seconds(elapsed))});
}

DataValue operation_failed_event_data(const OperationEventHeader& operation, const OperationError& error,
                                      std::chrono::nanoseconds elapsed) {
  return with(operation, {error_event_value(error), DataValue::real(duration_seconds(elapsed))});
}

DataValue operation_failed_early_event_data(const OperationEventHeader& operation, const OperationError& error) {
  // The 0 keeps index 5 occupied as in operation_failed_event_data, but it is an Integer where
  // that function puts a Double, so a listener reading the duration must accept both types.
  return with(operation, {error_event_value(error), DataValue::integer(0)});
}

DataValue testcase_finished_event_data(std::uint64_t index, std::string_view name, bool passed,
                                       DataValue statistics, DataValue totals) {
  return DataValue::list({DataValue::uinteger(index), text(name), DataValue::boolean(passed), std::move(statistics),
                          std::move(totals)});
}

DataValue written_file_event_data(std::string_view path) { return text(path); }

}  // namespace tamso::verifier
