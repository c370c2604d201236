// Whole verify runs through the real plug-in manager and the component plug-ins built from C,
// against the pets API on 127.0.0.1, with a Lua script handling events and exporting functions.

#include <gtest/gtest.h>

#include "component_world.h"
#include "pets_run_fixture.h"
#include "verifier/operation_filter.h"
#include "verifier/results_file.h"

namespace tamso::verifier {
namespace {

using models::DataValue;
using testing::EventRecorder;
using testing::RecordedEvent;
using testing::TestLogCapture;

// The comment line, the blank line and the uneven spacing are part of the test: the plug-in has to
// skip the first two and split fields at runs of blanks.
constexpr std::string_view kOperations =
    "# The pets API\n"
    "listPets GET /pets List all pets\n"
    "\n"
    "getPet  GET  /pets/{id}   Get one pet\n"
    "createPet POST /pets Create a pet\n";

// The test case reads only "pets"; "spare" is there so that the data set has to be found by its
// name.
constexpr std::string_view kDataSets =
    R"({"datasets": [{"name": "pets", "data": {"first": {"id": 1, "name": "Rex", "tag": "dog"}}},
                     {"name": "spare", "data": [10, 20]}]})";

// Remembers every operation event, and the name of the pet that "create" made for a later binding
// (event data Lists arrive with 0-based keys).
constexpr std::string_view kScript = R"(
local seen = {}
local created = nil
return {
  event_handlers = {
    ["operation:*"] = function(event, data) table.insert(seen, event .. " " .. tostring(data[0])) end,
    ["operation:invoked"] = function(event, data)
      if data[0] == "create" then created = data[1].body.name end
    end,
  },
  exported_functions = {
    second_id = function() return 2 end,
    created_name = function() return created end,
    seen = function() return seen end,
  },
}
)";

// Seven operations in this order: setup (-1), create (none), list (0), get-first and get-second (1),
// echo-created (2), no-id (3). get-second expects the wrong name; no-id lacks its path parameter.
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
  - name: http-ops
  - name: json-format
  - name: json-datasets
operations:
  list:
    target: api:listPets
    sequence: 0
    tags: [read]
    expected:
      response:
        statusCode: 200
        body:
          - {name: Rex}
          - {name: Tom, tag: cat}
  get-first:
    target: api:getPet
    dataset: pets
    sequence: 1
    tags: [read]
    parameters:
      request:
        path:
          id: ${dataset:first.id}
        headers: {X-Trace: 1}
    expected:
      response:
        statusCode: 200
        body:
          id: ${dataset:first.id}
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
    dataset: pets
    tags: [write]
    parameters:
      request:
        body: {name: Kit, tag: "${dataset:first.tag}"}
    expected:
      response:
        statusCode: 201
        body: {name: Kit, tag: dog}
  echo-created:
    target: api:createPet
    sequence: 2
    tags: [write]
    parameters:
      request:
        body: {name: "${hooks:created_name}"}
    expected:
      response:
        statusCode: 201
        body: {name: Kit}
  no-id:
    target: api:getPet
    sequence: 3
  setup:
    target: api:listPets
    sequence: -1
    ignore: [.statusCode]
    expected:
      response:
        statusCode: 500
)";

// Runs the pets test case with a host that loads the component plug-ins. Every test starts from
// the same files in its own directory and may overwrite some of them before it starts the run.
class ComponentRunTest : public testing::PetsRunTest<ManagerHost> {
 protected:
  void SetUp() override {
    write_files(kOperations, kDataSets, kScript, kTestCase);
    // The plug-ins must lie in the directory before the host is made from it. A failed ASSERT in
    // SetUp keeps the test body from running with a half-built fixture.
    testing::install_component_plugins(dir_.path() / "plugins");
    auto host = testing::make_component_host(dir_.path() / "plugins", bus_);
    ASSERT_TRUE(host) << host.error().full();
    host_ = *host;
    ASSERT_TRUE(engine_->init());
  }

  // Always sets the test file and the server address itself, replacing what the caller put there;
  // the other options pass through. A test with its own list of files has to call run_with_delay
  // directly.
  Result<VerificationRun> run(VerifyOptions options, std::unique_ptr<OperationFilter> filter = nullptr) {
    options.test_files = {dir_.path() / "pets.yaml"};
    options.server_url = *web::Url::parse(server_.url());
    return run_with_delay(std::move(options), std::move(filter), std::chrono::milliseconds(0));
  }

