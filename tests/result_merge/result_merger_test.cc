#include "result_merge/result_merger.h"

#include <gtest/gtest.h>

#include <fstream>

#include "auth/temp_dir.h"
#include "support/log_capture.h"

namespace tamso::result_merge {
namespace {

namespace fs = std::filesystem;
using models::DataValue;

// One operation result as a run writes it; `tag` goes to the output so the survivor can be told.
struct Op {
  std::string operation;
  std::string outcome;
  std::string tag;
};

struct Key {
  std::string key;
  std::vector<Op> ops;
};

DataValue value_of(const Op& op) {
  return DataValue::map({{"operation", DataValue::string(op.operation)},
                         {"target", DataValue::string("api:" + op.operation)},
                         {"output", DataValue::string(op.tag)},
                         {"result", DataValue::string(op.outcome)}});
}

// "Pets[list Error r2, get OK r1]; Empty[]"
std::string summary(const verifier::RunResults& results) {
  std::string text;
  for (const auto& entry : results) {
    text += fmt::format("{}{}[", text.empty() ? "" : "; ", entry.name);
    bool first = true;
    for (const auto& result : entry.results) {
      text += fmt::format("{}{} {} {}", first ? "" : ", ", result.operation, result.result.text(),
                          result.output.value_or("-"));
      first = false;
    }
    text += "]";
  }
  return text;
}

class Combining : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& text) const {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  static verifier::Output run(std::string timestamp, std::vector<std::string> files, const std::vector<Key>& keys) {
    verifier::Output output{std::move(timestamp), {}, {}, std::move(files), "0.0.13"};
    for (const auto& key : keys) {
      models::DataList values;
      for (const auto& op : key.ops) values.push_back(value_of(op));
      output.operations.emplace_back(key.key, std::move(values));
    }
    return output;
  }

  static Result<Combination> combine(const std::vector<verifier::Output>& runs,
                                     std::vector<std::string>* events = nullptr) {
    ResultMerger merger;
    for (const auto& r : runs) merger.add_run(r);
    return std::move(merger).combine([&](std::string_view name, const DataValue& data) {
      if (events != nullptr) events->push_back(fmt::format("{} {}", name, data.find("path")->to_string()));
    });
  }

