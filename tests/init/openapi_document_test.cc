/*
 * Checks how an OpenAPI file becomes a document and which errors a bad one gives. The tests write
 * a description to a temporary tree and load it, then look at the operation count, the preview or
 * the endpoints built from the document; one parses JSON text directly. A table of bad files pins
 * the message shown to the user and, where given, the first cause under it. The rest cover YAML
 * anchors, extension keys, member order, a missing file and a very large one.
 */
#include "init/openapi_document.h"

#include <gtest/gtest.h>

#include <string>

#include "init/endpoint_builder.h"
#include "temp_tree.h"
#include "valid_description.h"

namespace tamso::init {
namespace {

using testing::kValidYaml;

TEST(OpenApiLoading, CountsOperationsAndPreviews) {
  testing::TempTree tree;
  const auto path = tree.write("api.yml", kValidYaml);
  auto loaded = load_openapi_file(path);
  ASSERT_TRUE(loaded) << loaded.error().full();
  EXPECT_EQ(loaded->operation_count, 3u);
  // The preview shows the path it is handed, not the one the file was loaded from, which is why a
  // made-up "listed/api.yml" comes back unchanged.
  EXPECT_EQ(preview_of(*loaded, "listed/api.yml"),
            (FilePreview{"listed/api.yml", "Pets", "2.0", "All the pets", {"/pets", "/pets/{id}"}, 3}));
}

// Descriptions share parts through anchors, aliases and merge keys.
TEST(OpenApiLoading, AnchorsAliasesAndMergeKeysAreResolved) {
  testing::TempTree tree;
  // `get` merges the shared mapping and adds its own operationId, while `put` is the shared
  // mapping itself. As `put` has no operationId, its id is made from the method and the path:
  // "put", "_", then "/a" with the slash as "_", giving "put__a".
  const auto path = tree.write("api.yaml",
                               "openapi: 3.0.0\n"
                               "info: {title: t, version: '1'}\n"
                               "x-shared: &ok\n"
                               "  responses:\n"
                               "    '200': {description: fine}\n"
                               "paths:\n"
                               "  /a:\n"
                               "    get:\n"
                               "      <<: *ok\n"
                               "      operationId: getA\n"
                               "    put: *ok\n");
  auto loaded = load_openapi_file(path);
  ASSERT_TRUE(loaded) << loaded.error().full();
  const std::vector<Endpoint> endpoints = build_endpoints(loaded->document);
  ASSERT_EQ(endpoints.size(), 2u);
  EXPECT_EQ(endpoints[0].operation_id, "getA");
  EXPECT_EQ(endpoints[1].operation_id, "put__a");
  for (const Endpoint& endpoint : endpoints) {
    ASSERT_EQ(endpoint.responses.size(), 1u);
    EXPECT_EQ(endpoint.responses[0].description, std::optional<std::string>("fine"));
  }
}

// Specification extensions ("x-" keys) may stand in paths, path items, operations and responses;
// none is a path, an operation or a response, and none stops the description from loading.
TEST(OpenApiLoading, ExtensionsAreNotPathsOperationsOrResponses) {
  testing::TempTree tree;
  // The extension values are a string, an array and a boolean, none of them the object that a path
  // item, operation or response would be. Reading one as such would fail or add to the counts
  // below.
  const auto path = tree.write("api.json", R"({"openapi": "3.0.3", "info": {"title": "T", "version": "1"},
    "paths": {
      "x-codegen-contextRoot": "/api",
      "x-list": [1, 2],
      "/pets": {
        "x-owner": "team",
        "get": {"x-internal": true, "operationId": "listPets",
                "responses": {"200": {"description": "OK"}, "x-note": "not a response"}}}}})");
  auto loaded = load_openapi_file(path);
  ASSERT_TRUE(loaded) << loaded.error().full();
  EXPECT_EQ(loaded->operation_count, 1u);
  EXPECT_EQ(preview_of(*loaded, "api.json").paths, std::vector<std::string>{"/pets"});
  const auto endpoints = build_endpoints(loaded->document);
  ASSERT_EQ(endpoints.size(), 1u);
  EXPECT_EQ(endpoints[0].responses, (std::vector<ResponseSummary>{{"200", "OK"}}));
}

// JSON keeps the written member order too, and a repeated key keeps its last value, as before.
TEST(OpenApiLoading, JsonMembersInWrittenOrderRepeatedKeysLastValue) {
  auto document = parse_openapi_json(R"({"openapi": "3.0.0", "info": {"title": "T", "version": "1"},
    "paths": {"/b": {"get": {"operationId": "first"}}, "/a": {}, "/b": {"get": {"operationId": "second"}}}})");
  ASSERT_TRUE(document) << document.error().full();
  // The second "/b" replaces the value but keeps the place of the first, so "/b" still comes
  // before "/a". A map sorted by key would turn them round.
  EXPECT_EQ(document->root().at("paths").dump(), R"({"/b":{"get":{"operationId":"second"}},"/a":{}})");
  const auto operations = document->operations();
  ASSERT_EQ(operations.size(), 1u);
  EXPECT_EQ(operations[0].operation->at("operationId"), "second");
}

