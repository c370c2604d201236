#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "result_view/json_view.h"
#include "result_view/text_view.h"
#include "result_view/yaml_view.h"

namespace tamso::result_view {
namespace {

using models::DataValue;
using verifier::Output;

Output sample(models::DataList values) {
  Output output;
  output.timestamp = "2025-01-31T10:15:00+01:00";
  output.suite = {1, 1, 0, 2, 1, 0, 1};
  output.operations = {{"tests/pets.yaml", std::move(values)}};
  output.testcases = {"/work/tests/pets.yaml"};
  output.version = "0.0.13";
  return output;
}

std::string text_of(const Output& output) {
  std::string text;
  render_text(output, [&](std::string_view line) { text += line; });
  return text;
}

// The suite block, the same in the text and YAML forms.
constexpr std::string_view kSuite =
    "suite:\n"
    "  testcases: 1\n"
    "  testcases_passed: 1\n"
    "  testcases_failed: 0\n"
    "  operations: 2\n"
    "  operations_passed: 1\n"
    "  operations_failed: 0\n"
    "  operations_skipped: 1\n"
    "operations:\n";

const std::string kTextHead = "timestamp: 2025-01-31T10:15:00+01:00\n" + std::string(kSuite);
const std::string kYamlHead = "timestamp: '2025-01-31T10:15:00+01:00'\n" + std::string(kSuite) + "  tests/pets.yaml:\n";

constexpr std::string_view kYamlTail =
    "testcases:\n"
    "- /work/tests/pets.yaml\n"
    "version: '0.0.13'\n";

// One value in each form: the text line after "      0: ", the JSON element and the YAML item.
TEST(Renderers, ValueTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    DataValue value;
    std::string text, json, yaml;
  } cases[] = {
      {DataValue::null(), "", "null", "- null\n"},
      {DataValue::real(1.0), "1", "1.0", "- 1.0\n"},
      {DataValue::real(0.1), "0.1", "0.1", "- 0.1\n"},
      // Shortest round-trip digits everywhere; the text form never has an exponent, JSON and YAML
      // use one for very large and very small magnitudes, without a plus sign or leading zeros.
      {DataValue::real(1e300), "1" + std::string(300, '0'), "1e300", "- 1e300\n"},
      {DataValue::real(-1e-7), "-0.0000001", "-1e-7", "- -1e-7\n"},
      {DataValue::real(1e-5), "0.00001", "0.00001", "- 0.00001\n"},
      {DataValue::real(1e15), "1000000000000000", "1000000000000000.0", "- 1000000000000000.0\n"},
      {DataValue::real(1e16), "10000000000000000", "1e16", "- 1e16\n"},
      {DataValue::real(123456.789), "123456.789", "123456.789", "- 123456.789\n"},
      {DataValue::real(1.7976931348623157e308), "17976931348623157" + std::string(292, '0'), "1.7976931348623157e308",
       "- 1.7976931348623157e308\n"},
      {DataValue::real(5e-324), "0." + std::string(323, '0') + "5", "5e-324", "- 5e-324\n"},
      {DataValue::real(2.5e-8), "0.000000025", "2.5e-8", "- 2.5e-8\n"},
      {DataValue::real(-0.0), "-0", "-0.0", "- -0.0\n"},
      {DataValue::real(nan), "NaN", "null", "- .nan\n"},
      {DataValue::real(-inf), "-inf", "null", "- -.inf\n"},
      {DataValue::integer(-7), "-7", "-7", "- -7\n"},
      {DataValue::uinteger(18446744073709551615u), "18446744073709551615", "18446744073709551615",
       "- 18446744073709551615\n"},
      {DataValue::boolean(true), "true", "true", "- true\n"},
      {DataValue::string("42"), "42", "\"42\"", "- '42'\n"},
      {DataValue::string("true"), "true", "\"true\"", "- 'true'\n"},
      {DataValue::string(""), "", "\"\"", "- ''\n"},
      {DataValue::string("Rex"), "Rex", "\"Rex\"", "- Rex\n"},
      {DataValue::string("a\nb"), "a\nb", "\"a\\nb\"", "- |-\n    a\n    b\n"},
      {DataValue::string("tab\there \x1b[31m"), "tab\there \x1b[31m", "\"tab\\there \\u001b[31m\"",
       "- \"tab\\there \\e[31m\"\n"},
      {DataValue::error("boom: it broke"), "boom: it broke", "{\n        \"error\": \"boom: it broke\"\n      }",
       "- error: 'boom: it broke'\n"},
      {DataValue::list({}), "[]", "[]", "- []\n"},
      {DataValue::map({}), "{}", "{}", "- {}\n"},
      {DataValue::list({DataValue::integer(1), DataValue::list({DataValue::string("x"), DataValue::null()})}),
       "[1, [x, ]]", "[\n        1,\n        [\n          \"x\",\n          null\n        ]\n      ]",
       "- - 1\n    - - x\n      - null\n"},
      {DataValue::map({{"result", DataValue::string("OK")},
                       {"details", DataValue::map({{"statusCode", DataValue::integer(200)},
                                                   {"tags", DataValue::list({DataValue::string("a")})}})}}),
       "", "", "- details:\n      statusCode: 200\n      tags:\n      - a\n    result: OK\n"},
  };
  for (const auto& c : cases) {
    const Output output = sample({c.value});
    if (!c.value.is_map() || c.value.if_map()->size() < 2) {  // several keys: the text form keeps map order
      EXPECT_EQ(text_of(output), kTextHead + "    tests/pets.yaml:\n      0: " + c.text + "\n");
    }
    if (!c.json.empty()) {
      const auto json = render_json(output);
      ASSERT_TRUE(json.has_value());
      EXPECT_NE(json->find("\"tests/pets.yaml\": [\n      " + c.json + "\n    ]"), std::string::npos) << *json;
    }
    const auto yaml = render_yaml(output);
    ASSERT_TRUE(yaml.has_value()) << c.yaml;
    EXPECT_EQ(*yaml, kYamlHead + "  " + c.yaml + std::string(kYamlTail)) << c.yaml;
  }
}

TEST(Renderers, WholeJsonDocumentSortsEveryObject) {
  Output output = sample({DataValue::map({{"zeta", DataValue::integer(1)}, {"alpha", DataValue::null()}})});
  output.operations.push_back({"empty.yaml", {}});
  EXPECT_EQ(*render_json(output), R"({
  "operations": {
    "empty.yaml": [],
    "tests/pets.yaml": [
      {
        "alpha": null,
        "zeta": 1
      }
    ]
  },
  "suite": {
    "operations": 2,
    "operations_failed": 0,
    "operations_passed": 1,
    "operations_skipped": 1,
    "testcases": 1,
    "testcases_failed": 0,
    "testcases_passed": 1
  },
  "testcases": [
    "/work/tests/pets.yaml"
  ],
  "timestamp": "2025-01-31T10:15:00+01:00",
  "version": "0.0.13"
})");
}

