/*
 * Pins down the data that events carry, mostly positional lists in which a value is known by its
 * place and not by a name. The events made from kOperation open with the same four items, which
 * header_then builds, followed by what the event itself adds. Changing the order or leaving out an
 * item would break a reader that goes by position.
 */
#include "verifier/event_data.h"

#include <gtest/gtest.h>

namespace tamso::verifier {
namespace {

using models::DataValue;

const OperationEventHeader kOperation{0, "List pets", "list_pets", "Pet store"};

DataValue header_then(std::initializer_list<DataValue> tail) {
  models::DataList items{DataValue::uinteger(0), DataValue::string("List pets"), DataValue::string("list_pets"),
                         DataValue::string("Pet store")};
  items.insert(items.end(), tail.begin(), tail.end());
  return DataValue::list(std::move(items));
}

// Time is cut down to whole milliseconds, not rounded: 2'345'999 µs holds 2345 of them and gives
// 2.345, and 999 µs gives 0.
TEST(EventData, DurationsAreWholeMillisecondsInSeconds) {
  EXPECT_EQ(duration_seconds(std::chrono::microseconds(2'345'999)), 2.345);
  EXPECT_EQ(duration_seconds(std::chrono::microseconds(999)), 0.0);
  EXPECT_EQ(operation_timed_event_data(kOperation, std::chrono::milliseconds(250)), header_then({DataValue::real(0.25)}));
}

// Null takes the place of a missing reference, so the list keeps its length.
TEST(EventData, OperationStartedCarriesTheDataSetReferenceOrNull) {
  EXPECT_EQ(operation_started_event_data(kOperation, std::nullopt), header_then({DataValue::null()}));
  EXPECT_EQ(operation_started_event_data(kOperation, models::DataReference{"data", "users", "csv:1.0"}),
            header_then({DataValue::map({{"namespace", DataValue::string("data")},
                                         {"name", DataValue::string("users")},
                                         {"plugin", DataValue::string("csv:1.0")}})}));
}

// The value event carries the operation key without the header, and the written file event is a
// bare string.
TEST(EventData, PositionalShapes) {
  EXPECT_EQ(testcase_started_event_data(0, "Pet store", 4),
            DataValue::list({DataValue::uinteger(0), DataValue::string("Pet store"), DataValue::uinteger(4)}));
  EXPECT_EQ(operation_skipped_event_data(kOperation), header_then({}));
  EXPECT_EQ(operation_logs_event_data(kOperation, "line\n"), header_then({DataValue::string("line\n")}));
  EXPECT_EQ(operation_value_event_data("list_pets", DataValue::integer(7)),
            DataValue::list({DataValue::string("list_pets"), DataValue::integer(7)}));
  EXPECT_EQ(testcase_finished_event_data(1, "t", false, DataValue::map(), DataValue::map()),
            DataValue::list({DataValue::uinteger(1), DataValue::string("t"), DataValue::boolean(false),
                             DataValue::map(), DataValue::map()}));
  EXPECT_EQ(written_file_event_data("/out/verification.run.1"), DataValue::string("/out/verification.run.1"));
}

}  // namespace
}  // namespace tamso::verifier
