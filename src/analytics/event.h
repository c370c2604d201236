#pragma once
// The details of a usage event as the programs fill them: one shape per kind of event.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamso::analytics {

using TextList = std::vector<std::string>;

/// A step of the init wizard.
struct ProjectInitialized {
  std::optional<std::string> contract_step_completed;
  std::optional<TextList> contract_files_used;
  std::optional<std::string> contract_initialization_status;
  std::optional<TextList> contract_initialization_errors;
  std::optional<TextList> contract_plugins;
};

/// A completed verification run.
struct TestExecuted {
  std::optional<std::uint32_t> contract_operation_count;
  std::optional<TextList> contract_source_types;
  std::optional<TextList> contract_plugins;
  std::optional<std::string> contract_status;  // "passed" or "failed"
  std::optional<TextList> contract_filters_used;
  std::optional<TextList> contract_tamso_arguments;  // names of the options used, never their values
};

/// An AI prompt handed out by the init program.
struct PromptGenerated {
  std::optional<std::string> contract_prompt_type;
  std::optional<TextList> contract_source_types;
  std::optional<TextList> contract_plugins;
};

/// One usage event. Every field is optional; absent fields are left out of the request.
using Event = std::variant<ProjectInitialized, TestExecuted, PromptGenerated>;

/// "Tamso Project Initialized", "Tamso Test Executed" or "Tamso Prompt Generated".
std::string_view event_name(const Event& event);

/// The present fields as a JSON object keyed by field name (lists as arrays of strings, the count
/// as a number); nothing when a text is not valid UTF-8 and so cannot become JSON.
std::optional<nlohmann::json> event_fields_json(const Event& event);

}  // namespace tamso::analytics
