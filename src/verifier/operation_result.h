#pragma once
// The outcome of one operation of one test case.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "models/data_value.h"

namespace tamso::verifier {

/// OK, Skipped, or Error with its message.
class OperationOutcome {
 public:
  static OperationOutcome ok() { return OperationOutcome(Ok{}); }
  static OperationOutcome skipped() { return OperationOutcome(Skipped{}); }
  static OperationOutcome error(std::string message) { return OperationOutcome(Failed{std::move(message)}); }

  bool is_ok() const { return std::holds_alternative<Ok>(state_); }
  bool is_skipped() const { return std::holds_alternative<Skipped>(state_); }
  bool is_error() const { return std::holds_alternative<Failed>(state_); }
  /// The message of an Error; nullptr for OK and Skipped.
  const std::string* error_message() const;
  /// "OK", "Skipped" or "Error".
  std::string_view text() const;

  bool operator==(const OperationOutcome&) const = default;

 private:
  struct Ok {
    bool operator==(const Ok&) const = default;
  };
  struct Skipped {
    bool operator==(const Skipped&) const = default;
  };
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  explicit OperationOutcome(std::variant<Ok, Skipped, Failed> state) : state_(std::move(state)) {}
  std::variant<Ok, Skipped, Failed> state_;
};

/// One operation's result, made by the verification engine.
struct OperationResult {
  std::string operation;  ///< the operation's key in its test case
  std::string target;
  std::optional<std::string> output;
  OperationOutcome result = OperationOutcome::ok();
  std::optional<models::DataValue> details;  ///< structured details of a failure

  bool operator==(const OperationResult&) const = default;
};

}  // namespace tamso::verifier
