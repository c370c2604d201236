// Whole verify runs of test case files against the pets API on 127.0.0.1.

#include <gtest/gtest.h>

#include <fstream>

#include "pets_run_fixture.h"
#include "verifier/operation_filter.h"
#include "verifier/prompt_gen.h"
#include "verifier/results_file.h"
#include "verifier/test_case_run.h"

namespace tamso::verifier {
namespace {

using models::DataValue;
using testing::EventRecorder;
using testing::FakeHost;
using testing::TestLogCapture;

// Content of the operations source: name, method, path and description on each line. The error for
// an unknown target lists the names in this order.
constexpr std::string_view kOperations =
    "listPets GET /pets List all pets\n"
    "getPet GET /pets/{id} Get one pet\n"
    "createPet POST /pets Create a pet\n";

// Declares one data set, "pets". Its entry "first" supplies id 1 and name Rex, so get-first
// requests /pets/1 and expects Rex, while the set "nope" cannot be found.
constexpr std::string_view kDataSets =
    R"({"datasets": [{"name": "pets", "data": {"first": {"id": 1, "name": "Rex"}}}]})";

// The table seen is shared by the handler and the exported function of the same name, so a test
// can ask afterwards which operation events reached Lua. The function second_id makes get-second
// request /pets/2, whose pet is Tom and not Rex.
constexpr std::string_view kScript = R"(
local seen = {}
return {
  event_handlers = {
    ["operation:*"] = function(event, data) table.insert(seen, event) end,
  },
  exported_functions = {
    second_id = function() return 2 end,
    seen = function() return seen end,
  },
}
)";

// Six operations: two fail (a wrong expectation, a data set nobody declares), one passes only
// because its failure is ignored.
constexpr std::string_view kTestCase = R"(tamso-testcase-file: v1
title: Pets
sources:
  - name: api
    path: pets.ops
  - name: data
    path: pets.dataset.json
  - name: hooks
    path: hooks.lua
plugins:
  - name: pets-ops
    config: {strict: true}
  - name: pets-data
global:
  common:
    apply: true
    parameters:
      request:
        headers: {X-Trace: "1"}
operations:
  list:
    target: api:listPets
    sequence: 0
    tags: [read]
    expected:
      response:
        statusCode: 200
  get-first:
    target: api:getPet
    description: Fetch the first pet
    dataset: pets
    sequence: 1
    tags: [read]
    parameters:
      request:
        path:
          id: ${dataset:first.id}
    expected:
      response:
        statusCode: 200
        body:
          name: ${dataset:first.name}
  get-second:
    target: getPet
    sequence: 1
    tags: [read]
    parameters:
      request:
        path:
          id: ${hooks:second_id}
    expected:
      response:
        statusCode: 200
        body:
          name: Rex
  create:
    target: api:createPet
    tags: [write]
    parameters:
      request:
        body: {name: Kit}
    expected:
      response:
        statusCode: 201
        body: {name: Kit}
  missing-set:
    target: api:getPet
    dataset: nope
    sequence: 5
  setup:
    target: api:listPets
    sequence: -1
    ignore: [.statusCode]
    expected:
      response:
        statusCode: 500
)";

// Prepares a fresh host, script engine and set of source files for each test, on top of the
// server, event bus, recorder and log capture used through the base fixture. Tests build their
// settings with options, start a run with run, and then inspect the result, the requests and the
// recorded events.
class VerifyRunTest : public testing::PetsRunTest<FakeHost> {
 protected:
  void SetUp() override {
    write_files(kOperations, kDataSets, kScript, kTestCase);
    host_ = std::make_shared<FakeHost>(bus_);
    // Making a plug-in available only lets the host find it. It does not count as a call, which
    // the test of loading failures depends on when it expects host_->calls to be empty.
    host_->make_available(testing::make_pets_operations_plugin());
    host_->make_available(testing::make_pets_data_plugin());
    ASSERT_TRUE(engine_->init());
  }