  /// The events about operation `key`, in order.
  std::vector<RecordedEvent> events_of(const std::string& key) const {
    std::vector<RecordedEvent> found;
    for (auto& event : recorder_.events()) {
      if (!event.name.starts_with("operation:")) continue;
      // The key is not at the same place in every event. The started event of "setup" has the
      // number 0 as its first item, as the Lua record "operation:started 0" shows, so the third
      // item is compared as well.
      if (event.item(0) == DataValue::string(key) || event.item(2) == DataValue::string(key)) found.push_back(event);
    }
    return found;
  }
};

std::vector<std::string> names_of(const std::vector<RecordedEvent>& events) {
  std::vector<std::string> names;
  for (const auto& event : events) names.push_back(event.name);
  return names;
}

TEST_F(ComponentRunTest, RunsTheTestCaseThroughThePluginsAgainstTheServer) {
  // The output directory leads to a results file and the prompt option to a Markdown file; both
  // are read back at the end of this test.
  VerifyOptions opts;
  opts.output_dir = dir_.path().string();
  opts.generate_fix_prompt = true;
  auto result = run(std::move(opts));
  ASSERT_TRUE(result) << result.error().full();

  // One test case, none passed, one failed; seven operations, five passed, two failed, none
  // skipped. A single failed operation is enough to fail its test case.
  EXPECT_EQ(result->stats, (VerificationStats{1, 0, 1, 7, 5, 2, 0}));
  // Six requests for seven operations, because no-id fails before it sends one.
  EXPECT_EQ(server_.request_lines(), (std::vector<std::string>{"GET /pets", "POST /pets", "GET /pets", "GET /pets/1",
                                                               "GET /pets/2", "POST /pets"}));

  const auto* pets = result->results.find("Pets");
  ASSERT_NE(pets, nullptr);
  std::vector<std::string> order;
  std::vector<std::string> outcomes;
  for (const auto& entry : *pets) {
    order.push_back(entry.operation);
    outcomes.push_back(std::string(entry.result.text()));
  }
  // The file lists the operations in another order, so this one comes from the sequence numbers.
  // "create" has none and still runs before 0, and the two operations with 1 keep their order in
  // the file. echo-created relies on this, as it needs the name that the Lua handler stored when
  // "create" was answered.
  EXPECT_EQ(order,
            (std::vector<std::string>{"setup", "create", "list", "get-first", "get-second", "echo-created", "no-id"}));
  // "setup" expects status 500 and gets 200, but passes because its ignore list names .statusCode.
  EXPECT_EQ(outcomes, (std::vector<std::string>{"OK", "OK", "OK", "OK", "Error", "OK", "Error"}));
  ASSERT_EQ(pets->size(), 7u);

  // The deliberate failure: compared by json-format, reported with the path of the difference.
  const OperationResult& wrong = (*pets)[4];
  // This target was written without the "api:" prefix; it is still resolved, and reported just as
  // written.
  EXPECT_EQ(wrong.target, "getPet");
  ASSERT_TRUE(wrong.result.error_message());
  // The id came from the Lua function second_id, which returns 2, and pet 2 is Tom.
  EXPECT_EQ(*wrong.result.error_message(), "{.body.name: expected Rex, got Tom}");
  EXPECT_EQ(names_of(events_of("get-first")),
            (std::vector<std::string>{"operation:started", "operation:prepared", "operation:invoked", "operation:logs",
                                      "operation:passed", "operation:finished"}));
  const auto lines = capture_.lines();
  // The log counts operations from 1, so the entry at index 4 appears as operation 5.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR Operation 5 failed: {.body.name: expected Rex, got Tom}"),
            lines.end());
  const auto second = events_of("get-second");
  // A mismatch is found only after the answer has arrived, so the events are those of a passing
  // operation except that "failed" stands in place of "passed".
  EXPECT_EQ(names_of(second), (std::vector<std::string>{"operation:started", "operation:prepared", "operation:invoked",
                                                        "operation:logs", "operation:failed", "operation:finished"}));
  ASSERT_EQ(second.size(), 6u);
  // The failed event carries the differences as a map from path to message, which the error text
  // above joins into one line.
  EXPECT_EQ(second[4].item(4), DataValue::map({{".body.name", DataValue::string("expected Rex, got Tom")}}));

  // The plug-in's own failure while preparing ends the operation before anything is sent.
  ASSERT_TRUE((*pets)[6].result.error_message());
  const std::string& no_id = *(*pets)[6].result.error_message();
  EXPECT_NE(no_id.find("Operation 'getPet' needs the path parameter 'id'"), std::string::npos) << no_id;
  // Neither "prepared" nor "invoked" may appear, yet the logs and the finished event still come,
  // so a listener can rely on each start having its end.
  EXPECT_EQ(names_of(events_of("no-id")), (std::vector<std::string>{"operation:started", "operation:logs",
                                                                    "operation:failed", "operation:finished"}));

  // The request body was made JSON by json-format through a yield, with its content type.
  const auto create = events_of("create");
  // The checks below index the prepared event at 1 and the invoked event at 2, so a shorter list
  // has to stop the test here.
  ASSERT_GE(create.size(), 3u);
  const DataValue prepared = create[1].item(1);
  // The body is a string by now, no longer a map, and its tag "dog" was filled in from the data
  // set's first.tag.
  EXPECT_EQ(prepared.get("body"), DataValue::string(R"({"name":"Kit","tag":"dog"})"));
  EXPECT_EQ(prepared.get("headers"), DataValue::map({{"Content-Type", DataValue::string("application/json")}}));
  // The response body was parsed back through a yield as well.
  const DataValue invoked = create[2].item(1);
  EXPECT_EQ(invoked.get("statusCode"), DataValue::uinteger(201));
  // The server echoes the body it was sent, so the parsed map has to equal what the test case put
  // in, with the data set's value in place.
  EXPECT_EQ(invoked.get("body"),
            DataValue::map({{"name", DataValue::string("Kit")}, {"tag", DataValue::string("dog")}}));

  // The header of get-first went out as text; the data set was named in its start event.
  const auto first = events_of("get-first");
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[1].item(1).get("headers"), DataValue::map({{"X-Trace", DataValue::string("1")}}));
  // The namespace is the name the test case gives the source, "data", and not the name of its
  // file.
  EXPECT_EQ(first[0].item(4), DataValue::map({{"namespace", DataValue::string("data")},
                                                           {"name", DataValue::string("pets")},
                                                           {"plugin", DataValue::string("json-datasets:1.0.0")}}));

  // The Lua handlers saw every operation, in run order.
  auto seen = engine_->call_exported_function("hooks", "seen", std::nullopt);
  // get_if yields null when the call ended in another kind of outcome, which the assertion below
  // turns into a test failure.
  const auto* value = std::get_if<script_engine::ExportedCallOutcome::Value>(&seen.result);
  ASSERT_NE(value, nullptr);
  // The returned Lua sequence counts from 1 and arrives as a map with text keys, so "1" is the
  // first event. The handler wrote down the first item of each event, which is a number for
  // "started" and the key for "prepared".
  EXPECT_EQ(value->value.get("1"), DataValue::string("operation:started 0"));
  EXPECT_EQ(value->value.get("2"), DataValue::string("operation:prepared setup"));

  const std::vector<std::string> all = recorder_.names();
  // Guards the end() - 3 below, which needs at least three names.
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all.front(), "testcase:loaded");
  // The files are written after the test case has finished, and the prompt after the results.
  EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
            (std::vector<std::string>{"testcase:finished", "results:written", "prompt:generated"}));

  std::vector<RecordedEvent> written;
  for (auto& event : recorder_.events())
    if (event.name == "results:written") written.push_back(event);
  // One run writes one results file, and the event's data is the path under which it is read back.
  ASSERT_EQ(written.size(), 1u);
  ASSERT_TRUE(written[0].data.if_string());
  auto output = read_results_file(*written[0].data.if_string());
  ASSERT_TRUE(output) << output.error().full();
  // Reading the file back must name the same two failures, in run order, as the run itself
  // reported.
  EXPECT_EQ(failed_operations_from_output(*output), (std::vector<std::string>{"get-second", "no-id"}));
  const std::string prompt = testing::read_file(dir_.path() / "tamso_fix_tests.md");
  // The prompt file lies in the output directory and shows the target as the test case wrote it,
  // without a prefix.
  EXPECT_NE(prompt.find("### Operation: get-second\n**Target:** getPet\n"), std::string::npos) << prompt;
}

