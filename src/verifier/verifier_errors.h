#pragma once
// The typed errors of an operation's checks, the general error of the verification engine that can
// carry them beneath context messages, and the message, full message and details that results and
// the fix prompt show for any error.

#include <map>
#include <optional>
#include <string>
#include <variant>

#include "models/data_value.h"
#include "plugin_manager/task_error.h"
#include "support/error.h"

namespace tamso::verifier {

/// Path text (".body.items.0.id", "" for the value itself) to the message of the failure there.
using ErrorPaths = std::map<std::string, std::string>;

/// The message of a VerificationError over `count` failed expectations.
std::string verification_error_message(std::size_t count);

/// The message of a CompositeError.
inline constexpr std::string_view kCompositeErrorMessage =
    "Validation of the operation failed with errors from processing both the expectations and the operation "
    "validation";

/// The expectations of an operation failed.
struct VerificationError {
  std::string message;
  ErrorPaths errors;

  /// "{message}:\n" and a line "${path}: {message}\n" per entry.
  std::string to_string() const;
  /// VerificationError { message: "...", errors: {"path": "message"} }
  std::string to_debug_string() const;
  bool operator==(const VerificationError&) const = default;
};

/// Both the expectations and the plug-in's validation of an operation failed.
struct CompositeError {
  std::string message;
  ErrorPaths expectation_errors;
  /// The validation failure: the plug-in's task error, or the message of any other failure.
  std::variant<plugin_manager::TaskError, std::string> validation_errors;

  /// "{message}:\n", the validation failure and a new line, then a line "${path}: {message}\n" per
  /// expectation error.
  std::string to_string() const;
  /// CompositeError { message: ..., expectation_errors: {...}, validation_errors: Left(TaskError {...}) }
  /// or Right("text").
  std::string to_debug_string() const;
  bool operator==(const CompositeError&) const = default;
};

/// The Error values of a value tree under their paths: a Map entry adds "." and its key, a List
/// element "." and its index. Values of every other kind are no failures and give nothing.
ErrorPaths flatten_errors(const models::DataValue& value);

/// A failure of the verification engine: a plain error, or one of the typed errors, possibly wrapped
/// beneath context messages. The typed error stays recoverable by type whatever context is added.
class OperationError {
 public:
  OperationError(Error error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
  OperationError(plugin_manager::TaskError error);           // NOLINT(google-explicit-constructor)
  OperationError(VerificationError error);                   // NOLINT(google-explicit-constructor)
  OperationError(CompositeError error);                      // NOLINT(google-explicit-constructor)
  OperationError(const plugin_manager::TaskFailure& failure);  // NOLINT(google-explicit-constructor)

  /// The typed error of type T, or nullptr when this error carries another or none.
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&typed_);
  }
  /// The outermost message alone; a typed error without context gives its text form.
  const std::string& message() const { return error_.message(); }
  /// The message followed by each cause, joined by ": ".
  std::string full() const { return error_.full(); }
  /// As a plain error: the messages, without the typed error.
  const Error& error() const { return error_; }
  /// This error beneath a new message; the typed error is kept.
  OperationError context(std::string message) const;

  bool operator==(const OperationError&) const = default;

 private:
  Error error_;
  std::variant<std::monostate, plugin_manager::TaskError, VerificationError, CompositeError> typed_;
};

/// What results and the fix prompt show of an error.
struct ErrorDetails {
  std::string message;       ///< the error's own message
  std::string full_message;  ///< the message with its causes, joined by ": "
  std::optional<models::DataValue> details;
  bool operator==(const ErrorDetails&) const = default;
};

/// The message, the full message and, for a typed error, its details: a copy of a task error's
/// value, or the details of a VerificationError or CompositeError.
ErrorDetails error_details(const OperationError& error);

/// {"custom validation": ["${path} -> {message}", ...]}.
models::DataValue verification_error_details(const VerificationError& error);

/// The expectation errors as "custom validation" next to the validation failure: {"custom
/// validation", "operation": text} for a text; the task error's own Map with "custom validation"
/// set; or {"operation": the task error's value, "custom validation"} for any other value.
models::DataValue composite_error_details(const CompositeError& error);

/// The value that "operation:failed" carries for an error: a copy of a task error's value, or the
/// full message as a String for any other error.
models::DataValue error_event_value(const OperationError& error);

}  // namespace tamso::verifier
