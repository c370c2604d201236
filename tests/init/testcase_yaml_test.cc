/*
 * Checks the text that test cases and data sets are written as, in two ways. Small documents are
 * compared byte for byte, which fixes the key order, the quoting, the indentation and the form of
 * empty values. Hard strings and numbers are instead written and read back with the project's own
 * readers, and the data is compared. The helpers at the top build documents in memory, and write()
 * turns a test case into text and reports a failure on the way.
 */
#include "init/testcase_yaml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "diagnostics/source.h"
#include "init/yaml_json.h"
#include "models/testcases/test_case_file.h"
#include "yaml/reader.h"

namespace tamso::init {
namespace {

using models::DataValue;
using models::OperationData;
using models::WithSpan;

DataValue map_of(std::initializer_list<std::pair<const std::string, DataValue>> entries) {
  return DataValue::map(models::DataMap(entries));
}
DataValue str(std::string text) { return DataValue::string(std::move(text)); }

// Sets only the two members that every operation in these tests has. What a test leaves unset
// should not appear in the output.
models::Operation operation(std::string key, std::string target) {
  models::Operation op;
  op.key = std::move(key);
  op.target = std::move(target);
  return op;
}

// The operations are taken by value so that each can be moved into the map under its own key. The
// order of the list is lost there: a test below passes b before a and expects a first.
models::V1TestCaseDocument document(std::optional<std::string> title, std::vector<models::SourceFile> sources,
                                    std::optional<models::GlobalMap> global, std::vector<models::Operation> operations,
                                    std::vector<models::PluginDependency> plugins = {}) {
  models::OperationMap map;
  for (auto& op : operations) map.emplace(op.key, std::move(op));
  return models::V1TestCaseDocument("v1", std::move(title), std::move(sources), std::move(global), std::move(map),
                                    std::move(plugins));
}

std::string write(const models::V1TestCaseDocument& doc) {
  auto text = test_case_to_yaml(doc);
  // On failure the error is reported here and an empty text is returned, so the caller goes on to
  // a comparison that fails as well.
  EXPECT_TRUE(text) << (text ? "" : text.error().full());
  return text.value_or("");
}

TEST(TestCaseYaml, GeneratedExampleByteForByte) {
  models::Operation op = operation("getUser", "openapi-spec:getUser");
  op.description = "Get a user";
  op.data.dataset = WithSpan<std::string>{"getUser", {}};
  // The keys are given as body, query, path and come out as body, path, query, because maps of
  // this kind are written in key order. The strings "yes" and "42" must be quoted, or a YAML
  // reader could take them for a boolean and a number, whereas the integer 200 below is written
  // plain.
  op.data.parameters = WithSpan<DataValue>{
      map_of({{"request", map_of({{"body", str("${dataset:body}")},
                                  {"query", map_of({{"verbose", str("yes")}})},
                                  {"path", map_of({{"id", str("42")}})}})}}),
      {}};
  op.data.expected = WithSpan<DataValue>{map_of({{"response", map_of({{"statusCode", DataValue::integer(200)}})}}), {}};
  const auto doc = document("Get a user",
                            {{"openapi-spec", "../openapi.yaml", std::nullopt, std::nullopt},
                             {"getUser-data", "./getUser.dataset.yaml", std::nullopt, std::nullopt}},
                            std::nullopt, {op}, {{"oas", std::nullopt, std::nullopt}, {"data", "1.0", std::nullopt}});
  EXPECT_EQ(write(doc),
            "tamso-testcase-file: v1\n"
            "title: Get a user\n"
            "sources:\n"
            "  - name: openapi-spec\n"
            "    path: ../openapi.yaml\n"
            "  - name: getUser-data\n"
            "    path: ./getUser.dataset.yaml\n"
            "plugins:\n"
            "  - name: oas\n"
            "  - name: data\n"
            "    version: \"1.0\"\n"
            "operations:\n"
            "  getUser:\n"
            "    target: openapi-spec:getUser\n"
            "    description: Get a user\n"
            "    dataset: getUser\n"
            "    parameters:\n"
            "      request:\n"
            "        body: ${dataset:body}\n"
            "        path:\n"
            "          id: \"42\"\n"
            "        query:\n"
            "          verbose: \"yes\"\n"
            "    expected:\n"
            "      response:\n"
            "        statusCode: 200\n");
}

TEST(TestCaseYaml, DataSetExampleByteForByte) {
  DataSetDocument doc{"V1", {{"getUser", nlohmann::ordered_json::parse(R"({"body":{"name":"Alice","roles":["admin"]}})")}}};
  EXPECT_EQ(dataset_to_yaml(doc).value(),
            "tamso-dataset-file: V1\n"
            "datasets:\n"
            "  - name: getUser\n"
            "    data:\n"
            "      body:\n"
            "        name: Alice\n"
            "        roles:\n"
            "          - admin\n");
  // A document without data sets keeps its key with an empty list instead of dropping it.
  EXPECT_EQ(dataset_to_yaml({"V1", {}}).value(), "tamso-dataset-file: V1\ndatasets: []\n");
}

TEST(TestCaseYaml, MinimalDocumentAndEveryOptionalKey) {
  // Absent title, sources, plug-ins and global data leave no trace, not even an empty key.
  EXPECT_EQ(write(document(std::nullopt, {}, std::nullopt, {operation("op", "t")})),
            "tamso-testcase-file: v1\noperations:\n  op:\n    target: t\n");

  models::Operation op = operation("b", "api:b");
  // The final newline matters: with exactly one at the end, the text can be written as a "|"
  // block, which reads back with one newline.
  op.description = "Returns one user.\nAdmins only.\n";
  op.data.expected = WithSpan<DataValue>{map_of({{"status", DataValue::integer(-1)}}), {}};
  // Options that exist but have nothing set are written as an empty map, unlike options that are
  // absent, which are not written.
  op.data.options = models::OperationOptions{};
  op.data.ignore = WithSpan<DataValue>{DataValue::list({DataValue::boolean(false), DataValue::null()}), {}};
  // Include and exclude keep the order given, so z stays before a. The tags are written sorted,
  // with the capital letter first: Alpha, then read.
  op.include = {"z", "a"};
  op.exclude = {"x"};
  op.tags = {"read", "Alpha"};
  op.sequence = -3;
  models::GlobalMap global;
  // Entered before auth but expected after it, as global entries are written in key order. With no
  // operation data, only the apply key remains.
  global["zeta"] = models::GlobalData{false, {}};
  global["auth"] = models::GlobalData{true, OperationData{std::nullopt, WithSpan<DataValue>{map_of({}), {}},
                                                          std::nullopt, std::nullopt,
                                                          models::OperationOptions{true}}};
  // The missing path leaves no key, but inside auth the missing header and username are written
  // out as null.
  models::SourceFile source{"api", std::nullopt, "https://example.invalid/api.yaml",
                            models::ServerAuth{"bearer", std::nullopt, std::nullopt, "${env:TOKEN}"}};
  EXPECT_EQ(write(document(std::nullopt, {source}, global, {op, operation("a", "api:a")},
                           {{"p", std::nullopt, map_of({})}})),
            "tamso-testcase-file: v1\n"
            "sources:\n"
            "  - name: api\n"
            "    uri: https://example.invalid/api.yaml\n"
            "    auth:\n"
            "      scheme: bearer\n"
            "      header: null\n"
            "      username: null\n"
            "      secret: ${env:TOKEN}\n"
            "plugins:\n"
            "  - name: p\n"
            "    config: {}\n"
            "global:\n"
            "  auth:\n"
            "    apply: true\n"
            "    parameters: {}\n"
            "    options:\n"
            "      followRedirects: true\n"
            "  zeta:\n"
            "    apply: false\n"
            "operations:\n"
            "  a:\n"
            "    target: api:a\n"
            "  b:\n"
            "    target: api:b\n"
            "    description: |\n"
            "      Returns one user.\n"
            "      Admins only.\n"
            "    ignore:\n"
            "      - false\n"
            "      - null\n"
            "    expected:\n"
            "      status: -1\n"
            "    options:\n"
            "      {}\n"
            "    include:\n"
            "      - z\n"
            "      - a\n"
            "    exclude:\n"
            "      - x\n"
            "    tags:\n"
            "      - Alpha\n"
            "      - read\n"
            "    sequence: -3\n");
}

TEST(TestCaseYaml, JsonBodiesKeepStoredOrderAndEmptyPlacement) {
  // JSON bodies are not sorted: z, b, a, c stay as stored. The empty values show where "{}" goes.
  // After the nested list of z, the map b puts it on a line of its own; after the inline "[]" of
  // a, the map c keeps it on the key's line. An empty list stays on the key's line even after b.
  DataSetDocument doc{"V1", {{"e", nlohmann::ordered_json::parse(R"({"body":{"z":[1],"b":{},"a":[],"c":{}}})")}}};
  EXPECT_EQ(dataset_to_yaml(doc).value(),
            "tamso-dataset-file: V1\n"
            "datasets:\n"
            "  - name: e\n"
            "    data:\n"
            "      body:\n"
            "        z:\n"
            "          - 1\n"
            "        b:\n"
            "          {}\n"
            "        a: []\n"
            "        c: {}\n");
}

TEST(TestCaseYaml, InvalidUtf8PathFails) {
  // The byte 0xFF cannot occur in valid UTF-8, so this path has no YAML text. The writer must
  // return an error instead of writing the raw byte.
  models::SourceFile source{"api", std::filesystem::path("\xFF.yaml"), std::nullopt, std::nullopt};
  auto text = test_case_to_yaml(document(std::nullopt, {source}, std::nullopt, {operation("o", "t")}));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "path contains invalid UTF-8 characters");
}

// Every tricky text, written as a value, a description, a key and a data set string, reads back the same.
TEST(TestCaseYaml, TrickyTextsRoundTrip) {
  // These are texts that plain YAML would misread: indicators, words and numbers that resolve to
  // other types, spaces at the ends, line breaks of several kinds, control characters and a byte
  // order mark.
  const std::vector<std::string> texts{
      "", "yes", "No", "null", "NULL", "~", "true", "  leading", "trailing ", "#", "-", ".", ":", "?", "a: b",
      "a #b", "key:", "- item", "[1]", "{a}", "!tag", "&anchor", "*alias", "%", "@", "`", "|", ">", "'single'",
      "\"double\"", "back\\slash", "multi\nline", "multi\nline\n", "two\n\n", "\n\n\n", " lead\nnext",
      "caf\u00e9 \u2713 \U0001D11E", "\u0085\u2028\u2029\ufeffbom", "ctrl\x01\x1b\x7f", "tab\there",
      "\r\nwindows\r\n", std::string(200, 'w'), "123", "+1", "-0", "1_000", "1e3", "0x1F", "0o17", "0b10", ".5",
      ".nan", "NaN", "inf", "-.inf", "y", "n", "on", "Off", "openapi-spec:getUser", "${dataset:body}",
  };
  std::string words;
  // Builds a text of more than 270 characters, with two spaces after every seventh word from the
  // first. If such a text is folded at a double space, a careless break would lose one of them.
  for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + (i % 7 == 0 ? "  " : " ");
  std::vector<std::string> all = texts;
  all.push_back(words + "end");
  all.push_back(words + "end: and #");
  all.push_back(words + "end \n" + words);

  models::DataMap values, keyed;
  std::vector<models::Operation> operations;
  nlohmann::ordered_json json_values = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Starting at 1000 keeps all keys the same width, so their sorted order is the order of the
    // list; without it, k10 would come before k2.
    const std::string key = "k" + std::to_string(1000 + i);
    values.emplace(key, str(all[i]));
    // A text listed twice would be entered here only once, so the texts should be distinct.
    keyed.emplace(all[i], DataValue::integer(static_cast<std::int64_t>(i)));
    models::Operation op = operation(key, "api:" + key);
    op.description = all[i];
    operations.push_back(std::move(op));
    json_values[key] = all[i];
    json_values[all[i] + "!"] = static_cast<std::int64_t>(i);
  }
  // One operation carries all the texts, both as values and as keys, while the descriptions are
  // spread over all the operations.
  operations[0].data.parameters = WithSpan<DataValue>{map_of({{"values", DataValue::map(values)}, {"keys", DataValue::map(keyed)}}), {}};
  const auto doc = document("t", {}, std::nullopt, operations);
  const std::string text = write(doc);
  // Reads with the loader for test case files, so this also shows that the written document is
  // accepted as a test case.
  auto parsed = models::testcases::load_test_case(diagnostics::DiagnosticSource("round.yaml", text));
  ASSERT_TRUE(parsed) << parsed.error().full() << "\n" << text;
  EXPECT_EQ((*parsed)->to_data_value(), doc.to_data_value());

