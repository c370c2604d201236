/*
 * Checks that an analytics event gives the name it is reported under and a JSON object of its
 * fields. Both functions go by the kind of event held; the table compares their results side by
 * side, and the second test covers field text that JSON cannot carry.
 */
#include "analytics/event.h"

#include <gtest/gtest.h>

namespace tamso::analytics {
namespace {

using nlohmann::json;

TEST(EventTest, EachShapeHasItsNameAndWritesItsPresentFields) {
  struct Case {
    Event event;
    std::string name;
    json fields;
  };
  // A list that is present but empty is written as `[]`, while an absent member leaves out its
  // key: `TestExecuted{}` gives `{}`, not nulls.
  const Case cases[] = {
      {ProjectInitialized{"openapi", TextList{"api.yaml"}, "ok", TextList{}, TextList{"http"}},
       "Tamso Project Initialized",
       {{"contract_step_completed", "openapi"},
        {"contract_files_used", {"api.yaml"}},
        {"contract_initialization_status", "ok"},
        {"contract_initialization_errors", json::array()},
        {"contract_plugins", {"http"}}}},
      {TestExecuted{7, TextList{"openapi"}, TextList{"http", "lua"}, "failed", TextList{"tags"},
                    TextList{"server-url", "generate-fix-prompt"}},
       "Tamso Test Executed",
       {{"contract_operation_count", 7},
        {"contract_source_types", {"openapi"}},
        {"contract_plugins", {"http", "lua"}},
        {"contract_status", "failed"},
        {"contract_filters_used", {"tags"}},
        {"contract_tamso_arguments", {"server-url", "generate-fix-prompt"}}}},
      {PromptGenerated{"fix", TextList{"openapi"}, std::nullopt}, "Tamso Prompt Generated",
       {{"contract_prompt_type", "fix"}, {"contract_source_types", {"openapi"}}}},
      {TestExecuted{}, "Tamso Test Executed", json::object()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(event_name(c.event), c.name);
    EXPECT_EQ(event_fields_json(c.event), c.fields) << c.name;
  }
}

TEST(EventTest, TextThatIsNotUtf8CannotBecomeJson) {
  // 0xFF occurs nowhere in UTF-8, and 0xC3 starts a two-byte sequence that ends too early; either
  // costs the whole object.
  EXPECT_EQ(event_fields_json(PromptGenerated{"ok", TextList{"bad\xff"}, std::nullopt}), std::nullopt);
  EXPECT_EQ(event_fields_json(ProjectInitialized{.contract_step_completed = "\xc3"}), std::nullopt);
}

}  // namespace
}  // namespace tamso::analytics
