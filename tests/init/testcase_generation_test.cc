/*
 * Checks how an endpoint, a chosen response and the user's inputs become a test case file, a data
 * set file where one is needed, and a list of secrets for the run. The tests begin with the
 * pieces, such as status codes, relative paths and file stems, go on to the documents that
 * build_documents returns in memory, and end with generate_test_case, which writes them to disk.
 * Output paths are relative to ./tests, so tests that write first enter a ScratchWorkingDir.
 * base_request() supplies a valid request that the later tests alter, and Recorder sorts the
 * results of generation into outcomes.
 */
#include "init/testcase_generation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "init/testcase_yaml.h"
#include "working_dir.h"

namespace tamso::init {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string. A check that some text is absent would
// then pass, so it needs a check beside it that other text is present.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StatusCodes, SignedDecimalOnly) {
  // The whole text has to be an optional sign and decimal digits, so "2XX" is refused although it
  // starts with a digit, and "007" is 7, not octal. The last three rows sit on the 64-bit limits:
  // 9223372036854775808 is one too many, yet the same digits with a minus sign are valid, so a
  // negative number cannot be parsed as a positive one and then negated.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases{
      {"200", 200}, {"+201", 201}, {"-1", -1}, {"007", 7}, {"default", std::nullopt}, {"2XX", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {"+-5", std::nullopt}, {" 200", std::nullopt},
      {"9223372036854775807", INT64_MAX}, {"9223372036854775808", std::nullopt}, {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_status_code(text), value) << text;
}

TEST(RelativeOpenApiPath, SeenFromTheTestsDirectory) {
  // Each row is the working directory, the description file and the path expected from the tests
  // directory inside the former. A relative file is first taken from the working directory. For
  // /w/x the start is /w/x/tests, so reaching /other takes three steps up:
  // ../../../other/api.json. A file below tests gets a leading "./".
  const std::vector<std::tuple<fs::path, fs::path, std::string>> cases{
      {"/w", "/w/openapi.yaml", "../openapi.yaml"},
      {"/w", "/w/tests/api.yaml", "./api.yaml"},
      {"/w", "/w/specs/api.yaml", "../specs/api.yaml"},
      {"/w", "openapi.yaml", "../openapi.yaml"},
      {"/w", "./specs/a.yaml", "../specs/a.yaml"},
      {"/w", "tests/sub/a.yaml", "./sub/a.yaml"},
      {"/w/x", "/other/api.json", "../../../other/api.json"},
      {"/w", "../up.yaml", "../../up.yaml"},
      {".", "api.yaml", "../api.yaml"},
  };
  for (const auto& [cwd, file, expected] : cases) EXPECT_EQ(relative_openapi_path(cwd, file), expected) << file;
}

// Whatever the operation id, both files land directly inside ./tests.
TEST(FileNames, HostileIdsStayInsideTests) {
  testing::ScratchWorkingDir work;
  // The explicit length 9 keeps the characters after the NUL, which a plain literal would cut off.
  // The ids of 300 and 252 bytes go past the usual limit of 255 bytes for a file name, the second
  // one only once a suffix such as .testcase.yaml is added.
  const std::vector<std::string> ids{"a/b", "../../escape", "/abs/path", "..", ".", "", std::string("nul\0/../x", 9),
                                     std::string(300, 'x'), "\u00e9" + std::string(250, 'y'), "a\\b"};
  for (const std::string& id : ids) {
    auto written = write_test_case_file("x: 1\n", id);
    ASSERT_TRUE(written) << written.error().full();
    EXPECT_EQ(written->parent_path(), fs::path("./tests")) << *written;
    EXPECT_TRUE(fs::is_regular_file(*written)) << *written;
    auto dataset = write_dataset_file("y: 2\n", id);
    ASSERT_TRUE(dataset) << dataset.error().full();
    EXPECT_EQ(dataset->parent_path(), fs::path("./tests"));
  }
  std::vector<fs::path> outside;
  // The walk covers the whole scratch directory. Only tests itself and its direct children are
  // accepted, so a file beside tests or in a nested directory is collected.
  for (const auto& entry : fs::recursive_directory_iterator(work.root())) {
    if (entry.path().parent_path() != work.root() / "tests" && entry.path() != work.root() / "tests") {
      outside.push_back(entry.path());
    }
  }
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty vector.
  EXPECT_TRUE(outside.empty()) << outside.front();
  EXPECT_EQ(file_stem("a/b"), "a_b");
  // With at most 180 bytes in the stem there is room left for the file suffix.
  EXPECT_LE(file_stem(std::string(300, 'x')).size(), 180u);
  // The two ids differ only in their 300th character. Cutting them to length alone would give both
  // the same stem, and one operation's file would replace the other's.
  EXPECT_NE(file_stem(std::string(300, 'x')), file_stem(std::string(299, 'x') + "z"));
}

TEST(FileNames, WritingReplacesTheEarlierFileWhole) {
  testing::ScratchWorkingDir work;
  ASSERT_TRUE(write_test_case_file("first: 1\n", "op"));
  ASSERT_TRUE(write_test_case_file("second: 2\n", "op"));
  EXPECT_EQ(read("tests/op.testcase.yaml"), "second: 2\n");
  // Counts whatever is in the directory, so a leftover under any name would show up as a second
  // entry.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("tests")) ++files;
  EXPECT_EQ(files, 1u) << "no temporary file is left behind";
  ::umask(022);
  struct stat info {};
  ASSERT_EQ(::stat("tests/op.testcase.yaml", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(FileNames, WriteErrorsNameTheFile) {
  testing::ScratchWorkingDir work;
  // A regular file with the directory's name makes creating the directory fail, whatever the
  // permissions of the user running the test.
  std::ofstream("tests") << "a file where the directory should be";
  auto written = write_test_case_file("x\n", "op");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "Failed to create output directory: ./tests");
  fs::remove("tests");
  // This time the directory exists, but the target name is taken by a directory, so the step that
  // fails is the writing of the file.
  fs::create_directories("tests/op.dataset.yaml");
  auto dataset = write_dataset_file("x\n", "op");
  ASSERT_FALSE(dataset);
  EXPECT_EQ(dataset.error().message(), "Failed to write dataset file: ./tests/op.dataset.yaml");
}

TEST(LocationParameters, ExamplesAndClearedValues) {
  // Each input is a name, a location, the entered value and the example from the description. A
  // value equal to its example is left out ("same"), an emptied one that had an example becomes
  // "<cleared>", and an empty one without an example is left out ("empty"). Of the two "plain"
  // entries the later wins, and "other" is skipped because it belongs to the headers.
  const std::vector<ParamValue> inputs{
      {"same", "query", "7", "7"},        {"cleared", "query", "", "7"},   {"typed", "query", "8", "7"},
      {"empty", "query", "", std::nullopt}, {"plain", "query", "v", std::nullopt}, {"other", "header", "h", std::nullopt},
      {"plain", "query", "later", std::nullopt},
  };
  models::DataMap map;
  collect_location_parameters(inputs, "query", map);
  EXPECT_EQ(models::DataValue::map(map),
            models::DataValue::map({{"cleared", models::DataValue::string("<cleared>")},
                                    {"typed", models::DataValue::string("8")},
                                    {"plain", models::DataValue::string("later")}}));
}

// The path has two placeholders and no parameters are declared for them, which lets the tests see
// where the placeholder values come from.
Endpoint pet_endpoint() {
  Endpoint endpoint;
  endpoint.method = "GET";
  endpoint.path = "/pets/{petId}/toys/{toyId}";
  endpoint.operation_id = "getToy";
  return endpoint;
}

// The description lies in /w, the working directory the tests pass to build_documents, so its path
// in the output is ../openapi.yaml. The 200 response is numeric, as generation requires.
GenerationRequest base_request() {
  GenerationRequest request;
  request.server_url = "http://127.0.0.1:9/";
  request.openapi_path = "/w/openapi.yaml";
  request.endpoint = pet_endpoint();
  request.selected_response = {"200", "OK"};
  return request;
}

std::string test_case_text(const GenerationRequest& request) {
  auto documents = build_documents(request, "/w");
  // EXPECT rather than ASSERT, because a fatal assertion can be used only in a function returning
  // void. The empty text returned on failure then makes the caller's comparison fail too.
  EXPECT_TRUE(documents);
  if (!documents) return "";
  return test_case_to_yaml(documents->test_case).value();
}

// Control characters would garble listings and terminals, and a leading "." would hide the file.
TEST(FileNames, NoControlCharactersAndNoHiddenFiles) {
  // The C1 literal is split in two because a hex escape takes in every hex digit that follows, and
  // the "c" of "csi" is one. That control character is two bytes in UTF-8 but gives a single "_".
  // U+00A0 lies just past the C1 range and is kept. In "\n.x" the replaced newline already stands
  // before the dot, so no further "_" is added.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"\x1b[31mred", "_[31mred"},
      {"ring\abell", "ring_bell"},
      {"line\nfeed\r", "line_feed_"},
      {"tab\tdel\x7f", "tab_del_"},
      {"c1\xc2\x9b" "csi", "c1_csi"},
      {"caf\u00e9\u00a0", "caf\u00e9\u00a0"},
      {".hidden", "_.hidden"},
      {"..", "_.."},
      {"", "_"},
      {"\n.x", "_.x"},
  };
  for (const auto& [id, stem] : cases) EXPECT_EQ(file_stem(id), stem) << id;

  testing::ScratchWorkingDir work;
  GenerationRequest request = base_request();
  request.endpoint.operation_id = ".list\x1bPets";
  request.request_body = R"({"a":1})";
  request.plugins = {{"data", std::nullopt}};
  auto documents = build_documents(request, "/w");
  ASSERT_TRUE(documents);
  // The target and the key keep the id as the description gives it.
  const auto& operation = documents->test_case.operation_map().at(".list\x1bPets");
  EXPECT_EQ(operation.target, "openapi-spec:.list\x1bPets");
  // The data set is named as seen from the test case file, which lies in the same directory, so
  // the path has no tests part. Index 1 is used because the description is the first source.
  EXPECT_EQ(documents->test_case.sources()[1].path, fs::path("./_.list_Pets.dataset.yaml"));
  EXPECT_EQ(write_test_case_file("x: 1\n", documents->id).value(), fs::path("./tests/_.list_Pets.testcase.yaml"));
}

TEST(TestCaseDocuments, PathPlaceholdersWithoutInputs) {
  // With no summary the title falls back to the method and path. With no parameters entered, each
  // placeholder in the path gets its own name in angle brackets as a value to fill in.
  EXPECT_EQ(test_case_text(base_request()),
            "tamso-testcase-file: v1\n"
            "title: GET /pets/{petId}/toys/{toyId}\n"
            "sources:\n"
            "  - name: openapi-spec\n"
            "    path: ../openapi.yaml\n"
            "operations:\n"
            "  getToy:\n"
            "    target: openapi-spec:getToy\n"
            "    parameters:\n"
            "      request:\n"
            "        path:\n"
            "          petId: <petId>\n"
            "          toyId: <toyId>\n"
            "    expected:\n"
            "      response:\n"
            "        statusCode: 200\n");
}

TEST(TestCaseDocuments, EnteredQueryOnlyAndSummary) {
  GenerationRequest request = base_request();
  request.endpoint.summary = "Get a toy";
  request.selected_response = {"+201", std::nullopt};
  // One entered parameter is enough to suppress the path placeholders: the expected request has a
  // query section and no path section. The entered "5" stays a string and is quoted in the output,
  // as is the plug-in version "1.0", while the "+201" of the response becomes the number 201.
  request.parameters = {{"limit", "query", "5", std::nullopt}};
  request.plugins = {{"oas", std::nullopt}, {"data", "1.0"}};
  EXPECT_EQ(test_case_text(request),
            "tamso-testcase-file: v1\n"
            "title: Get a toy\n"
            "sources:\n"
            "  - name: openapi-spec\n"
            "    path: ../openapi.yaml\n"
            "plugins:\n"
            "  - name: oas\n"
            "  - name: data\n"
            "    version: \"1.0\"\n"
            "operations:\n"
            "  getToy:\n"
            "    target: openapi-spec:getToy\n"
            "    description: Get a toy\n"
            "    parameters:\n"
            "      request:\n"
            "        query:\n"
            "          limit: \"5\"\n"
            "    expected:\n"
            "      response:\n"
            "        statusCode: 201\n");
}

TEST(TestCaseDocuments, NonNumericResponsesAreRefused) {
  // The refusal is an error for the user that repeats the status as it was given, so for the empty
  // status the details end right after the colon and space.
  for (std::string status : {"default", "2XX", ""}) {
    GenerationRequest request = base_request();
    request.selected_response = {status, std::nullopt};
    auto documents = build_documents(request, "/w");
    ASSERT_FALSE(documents) << status;
    EXPECT_EQ(documents.error(),
              (GenerationError{"Unsupported Response Selection", "The selected response does not have a numeric status code.",
                               "tamso-init can only write numeric response expectations today. Selected response: " + status}));
  }
}

TEST(TestCaseDocuments, DataSetOnlyForANewBodyWithTheDataPlugin) {
  // `used` is the expected result. The other members say which body was entered, which example the
  // description gives and whether the data plug-in is selected.
  struct Case {
    std::optional<std::string> body;
    std::optional<std::string> example;
    bool data_plugin;
    bool used;
  };
  // The first three rows need no data set: the body equals the example, the plug-in is missing, or
  // there is no body. The last two need one, and a body that is not JSON counts as well.
  for (const Case& c : std::vector<Case>{{R"({"a":1})", R"({"a":1})", true, false},
                                         {R"({"a":2})", R"({"a":1})", false, false},
                                         {std::nullopt, std::nullopt, true, false},
                                         {R"({"a":2})", R"({"a":1})", true, true},
                                         {"not json", std::nullopt, true, true}}) {
    GenerationRequest request = base_request();
    request.request_body = c.body;
    request.endpoint.request_body_example = c.example;
    if (c.data_plugin) request.plugins = {{"data", std::nullopt}};
    auto documents = build_documents(request, "/w");
    ASSERT_TRUE(documents);
    EXPECT_EQ(documents->dataset.has_value(), c.used) << c.body.value_or("(none)");
    const auto& operation = documents->test_case.operation_map().at("getToy");
    EXPECT_EQ(operation.data.dataset.has_value(), c.used);
    // The data set, the operation's reference to it and the second source must appear together,
    // since a test case with only some of them would point at nothing.
    EXPECT_EQ(documents->test_case.sources().size(), c.used ? 2u : 1u);
  }
  GenerationRequest request = base_request();
  // The members are deliberately not in alphabetical order, and the file has to keep the order in
  // which they were entered.
  request.request_body = R"({"name":"Rex","tags":["a"],"age":3})";
  request.plugins = {{"data", std::nullopt}};
  auto documents = build_documents(request, "/w");
  EXPECT_EQ(dataset_to_yaml(*documents->dataset).value(),
            "tamso-dataset-file: V1\ndatasets:\n  - name: getToy\n    data:\n      body:\n        name: Rex\n"
            "        tags:\n          - a\n        age: 3\n");
  EXPECT_EQ(documents->test_case.sources()[1].path, fs::path("./getToy.dataset.yaml"));
  // A body that does not parse as JSON is carried over as one string.
  request.request_body = "not json";
  EXPECT_EQ(dataset_to_yaml(*build_documents(request, "/w")->dataset).value(),
            "tamso-dataset-file: V1\ndatasets:\n  - name: getToy\n    data:\n      body: not json\n");
}

// Typed secrets are written as environment bindings, never in clear.
TEST(TestCaseDocuments, CredentialsBecomeEnvironmentBindings) {
  GenerationRequest request = base_request();
  // Each credential is a kind, the name it is sent under, its scheme, a label and the value. Only
  // one authentication block can be written: the basic username displaces the bearer tokens before
  // it, the second username is passed over, and the empty query value produces no entry.
  request.credentials = {
      {CredentialKind::BearerToken, "", "first", "Token", "old-token"},
      {CredentialKind::BearerToken, "", "bearerAuth", "Token", "s3cret-token"},
      {CredentialKind::BasicUsername, "", "basic", "User", "alice"},
      {CredentialKind::BasicUsername, "", "basic", "User", "ignored"},
      {CredentialKind::HeaderValue, "X-Api-Key", "key-1", "Key", "k-value"},
      {CredentialKind::QueryValue, "api_key", "key-2", "Key", ""},
  };
  auto documents = build_documents(request, "/w");
  ASSERT_TRUE(documents);
  const std::string text = test_case_to_yaml(documents->test_case).value();
  // "alice" is not in this list because a username is written as typed; only the other values are
  // replaced by bindings.
  for (std::string_view secret : {"old-token", "s3cret-token", "k-value"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " written in clear";
  }
  EXPECT_NE(text.find("global:\n"
                      "  auth:\n"
                      "    apply: true\n"
                      "    parameters:\n"
                      "      authentication:\n"
                      "        password: \"\"\n"
                      "        scheme: basic\n"
                      "        username: alice\n"
                      "      headers:\n"
                      "        X-Api-Key: ${env:TAMSO_INIT_KEY_1_KEY}\n"),
            std::string::npos)
      << text;
  std::vector<std::pair<std::string, std::string>> secrets;
  for (const auto& s : documents->secrets) secrets.emplace_back(s.name, s.value);
  // Only what the file uses: the basic credentials replaced both bearer tokens, so neither is named.
  EXPECT_EQ(secrets, (std::vector<std::pair<std::string, std::string>>{{"TAMSO_INIT_KEY_1_KEY", "k-value"}}));

  // Of two bearer tokens the later one is used. The password has no username with it, so it does
  // not displace the token as the username did above.
  request.credentials = {{CredentialKind::BearerToken, "", "a", "", "t1"}, {CredentialKind::BearerToken, "", "b", "", "t2"},
                         {CredentialKind::BasicPassword, "", "c", "", "pw"}};
  const std::string later = test_case_to_yaml(build_documents(request, "/w")->test_case).value();
  EXPECT_NE(later.find("      authentication:\n        scheme: bearer\n        token: ${env:TAMSO_INIT_B_TOKEN}\n"),
            std::string::npos)
      << later;
  // When all values are empty nothing is left to write, and the document has no global section at
  // all.
  request.credentials = {{CredentialKind::BasicUsername, "", "c", "", ""}, {CredentialKind::QueryValue, "q", "c", "", ""}};
  EXPECT_FALSE(build_documents(request, "/w")->test_case.global());
}

// Scheme names that differ only in case or punctuation must not share a variable, or one secret
// would be sent for all of them.
TEST(TestCaseDocuments, SchemesWithLikeNamesGetTheirOwnVariables) {
  GenerationRequest request = base_request();
  // The names api-key, api_key and API.KEY all reduce to API_KEY. The first gets
  // TAMSO_INIT_API_KEY_KEY, and the next two get the endings _2 and _3. The fourth entry repeats
  // the first scheme and header, so it reuses that variable with its new value instead of taking a
  // fourth one.
  request.credentials = {
      {CredentialKind::HeaderValue, "X-A", "api-key", "Key", "a-secret"},
      {CredentialKind::QueryValue, "k", "api_key", "Key", "b-secret"},
      {CredentialKind::HeaderValue, "X-C", "API.KEY", "Key", "c-secret"},
      {CredentialKind::HeaderValue, "X-A", "api-key", "Key", "a-again"},
  };
  auto documents = build_documents(request, "/w");
  ASSERT_TRUE(documents);
  const std::string text = test_case_to_yaml(documents->test_case).value();
  EXPECT_NE(text.find("      headers:\n"
                      "        X-A: ${env:TAMSO_INIT_API_KEY_KEY}\n"
                      "        X-C: ${env:TAMSO_INIT_API_KEY_KEY_3}\n"
                      "      query:\n"
                      "        k: ${env:TAMSO_INIT_API_KEY_KEY_2}\n"),
            std::string::npos)
      << text;
  std::vector<std::pair<std::string, std::string>> secrets;
  for (const auto& s : documents->secrets) secrets.emplace_back(s.name, s.value);
  // The entry for the repeated scheme holds the later value and stands last, where it was entered
  // again.
  EXPECT_EQ(secrets, (std::vector<std::pair<std::string, std::string>>{{"TAMSO_INIT_API_KEY_KEY_2", "b-secret"},
                                                                       {"TAMSO_INIT_API_KEY_KEY_3", "c-secret"},
                                                                       {"TAMSO_INIT_API_KEY_KEY", "a-again"}}));
}

// A bad server URL is kept apart from Failed because generation returns no GenerationError for it.
enum class Outcome : std::uint8_t { Written, Failed, InvalidServerUrl };

// What the generations of a test came to: the errors, and the files written with what their run needs.
struct Recorder {
  std::vector<GenerationError> errors;
  std::vector<std::pair<fs::path, std::string>> started;
  // Errors and started runs pile up over several calls, while the log lines and secrets are those
  // of the latest successful one.
  std::vector<std::string> log_lines;
  verifier::GivenEnvironment secrets;

  // Looks at the result in turn: an error, then a generated test case. A result that holds neither
  // is taken as the invalid server URL.
  Outcome generate(const GenerationRequest& request) {
    GenerationOutcome outcome = generate_test_case(request);
    if (auto* error = std::get_if<GenerationError>(&outcome)) {
      errors.push_back(*error);
      return Outcome::Failed;
    }
    auto* generated = std::get_if<GeneratedTestCase>(&outcome);
    if (generated == nullptr) return Outcome::InvalidServerUrl;
    started.emplace_back(generated->test_case, generated->server_url.href());
    log_lines = generated->log_lines;
    // The pointer may be null, which is recorded as an empty environment so that tests can compare
    // by value.
    secrets = generated->secrets ? *generated->secrets : verifier::GivenEnvironment{};
    return Outcome::Written;
  }
};

TEST(GenerateTestCase, WritesBothFilesAndGivesWhatTheRunNeeds) {
  testing::ScratchWorkingDir work;
  GenerationRequest request = base_request();
  // generate_test_case takes the real current directory, so the description has to be placed in
  // the scratch root for the relative path to come out as ../openapi.yaml.
  request.openapi_path = (work.root() / "openapi.yaml").string();
  request.request_body = R"({"count":1})";
  request.plugins = {{"data", std::nullopt}};
  request.credentials = {{CredentialKind::BearerToken, "", "gen", "Token", "typed-token"}};
  ::unsetenv("TAMSO_INIT_GEN_TOKEN");
  Recorder generator;
  EXPECT_EQ(generator.generate(request), Outcome::Written);
  EXPECT_TRUE(generator.errors.empty());
  ASSERT_EQ(generator.started.size(), 1u);
  EXPECT_EQ(generator.started[0],
            (std::pair<fs::path, std::string>{"./tests/getToy.testcase.yaml", "http://127.0.0.1:9/"}));
  EXPECT_EQ(generator.log_lines,
            (std::vector<std::string>{
                "Generated test case: ./tests/getToy.testcase.yaml", "Executing test against: http://127.0.0.1:9/",
                "Credentials are not stored in the test case: set TAMSO_INIT_GEN_TOKEN before running it again"}));
  // Handed to the run, not put in the environment that other threads read.
  EXPECT_EQ(generator.secrets, (verifier::GivenEnvironment{{"TAMSO_INIT_GEN_TOKEN", "typed-token"}}));
  EXPECT_EQ(std::getenv("TAMSO_INIT_GEN_TOKEN"), nullptr);
  EXPECT_NE(read("tests/getToy.testcase.yaml").find("path: ../openapi.yaml"), std::string::npos);
  // The line above has already found text in this file, so the token's absence is not due to an
  // unreadable file.
  EXPECT_EQ(read("tests/getToy.testcase.yaml").find("typed-token"), std::string::npos);
  EXPECT_NE(read("tests/getToy.dataset.yaml").find("count: 1"), std::string::npos);
}

TEST(GenerateTestCase, FailuresSayWhatFailed) {
  testing::ScratchWorkingDir work;
  Recorder generator;
  GenerationRequest request = base_request();
  request.server_url = "not a url";
  EXPECT_EQ(generator.generate(request), Outcome::InvalidServerUrl);
  // The URL is rejected before anything is written; not even the directory exists.
  EXPECT_FALSE(fs::exists("tests"));

  request = base_request();
  std::ofstream("tests") << "not a directory";
  EXPECT_EQ(generator.generate(request), Outcome::Failed);
  ASSERT_EQ(generator.errors.size(), 1u);
  EXPECT_EQ(generator.errors[0].title, "Test Write Failed");
  EXPECT_EQ(generator.errors[0].message, "Could not write test case file to disk.");
  // Only the beginning is compared, because what follows the colon is the underlying cause.
  EXPECT_TRUE(generator.errors[0].details.starts_with(
      "Check that you have write permissions in the current directory.\n\nError details: Failed to create output "
      "directory: ./tests: "))
      << generator.errors[0].details;
  EXPECT_TRUE(generator.errors[0].offer_retry);

  fs::remove("tests");
  // Creating this directory also creates tests, so the test case file can be written and only the
  // data set fails.
  fs::create_directories("tests/getToy.dataset.yaml");
  // Even an empty object counts as a new body, since the endpoint has no example to match it.
  request.request_body = "{}";
  request.plugins = {{"data", std::nullopt}};
  EXPECT_EQ(generator.generate(request), Outcome::Failed);
  ASSERT_EQ(generator.errors.size(), 2u);
  EXPECT_EQ(generator.errors[1].title, "Dataset Write Failed");
  EXPECT_TRUE(generator.errors[1].details.starts_with("Error details: Failed to write dataset file: ./tests/getToy.dataset.yaml"))
      << generator.errors[1].details;
  // Unlike a failed test case write, a failed data set write does not offer a retry.
  EXPECT_FALSE(generator.errors[1].offer_retry);
  EXPECT_TRUE(fs::exists("tests/getToy.testcase.yaml")) << "the test case file written before stays";
  // No run was started in any of the three attempts, even though the last one left a test case
  // file on disk.
  EXPECT_TRUE(generator.started.empty());
}

}  // namespace
}  // namespace tamso::init
