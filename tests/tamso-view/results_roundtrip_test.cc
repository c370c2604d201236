// Results files written by real tamso-verify runs (the demo API, the C operations plug-in) read back
// through tamso-view in all three forms, and damaged copies of such a file.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "models/yaml_conversion.h"
#include "verifier/output_codec.h"
#include "verifier/results_file.h"
#include "verify_program/program_fixture.h"
#include "yaml/reader.h"

namespace tamso::view_program {
namespace {

namespace fs = std::filesystem;
using models::DataValue;
using nlohmann::json;
using verify_program::testing::ProcessResult;
using verify_program::testing::run_process;
using verify_program::testing::VerifyWorld;

// Makes one real verification run for the whole suite and keeps the path of the results file it
// wrote. The tests decode that file with the library to get the expected values, run the viewer on
// it in its text, JSON and YAML forms, and compare the two. Damaged or extended copies are written
// under other names, because the original has to stay unchanged for the tests that follow. The
// first test checks the run itself; the others take a readable file for granted.
constexpr const char* kOperations =
    "listPets GET /pets List all pets\n"
    "getPet GET /pets/{id} Fetch one pet\n"
    "createPet POST /pets Create a pet\n";

// list passes, get-wrong fails its body expectation, create is skipped by the tag filter "read".
constexpr const char* kTestCase = R"(tamso-testcase-file: v1
title: Pets
sources:
  - {name: api, path: pets.ops}
plugins:
  - name: http-ops
  - name: json-format
operations:
  list:
    target: api:listPets
    sequence: 0
    tags: [read]
    expected: {response: {statusCode: 200}}
  get-wrong:
    target: api:getPet
    sequence: 1
    tags: [read]
    parameters: {request: {path: {id: 1}}}
    expected: {response: {statusCode: 200, body: {name: "Nobody: \"quoted\"\nsecond line"}}}
  create:
    target: api:createPet
    tags: [write]
    parameters: {request: {body: {name: Kit}}}
    expected: {response: {statusCode: 201}}
)";

// Binary mode keeps the bytes exactly as stored, which matters for cutting the file at each
// length. A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds the object expected under "suite" in both the JSON and the YAML output. Objects compare
// by key and value, so the order of the members here does not matter.
json suite_json(const verifier::VerificationStats& s) {
  return {{"testcases", s.testcases},
          {"testcases_passed", s.testcases_passed},
          {"testcases_failed", s.testcases_failed},
          {"operations", s.operations},
          {"operations_passed", s.operations_passed},
          {"operations_failed", s.operations_failed},
          {"operations_skipped", s.operations_skipped}};
}

// The world, the run and the path are static, so that all tests share one verification run. A test
// must therefore not change the results file.
class ResultsRoundTrip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world_ = new VerifyWorld();
    const fs::path plugins = world_->home() / "plugins";
    fs::create_directories(plugins);
    const fs::path built(TAMSO_PLUGIN_FIXTURE_DIR);
    // The plug-ins are installed under the hyphenated names that the test case lists, which differ
    // from the underscored names of the built files.
    fs::copy_file(built / "http_ops.wasm", plugins / "http-ops.plugin");
    fs::copy_file(built / "json_format.wasm", plugins / "json-format.plugin");
    // A separate output folder makes the results file easy to find after the run.
    world_->write_settings(fmt::format("plugin_dir = \"{}\"\noutput_dir = \"{}\"", plugins.string(),
                                       (world_->work() / "out").string()));
    world_->write("pets.ops", kOperations);
    world_->write("pets.yaml", kTestCase);
    // The tag filter "read" matches list and get-wrong but not create, so a single run gives a
    // passed, a failed and a skipped operation.
    run_ = new ProcessResult(world_->verify({"-u", world_->api_url(), "-f", "pets.yaml", "-t", "read"}));
    // Only the start of the file name is known beforehand, so the folder is searched for it.
    // Without a match results_ stays empty, which the first test reports.
    for (const auto& entry : fs::directory_iterator(world_->work() / "out")) {
      if (entry.path().filename().string().starts_with("verification.run.")) results_ = entry.path();
    }
  }
  // Deleting a null pointer does nothing, so this also works when set-up ended before both objects
  // existed.
  static void TearDownTestSuite() {
    delete run_;
    delete world_;
  }

  // Runs the viewer in the world's working directory, so tests can pass bare file names such as
  // "truncated". The environment holds nothing but PATH, which means that the viewer has to work
  // without HOME or any settings.
  ProcessResult view(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{TAMSO_VIEW_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, {{"PATH", "/usr/bin:/bin"}}, world_->work());
  }

  static VerifyWorld* world_;
  static ProcessResult* run_;
  static fs::path results_;
};

