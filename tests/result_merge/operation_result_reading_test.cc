#include "result_merge/operation_result_reading.h"

#include <gtest/gtest.h>

namespace tamso::result_merge {
namespace {

using models::DataValue;
using verifier::OperationOutcome;
using verifier::OperationResult;

DataValue map(models::DataMap entries) { return DataValue::map(std::move(entries)); }
DataValue text(const char* value) { return DataValue::string(value); }

TEST(OperationResultFromMap, ReadsTheValueFormStrictly) {
  const DataValue details = map({{"status", DataValue::integer(404)}});
  struct Case {
    const char* name;
    DataValue value;
    OperationResult expected;
  } cases[] = {
      {"bare OK", map({{"operation", text("list")}, {"target", text("api:list")}, {"result", text("OK")}}),
       {"list", "api:list", std::nullopt, OperationOutcome::ok(), std::nullopt}},
      {"output kept, other keys and an OK's error ignored",
       map({{"operation", text("a")}, {"target", text("t")}, {"result", text("OK")}, {"output", text("out")},
            {"error", text("ignored")}, {"details", details}, {"extra", DataValue::boolean(true)}}),
       {"a", "t", "out", OperationOutcome::ok(), std::nullopt}},
      {"output that is no string",
       map({{"operation", text("a")}, {"target", text("t")}, {"result", text("Skipped")}, {"output", DataValue::integer(3)}}),
       {"a", "t", std::nullopt, OperationOutcome::skipped(), std::nullopt}},
      {"bare Error", map({{"operation", text("a")}, {"target", text("t")}, {"result", text("Error")}}),
       {"a", "t", std::nullopt, OperationOutcome::error(""), std::nullopt}},
      {"Error with message and details",
       map({{"operation", text("a")}, {"target", text("t")}, {"result", text("Error")}, {"error", text("boom")},
            {"details", details}}),
       {"a", "t", std::nullopt, OperationOutcome::error("boom"), details}},
      {"Error with a null detail and a message that is no string",
       map({{"operation", text("a")}, {"target", text("t")}, {"result", text("Error")}, {"error", DataValue::integer(1)},
            {"details", DataValue::null()}}),
       {"a", "t", std::nullopt, OperationOutcome::error(""), DataValue::null()}},
  };
  for (const auto& c : cases) {
    auto read = operation_result_from_map(c.value);
    ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().full();
    EXPECT_EQ(*read, c.expected) << c.name;
  }
}

TEST(OperationResultFromMap, NamesTheFirstMissingPiece) {
  const auto with = [](models::DataMap entries) { return map(std::move(entries)); };
  struct Case {
    DataValue value;
    std::string message;
  } cases[] = {
      {DataValue::null(), "Value is not a valid operation result: required a Map but got Null"},
      {DataValue::list({}), "Value is not a valid operation result: required a Map but got List"},
      {text("x"), "Value is not a valid operation result: required a Map but got String"},
      {DataValue::integer(-1), "Value is not a valid operation result: required a Map but got Integer"},
      {DataValue::uinteger(1), "Value is not a valid operation result: required a Map but got Unsigned-Integer"},
      {DataValue::real(1.5), "Value is not a valid operation result: required a Map but got Double"},
      {DataValue::boolean(false), "Value is not a valid operation result: required a Map but got Boolean"},
      {DataValue::bytes(models::Bytes({1})), "Value is not a valid operation result: required a Map but got Bytes"},
      {DataValue::error("e"), "Value is not a valid operation result: required a Map but got Error"},
      {with({}), "Missing operation field"},
      {with({{"operation", DataValue::integer(1)}, {"target", text("t")}, {"result", text("OK")}}),
       "Missing operation field"},
      {with({{"operation", text("a")}, {"result", text("OK")}}), "Missing target field"},
      {with({{"operation", text("a")}, {"target", text("t")}}), "Missing result field"},
      {with({{"operation", text("a")}, {"target", text("t")}, {"result", text("ok")}}), "Missing result field"},
      {with({{"operation", text("a")}, {"target", text("t")}, {"result", text("Failed")}}), "Missing result field"},
      {with({{"operation", text("a")}, {"target", text("t")}, {"result", DataValue::boolean(true)}}),
       "Missing result field"},
  };
  for (const auto& c : cases) {
    auto read = operation_result_from_map(c.value);
    ASSERT_FALSE(read.has_value()) << c.message;
    EXPECT_EQ(read.error().full(), c.message);
    EXPECT_TRUE(read.error().causes().empty());
  }
}

TEST(MergeOperationResult, LaterWinsUnlessSkipped) {
  const auto result = [](OperationOutcome outcome, const char* output) {
    return OperationResult{"op", "api:op", output, std::move(outcome), std::nullopt};
  };
  const OperationResult ok = result(OperationOutcome::ok(), "ok");
  const OperationResult error = result(OperationOutcome::error("boom"), "error");
  const OperationResult skipped_a = result(OperationOutcome::skipped(), "skipped a");
  const OperationResult skipped_b = result(OperationOutcome::skipped(), "skipped b");
  struct Case {
    const OperationResult& earlier;
    const OperationResult& later;
    const OperationResult& survivor;
  } cases[] = {
      {ok, skipped_a, ok},     {error, skipped_a, error}, {skipped_a, skipped_b, skipped_a},
      {ok, error, error},      {error, ok, ok},           {skipped_a, ok, ok},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(merge_operation_result(c.earlier, c.later), c.survivor)
        << *c.earlier.output << " then " << *c.later.output;
  }
}

}  // namespace
}  // namespace tamso::result_merge
