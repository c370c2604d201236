/*
 * Turns a usage event into its name and into a JSON object of its fields. Both public functions
 * visit the variant with one lambda per kind of event, so a kind added to the variant does not
 * compile until both handle it. The fields pass through one FieldWriter, which skips absent values
 * and refuses the whole object at the end if a text was not UTF-8.
 */
#include "analytics/event.h"

#include "support/text.h"
#include "support/utf8.h"

namespace tamso::analytics {

namespace {

// Joins the lambdas into one callable by inheriting their call operators; std::visit then picks
// the overload that matches the alternative held.
template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};

// Collects the present fields; remembers whether any text was not UTF-8.
class FieldWriter {
 public:
  void add(const char* name, const std::optional<std::string>& value) {
    if (!value) return;
    // Once false, this stays false for the writer's life. The text is stored either way, since
    // nlohmann objects to bad UTF-8 only when dumping; take() has to stop it earlier.
    valid_ = valid_ && utf8::is_valid(*value);
    object_[name] = *value;
  }
  // An empty list that is present is written as [], while an absent one leaves no key at all.
  void add(const char* name, const std::optional<TextList>& values) {
    if (!values) return;
    nlohmann::json array = nlohmann::json::array();
    for (const auto& value : *values) {
      valid_ = valid_ && utf8::is_valid(value);
      array.push_back(value);
    }
    object_[name] = std::move(array);
  }
  void add(const char* name, const std::optional<std::uint32_t>& value) {
    if (value) object_[name] = *value;
  }

  // Moves the object out, so call it once, after the last add. One bad text drops the valid fields
  // too.
  std::optional<nlohmann::json> take() {
    if (!valid_) return std::nullopt;
    return std::move(object_);
  }

 private:
  nlohmann::json object_ = nlohmann::json::object();
  bool valid_ = true;
};

}  // namespace

std::string_view event_name(const Event& event) {
  return std::visit(Overloaded{
                        [](const ProjectInitialized&) { return std::string_view("Tamso Project Initialized"); },
                        [](const TestExecuted&) { return std::string_view("Tamso Test Executed"); },
                        [](const PromptGenerated&) { return std::string_view("Tamso Prompt Generated"); },
                    },
                    event);
}

std::optional<nlohmann::json> event_fields_json(const Event& event) {
  FieldWriter fields;
  std::visit(Overloaded{
                 [&](const ProjectInitialized& e) {
                   fields.add("contract_step_completed", e.contract_step_completed);
                   fields.add("contract_files_used", e.contract_files_used);
                   fields.add("contract_initialization_status", e.contract_initialization_status);
                   fields.add("contract_initialization_errors", e.contract_initialization_errors);
                   fields.add("contract_plugins", e.contract_plugins);
                 },
                 [&](const TestExecuted& e) {
                   fields.add("contract_operation_count", e.contract_operation_count);
                   fields.add("contract_source_types", e.contract_source_types);
                   fields.add("contract_plugins", e.contract_plugins);
                   fields.add("contract_status", e.contract_status);
                   fields.add("contract_filters_used", e.contract_filters_used);
                   fields.add("contract_tamso_arguments", e.contract_tamso_arguments);
                 },
                 [&](const PromptGenerated& e) {
                   fields.add("contract_prompt_type", e.contract_prompt_type);
                   fields.add("contract_source_types", e.contract_source_types);
                   fields.add("contract_plugins", e.contract_plugins);
                 },
             },
             event);
  return fields.take();
}

}  // namespace tamso::analytics