TEST(Renderers, EmptyOperationsAndLists) {
  Output output = sample({});
  output.operations.clear();
  output.testcases.clear();
  EXPECT_EQ(text_of(output), kTextHead);
  const std::string yaml = *render_yaml(output);
  EXPECT_NE(yaml.find("operations: {}\ntestcases: []\nversion: '0.0.13'\n"), std::string::npos) << yaml;
  EXPECT_NE(render_json(output)->find("\"operations\": {},"), std::string::npos);

  output.operations = {{"a.yaml", {}}};
  EXPECT_EQ(text_of(output), kTextHead + "    a.yaml:\n");
  EXPECT_NE(render_yaml(output)->find("operations:\n  a.yaml: []\n"), std::string::npos);
}

TEST(Renderers, BytesPrintAsTextAndJsonButFailInYaml) {
  const Output output =
      sample({DataValue::map({{"body", DataValue::from_byte_slice(std::string_view("hi\xff", 3))}})});
  EXPECT_EQ(text_of(output), kTextHead + "    tests/pets.yaml:\n      0: {body: hi\xef\xbf\xbd}\n");
  EXPECT_NE(render_json(output)->find("\"body\": [\n          104,\n          105,\n          255\n        ]"),
            std::string::npos);
  const auto yaml = render_yaml(output);
  ASSERT_FALSE(yaml.has_value());
  EXPECT_EQ(yaml.error().full(), "serialization and deserialization of bytes in YAML is not implemented");
}

