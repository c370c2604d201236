/*
 * Pins how operation results, run counts, test case summaries and loaded test cases are turned
 * into values for other components. An operation result has two forms, a DataValue and a JSON
 * array, and they are checked side by side because they do not carry the same members. The
 * remaining conversions give DataValue maps, where the numeric kind matters as much as the number.
 */
#include "verifier/result_values.h"

#include <gtest/gtest.h>

#include "verifier/verifier_fixture.h"

namespace tamso::verifier {
namespace {

using models::DataValue;
using testing::failed;
using testing::ok;

TEST(OperationResultValue, EntriesByOutcome) {
  const DataValue details = DataValue::map({{"status", DataValue::uinteger(500)}});
  OperationResult skipped_with_output = testing::skipped("b");
  // Output on a skipped operation is kept in the DataValue form but is absent from the JSON form.
  skipped_with_output.output = "text";
  OperationResult ok_with_details = ok("e");
  // Details are written for failures; on a successful result both forms leave them out.
  ok_with_details.details = details;

  struct Case {
    OperationResult result;
    DataValue value;
    nlohmann::json json;
  } cases[] = {
      {ok("a", "t"),
       DataValue::map({{"operation", DataValue::string("a")},
                       {"target", DataValue::string("t")},
                       {"result", DataValue::string("OK")}}),
       {{"operation", "a"}, {"target", "t"}, {"result", "OK"}}},
      {skipped_with_output,
       DataValue::map({{"operation", DataValue::string("b")},
                       {"target", DataValue::string("api/op")},
                       {"output", DataValue::string("text")},
                       {"result", DataValue::string("Skipped")}}),
       {{"operation", "b"}, {"target", "api/op"}, {"result", "Skipped"}}},
      {failed("c", "boom"),
       DataValue::map({{"operation", DataValue::string("c")},
                       {"target", DataValue::string("api/op")},
                       {"result", DataValue::string("Error")},
                       {"error", DataValue::string("boom")}}),
       {{"operation", "c"}, {"target", "api/op"}, {"result", "Error"}, {"error", "boom"}}},
      {failed("d", "boom", details),
       DataValue::map({{"operation", DataValue::string("d")},
                       {"target", DataValue::string("api/op")},
                       {"result", DataValue::string("Error")},
                       {"error", DataValue::string("boom")},
                       {"details", details}}),
       {{"operation", "d"}, {"target", "api/op"}, {"result", "Error"}, {"error", "boom"}, {"details", {{"status", 500}}}}},
      {ok_with_details,
       DataValue::map({{"operation", DataValue::string("e")},
                       {"target", DataValue::string("api/op")},
                       {"result", DataValue::string("OK")}}),
       {{"operation", "e"}, {"target", "api/op"}, {"result", "OK"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(operation_result_to_value(c.result), c.value) << c.result.operation;
    // The JSON function takes a span of results, so a single case is viewed as a span of one and
    // comes back wrapped in an array.
    EXPECT_EQ(operation_result_to_json(std::span(&c.result, 1)), nlohmann::json::array({c.json})) << c.result.operation;
  }
}

TEST(OperationResultValue, JsonMembersComeInNameOrder) {
  const OperationResult result = failed("op", "bad", DataValue::list({DataValue::boolean(true)}));
  // Comparing the dumped text fixes the member order, which an equality test on JSON objects would
  // not notice.
  EXPECT_EQ(operation_result_to_json(std::span(&result, 1)).dump(),
            R"([{"details":[true],"error":"bad","operation":"op","result":"Error","target":"api/op"}])");
}

TEST(StatsValue, SevenUnsignedCounts) {
  // The counts do not add up as a real run would; they follow the field order, so "operations"
  // reads the fourth value, 0, and "operations_skipped" the last, 4.
  const DataValue value = verification_stats_to_value({1, 0, 1, 0, 2, 3, 4});
  ASSERT_TRUE(value.is_map());
  EXPECT_EQ(value.if_map()->size(), 7u);
  EXPECT_EQ(value.get("testcases"), DataValue::uinteger(1));
  EXPECT_EQ(value.get("operations"), DataValue::uinteger(0)) << "zero stays unsigned";
  EXPECT_EQ(value.get("operations_skipped"), DataValue::uinteger(4));
}

TEST(SummaryValue, ExecutionTimeIsTruncatedToMilliseconds) {
  using std::chrono::nanoseconds;
  // 999,999 ns is just short of one millisecond and gives 0.0. 1,234,567,800 ns holds 1234 whole
  // milliseconds and gives 1.234, where rounding would give 1.235.
  struct Case {
    nanoseconds duration;
    double seconds;
  } cases[] = {
      {nanoseconds(999'999), 0.0},
      {nanoseconds(2'000'000'000), 2.0},
      {nanoseconds(1'234'567'800), 1.234},
  };
  for (const auto& c : cases) {
    // The time is the epoch in UTC with an offset of one hour, hence 01:00:00 in the expected
    // timestamp.
    TestCaseSummary summary{c.duration, 3, 1, 1, 1, {std::chrono::sys_seconds(std::chrono::seconds(0)), std::chrono::hours(1)}};
    const DataValue value = testcase_summary_to_value(summary);
    EXPECT_EQ(value.get("execution_time"), DataValue::real(c.seconds)) << c.duration.count();
    EXPECT_EQ(value.get("timestamp"), DataValue::string("1970-01-01T01:00:00+01:00"));
    EXPECT_EQ(value.get("operations"), DataValue::uinteger(3));
    EXPECT_EQ(value.if_map()->size(), 6u);
  }
}

TEST(LoadedEventData, PathAsGivenAndTheDocument) {
  const LoadedTestCase test_case = testing::loaded("tests/../tests/a.yaml", "text", "Pets");
  const DataValue data = testcase_loaded_event_data(test_case);
  // The ".." stays in the path: the event repeats what was given and does not normalise or resolve
  // it.
  EXPECT_EQ(data.get("path"), DataValue::string("tests/../tests/a.yaml"));
  EXPECT_EQ(data.get("testcases"), test_case.document->to_data_value());
}

}  // namespace
}  // namespace tamso::verifier
