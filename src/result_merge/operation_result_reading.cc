/*
 * Turns a results file's data value back into an operation result, and picks between two results
 * of one operation. Reading checks the required fields in turn and stops at the first that fails,
 * so a caller gets one message for each bad value.
 */
#include "result_merge/operation_result_reading.h"

namespace tamso::result_merge {

namespace {

// Gives null both for an absent key and for a value that is not a String, so the "Missing"
// messages below cover either case.
const std::string* string_at(const models::DataValue& map, std::string_view key) {
  const models::DataValue* value = map.find(key);
  return value != nullptr ? value->if_string() : nullptr;
}

}  // namespace

Result<verifier::OperationResult> operation_result_from_map(const models::DataValue& value) {
  using verifier::OperationOutcome;
  if (!value.is_map()) return fail("Value is not a valid operation result: required a Map but got {}", value.kind_name());
  const std::string* operation = string_at(value, "operation");
  if (operation == nullptr) return fail("Missing operation field");
  const std::string* target = string_at(value, "target");
  if (target == nullptr) return fail("Missing target field");

  // The result starts as OK, which lets the "OK" branch return it unchanged.
  verifier::OperationResult result{*operation, *target, std::nullopt, OperationOutcome::ok(), std::nullopt};
  if (const std::string* output = string_at(value, "output")) result.output = *output;

  const std::string* outcome = string_at(value, "result");
  if (outcome == nullptr) return fail("Missing result field");
  if (*outcome == "OK") return result;
  if (*outcome == "Skipped") {
    result.result = OperationOutcome::skipped();
    return result;
  }
  // An unknown word, such as "ok" in lower case, gets the same message as an absent field.
  if (*outcome != "Error") return fail("Missing result field");
  const std::string* message = string_at(value, "error");
  result.result = OperationOutcome::error(message != nullptr ? *message : std::string());
  if (const models::DataValue* details = value.find("details")) result.details = *details;
  return result;
}

// Error then Skipped keeps the Error, Error then OK gives OK, and two Skipped keep the earlier.
// ResultMerger::add_value applies the same rule in its own code, so the two must change together.
verifier::OperationResult merge_operation_result(const verifier::OperationResult& earlier,
                                                 const verifier::OperationResult& later) {
  return later.result.is_skipped() ? earlier : later;
}

}  // namespace tamso::result_merge
