/*
 * Gives the engine's typed errors their text, debug and structured forms, and wraps them in one
 * general error. An OperationError holds two things side by side: the message chain, made from the
 * typed error's text when it is constructed, and the typed error itself. Adding context changes
 * only the chain, so error_details and error_event_value can still pick the details by type after
 * any wrapping. Failures found in a value tree enter through flatten_errors as a map from path to
 * message.
 */
#include "verifier/verifier_errors.h"

#include <fmt/format.h>

#include "models/debug_text.h"
#include "verifier/run_helpers.h"

namespace tamso::verifier {

using models::DataValue;
using plugin_manager::TaskError;

namespace {

// The map orders the lines by the bytes of the path, not by index: ".items.10" comes before
// ".items.2". The value itself has the empty path and gives "$: message". Every line ends with a
// line break, the last one too.
std::string error_lines(const ErrorPaths& errors) {
  std::string out;
  for (const auto& [path, message] : errors) out += fmt::format("${}: {}\n", path, message);
  return out;
}

std::string debug_paths(const ErrorPaths& errors) {
  std::string out = "{";
  bool first = true;
  for (const auto& [path, message] : errors) {
    out += fmt::format("{}{}: {}", first ? "" : ", ", models::detail::debug_quote(path),
                       models::detail::debug_quote(message));
    first = false;
  }
  return out + "}";
}

// Walks depth first, with `prefix` as the path so far. An Error in the second element of the list
// under "items" is reached with the prefix ".items.1". An Error ends its branch, and other scalars
// match no case and add nothing.
void flatten_into(const DataValue& value, const std::string& prefix, ErrorPaths& out) {
  if (const auto* error = value.if_error()) {
    out.emplace(prefix, error->message);
  } else if (const auto* map = value.if_map()) {
    for (const auto& [key, item] : *map) flatten_into(item, prefix + "." + key, out);
  } else if (const auto* list = value.if_list()) {
    for (std::size_t i = 0; i < list->size(); ++i) flatten_into((*list)[i], fmt::format("{}.{}", prefix, i), out);
  }
}

DataValue path_lines(const ErrorPaths& errors) {
  return DataValue::list(format_map_entries(errors));
}

}  // namespace

std::string verification_error_message(std::size_t count) {
  return fmt::format("Validation of the operation expectations failed with {} error(s)", count);
}

std::string VerificationError::to_string() const { return message + ":\n" + error_lines(errors); }

std::string VerificationError::to_debug_string() const {
  return fmt::format("VerificationError {{ message: {}, errors: {} }}", models::detail::debug_quote(message),
                     debug_paths(errors));
}

std::string CompositeError::to_string() const {
  // The variant holds exactly one of two alternatives, so the string is read only when the task
  // error is absent; std::get on the wrong one would throw.
  const std::string validation = std::holds_alternative<TaskError>(validation_errors)
                                     ? std::get<TaskError>(validation_errors).to_string()
                                     : std::get<std::string>(validation_errors);
  return message + ":\n" + validation + "\n" + error_lines(expectation_errors);
}

std::string CompositeError::to_debug_string() const {
  const std::string validation =
      std::holds_alternative<TaskError>(validation_errors)
          ? fmt::format("Left({})", std::get<TaskError>(validation_errors).to_debug_string())
          : fmt::format("Right({})", models::detail::debug_quote(std::get<std::string>(validation_errors)));
  return fmt::format("CompositeError {{ message: {}, expectation_errors: {}, validation_errors: {} }}",
                     models::detail::debug_quote(message), debug_paths(expectation_errors), validation);
}

ErrorPaths flatten_errors(const DataValue& value) {
  ErrorPaths out;
  flatten_into(value, "", out);
  return out;
}

// Members are initialized in the order of their declaration, error_ before typed_, so the text is
// taken before the error is moved away. Swapping the two declarations in the class would read a
// moved-from error, here and in the next two constructors.
OperationError::OperationError(TaskError error) : error_(error.to_string()), typed_(std::move(error)) {}
OperationError::OperationError(VerificationError error) : error_(error.to_string()), typed_(std::move(error)) {}
OperationError::OperationError(CompositeError error) : error_(error.to_string()), typed_(std::move(error)) {}

OperationError::OperationError(const plugin_manager::TaskFailure& failure) : error_(failure.to_error()) {
  // Without a task error typed_ stays std::monostate, and the failure counts as a plain error with
  // messages only.
  if (const TaskError* task = failure.task_error()) typed_ = *task;
}

OperationError OperationError::context(std::string message) const {
  OperationError wrapped = *this;
  wrapped.error_ = error_.context(std::move(message));
  return wrapped;
}

ErrorDetails error_details(const OperationError& error) {
  // `details` stays empty for a plain error, since none of the branches below applies.
  ErrorDetails details{error.message(), error.full(), std::nullopt};
  if (const auto* task = error.get<TaskError>()) {
    details.details = task->data_value;
  } else if (const auto* verification = error.get<VerificationError>()) {
    details.details = verification_error_details(*verification);
  } else if (const auto* composite = error.get<CompositeError>()) {
    details.details = composite_error_details(*composite);
  }
  return details;
}

DataValue verification_error_details(const VerificationError& error) {
  return DataValue::map({{"custom validation", path_lines(error.errors)}});
}

DataValue composite_error_details(const CompositeError& error) {
  DataValue lines = path_lines(error.expectation_errors);
  if (const auto* text = std::get_if<std::string>(&error.validation_errors)) {
    return DataValue::map({{"custom validation", std::move(lines)}, {"operation", DataValue::string(*text)}});
  }
  const DataValue& value = std::get<TaskError>(error.validation_errors).data_value;
  if (const auto* map = value.if_map()) {
    models::DataMap entries = *map;
    // Assignment, not insertion: an entry the task error already had under this key is replaced.
    // The map is a copy, so the error keeps its own. A value {"status": 500} becomes {"custom
    // validation": [...], "status": 500}.
    entries["custom validation"] = std::move(lines);
    return DataValue::map(std::move(entries));
  }
  return DataValue::map({{"operation", value}, {"custom validation", std::move(lines)}});
}

DataValue error_event_value(const OperationError& error) {
  // The task error's value goes out alone, without any context messages added to the error; the
  // other errors keep theirs in the full text.
  if (const auto* task = error.get<TaskError>()) return task->data_value;
  return DataValue::string(error.full());
}

}  // namespace tamso::verifier