// A record whose text is many pieces long reaches the sink whole and in order: the same text as the
// values rendered one by one and put together, never as one piece.
TEST(Renderers, LongRecordsReachTheSinkInPieces) {
  const DataValue value = DataValue::map({{"s", DataValue::string("ok")}, {"n", DataValue::integer(7)}});
  constexpr std::size_t kCount = 20000;
  const Output one = sample({value});
  const Output many = sample(models::DataList(kCount, value));

  const std::string json_one = *render_json(one);
  const std::string open = "\"tests/pets.yaml\": [\n", close = "\n    ]";
  const std::size_t from = json_one.find(open) + open.size(), to = json_one.find(close, from);
  ASSERT_NE(to, std::string::npos) << json_one;
  std::string json_many = json_one.substr(0, from);
  for (std::size_t i = 0; i < kCount; ++i) json_many += (i == 0 ? "" : ",\n") + json_one.substr(from, to - from);
  json_many += json_one.substr(to);

  const std::string yaml_one = *render_yaml(one);
  ASSERT_TRUE(yaml_one.starts_with(kYamlHead) && yaml_one.ends_with(kYamlTail)) << yaml_one;
  const std::string item = yaml_one.substr(kYamlHead.size(), yaml_one.size() - kYamlHead.size() - kYamlTail.size());
  std::string yaml_many = kYamlHead;
  for (std::size_t i = 0; i < kCount; ++i) yaml_many += item;
  yaml_many += kYamlTail;

  struct Case {
    const char* form;
    std::function<void(const TextSink&)> write;
    const std::string& expected;
  } cases[] = {
      {"json", [&](const TextSink& sink) { write_json(many, sink); }, json_many},
      {"yaml", [&](const TextSink& sink) { ASSERT_TRUE(write_yaml(many, sink).has_value()); }, yaml_many},
  };
  for (const auto& c : cases) {
    std::vector<std::string> pieces;
    c.write([&](std::string_view piece) { pieces.emplace_back(piece); });
    std::string joined;
    for (const auto& piece : pieces) {
      EXPECT_LT(piece.size(), c.expected.size() / 4) << c.form;
      joined += piece;
    }
    EXPECT_EQ(joined, c.expected) << c.form;
  }
}

// A byte string anywhere in the record fails the YAML form before any of its text is handed over,
// however much would come before it.
TEST(Renderers, YamlFailureHandsOverNothing) {
  const DataValue bytes = DataValue::from_byte_slice(std::string_view("\x01", 1));
  const DataValue filler = DataValue::map({{"result", DataValue::string("OK")}});
  models::DataList last(20000, filler);
  last.push_back(bytes);
  Output second_test_case = sample({filler});
  second_test_case.operations.push_back(
      {"tests/more.yaml", {DataValue::list({filler, DataValue::map({{"body", DataValue::list({bytes})}})})}});
  const Output cases[] = {sample({bytes}), sample(std::move(last)), second_test_case};
  for (const auto& output : cases) {
    std::size_t handed = 0;
    const auto written = write_yaml(output, [&](std::string_view piece) { handed += piece.size(); });
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().full(), "serialization and deserialization of bytes in YAML is not implemented");
    EXPECT_EQ(handed, 0u);
  }
}

}  // namespace
}  // namespace tamso::result_view