  // File names are taken relative to the scratch directory and are not checked here, so a test can
  // name a missing file on purpose. The output directory stays unset unless a test sets it.
  VerifyOptions options(std::vector<std::string> files = {"pets.yaml"}) {
    VerifyOptions result;
    for (const auto& file : files) result.test_files.push_back(dir_.path() / file);
    result.server_url = *web::Url::parse(server_.url());
    return result;
  }

  // The delay is fixed at 5 ms so that the reported setup time can be compared exactly. A null
  // filter lets all operations run.
  Result<VerificationRun> run(VerifyOptions options, std::unique_ptr<OperationFilter> filter = nullptr) {
    return run_with_delay(std::move(options), std::move(filter), std::chrono::milliseconds(5));
  }

  // Matches by prefix and keeps the recorded order, so an index into the result is a position in
  // time.
  std::vector<testing::RecordedEvent> events_named(std::string_view prefix) const {
    std::vector<testing::RecordedEvent> found;
    for (auto& event : recorder_.events()) {
      if (event.name.starts_with(prefix)) found.push_back(event);
    }
    return found;
  }
};



TEST_F(VerifyRunTest, RunsEveryOperationInSequenceOrderAgainstTheServer) {
  VerifyOptions opts = options();
  opts.output_dir = dir_.path().string();
  opts.generate_fix_prompt = true;
  opts.generate_result = true;
  auto result = run(std::move(opts));
  ASSERT_TRUE(result) << result.error().full();

  // One test case, none passed, one failed; then six operations, four passed, two failed, none
  // skipped. The setup operation counts as passed because its ignore list removes its one
  // mismatch, status 200 against the expected 500.
  EXPECT_EQ(result->stats, (VerificationStats{1, 0, 1, 6, 4, 2, 0}));
  EXPECT_EQ(result->setup_time, std::chrono::milliseconds(5));
  // Six operations give five requests, because missing-set fails before anything is sent. The two
  // plain GET /pets requests belong to setup and list, with the unsequenced create between them.
  EXPECT_EQ(server_.request_lines(),
            (std::vector<std::string>{"GET /pets", "POST /pets", "GET /pets", "GET /pets/1", "GET /pets/2"}));

  const auto* pets = result->results.find("Pets");
  ASSERT_NE(pets, nullptr);
  std::vector<std::string> order;
  std::vector<std::string> outcomes;
  for (const auto& entry : *pets) {
    order.push_back(entry.operation);
    outcomes.push_back(std::string(entry.result.text()));
  }
  // The sequence numbers here run -1, none, 0, 1, 1, 5. The two operations that share 1 are
  // ordered by key, so get-first comes before get-second.
  EXPECT_EQ(order, (std::vector<std::string>{"setup", "create", "list", "get-first", "get-second", "missing-set"}));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"OK", "OK", "OK", "OK", "Error", "Error"}));
  ASSERT_EQ(pets->size(), 6u);

  const OperationResult& wrong = (*pets)[4];
  EXPECT_EQ(wrong.target, "getPet");
  ASSERT_TRUE(wrong.result.error_message());
  EXPECT_EQ(*wrong.result.error_message(), "{.body.name: expected Rex, got Tom}");
  ASSERT_TRUE(wrong.output);
  // The log text counts operations from one, while events count from zero: this operation is 5
  // here and 4 in its events.
  EXPECT_NE(wrong.output->find("Executing operation 5 - 'operation-0' (1)"), std::string::npos) << *wrong.output;
  const OperationResult& missing = (*pets)[5];
  // The operation never began executing, so there is no captured output, only an error message.
  EXPECT_FALSE(missing.output);
  ASSERT_TRUE(missing.result.error_message());
  EXPECT_NE(missing.result.error_message()->find("There is no dataset with name 'nope'"), std::string::npos);

  // The failing operation's own events, in order, with their data.
  std::vector<testing::RecordedEvent> second;
  for (auto& event : recorder_.events()) {
    // Operation events come in two shapes. Some begin with index, title, key and test case, which
    // puts the key at item 2, while others have the key at item 0. Both positions are checked so
    // that the full series of six events is collected.
    if (event.name.starts_with("operation:") && event.item(2) == DataValue::string("get-second")) {
      second.push_back(event);
    }
    if (event.name.starts_with("operation:") && event.item(0) == DataValue::string("get-second")) {
      second.push_back(event);
    }
  }
  std::vector<std::string> names;
  for (auto& event : second) names.push_back(event.name);
  EXPECT_EQ(names, (std::vector<std::string>{"operation:started", "operation:prepared", "operation:invoked",
                                             "operation:logs", "operation:failed", "operation:finished"}));
  ASSERT_EQ(second.size(), 6u);
  const testing::RecordedEvent& failed = second[4];
  EXPECT_EQ(failed.item(0), DataValue::uinteger(4));
  EXPECT_EQ(failed.item(3), DataValue::string("Pets"));
  // The event carries the failures as a map from path to message, not as the joined text in braces
  // that the result holds. The duration after it is a real, unlike the integer 0 of an early
  // failure.
  EXPECT_EQ(failed.item(4), DataValue::map({{".body.name", DataValue::string("expected Rex, got Tom")}}));
  EXPECT_TRUE(failed.item(5).if_double());
  EXPECT_EQ(second[0].item(4), DataValue());  // no data set

  // The early failure fires only "operation:failed", with 0 in place of the duration.
  std::vector<std::string> early;
  for (auto& event : recorder_.events()) {
    // This asks all recorded events for item 2, including results:written, whose data is a plain
    // string, so item has to cope with data that has no such position.
    if (event.item(2) == DataValue::string("missing-set")) {
      early.push_back(event.name);
      EXPECT_EQ(event.item(5), DataValue::integer(0));
    }
  }
  EXPECT_EQ(early, std::vector<std::string>{"operation:failed"});

  const auto started = events_named("operation:started");
  // Five events for six operations, since missing-set never starts. Index 3 is get-first, after
  // setup, create and list, and it is the one whose data set is described by source namespace,
  // name and plug-in with version.
  ASSERT_EQ(started.size(), 5u);
  EXPECT_EQ(started[3].item(4),
            DataValue::map({{"namespace", DataValue::string("data")},
                            {"name", DataValue::string("pets")},
                            {"plugin", DataValue::string("pets-data:1.0.0")}}));

  const auto finished = events_named("testcase:finished");
  ASSERT_EQ(finished.size(), 1u);
  // Item 2 is the verdict of the test case. Items 3 and 4 hold counters, read here for failed
  // operations and failed test cases.
  EXPECT_EQ(finished[0].item(2), DataValue::boolean(false));
  EXPECT_EQ(finished[0].item(3).get("operations_failed"), DataValue::uinteger(2));
  EXPECT_EQ(finished[0].item(4).get("testcases_failed"), DataValue::uinteger(1));

  const std::vector<std::string> all = recorder_.names();
  // The size check guards the end() - 3 below. The results file and the prompt come after
  // testcase:finished, so they can include its outcome.
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all.front(), "testcase:loaded");
  EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
            (std::vector<std::string>{"testcase:finished", "results:written", "prompt:generated"}));

  // The Lua handlers saw the operations too.
  auto seen = engine_->call_exported_function("hooks", "seen", std::nullopt);
  const auto* value = std::get_if<script_engine::ExportedCallOutcome::Value>(&seen.result);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->value.get("1"), DataValue::string("operation:started"));
  // The Lua list arrives as a map with text keys counted from "1". Five started operations with
  // six events each make 30, and the single event of missing-set is number 31. Adding an operation
  // event to a run changes this key.
  EXPECT_EQ(value->value.get("31"), DataValue::string("operation:failed"));  // the early failure, last

  // The test case's plug-in configuration is set for its operations and cleared after the last one.
  EXPECT_NE(std::find(host_->calls.begin(), host_->calls.end(), "config pets-ops:1.0.0 = {strict: true}"),
            host_->calls.end());
  EXPECT_TRUE(host_->configs.empty());

  // Results file, bundle and fix prompt.
  const auto written = events_named("results:written");
  ASSERT_EQ(written.size(), 1u);
  ASSERT_TRUE(written[0].data.if_string());
  // The path comes from the event itself, so this also proves that the announced file exists and
  // can be read back. The failed operations in it keep the order in which they ran.
  auto output = read_results_file(*written[0].data.if_string());
  ASSERT_TRUE(output) << output.error().full();
  EXPECT_EQ(failed_operations_from_output(*output), (std::vector<std::string>{"get-second", "missing-set"}));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "results"));
  std::ifstream prompt(dir_.path() / "tamso_fix_tests.md");
  const std::string prompt_text((std::istreambuf_iterator<char>(prompt)), {});
  EXPECT_NE(prompt_text.find("## Testcase: Pets\n### Operation: get-second\n**Target:** getPet\n"), std::string::npos);
  EXPECT_NE(prompt_text.find("### Operation: missing-set"), std::string::npos);
  EXPECT_NE(prompt_text.find("- Server URL: " + server_.url() + "/"), std::string::npos);
}

