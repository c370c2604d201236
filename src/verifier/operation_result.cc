/*
 * Reads the variant alternative an outcome holds; the message pointer refers into the outcome
 * itself, so it must not outlive it.
 */
#include "verifier/operation_result.h"

namespace tamso::verifier {

const std::string* OperationOutcome::error_message() const {
  const auto* failed = std::get_if<Failed>(&state_);
  return failed != nullptr ? &failed->message : nullptr;
}

std::string_view OperationOutcome::text() const {
  if (is_ok()) return "OK";
  if (is_skipped()) return "Skipped";
  return "Error";
}

}  // namespace tamso::verifier
