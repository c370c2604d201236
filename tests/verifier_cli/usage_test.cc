// The TestExecuted details that the program computes after a completed run.

#include "verifier_cli/usage.h"

#include <gtest/gtest.h>

namespace tamso::verifier_cli {
namespace {

using Texts = std::vector<std::string>;

TEST(ContractSourceTypes, LowerCasedOnceEachAndOnlyRealExtensions) {
  // Both spellings fold into one entry, and `c` has no extension to report.
  EXPECT_EQ(contract_source_types(Texts{"a.YAML", "b.yaml", "c"}), (Texts{"yaml"}));
  // Order is that of first appearance. A dot in a folder name, a leading dot and an extension that
  // is not valid UTF-8 give no entry.
  EXPECT_EQ(contract_source_types(Texts{"dir.v2/plain", "x.Yml", "y.JSON", ".hidden", "bad.\xff"}),
            (Texts{"yml", "json"}));
  // Lower-casing reaches beyond ASCII: bytes c3 84 become c3 a4. The literals are split because a
  // hex escape would take the following B or b as another digit.
  EXPECT_EQ(contract_source_types(Texts{"T.\xc3\x84" "B"}), (Texts{"\xc3\xa4" "b"}));
  EXPECT_TRUE(contract_source_types(Texts{"c", "d/e"}).empty());
}

TEST(TestExecutedEvent, FieldsFollowTheRunAndTheCommandLine) {
  Cli cli;
  cli.test_files = {"a.yaml"};
  cli.tags = {"a", "!b"};
  cli.failed = true;
  cli.generate_fix_prompt = true;
  // The count is 4294967303, too large for 32 bits. The event keeps the low 32 bits, which leaves
  // 7.
  verifier::VerificationStats stats{.testcases = 3, .testcases_failed = 1, .operations = (1ULL << 32) + 7};
  const auto event = test_executed_event(cli, stats, {"json", "oas"});
  EXPECT_EQ(event.contract_operation_count, 7u);
  EXPECT_EQ(event.contract_source_types, (Texts{"yaml"}));
  EXPECT_EQ(event.contract_plugins, (Texts{"json", "oas"}));
  EXPECT_EQ(event.contract_status, "failed");
  EXPECT_EQ(event.contract_filters_used, (Texts{"tags", "failed"}));
  EXPECT_EQ(event.contract_tamso_arguments, (Texts{"generate-fix-prompt"}));
}

TEST(TestExecutedEvent, EmptyListsAreLeftOut) {
  Cli cli;
  cli.test_files = {"noext"};
  cli.operation = {"getPet"};
  const auto event = test_executed_event(cli, verifier::VerificationStats{.testcases = 1, .testcases_passed = 1}, {});
  EXPECT_EQ(event.contract_operation_count, 0u);
  // Empty lists become nullopt, not an empty list, while a zero operation count is still reported.
  EXPECT_EQ(event.contract_source_types, std::nullopt);
  EXPECT_EQ(event.contract_plugins, std::nullopt);
  EXPECT_EQ(event.contract_status, "passed");
  EXPECT_EQ(event.contract_filters_used, (Texts{"operations"}));
  EXPECT_EQ(event.contract_tamso_arguments, std::nullopt);
}

}  // namespace
}  // namespace tamso::verifier_cli