TEST_F(ComponentRunTest, AFilteredRunSendsOnlyTheSelectedOperations) {
  // Only "create" and "echo-created" carry the tag "write". "setup" and "no-id" have no tags at
  // all and are left out with the three "read" operations, which makes the 5 skipped in the
  // statistics.
  auto result =
      run(VerifyOptions{}, std::make_unique<TagFilter>(std::set<std::string>{"write"}, std::set<std::string>{}));
  ASSERT_TRUE(result) << result.error().full();
  // echo-created binds the name that the Lua handler took from create's response.
  EXPECT_EQ(result->stats, (VerificationStats{1, 1, 0, 7, 2, 0, 5}));
  EXPECT_EQ(server_.request_lines(), (std::vector<std::string>{"POST /pets", "POST /pets"}));
}

// Each test case's plug-ins see that test case's configuration and the command line's values in
// every one of its operations, and nothing of another test case.
TEST_F(ComponentRunTest, EachTestCaseConfiguresItsPluginsForAllOfItsOperations) {
  // The config text goes in directly behind the http-ops entry and is indented to belong to it; an
  // empty string leaves that plug-in without a configuration.
  auto test_case = [](std::string_view title, std::string_view config) {
    std::string text = fmt::format(
        "tamso-testcase-file: v1\ntitle: {}\nsources:\n  - name: api\n    path: pets.ops\nplugins:\n"
        "  - name: http-ops\n{}  - name: json-format\noperations:\n",
        title, config);
    for (const char* key : {"a", "b", "c"}) text += fmt::format("  {}:\n    target: api:listPets\n", key);
    return text;
  };
  write("one.yaml", test_case("One", "    config: {case: one}\n"));
  // "Two" has no configuration and runs between two that have one, so a value left over from "One"
  // would show up in it.
  write("two.yaml", test_case("Two", ""));
  write("three.yaml", test_case("Three", "    config: {case: three}\n"));
  VerifyOptions options;
  options.test_files = {dir_.path() / "one.yaml", dir_.path() / "two.yaml", dir_.path() / "three.yaml"};
  options.server_url = *web::Url::parse(server_.url());
  // A value from the command line, addressed to http-ops by name; it has to reach all three test
  // cases, whether or not they have a configuration.
  options.plugin_values = {PluginConfigValue{"http-ops", "extra", DataValue::integer(1)}};
  // Called directly, since run() would replace the three files with pets.yaml.
  auto result = run_with_delay(std::move(options), nullptr, std::chrono::milliseconds(0));
  ASSERT_TRUE(result) << result.error().full();
  // Three test cases with three operations each.
  EXPECT_EQ(result->stats.operations_passed, 9u);

  // "case/extra" of the configuration each operation saw.
  const std::string one = "one/1";
  const std::string three = "three/1";
  const std::string only_extra = "-/1";
  std::vector<std::string> seen;
  for (const auto& event : recorder_.events()) {
    if (event.name != "operation:prepared") continue;
    const DataValue prepared = event.item(1);
    const DataValue* config = prepared.find("config");
    // A missing key, or a missing configuration, becomes "-", so that "absent" can be told from a
    // wrong value: "Two" must read "-/1".
    auto entry = [&](std::string_view key) {
      const DataValue* value = config ? config->find(key) : nullptr;
      return value ? value->to_string() : std::string("-");
    };
    seen.push_back(entry("case") + "/" + entry("extra"));
  }
  // All three operations of a test case must agree, so a configuration that reached just the first
  // one would fail here.
  EXPECT_EQ(seen, (std::vector<std::string>{one, one, one, only_extra, only_extra, only_extra, three, three, three}));
}

TEST_F(ComponentRunTest, ABadOperationsFileStopsTheRunWithThePluginsError) {
  // Replaces the operations file from SetUp before the run reads it. Its second line has one field
  // where three are needed.
  write("pets.ops", "listPets GET /pets\nbroken\n");
  auto result = run(VerifyOptions{});
  // The run as a whole returns an error here, unlike a failing operation, which leaves a result
  // with statistics.
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().full().find("Line 2 of the operations file needs '<id> <METHOD> <path>'"), std::string::npos)
      << result.error().full();
  // The file is rejected before the first operation, so not even the valid listPets line leads to
  // a request.
  EXPECT_TRUE(server_.request_lines().empty());
}

}  // namespace
}  // namespace tamso::verifier