TEST_F(VerifyRunTest, FilteredOperationsAreCountedAsSkippedAndFireOnlyTheirEvent) {
  // Only create has the tag "write". Operations without tags, such as setup and missing-set, are
  // left out as well.
  auto result = run(options(), std::make_unique<TagFilter>(std::set<std::string>{"write"}, std::set<std::string>{}));
  ASSERT_TRUE(result) << result.error().full();
  // Skipped operations still count towards the total of six but not as failures, so the test case
  // passes even though missing-set would fail if it ran.
  EXPECT_EQ(result->stats, (VerificationStats{1, 1, 0, 6, 1, 0, 5}));
  EXPECT_EQ(server_.request_lines(), std::vector<std::string>{"POST /pets"});
  EXPECT_EQ(events_named("operation:skipped").size(), 5u);
  EXPECT_EQ(events_named("operation:started").size(), 1u);
  const auto lines = capture_.lines();
  // A skipped operation keeps its number, so setup is 1 and create is still 2 in the log.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO Skipping operation 1:setup due to the Tags filter"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO Operation 2 passed"), lines.end());
  EXPECT_TRUE(
      std::none_of(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("WARN"); }));
}

TEST_F(VerifyRunTest, AFilterThatSelectsNothingSaysSo) {
  auto result =
      run(options(), std::make_unique<TagFilter>(std::set<std::string>{"no-such-tag"}, std::set<std::string>{}));
  ASSERT_TRUE(result) << result.error().full();
  // Selecting nothing is not an error: the run succeeds with all six operations skipped, and the
  // warning below is what tells the user.
  EXPECT_EQ(result->stats.operations_skipped, 6u);
  const auto lines = capture_.lines();
  const std::string warning = "WARN The Tags filter selected none of the 6 operation(s): nothing was run";
  EXPECT_NE(std::find(lines.begin(), lines.end(), warning), lines.end());
}

