/*
 * Checks how failures found in a result tree become path maps, readable text, structured details
 * and event data. Flattening turns a tree with error values into paths, the error types carry
 * those paths with a message, and error_details or composite_error_details turns them into a
 * DataValue for reports. The last test follows the same errors into the data of failure events.
 * Typed errors have to stay recognisable under added context, since their details are taken from
 * the type and not from the text.
 */
#include "verifier/verifier_errors.h"

#include <gtest/gtest.h>

#include "verifier/event_data.h"

namespace tamso::verifier {
namespace {

using models::DataValue;
using plugin_manager::TaskError;

// Holds one failure directly in the map and one inside a list within a map, with a null and an
// ordinary string that must not be reported.
DataValue nested_failures() {
  return DataValue::map(
      {{"status", DataValue::error("m1")},
       {"body", DataValue::map({{"items", DataValue::list({DataValue::null(),
                                                           DataValue::map({{"id", DataValue::error("m2")}})})}})},
       {"name", DataValue::string("not a failure")}});
}

TEST(FlattenErrors, CollectsOnlyErrorValuesUnderTheirPaths) {
  // Map keys and list positions both become a dot and a name. The null takes position 0, so the
  // failing map is at 1 and its path is ".body.items.1.id". An error at the root has the empty
  // path.
  EXPECT_EQ(flatten_errors(nested_failures()), (ErrorPaths{{".status", "m1"}, {".body.items.1.id", "m2"}}));
  EXPECT_EQ(flatten_errors(DataValue::error("alone")), (ErrorPaths{{"", "alone"}}));
  EXPECT_TRUE(flatten_errors(DataValue::list({DataValue::integer(1), DataValue::string("x")})).empty());
}

TEST(VerificationError, TextFormListsEachPathAfterTheHeading) {
  VerificationError error{verification_error_message(2), flatten_errors(nested_failures())};
  // Lines come out in path order, so ".body" precedes ".status" although the tree was built the
  // other way round. The "$" stands for the root and is added when printing; it is not part of the
  // stored path.
  EXPECT_EQ(error.to_string(),
            "Validation of the operation expectations failed with 2 error(s):\n"
            "$.body.items.1.id: m2\n"
            "$.status: m1\n");
  const VerificationError whole{"m", {{"", "whole"}}};
  EXPECT_EQ(whole.to_string(), "m:\n$: whole\n");
  const VerificationError empty{"only", {}};
  EXPECT_EQ(empty.to_string(), "only:\n");
  const VerificationError one{"m", {{".a", "x"}}};
  EXPECT_EQ(one.to_debug_string(), R"(VerificationError { message: "m", errors: {".a": "x"} })");
}

TEST(CompositeError, TextFormPutsTheValidationFailureOnTheSecondLine) {
  CompositeError plain{std::string(kCompositeErrorMessage), {{".a", "x"}}, std::string("schema mismatch")};
  EXPECT_EQ(plain.to_string(), std::string(kCompositeErrorMessage) + ":\nschema mismatch\n$.a: x\n");
  // Pins the length of the message, so an edit that makes it longer or shorter has to be repeated
  // here.
  EXPECT_EQ(kCompositeErrorMessage.size(), 113u);

  CompositeError task{"m", {}, TaskError{DataValue::string("bad status")}};
  // A string inside a TaskError is printed without quotes in the text form, whereas the debug form
  // shows it as String("bad status").
  EXPECT_EQ(task.to_string(), "m:\nbad status\n");
  EXPECT_EQ(task.to_debug_string(),
            R"(CompositeError { message: "m", expectation_errors: {}, validation_errors: Left(TaskError { data_value: String("bad status") }) })");
  // In the debug form a TaskError is shown as Left and plain text as Right. Cutting at the field
  // name keeps the long message out of the expected string.
  EXPECT_EQ(plain.to_debug_string().substr(plain.to_debug_string().find("validation_errors")),
            R"(validation_errors: Right("schema mismatch") })");
}

TEST(ErrorDetails, MessageIsTheOutermostContextAndFullMessageTheChain) {
  // Each context call wraps the error so far, so the last one added is the outermost and supplies
  // the short message.
  const OperationError error = OperationError(Error("root cause")).context("middle").context("outer");
  const ErrorDetails details = error_details(error);
  EXPECT_EQ(details.message, "outer");
  EXPECT_EQ(details.full_message, "outer: middle: root cause");
  EXPECT_FALSE(details.details.has_value());
}

TEST(ErrorDetails, TypedErrorsSurviveContextAndGiveTheirDetails) {
  const VerificationError verification{"v", {{".a", "x"}, {".b", "y"}}};
  // The added context replaces the short message, but the path map underneath must still be found,
  // or the details would be lost.
  const ErrorDetails from_verification = error_details(OperationError(verification).context("Operation 'op' failed"));
  EXPECT_EQ(from_verification.message, "Operation 'op' failed");
  EXPECT_EQ(from_verification.full_message, "Operation 'op' failed: v:\n$.a: x\n$.b: y\n");
  EXPECT_EQ(from_verification.details,
            DataValue::map({{"custom validation",
                             DataValue::list({DataValue::string("$.a -> x"), DataValue::string("$.b -> y")})}}));

  const DataValue task_value = DataValue::map({{"status", DataValue::integer(500)}});
  // The details of a TaskError are its own value, unchanged, whether it arrives in an
  // OperationError or in a TaskFailure.
  EXPECT_EQ(error_details(OperationError(TaskError{task_value})).details, task_value);
  EXPECT_EQ(error_details(plugin_manager::TaskFailure(TaskError{task_value})).details, task_value);
}

TEST(CompositeErrorDetails, CombineExpectationLinesWithTheValidationFailure) {
  const ErrorPaths paths{{".a", "x"}};
  const DataValue lines = DataValue::list({DataValue::string("$.a -> x")});
  struct Case {
    std::variant<TaskError, std::string> validation;
    DataValue expected;
  };
  // Text goes under "operation", whether it is a plain string or a TaskError holding a string. A
  // map keeps its own keys, such as "k", except that "custom validation" is overwritten: the value
  // "old" gives way to the expectation lines.
  const Case cases[] = {
      {std::string("plain failure"),
       DataValue::map({{"custom validation", lines}, {"operation", DataValue::string("plain failure")}})},
      {TaskError{DataValue::map({{"custom validation", DataValue::string("old")}, {"k", DataValue::integer(1)}})},
       DataValue::map({{"custom validation", lines}, {"k", DataValue::integer(1)}})},
      {TaskError{DataValue::string("text")},
       DataValue::map({{"operation", DataValue::string("text")}, {"custom validation", lines}})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(composite_error_details(CompositeError{"m", paths, c.validation}), c.expected)
        << c.expected.to_debug_string();
  }
}

TEST(ErrorEventValue, TaskErrorsGiveTheirValueOtherErrorsTheirFullText) {
  const DataValue map = DataValue::map({{"reason", DataValue::string("no")}});
  const OperationEventHeader header{3, "Get pets", "get_pets", "suite-0"};
  // The duration is given in seconds as a real, so 1500 ms becomes 1.5.
  EXPECT_EQ(operation_failed_event_data(header, OperationError(TaskError{map}), std::chrono::milliseconds(1500)),
            DataValue::list({DataValue::uinteger(3), DataValue::string("Get pets"), DataValue::string("get_pets"),
                             DataValue::string("suite-0"), map, DataValue::real(1.5)}));
  // An untyped error contributes its full context chain as text. No duration is passed for an
  // early failure, and the last item is the integer 0.
  EXPECT_EQ(operation_failed_early_event_data(header, OperationError(Error("missing")).context("Data set")),
            DataValue::list({DataValue::uinteger(3), DataValue::string("Get pets"), DataValue::string("get_pets"),
                             DataValue::string("suite-0"), DataValue::string("Data set: missing"),
                             DataValue::integer(0)}));
}

}  // namespace
}  // namespace tamso::verifier
