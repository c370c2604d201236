#include "verifier/prompt_gen.h"

#include <gtest/gtest.h>

#include "verifier/verifier_fixture.h"

namespace tamso::verifier::prompt_gen {
namespace {

// The template's placeholders are filled in one pass: text of the failures that looks like a
// placeholder ("<path>" in a response body) is test data and stays as written.
TEST(FixPrompt, FillsTheTemplateOnceLeavingPlaceholdersInTheFailuresAlone) {
  RunResults results;
  results.add("pets", {testing::failed("get-pet", "expected <path> and <server-url>", models::DataValue::string("<METHOD>"),
                                       "api:get:/pets/{id}")});
  const std::vector<std::string> files = {"pets.yaml"};
  const auto prompt = build_fix_prompt(files, "http://127.0.0.1:9", results, "api.yaml");
  ASSERT_TRUE(prompt.has_value()) << prompt.error().full();
  EXPECT_NE(prompt->find("expected <path> and <server-url>"), std::string::npos) << *prompt;
  EXPECT_NE(prompt->find("```json\n\"<METHOD>\"\n```"), std::string::npos) << *prompt;
  EXPECT_EQ(prompt->find("<error-details>"), std::string::npos);
  EXPECT_EQ(prompt->find("<path-to-openapi.yaml>"), std::string::npos);
  EXPECT_NE(prompt->find("http://127.0.0.1:9"), std::string::npos);
  EXPECT_NE(prompt->find("GET"), std::string::npos);
  EXPECT_NE(prompt->find("/pets/{id}"), std::string::npos);
  EXPECT_NE(prompt->find(failure_report(results)), std::string::npos);
}

}  // namespace
}  // namespace tamso::verifier::prompt_gen