// Both outputs are requested, but without an output directory the run still succeeds, writes
// neither and fires neither event.
TEST_F(VerifyRunTest, WithoutAnOutputDirectoryNothingIsWritten) {
  VerifyOptions opts = options();
  opts.generate_fix_prompt = true;
  opts.generate_result = true;
  ASSERT_TRUE(run(std::move(opts)));
  EXPECT_TRUE(events_named("results:written").empty());
  EXPECT_TRUE(events_named("prompt:generated").empty());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "tamso_fix_tests.md"));
}

TEST_F(VerifyRunTest, LoadingFailuresEndTheRunBeforeAnyTestCase) {
  write("second.yaml", kTestCase);
  struct Case {
    std::vector<std::string> files;
    std::string error;
  };
  const std::string missing = (dir_.path() / "missing.yaml").string();
  const std::string directory = (dir_.path() / "sub").string();
  // The directory really exists, so this case reaches the check for a regular file and not the one
  // for a missing path.
  std::filesystem::create_directory(directory);
  const std::vector<Case> cases = {
      {{}, "Require at least one test case file"},
      {{"pets.yaml", "missing.yaml"}, "'" + missing + "' does not exist"},
      {{"sub"}, "'" + directory + "' either does not exist or is not a file"},
  };
  for (const auto& c : cases) {
    auto result = run(options(c.files));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full(), c.error);
  }
  EXPECT_TRUE(host_->calls.empty());  // no plug-in was loaded
  // The recorder spans all three runs. The single event comes from the second case, where
  // pets.yaml was loaded before the missing file ended the run; the other two cases load nothing.
  EXPECT_EQ(events_named("testcase:loaded").size(), 1u);
  EXPECT_TRUE(events_named("testcase:started").empty());
}