// The nesting sits under an "x" key in an otherwise good document, so depth is the one thing that
// can make it fail. Two levels give "x":[[]], and the object around it adds one more.
std::string nested_json(std::size_t levels) {
  return R"({"openapi":"3.0.0","info":{"title":"t","version":"1"},"x":)" + std::string(levels, '[') +
         std::string(levels, ']') + "}";
}

// The same in YAML, whose flow sequences use the same brackets.
std::string nested_yaml(std::size_t levels) {
  return "openapi: 3.0.0\ninfo: {title: t, version: '1'}\nx: " + std::string(levels, '[') +
         std::string(levels, ']') + "\n";
}

struct BadFileCase {
  std::string_view name;
  // Owned, because some contents are built at run time or hold NUL bytes and need an explicit
  // length. The ELF case splits its literal after \x7F, since the "E" would otherwise be read as a
  // further hex digit of the escape.
  std::string content;
  // The message with "{}" for the file's path, then the first cause ("" when none is checked).
  std::string_view message;
  std::string_view cause;
};

class BadFiles : public ::testing::TestWithParam<BadFileCase> {};

// The extension picks between this message and the YAML one, not the content: YAML text in
// api.json gets the JSON message.
constexpr std::string_view kJsonMessage =
    "Failed to parse JSON OpenAPI document: {}. Ensure the file contains valid JSON and a valid OpenAPI 3.x "
    "specification.";
constexpr std::string_view kYamlMessage =
    "Failed to parse YAML OpenAPI document: {}. Ensure the file contains valid YAML and a valid OpenAPI 3.x "
    "specification.";
// Also expected for a file that opens but is not valid UTF-8, as the text is checked before
// parsing starts.
constexpr std::string_view kReadMessage =
    "Failed to read OpenAPI file: {}. Check that the file exists and you have read permissions.";

TEST_P(BadFiles, FailWithTheirMessage) {
  const BadFileCase& c = GetParam();
  testing::TempTree tree;
  const auto path = tree.write(c.name, c.content);
  auto loaded = load_openapi_file(path);
  ASSERT_FALSE(loaded) << c.name;
  std::string expected(c.message);
  // Messages about an unsupported extension hold no "{}" and are compared as they are.
  if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, path.string());
  EXPECT_EQ(loaded.error().message(), expected);
  if (!c.cause.empty()) {
    // This has to be an ASSERT: `front()` on an empty list is undefined, so the test must stop
    // here if there is no cause.
    ASSERT_FALSE(loaded.error().causes().empty());
    EXPECT_EQ(loaded.error().causes().front(), c.cause);
  }
}

