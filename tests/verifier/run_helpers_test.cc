/*
 * Checks the small helper functions of a verify run one by one, with hand-built input. The
 * comparisons are mostly of whole lists, so order, empty parts and dropped entries count as much
 * as the values found. The tests share no state.
 */
#include "verifier/run_helpers.h"

#include <gtest/gtest.h>

#include "verifier/verifier_fixture.h"

namespace tamso::verifier {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(RunHelpers, RunFailuresInOrder) {
  RunResults results;
  results.add("A", {testing::ok("a1"), testing::failed("a2", "x"), testing::skipped("a3")});
  results.add("B", {testing::failed("b1", "x"), testing::failed("b2", "y"), testing::failed("b3", "z")});
  const auto failures = collect_run_failures(results);
  ASSERT_EQ(failures.size(), 4u);
  EXPECT_EQ(failures[0].first, "A");
  EXPECT_EQ(failures[0].second.operation, "a2");
  // Indexes 1 to 3 are b1, b2 and b3; a1 passed and a3 was skipped, so neither takes a place in
  // the list.
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(failures[i].first, "B");
  EXPECT_EQ(failures[3].second.operation, "b3");

  RunResults passing;
  passing.add("A", {testing::ok("a1")});
  EXPECT_TRUE(collect_run_failures(passing).empty());
}

TEST(RunHelpers, LuaScriptsAmongSourcesAndFiles) {
  const std::vector<models::SourceFile> sources = {
      {"scripts", "lib/helpers.lua", std::nullopt, std::nullopt},
      {"flat", "helpers.lua", std::nullopt, std::nullopt},
      {"upper", "lib/helpers.LUA", std::nullopt, std::nullopt},
      {"remote", std::nullopt, "https://example.test/x.lua", std::nullopt},
      {"api", "api.yaml", std::nullopt, std::nullopt},
  };
  // An entry counts only when it has a file path ending in lower-case ".lua", so "lib/helpers.LUA"
  // and the URL-only entry drop out. The second part is the file's directory, empty for a bare
  // name.
  EXPECT_EQ(lua_script_sources(sources), (Pairs{{"scripts", "lib"}, {"flat", ""}}));

  std::vector<LoadedFile> files(3);
  files[0] = {LoadedFileKind::LuaScript, "one", "Lua Script", std::nullopt, std::nullopt};
  files[1] = {LoadedFileKind::OperationFile, "api", "OpenAPI", std::nullopt, std::nullopt};
  files[2] = {LoadedFileKind::LuaScript, "two", "Lua Script", std::nullopt, std::nullopt};
  // Loaded files are chosen by kind, and here the second part is empty.
  EXPECT_EQ(lua_script_namespaces(files), (Pairs{{"one", ""}, {"two", ""}}));
  EXPECT_TRUE(lua_script_namespaces({}).empty());
}

TEST(RunHelpers, DottedNamesKeepEmptyParts) {
  using Parts = std::vector<std::string>;
  // Two dots give three parts, so the empty text gives one empty part and not an empty list.
  EXPECT_EQ(resolve_value_helper("a.b.c"), (Parts{"a", "b", "c"}));
  EXPECT_EQ(resolve_value_helper(".a"), (Parts{"", "a"}));
  EXPECT_EQ(resolve_value_helper("a..b"), (Parts{"a", "", "b"}));
  EXPECT_EQ(resolve_value_helper(""), (Parts{""}));
}

TEST(RunHelpers, MapEntriesAndTestCasePaths) {
  // The answer is in key order: "body" comes first although "status" is written first.
  EXPECT_EQ(format_map_entries({{"status", "expected 200"}, {"body", "missing"}}),
            (models::DataList{models::DataValue::string("$body -> missing"),
                              models::DataValue::string("$status -> expected 200")}));
  const std::vector<LoadedTestCase> test_cases = {testing::loaded("a/../b.yml", ""), testing::loaded("c.yml", "")};
  // Paths compare as written, so "a/../b.yml" must not be shortened to "b.yml".
  EXPECT_EQ(test_case_file_names(test_cases), (std::vector<std::filesystem::path>{"a/../b.yml", "c.yml"}));
}

}  // namespace
}  // namespace tamso::verifier