TEST_F(VerifyRunTest, RequestedPluginsMustLoadWhileConfigurationValuesMayFail) {
  VerifyOptions opts = options();
  // The first plug-in can be resolved and the second cannot, and one failure is enough to fail the
  // whole run. The returned error names just "nothing", while the log line also shows the
  // requested version.
  opts.plugins = {"pets-ops", "nothing:1.0"};
  auto result = run(std::move(opts));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().full(), "Don't know how to resolve 'nothing' as a plugin");
  EXPECT_EQ(capture_.lines().back(),
            "ERROR Failed to load plugin 'nothing:1.0': Don't know how to resolve 'nothing' as a plugin");

  opts = options();
  // Each entry holds a plug-in name, a key and a value. The unknown plug-in comes first, so the
  // run must log that failure and go on to apply the entry for pets-data.
  opts.plugin_values = {{"absent", "key", DataValue::integer(1)}, {"pets-data", "limit", DataValue::integer(3)}};
  ASSERT_TRUE(run(std::move(opts)));
  bool logged = false;
  for (const auto& line : capture_.lines()) {
    logged |= line == "ERROR Failed to set plugin 'absent' configuration value: No running plugin with name 'absent' found";
  }
  EXPECT_TRUE(logged);
  // Applied to the test case's plug-in after its own configuration.
  EXPECT_NE(std::find(host_->calls.begin(), host_->calls.end(), "config pets-data:1.0.0 limit <- 3"),
            host_->calls.end());
}

TEST_F(VerifyRunTest, AnUnknownTargetNamespaceFailsWithTheValidNamespaces) {
  write("bad.yaml",
        "tamso-testcase-file: v1\nsources:\n  - {name: api, path: pets.ops}\nplugins: [{name: pets-ops}]\n"
        "operations:\n  a: {target: 'nowhere:listPets'}\n  b: {target: 'api:unknown'}\n");
  auto result = run(options({"bad.yaml"}));
  // An unresolvable target fails its operation and not the run, so both operations are reported.
  ASSERT_TRUE(result);
  // The file has no title, so its results are stored under the generated name "suite-0".
  const auto* suite = result->results.find("suite-0");
  ASSERT_NE(suite, nullptr);
  ASSERT_EQ(suite->size(), 2u);
  const std::string& first = *(*suite)[0].result.error_message();
  EXPECT_NE(first.find("'nowhere' is not a valid namespace"), std::string::npos) << first;
  EXPECT_NE(first.find("valid namespaces are: api"), std::string::npos) << first;
  const std::string& second = *(*suite)[1].result.error_message();
  EXPECT_NE(second.find("Did not find an operation target for 'api:unknown'"), std::string::npos) << second;
  EXPECT_NE(second.find("valid targets for namespace 'api' are: listPets, getPet, createPet"), std::string::npos)
      << second;
}

