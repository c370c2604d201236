#pragma once
// Operation results read back from the data values of a results file, and the rule that decides
// which of two results for one operation survives when runs are combined.

#include "models/data_value.h"
#include "support/error.h"
#include "verifier/operation_result.h"

namespace tamso::result_merge {

/// Reads one result value strictly: a Map with String "operation" and "target", and "result" exactly
/// "OK", "Skipped" or "Error". "output" is kept when it is a String; an Error takes its message from
/// a String "error" (else empty) and a copy of "details" whatever its kind. Other keys are ignored.
/// The first missing piece fails the reading with its message alone, without causes.
Result<verifier::OperationResult> operation_result_from_map(const models::DataValue& value);

/// The surviving result of an earlier and a later one: the later one unless it was Skipped.
verifier::OperationResult merge_operation_result(const verifier::OperationResult& earlier,
                                                 const verifier::OperationResult& later);

}  // namespace tamso::result_merge
