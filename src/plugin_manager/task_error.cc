/*
 * Turns a task's failure into text or into a plain Error. A TaskError gives the text of its value,
 * and causes added to it wait in cause_ until to_error puts them into one chain; a plain Error
 * carries its chain itself, so new causes go straight into that.
 */
#include "plugin_manager/task_error.h"

#include <fmt/format.h>

namespace tamso::plugin_manager {

std::string TaskError::to_string() const {
  if (const std::string* text = data_value.if_string()) return *text;
  if (const models::ErrorValue* error = data_value.if_error()) return error->message;
  return data_value.to_string();
}

std::string TaskError::to_debug_string() const {
  return fmt::format("TaskError {{ data_value: {} }}", data_value.to_debug_string());
}

std::string TaskFailure::message() const {
  if (const TaskError* task = task_error()) return task->to_string();
  return std::get<Error>(failure_).message();
}

std::string TaskFailure::full() const { return to_error().full(); }

namespace {

// `outer`'s chain followed by `inner`'s.
Error joined(const Error& outer, Error inner) {
  // Wraps from the back, since a new Error goes on top: [A, B] over [C] wraps B, then A, and reads
  // A, B, C.
  const auto& chain = outer.chain();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) inner = Error(*it, std::move(inner));
  return inner;
}

}  // namespace

TaskFailure TaskFailure::with_cause(Error cause) && {
  if (task_error() != nullptr) {
    // A second cause goes beneath the first.
    cause_ = cause_ ? joined(*cause_, std::move(cause)) : std::move(cause);
    return std::move(*this);
  }
  return TaskFailure(joined(std::get<Error>(failure_), std::move(cause)));
}

Error TaskFailure::to_error() const {
  if (const TaskError* task = task_error()) return cause_ ? Error(task->to_string(), *cause_) : Error(task->to_string());
  return std::get<Error>(failure_);
}

}  // namespace tamso::plugin_manager