// An ignore list drops exactly the failures it names: a failure it does not name still fails.
TEST_F(VerifyRunTest, IgnoreDropsOnlyTheFailuresItNames) {
  // Each operation below fetches pet 1 but expects Tom and status 500, so it always produces these
  // two mismatches before its ignore list is applied.
  const std::string name = ".body.name: expected Tom, got Rex";
  const std::string status = ".statusCode: expected 500, got 200";
  const struct {
    const char* ignore;
    std::vector<std::string> failures;  // what the error message still holds; none: passed
  } cases[] = {
      {"[.statusCode, .body.name]", {}},
      {"[.statusCode]", {name}},
      {"[.body.name]", {status}},
      {"[.other]", {name, status}},
  };
  std::string text = "tamso-testcase-file: v1\nsources:\n  - {name: api, path: pets.ops}\nplugins: [{name: pets-ops}]\n"
                     "operations:\n";
  // The loop index serves as both key and sequence, so result number i belongs to case number i.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Doubled braces come out as single literal braces in the YAML, while single ones take the key
    // number, the sequence and the ignore list.
    text += fmt::format("  op{}:\n    target: api:getPet\n    sequence: {}\n    ignore: {}\n"
                        "    parameters: {{request: {{path: {{id: 1}}}}}}\n"
                        "    expected: {{response: {{statusCode: 500, body: {{name: Tom}}}}}}\n",
                        i, i, cases[i].ignore);
  }
  write("ignore.yaml", text);
  auto result = run(options({"ignore.yaml"}));
  ASSERT_TRUE(result) << result.error().full();
  const auto* suite = result->results.find("suite-0");
  ASSERT_NE(suite, nullptr);
  ASSERT_EQ(suite->size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string* message = (*suite)[i].result.error_message();
    // A passed operation has a null message, so the message must be present exactly when the case
    // still lists failures. This also keeps the size minus one below from wrapping round, as an
    // empty list never gets that far.
    ASSERT_EQ(message != nullptr, !cases[i].failures.empty()) << cases[i].ignore;
    if (!message) continue;
    std::size_t length = 2;  // the braces
    for (const std::string& failure : cases[i].failures) {
      EXPECT_NE(message->find(failure), std::string::npos) << cases[i].ignore << ": " << *message;
      length += failure.size();
    }
    // Checks the exact length so that an unlisted failure cannot hide in the message, without
    // fixing the order of the failures. Each separator takes two characters: with both failures
    // left, 2 for the braces, 33 and 34 for the texts and 2 for one separator make 71.
    EXPECT_EQ(message->size(), length + 2 * (cases[i].failures.size() - 1)) << *message;
  }
}

TEST(SortOperations, NegativeFirstThenNoneThenAscendingWithKeysBreakingTies) {
  // Sets just the key and the sequence, the two fields that the expected order depends on.
  auto op = [](std::string key, std::optional<std::int64_t> sequence) {
    models::Operation operation;
    operation.key = std::move(key);
    operation.sequence = sequence;
    return operation;
  };
  const auto sorted = sort_operations({op("b", 2), op("abc", std::nullopt), op("a", std::nullopt), op("e", -1),
                                       op("d", 0), op("ab", std::nullopt), op("c", 2), op("f", -5)});
  std::vector<std::string> keys;
  for (const auto& operation : sorted) keys.push_back(operation.key);
  // The negatives -5 and -1 lead, followed by the three without a sequence, where a shorter key
  // precedes a longer one that begins with it. Sequence 0 comes after those, so it is not the same
  // as having none, and b precedes c because both have 2.
  EXPECT_EQ(keys, (std::vector<std::string>{"f", "e", "a", "ab", "abc", "d", "b", "c"}));
}

}  // namespace
}  // namespace tamso::verifier
