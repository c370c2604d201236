/*
 * Pins how a run's test cases get their names and how results are kept under them: a name once
 * given is not reused, so no test case overwrites another's results.
 */
#include "verifier/run_results.h"

#include <gtest/gtest.h>

#include "verifier/verifier_fixture.h"

namespace tamso::verifier {
namespace {

TEST(RunResults, UntitledTestCasesAreNamedByPosition) {
  EXPECT_EQ(test_case_name(std::nullopt, 2), "suite-2");
  EXPECT_EQ(test_case_name("Pets", 2), "Pets");
}

TEST(RunResults, SharedNamesKeepEveryTestCasesResults) {
  RunResults results;
  EXPECT_EQ(results.add("Pets", {testing::ok("a")}), "Pets");
  EXPECT_EQ(results.add("Pets (2)", {testing::ok("b")}), "Pets (2)");
  // "Pets (2)" is already taken by a test case with that very title, so the second "Pets" moves on
  // to 3.
  EXPECT_EQ(results.add("Pets", {testing::ok("c")}), "Pets (3)");
  EXPECT_EQ(results.add("Pets", {}), "Pets (4)");

  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results.find("Pets")->front().operation, "a");
  EXPECT_EQ(results.find("Pets (3)")->front().operation, "c");
  EXPECT_EQ(results.find("Pets (5)"), nullptr);
  EXPECT_EQ(results.entries()[1].name, "Pets (2)") << "entries keep the order they were added in";
}

}  // namespace
}  // namespace tamso::verifier
