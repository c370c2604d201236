#pragma once
// How a plug-in task fails: either the plug-in completed it with an error value (TaskError, data the
// caller may branch on), or the host could not do the work (a plain Error).

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "models/data_value.h"
#include "support/error.h"

namespace tamso::plugin_manager {

/// A task that a plug-in completed on its error side, with the value it gave.
struct TaskError {
  models::DataValue data_value;

  /// The text of a String or Error value itself; the display text of any other value.
  std::string to_string() const;
  /// "TaskError { data_value: ... }" with the value's debug form.
  std::string to_debug_string() const;

  bool operator==(const TaskError&) const = default;
};

/// The failure of a task run: a TaskError, or any other error of the machinery (a missing export, a
/// trap, a capability nobody serves).
class TaskFailure {
 public:
  TaskFailure(Error error) : failure_(std::move(error)) {}             // NOLINT(google-explicit-constructor)
  TaskFailure(TaskError error) : failure_(std::move(error)) {}         // NOLINT(google-explicit-constructor)

  /// The TaskError, or nullptr for another failure.
  const TaskError* task_error() const { return std::get_if<TaskError>(&failure_); }
  /// The plain error, or nullptr for a TaskError.
  const Error* error() const { return std::get_if<Error>(&failure_); }

  /// The TaskError's text, or the error's message without its causes.
  std::string message() const;
  /// The TaskError's text or the error's message, followed by the causes.
  std::string full() const;

  /// The same failure with `cause` beneath it: what went wrong in work the plug-in depended on.
  TaskFailure with_cause(Error cause) &&;

  /// As a plain Error (a TaskError becomes its text), so that TRY passes it on from Result code.
  Error to_error() const;
  operator Error() const { return to_error(); }  // NOLINT(google-explicit-constructor)

  bool operator==(const TaskFailure&) const = default;

 private:
  std::variant<Error, TaskError> failure_;
  std::optional<Error> cause_;  // beneath a TaskError, which has no causes of its own
};

/// A value or the failure of the task that should have produced it.
template <typename T>
using TaskOutcome = std::expected<T, TaskFailure>;

}  // namespace tamso::plugin_manager

/// "{}" is the message; "{:#}" adds the causes of a plain error.
template <>
struct fmt::formatter<tamso::plugin_manager::TaskFailure> : tamso::ErrorFormatter<tamso::plugin_manager::TaskFailure> {};