// Positions in the causes count from 1 and point at the second key. In many.yaml, "x: {" takes 4
// columns, the entries 0 to 9 take 6 each and 10 to 19 take 8 each, so '3' starts at 4 + 60 + 80 +
// 1 = 145. An unquoted 3.1 is a number in YAML, whereas 3.0.0 is a string, so float.yaml fails on
// the type and not on the version. List items in a cause count from 0, as in parameters.0.
INSTANTIATE_TEST_SUITE_P(
    Texts, BadFiles,
    ::testing::Values(
        BadFileCase{"noext", std::string(kValidYaml), "File has no extension: {}", ""},
        BadFileCase{"api.txt", std::string(kValidYaml),
                    "Unsupported file extension: txt. Only .yaml, .yml, and .json files are supported.", ""},
        BadFileCase{"api.json", std::string(kValidYaml), kJsonMessage, ""},
        BadFileCase{"DEMO.YAML", std::string(kValidYaml),
                    "Unsupported file extension: YAML. Only .yaml, .yml, and .json files are supported.", ""},
        BadFileCase{"api.Json", R"({"openapi":"3.0.0","info":{"title":"t","version":"1"}})",
                    "Unsupported file extension: Json. Only .yaml, .yml, and .json files are supported.", ""},
        BadFileCase{"api.yaml", "openapi: [3.0\n", kYamlMessage, ""},
        BadFileCase{"swagger.json", R"({"swagger":"2.0","info":{"title":"t","version":"1"},"paths":{}})",
                    kJsonMessage, "the document: missing field 'openapi'"},
        BadFileCase{"old.yaml", "openapi: '2.5'\ninfo: {title: t, version: '1'}\n", kYamlMessage,
                    "unsupported OpenAPI version '2.5', expected 3.x"},
        BadFileCase{"float.yaml", "openapi: 3.1\ninfo: {title: t, version: '1'}\n", kYamlMessage,
                    "openapi: expected a string, got a number"},
        BadFileCase{"noinfo.yaml", "openapi: 3.0.0\n", kYamlMessage, "the document: missing field 'info'"},
        BadFileCase{"param.yaml",
                    "openapi: 3.0.0\ninfo: {title: t, version: '1'}\npaths:\n  /a:\n    get:\n      parameters: [{name: x}]\n",
                    kYamlMessage, "paths./a.get.parameters.0: missing field 'in'"},
        BadFileCase{"scheme.yaml",
                    "openapi: 3.0.0\ninfo: {title: t, version: '1'}\ncomponents:\n  securitySchemes:\n    s: {type: magic}\n",
                    kYamlMessage, "components.securitySchemes.s: unknown security scheme type 'magic'"},
        // Keys that YAML tells apart but that are the same text in JSON, in a small and a large mapping.
        BadFileCase{"keys.yaml", "openapi: 3.0.0\ninfo: {title: t, version: '1'}\nx: {1: a, '1': b}\n", kYamlMessage,
                    "The key '1' at line 3 column 11 is written twice"},
        BadFileCase{"many.yaml", "openapi: 3.0.0\ninfo: {title: t, version: '1'}\nx: {0: 0, 1: 1, 2: 2, 3: 3, 4: 4, 5: 5, 6: 6, 7: 7, 8: 8, 9: 9, 10: 10, 11: 11, 12: 12, 13: 13, 14: 14, 15: 15, 16: 16, 17: 17, 18: 18, 19: 19, '3': b}\n",
                    kYamlMessage, "The key '3' at line 3 column 145 is written twice"},
        BadFileCase{"alias.yaml", "openapi: 3.0.0\ninfo: {title: t, version: '1'}\npaths: *nowhere\n", kYamlMessage,
                    "The alias '*nowhere' refers to no anchor written before it at line 3 column 8"},
        BadFileCase{"two.yaml", std::string(kValidYaml) + "---\n" + std::string(kValidYaml), kYamlMessage,
                    "the file holds more than one YAML document"},
        BadFileCase{"empty.yaml", "", kYamlMessage, "the file holds no YAML document"},
        BadFileCase{"deep.json", nested_json(10'000), kJsonMessage, "nesting deeper than 256 levels"},
        BadFileCase{"deep.yaml", nested_yaml(10'000), kYamlMessage, ""},
        BadFileCase{"latin1.yaml", "openapi: 3.0.0\ninfo: {title: caf\xE9, version: '1'}\n", kReadMessage,
                    "stream did not contain valid UTF-8"},
        BadFileCase{"binary.yaml", std::string("\x7F" "ELF\x02\x01\x01\x00\x00\x00\xFF\xFF", 12), kReadMessage,
                    "stream did not contain valid UTF-8"},
        BadFileCase{"ctrl.yaml", std::string("openapi: 3.0.0\x01\n", 16), kYamlMessage, ""}));

// The extension is a supported one, so loading gets as far as opening the file. `full()` joins the
// message and its cause with ": ", which explains the ".:" in the expected text.
TEST(OpenApiLoading, MissingFileFailsToRead) {
  testing::TempTree tree;
  const auto path = tree.root() / "none.yaml";
  auto loaded = load_openapi_file(path);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().full(), "Failed to read OpenAPI file: " + path.string() +
                                       ". Check that the file exists and you have read permissions.: "
                                       "No such file or directory");
}

// A large description loads in one piece.
TEST(OpenApiLoading, FiftyMegabyteDescriptionLoads) {
  // The 50 MiB, 52,428,800 bytes, are the value of a single string. The first literal ends just
  // after its opening quote and the last one begins with the closing quote. An empty "get" object
  // still counts as an operation.
  std::string text = R"({"openapi":"3.0.0","info":{"title":"big","version":"1","description":")";
  text.append(50 * 1024 * 1024, 'x');
  text += R"("},"paths":{"/a":{"get":{}}}})";
  testing::TempTree tree;
  const auto path = tree.write("big.json", text);
  auto loaded = load_openapi_file(path);
  ASSERT_TRUE(loaded) << loaded.error().full();
  EXPECT_EQ(loaded->operation_count, 1u);
}

}  // namespace
}  // namespace tamso::init