// The objects are created in SetUpTestSuite and not here, so nothing is started while the
// program's static data is being set up.
VerifyWorld* ResultsRoundTrip::world_ = nullptr;
ProcessResult* ResultsRoundTrip::run_ = nullptr;
fs::path ResultsRoundTrip::results_;

TEST_F(ResultsRoundTrip, RunLeftPassingFailingAndSkippedResults) {
  // Status 1 is the expected outcome, because get-wrong fails its body expectation.
  ASSERT_EQ(run_->status, 1) << run_->out << run_->err;
  ASSERT_FALSE(results_.empty());
  const auto output = verifier::read_results_file(results_);
  ASSERT_TRUE(output.has_value()) << output.error().full();
  ASSERT_EQ(output->operations.size(), 1u);
  // A multiset ignores the order of the results but still counts repeats, so two results of the
  // same kind would not pass for one.
  std::multiset<std::string> outcomes;
  for (const auto& value : output->operations[0].second) outcomes.insert(value.find("result")->to_string());
  EXPECT_EQ(outcomes, (std::multiset<std::string>{"Error", "OK", "Skipped"}));
}

TEST_F(ResultsRoundTrip, TextListsEveryResultInItsTextForm) {
  const auto output = *verifier::read_results_file(results_);
  const auto run = view({results_.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  // A successful view writes nothing to the error stream, not even a warning.
  EXPECT_EQ(run.err, "");
  // The counts are written out and not taken from the decoded file: three operations, one each
  // passed, failed and skipped, and one test case that fails because one of its operations did.
  std::string expected = fmt::format(
      "timestamp: {}\nsuite:\n  testcases: 1\n  testcases_passed: 0\n  testcases_failed: 1\n  operations: 3\n"
      "  operations_passed: 1\n  operations_failed: 1\n  operations_skipped: 1\noperations:\n",
      output.timestamp);
  for (const auto& [key, values] : output.operations) {
    expected += "    " + key + ":\n";
    // Results are numbered from 0 within their key, in the order in which the file holds them.
    for (std::size_t i = 0; i < values.size(); ++i) expected += fmt::format("      {}: {}\n", i, values[i].to_string());
  }
  EXPECT_EQ(run.out, expected);
}

TEST_F(ResultsRoundTrip, JsonParsesWithAStandardParserToTheSameValues) {
  const auto output = *verifier::read_results_file(results_);
  const auto run = view({"--json", results_.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(run.out.ends_with("}\n"));

  // The temporary stream is closed at the end of this statement, so the file is complete before
  // Python opens it.
  std::ofstream(world_->work() / "view.json", std::ios::binary) << run.out;
  // A second, independent parser has to accept the text too, in case the library used below is
  // more lenient.
  const auto checked = run_process({"/usr/bin/python3", "-m", "json.tool", "view.json"}, {}, world_->work());
  EXPECT_EQ(checked.status, 0) << checked.err;

  const json document = json::parse(run.out);
  EXPECT_EQ(document["timestamp"], output.timestamp);
  EXPECT_EQ(document["version"], output.version);
  EXPECT_EQ(document["testcases"], json(output.testcases));
  EXPECT_EQ(document["suite"], suite_json(output.suite));
  ASSERT_EQ(document["operations"].size(), output.operations.size());
  for (const auto& [key, values] : output.operations) {
    // The values are wrapped into one list before conversion, because the viewer writes the
    // results of a key as an array.
    EXPECT_EQ(document["operations"][key], DataValue::list(values).to_json()) << key;
  }
  // Members in byte order at every level: the keys of the top level as written.
  EXPECT_LT(run.out.find("\"operations\""), run.out.find("\"suite\""));
  // The bracket belongs to the search text: "suite" has a "testcases" member as well, but that one
  // is a number, and it comes earlier in the output.
  EXPECT_LT(run.out.find("\"testcases\": ["), run.out.find("\"timestamp\""));
}

TEST_F(ResultsRoundTrip, YamlReadsBackToTheSameValues) {
  const auto output = *verifier::read_results_file(results_);
  const auto run = view({"--yaml", results_.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The output ends with an empty line after the document.
  ASSERT_TRUE(run.out.ends_with("\n\n"));
  EXPECT_TRUE(run.out.starts_with("timestamp: ")) << run.out;

  const auto documents = yaml::read_documents(run.out);
  ASSERT_TRUE(documents.has_value()) << documents.error().to_error().full() << "\n" << run.out;
  ASSERT_EQ(documents->size(), 1u);
  // Reading the YAML back into data values and comparing them as JSON checks types as well as
  // text: a count that came back as a string would not match.
  const auto value = models::data_value_from_yaml(documents->front());
  ASSERT_TRUE(value.has_value()) << value.error().message;
  EXPECT_EQ(value->find("timestamp")->to_string(), output.timestamp);
  EXPECT_EQ(value->find("version")->to_string(), output.version);
  EXPECT_EQ(value->find("suite")->to_json(), suite_json(output.suite));
  EXPECT_EQ(value->find("testcases")->to_json(), json(output.testcases));
  for (const auto& [key, values] : output.operations) {
    const DataValue* read = value->find("operations")->find(key);
    // Stops before the pointer is used when the key got lost on the way through YAML.
    ASSERT_NE(read, nullptr) << key;
    EXPECT_EQ(read->to_json(), DataValue::list(values).to_json()) << key;
  }
}

// Every prefix of a real results file is refused with the reader's message, in every form.
TEST_F(ResultsRoundTrip, TruncatedCopiesFailAtEveryLength) {
  const std::string bytes = read_file(results_);
  // Each length starts a process of its own, so this bound keeps the running time of the loop in
  // check.
  ASSERT_LT(bytes.size(), 20000u);
  const fs::path copy = world_->work() / "truncated";
  // Runs from the empty file up to one byte short of the whole. The complete file is left out,
  // since that one must be readable.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    // The copy is rewritten from scratch each time and closed at the end of the statement, before
    // the viewer opens it.
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes.substr(0, length);
    // The forms take turns: the failure comes before any of them is chosen.
    const auto run = length % 3 == 0 ? view({"truncated"}) : view({length % 3 == 1 ? "--json" : "--yaml", "truncated"});
    // ASSERT ends the test at the first length that goes wrong, which avoids thousands of repeated
    // failures; the streamed length tells where it happened.
    ASSERT_EQ(run.status, 1) << length;
    ASSERT_EQ(run.out, "") << length;
    ASSERT_TRUE(run.err.starts_with("ERROR: Failed to read 'truncated': ")) << length << ": " << run.err;
  }
}

// The reader takes values as JSON values: a byte string in a results file is refused before any form
// is chosen.
TEST_F(ResultsRoundTrip, ByteStringValuesAreRefusedByTheReader) {
  verifier::Output output = *verifier::read_results_file(results_);
  // Only the decoded copy in memory gets the extra value; the shared results file keeps its
  // contents.
  output.operations[0].second.push_back(DataValue::map({{"body", DataValue::from_byte_slice(std::string_view("hi"))}}));
  // Encoding has to succeed here, byte string included, so that the refusal below comes from
  // reading.
  std::ofstream(world_->work() / "bytes", std::ios::binary) << *verifier::encode_results_file(output);
  // The empty string stands for the text form, which has no option. It must not be passed on, as
  // it would count as an argument of its own.
  for (const char* form : {"", "--json", "--yaml"}) {
    const auto run = *form == '\0' ? view({"bytes"}) : view({form, "bytes"});
    EXPECT_EQ(run.status, 1);
    // Nothing may reach standard output, so a caller never gets half a document from a refused
    // file.
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("ERROR: Failed to read 'bytes': ")) << run.err;
  }
}

}  // namespace
}  // namespace tamso::view_program