  const auto dataset = dataset_to_yaml({"V1", {{"d", {{"body", json_values}}}}}).value();
  auto read = yaml::read_documents(dataset);
  ASSERT_TRUE(read) << read.error().to_error().full();
  const auto back = yaml_to_json(read->front());
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)["datasets"][0]["data"]["body"], json_values);  // members in the order written
}

TEST(TestCaseYaml, NumbersRoundTrip) {
  // Includes the largest finite double, the smallest positive one, negative zero and both
  // infinities. The 100 has no fraction, so its text must still mark it as a float, or it would
  // come back as an integer.
  const std::vector<double> doubles{2.5, 100, 1e16, 1e-6, 1.5e-7, -0.0, 0.1, 1.7976931348623157e308, 5e-324,
                                    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  nlohmann::ordered_json data = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < doubles.size(); ++i) data["d" + std::to_string(i)] = doubles[i];
  // Kept out of the list because the bit pattern of a NaN need not survive the trip through text;
  // below it is only checked to be a NaN.
  data["nan"] = std::nan("");
  data["min"] = std::numeric_limits<std::int64_t>::min();
  auto read = yaml::read_documents(dataset_to_yaml({"V1", {{"n", data}}}).value());
  ASSERT_TRUE(read);
  // Taken by value, because the parsed document it comes from is a temporary that is gone after
  // this statement.
  const auto back = yaml_to_json(read->front()).value()["datasets"][0]["data"];
  for (std::size_t i = 0; i < doubles.size(); ++i) {
    const auto& value = back["d" + std::to_string(i)];
    ASSERT_TRUE(value.is_number_float()) << i << " " << value.dump();
    // The bits are compared because 0.0 == -0.0 is true, and a lost sign would otherwise pass
    // unnoticed.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value.get<double>()), std::bit_cast<std::uint64_t>(doubles[i])) << i;
  }
  EXPECT_TRUE(std::isnan(back["nan"].get<double>()));
  EXPECT_EQ(back["min"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace tamso::init