  auth::testing::TempDir dir_;
};

TEST_F(Combining, KeepsTheLatestResultThatWasNotSkippedAndCountsAgain) {
  const std::vector<std::string> pets = {write("pets.yaml", "tamso-testcase-file: v1\ntitle: Pets\n")};
  struct Case {
    const char* name;
    std::vector<verifier::Output> runs;  // in the order of the directory listing
    std::string merged;
    verifier::VerificationStats stats;
  } cases[] = {
      {"later results replace earlier ones unless skipped",
       {run("2026-03-02T08:00:00Z", pets, {{"Pets", {{"list", "OK", "r1"}, {"get", "OK", "r1"}, {"del", "Error", "r1"}}}}),
        run("2026-03-02T09:00:00Z", pets,
            {{"Pets", {{"list", "Error", "r2"}, {"get", "Skipped", "r2"}, {"del", "OK", "r2"}}}})},
       "Pets[list Error r2, get OK r1, del OK r2]",
       {1, 0, 1, 3, 2, 1, 0}},
      {"runs in order of their instants, offsets applied",
       {run("2026-03-02T09:30:00+00:00", pets, {{"Pets", {{"list", "OK", "r1"}}}}),
        run("2026-03-02T10:00:00+02:00", pets, {{"Pets", {{"list", "Error", "r2"}}}})},
       "Pets[list OK r1]",
       {1, 1, 0, 1, 1, 0, 0}},
      {"equal time stamps keep the listing order",
       {run("2026-03-02T08:00:00Z", pets, {{"Pets", {{"list", "Error", "r1"}}}}),
        run("2026-03-02T08:00:00Z", pets, {{"Pets", {{"list", "OK", "r2"}}}}),
        run("2026-03-02T10:00:00+02:00", pets, {{"Pets", {{"list", "Error", "r3"}}}})},
       "Pets[list Error r3]",
       {1, 0, 1, 1, 0, 1, 0}},
      {"time stamps that do not parse come after those that do, in text order",
       {run("b", pets, {{"Pets", {{"list", "OK", "r1"}}}}), run("a", pets, {{"Pets", {{"list", "Error", "r2"}}}}),
        run("2026-03-02T08:00:00Z", pets, {{"Pets", {{"list", "Error", "r3"}}}})},
       "Pets[list OK r1]",
       {1, 1, 0, 1, 1, 0, 0}},
      {"only skipped: the earliest stays",
       {run("2026-03-02T09:00:00Z", pets, {{"Pets", {{"get", "Skipped", "r1"}}}}),
        run("2026-03-02T08:00:00Z", pets, {{"Pets", {{"get", "Skipped", "r2"}}}})},
       "Pets[get Skipped r2]",
       {1, 1, 0, 1, 0, 0, 1}},
      {"a key with an empty list is a passed test case; an all-skipped one too",
       {run("2026-03-02T08:00:00Z", pets,
            {{"Empty", {}},
             {"Mixed", {{"a", "OK", "r1"}, {"b", "Skipped", "r1"}, {"c", "Error", "r1"}}},
             {"Idle", {{"d", "Skipped", "r1"}}}})},
       "Empty[]; Mixed[a OK r1, b Skipped r1, c Error r1]; Idle[d Skipped r1]",
       {3, 2, 1, 4, 1, 1, 2}},
      {"keys and operations in the order of the earliest run that has them",
       {run("2026-03-02T09:00:00Z", pets, {{"B", {{"y", "OK", "r1"}, {"x", "OK", "r1"}}}, {"C", {{"w", "OK", "r1"}}}}),
        run("2026-03-02T08:00:00Z", pets, {{"A", {{"z", "OK", "r2"}}}, {"B", {{"x", "Error", "r2"}}}})},
       "A[z OK r2]; B[x OK r1, y OK r1]; C[w OK r1]",
       {3, 3, 0, 4, 4, 0, 0}},
  };
  for (const auto& c : cases) {
    auto combined = combine(c.runs);
    ASSERT_TRUE(combined.has_value()) << c.name << ": " << combined.error().full();
    EXPECT_EQ(summary(combined->results), c.merged) << c.name;
    EXPECT_EQ(combined->stats, c.stats) << c.name;
    EXPECT_EQ(combined->stats, count_results(combined->results)) << c.name;
  }
}

TEST_F(Combining, LoadsEachNamedFileOnceInNameOrderAndFiresTheEvent) {
  const std::string a = write("a.yaml", "tamso-testcase-file: v1\n");
  const std::string b = write("b.yaml", "tamso-testcase-file: v1\ntitle: B\n");
  std::vector<std::string> events;
  auto combined = combine({run("2026-03-02T08:00:00Z", {b, a}, {}), run("2026-03-02T09:00:00Z", {a}, {})}, &events);
  ASSERT_TRUE(combined.has_value()) << combined.error().full();
  ASSERT_EQ(combined->test_cases.size(), 2u);
  EXPECT_EQ(combined->test_cases[0].path, a);
  EXPECT_EQ(combined->test_cases[1].text, "tamso-testcase-file: v1\ntitle: B\n");
  EXPECT_EQ(events, (std::vector<std::string>{"testcase:loaded " + a, "testcase:loaded " + b}));
  EXPECT_EQ(combined->stats, verifier::VerificationStats{});
}

TEST_F(Combining, FailsWithTheFirstProblem) {
  const std::string pets = write("pets.yaml", "tamso-testcase-file: v1\n");
  const std::string missing = (dir_ / "missing.yaml").string();
  const std::string broken = write("broken.yaml", "title: no header\n");
  auto unreadable = [&](std::string timestamp, std::vector<std::string> files, DataValue value) {
    verifier::Output output = run(std::move(timestamp), std::move(files), {});
    output.operations.emplace_back("Pets", models::DataList{std::move(value)});
    return output;
  };
  const DataValue no_target = DataValue::map({{"operation", DataValue::string("a")}, {"result", DataValue::string("OK")}});
  const DataValue no_result = DataValue::map({{"operation", DataValue::string("a")}, {"target", DataValue::string("t")}});
  struct Case {
    std::vector<verifier::Output> runs;
    std::string message;
  } cases[] = {
      // A missing file fails before any result value is read.
      {{unreadable("2026-03-02T08:00:00Z", {pets, missing}, no_target)}, fmt::format("'{}' does not exist", missing)},
      // Of two unreadable values, the one of the earlier run.
      {{unreadable("2026-03-02T09:00:00Z", {pets}, no_result), unreadable("2026-03-02T08:00:00Z", {pets}, no_target)},
       "Missing target field"},
      {{unreadable("2026-03-02T08:00:00Z", {pets}, no_result), unreadable("2026-03-02T09:00:00Z", {pets}, no_target)},
       "Missing result field"},
      {{unreadable("x", {pets}, DataValue::list({}))},
       "Value is not a valid operation result: required a Map but got List"},
  };
  for (const auto& c : cases) {
    auto combined = combine(c.runs);
    ASSERT_FALSE(combined.has_value()) << c.message;
    EXPECT_EQ(combined.error().full(), c.message);
  }
  auto not_a_test_case = combine({run("x", {broken}, {})});
  ASSERT_FALSE(not_a_test_case.has_value());
  EXPECT_NE(not_a_test_case.error().full().find("broken.yaml"), std::string::npos) << not_a_test_case.error().full();
}

TEST_F(Combining, WarnsWhenOneKeyHoldsResultsOfDifferentFiles) {
  const std::string one = write("one.yaml", "tamso-testcase-file: v1\ntitle: Pets\n");
  const std::string two = write("two.yaml", "tamso-testcase-file: v1\ntitle: Pets\n");
  const std::string other = write("other.yaml", "tamso-testcase-file: v1\ntitle: Other\n");
  const std::string plain1 = write("plain1.yaml", "tamso-testcase-file: v1\n");
  const std::string plain2 = write("plain2.yaml", "tamso-testcase-file: v1\n");
  const std::vector<Key> pets = {{"Pets", {{"list", "OK", "r"}}}};
  const std::vector<Key> suite0 = {{"suite-0", {{"list", "OK", "r"}}}};
  const std::string warning = fmt::format(
      "Test case 'Pets' has results of different test case files ('{}', '{}'); they are merged as one test case", one,
      two);
  struct Case {
    const char* name;
    std::vector<verifier::Output> runs;
    std::vector<std::string> warnings;
  } cases[] = {
      {"same title, different files", {run("1", {one}, pets), run("2", {two}, pets)}, {warning}},
      {"the same file again", {run("1", {one}, pets), run("2", {one}, pets)}, {}},
      {"the file told by its title among several",
       {run("1", {other, one}, {{"Other", {}}, {"Pets", {}}}), run("2", {two}, pets)}, {warning}},
      {"untitled files by position",
       {run("1", {plain1, other}, suite0), run("2", {plain2}, suite0)},
       {fmt::format("Test case 'suite-0' has results of different test case files ('{}', '{}'); they are merged as "
                    "one test case",
                    plain1, plain2)}},
  };
  for (const auto& c : cases) {
    support::testing::LogCapture capture;
    ASSERT_TRUE(combine(c.runs).has_value()) << c.name;
    std::vector<std::string> warnings;
    for (const auto& record : capture.records()) {
      if (record.level == log::Level::Warn) warnings.push_back(record.message);
    }
    EXPECT_EQ(warnings, c.warnings) << c.name;
  }
}

}  // namespace
}  // namespace tamso::result_merge
