/*
 * Pins down which operations a filter selects: by tag, by exact key, or by having failed in the
 * newest results file. The tag and key tests build bare operations and ask a filter directly. The
 * failure tests write encoded results files into a scratch directory and compare the keys that
 * load_failed_operations() reads back.
 */
#include "verifier/operation_filter.h"

#include <fstream>

#include <gtest/gtest.h>

#include "run_world.h"
#include "verifier/output_codec.h"
#include "verifier/verifier_fixture.h"

namespace tamso::verifier {
namespace {

using models::DataValue;
namespace fs = std::filesystem;

models::Operation tagged(std::string key, std::set<std::string> tags) {
  models::Operation operation;
  operation.key = std::move(key);
  operation.tags = std::move(tags);
  return operation;
}

TEST(TagFilter, RunsOperationsWithAnIncludedTagAndNoExcludedOne) {
  struct Case {
    std::vector<std::string> filter;
    std::set<std::string> tags;
    bool runs;
  };
  // A leading "!" makes a tag an exclusion, and an excluded tag outweighs an included one: with
  // "a" and "!b", the tags {a, b} do not run. Once the filter has an inclusion, an operation needs
  // a matching tag, so an untagged one does not run either.
  const Case cases[] = {
      {{"a", "!b"}, {"a", "c"}, true},
      {{"a", "!b"}, {"a", "b"}, false},
      {{"a"}, {}, false},
      {{"!b"}, {"a"}, true},  // only exclusions: everything else runs
      {{"!b"}, {}, true},
      {{"!b", "!c"}, {"a", "c"}, false},
      {{"A"}, {"a"}, false},   // exact bytes
      {{"a", "a"}, {"a"}, true},
      {{""}, {""}, true},
      {{"!"}, {"", "a"}, false},
      {{"!"}, {"a"}, true},
      {{"a", "!"}, {"a"}, true},
  };
  for (const auto& c : cases) {
    const TagFilter filter = filters_from_cli(c.filter);
    EXPECT_EQ(filter.matches(tagged("op", c.tags)), c.runs) << fmt::format("{} / {}", fmt::join(c.filter, ","),
                                                                            fmt::join(c.tags, ","));
    EXPECT_EQ(filter.name(), "Tags");
  }
  // A lone "!" excludes the empty tag, which is why "" appears among the exclusions. The repeated
  // "b" collapses because both sides are sets.
  const TagFilter filter = filters_from_cli(std::vector<std::string>{"b", "!x", "a", "b", "!"});
  EXPECT_EQ(filter.include(), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(filter.exclude(), (std::set<std::string>{"", "x"}));
}

TEST(IdFilter, MatchesKeysExactly) {
  // The second argument is the label that name() answers with; it plays no part in the matches
  // below.
  const IdFilter filter({"get_pet", "list_pets"}, "Operation ID");
  EXPECT_TRUE(filter.matches(tagged("get_pet", {})));
  EXPECT_FALSE(filter.matches(tagged("Get_pet", {})));
  EXPECT_FALSE(filter.matches(tagged("get_pets", {})));
  EXPECT_EQ(filter.name(), "Operation ID");
}

// The outcome is plain text, so a test can vary its letter case or use one that is not a failure.
DataValue result(std::string operation, std::string outcome) {
  return DataValue::map({{"operation", DataValue::string(std::move(operation))},
                         {"result", DataValue::string(std::move(outcome))}});
}

void write_results(const fs::path& path, OperationsByTestCase operations) {
  Output output;
  output.timestamp = "2026-03-01T14:05:09Z";
  output.operations = std::move(operations);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a test reads it.
  std::ofstream(path, std::ios::binary) << *encode_results_file(output);
}

class LoadFailedOperations : public ::testing::Test {
 protected:
  testing::ScratchDir dir_;
};

TEST_F(LoadFailedOperations, ReadsTheNewestResultsFileOnly) {
  write_results(dir_.path() / "verification.run.20260101000000",
                {{"old", {result("old_failure", "Error")}}});
  write_results(dir_.path() / "verification.run.20260102000000",
                {{"first", {result("a", "Error"), result("b", "OK"), result("c", "error"), result("d", "Skipped")}},
                 {"second", {result("a", "ERROR"), DataValue::string("not a map"),
                             DataValue::map({{"result", DataValue::string("Error")}})}}});
  // Not results files: no final dot, another prefix, a directory.
  std::ofstream(dir_.path() / "verification.run") << "x";
  // Both 2099 names would sort after the real files and hide them if the prefix were matched
  // loosely or directories were counted.
  std::ofstream(dir_.path() / "verification.runs.20990101000000") << "x";
  fs::create_directory(dir_.path() / "verification.run.20990101000000");

  // "Error", "error" and "ERROR" all count as failures, while "OK" and "Skipped" do not. The entry
  // that is no map and the one without an operation are passed over. The second "a" stays, as
  // duplicates across test cases are not merged.
  EXPECT_EQ(load_failed_operations(dir_.path()), (std::vector<std::string>{"a", "c", "a"}));
}

TEST_F(LoadFailedOperations, AnswersNothingWhenThereIsNothingToFilterBy) {
  // A missing directory, an empty one and a newest file without failures all answer no value, not
  // an empty list.
  EXPECT_EQ(load_failed_operations(dir_.path() / "missing"), std::nullopt);
  EXPECT_EQ(load_failed_operations(dir_.path()), std::nullopt);

  write_results(dir_.path() / "verification.run.20260101000000", {{"t", {result("a", "OK")}}});
  EXPECT_EQ(load_failed_operations(dir_.path()), std::nullopt);

}

TEST_F(LoadFailedOperations, ACorruptNewestFileHidesOlderFailuresWithAWarning) {
  testing::TestLogCapture capture;
  write_results(dir_.path() / "verification.run.20260101000000", {{"t", {result("a", "Error")}}});
  const fs::path newest = dir_.path() / "verification.run.20260102000000";
  // The older file is intact and holds a failure, so getting no value shows that there is no
  // fallback past a newest file that cannot be decoded.
  std::ofstream(newest) << "not messagepack";
  EXPECT_EQ(load_failed_operations(dir_.path()), std::nullopt);
  const auto lines = capture.lines();
  // ASSERT rather than EXPECT, because lines[0] does not exist when nothing was logged.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("WARN Cannot read the newest results file '" + newest.string() +
                                   "', so the failed operations are not known: "))
      << lines[0];
}

}  // namespace
}  // namespace tamso::verifier
