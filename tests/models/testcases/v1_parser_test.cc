/*
 * Checks how the body of a v1 test case file becomes a V1TestCaseDocument, and which message each
 * malformed body gives. Tests write the body alone; parse puts the header in front and goes
 * through load_test_case, so the YAML reader and the header check run before the fields are read.
 * parse_ok is used where success is expected and only_operation picks out the single operation,
 * while the error tests call parse and look at its error. Because of the added header, line n of a
 * body is line n + 1 in a report, and span offsets count from the header's first character.
 */
#include "models/testcases/v1_parser.h"

#include <gtest/gtest.h>

#include "models/testcases/test_case_file.h"
#include "support/try.h"

namespace tamso::models::testcases {
namespace {

using V = DataValue;

// TRY returns a load error to the caller unchanged, so the error tests see the loader's own
// report. On success the clone is returned by value and does not depend on the loaded document,
// which is destroyed here.
Result<V1TestCaseDocument> parse(std::string body) {
  const DiagnosticSource source("cases.yaml", "tamso-testcase-file: v1\n" + body);
  auto document = TRY(load_test_case(source));
  return document->clone();
}

// Uses EXPECT because the fatal ASSERT macros work only in functions returning void. After a
// failure the caller receives an empty document and the failing body is in the test output.
V1TestCaseDocument parse_ok(std::string body) {
  auto document = parse(body);
  EXPECT_TRUE(document.has_value()) << body << "\n" << (document ? "" : document.error().full());
  return document ? std::move(*document) : V1TestCaseDocument("", {}, {}, {}, {}, {});
}

std::string headline(const Error& error) {
  const std::string& message = error.message();
  return message.substr(0, message.find('\n'));
}

// Returns a reference into the document. Callers that pass a temporary document must copy the
// operation, or use it, within the same statement; a reference may be kept only while a named
// document lives.
const Operation& only_operation(const V1TestCaseDocument& document) {
  EXPECT_EQ(document.operation_map().size(), 1u);
  return document.operation_map().begin()->second;
}

TEST(ParseV1, ReadsAWholeDocumentWithSpans) {
  const std::string body =
      "title: Pets\n"
      "sources:\n"
      "  - {name: api, path: api.yaml, auth: {scheme: Bearer, secret: '${env:T}'}}\n"
      "  - uri: https://example.test/x.yaml\n"
      "global:\n"
      "  common: {apply: true, parameters: {h: 1}}\n"
      "operations:\n"
      "  list-pets:\n"
      "    target: GET /pets\n"
      "    description: All of them\n"
      "    dataset: pets\n"
      "    include: common\n"
      "    tags: [b, a]\n"
      "    sequence: 2\n"
      "    parameters: {limit: 5}\n"
      "    expected: {status: 200}\n"
      "    ignore: [x]\n"
      "    options: {followRedirects: false}\n"
      "plugins: {name: oas, version: 1.2, config: {strict: true}}\n";
  const V1TestCaseDocument document = parse_ok(body);
  EXPECT_EQ(document.tamso_testcase_file(), "v1");
  EXPECT_EQ(document.title(), "Pets");
  ASSERT_EQ(document.sources().size(), 2u);
  // The secret stays as the literal text '${env:T}'; parsing does not replace it with an
  // environment value.
  EXPECT_EQ(document.sources()[0], (SourceFile{"api", "api.yaml", std::nullopt, ServerAuth{"Bearer", std::nullopt, std::nullopt, "${env:T}"}}));
  // A source without a name is named after its position in the list, counted from 1.
  EXPECT_EQ(document.sources()[1].name, "source-2");
  EXPECT_TRUE(document.global()->at("common").apply);
  EXPECT_EQ(document.global()->at("common").data.parameters->value, V::map({{"h", V::integer(1)}}));

  // Must repeat the header that parse adds, or the offsets computed below would be shifted against
  // the spans.
  const std::string text = "tamso-testcase-file: v1\n" + body;
  // find gives the first occurrence, so a needle must not appear earlier in the text. That is why
  // the dataset value is located through "dataset: pets" plus 9: a plain "pets" would be found in
  // the key list-pets first.
  const auto offset = [&](std::string_view needle) { return text.find(needle); };
  const Operation& operation = only_operation(document);
  EXPECT_EQ(operation.key, "list-pets");
  EXPECT_EQ(operation.target, "GET /pets");
  // Spans run from the first character to one past the last, so the nine characters of "GET /pets"
  // end at start + 9.
  EXPECT_EQ(operation.target_span, (SourceSpan{offset("GET /pets"), offset("GET /pets") + 9}));
  // The operation's span starts at its key, not at its mapping, and ends with its last value, here
  // the 24 characters of the options mapping.
  EXPECT_EQ(operation.span, (SourceSpan{offset("list-pets"), offset("{followRedirects: false}") + 24}));
  EXPECT_EQ(operation.description, "All of them");
  EXPECT_EQ(operation.data.dataset, (WithSpan<std::string>{"pets", SourceSpan{offset("dataset: pets") + 9, offset("dataset: pets") + 13}}));
  EXPECT_EQ(operation.data.parameters, (WithSpan<V>{V::map({{"limit", V::integer(5)}}), SourceSpan{offset("{limit"), offset("{limit") + 10}}));
  EXPECT_EQ(operation.data.expected->value, V::map({{"status", V::integer(200)}}));
  EXPECT_EQ(operation.data.ignore->value, V::list({V::string("x")}));
  EXPECT_EQ(operation.data.options, OperationOptions{false});
  // A single string is read as a list of one.
  EXPECT_EQ(operation.include, std::vector<std::string>{"common"});
  EXPECT_EQ(operation.tags, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(operation.sequence, 2);
  // A single plugin mapping is likewise accepted in place of a list. The version 1.2 is a number
  // in YAML and is kept as the text "1.2".
  EXPECT_EQ(document.plugins(), (std::vector<PluginDependency>{{"oas", "1.2", V::map({{"strict", V::boolean(true)}})}}));
}

TEST(ParseV1, HeaderOnlyGivesAnEmptyDocument) {
  const V1TestCaseDocument document = parse_ok("");
  EXPECT_FALSE(document.title().has_value());
  EXPECT_TRUE(document.sources().empty());
  EXPECT_FALSE(document.global().has_value());
  EXPECT_TRUE(document.operations().empty());
  EXPECT_TRUE(document.plugins().empty());
  // A null value for sources or plugins counts as nothing given, whereas global and operations
  // refuse a null.
  EXPECT_TRUE(parse_ok("sources:\nplugins:\n").sources().empty());
}

TEST(ParseV1, ScalarsReadAsText) {
  // A present but null title reads as the text "null", while a title that is not a scalar is
  // dropped without an error.
  EXPECT_EQ(parse_ok("title:\n").title(), "null");
  EXPECT_FALSE(parse_ok("title: [a]\n").title().has_value());
  // The default name follows the position and not the number of unnamed sources, so the third
  // entry is source-3 although the second has its own name. An empty name is a null scalar and
  // gives "null", not the default.
  const auto sources = parse_ok("sources: [{path: a}, {path: b, name: 7}, {path: c}, {path: d, name: }]\n").sources();
  EXPECT_EQ(sources[0].name, "source-1");
  EXPECT_EQ(sources[1].name, "7");
  EXPECT_EQ(sources[2].name, "source-3");
  EXPECT_EQ(sources[3].name, "null");
  // A secret may be a number and is read as text; the path and uri fields, by contrast, accept
  // only strings.
  EXPECT_EQ(parse_ok("sources: {uri: u, auth: {secret: 42}}\n").sources()[0].auth->secret, "42");
  EXPECT_EQ(parse_ok("sources: {path: p, uri: u}\n").sources()[0].uri, "u");

  // Empty include and tags values are null scalars and become one entry reading "null". Exclude
  // keeps repeated names and their order, since it is a list, while tags are a set.
  const Operation operation = only_operation(parse_ok("operations: {a: {target: 42, include:, exclude: [x, x], tags:}}\n"));
  EXPECT_EQ(operation.target, "42");
  EXPECT_EQ(operation.include, std::vector<std::string>{"null"});
  EXPECT_EQ(operation.exclude, (std::vector<std::string>{"x", "x"}));
  EXPECT_EQ(operation.tags, std::set<std::string>{"null"});
  EXPECT_EQ(only_operation(parse_ok("operations: {a: {target: t, sequence: -3}}\n")).sequence, -3);
  EXPECT_EQ(parse_ok("plugins: [{name: }]\n").plugins()[0].name, "null");
}

TEST(ParseV1, TagsAreCheckedAndOrdered) {
  // Alphanumeric is meant in the Unicode sense: accented letters, the Roman numeral Ⅻ and the
  // Arabic digit ٣ pass. The empty tag passes as well, having no character to object to, and
  // repeated tags collapse into one.
  struct Case {
    std::string tags;
    std::set<std::string> expected;
  } cases[] = {
      {"a-b_C9", {"a-b_C9"}}, {"[x, x, a]", {"a", "x"}}, {"[éàü, Ⅻ, ٣]", {"éàü", "Ⅻ", "٣"}}, {"''", {""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(only_operation(parse_ok("operations: {a: {target: t, tags: " + c.tags + "}}\n")).tags, c.expected) << c.tags;
  }
}

TEST(ParseV1, LaterEntriesReplaceEarlierOnesWithTheSameText) {
  // The integer key 1 and the string key '1' are different YAML keys, so the reader reports no
  // duplicate. Both turn into the text "1" here, and the later entry takes the place of the
  // earlier. The word yes is a string to this reader and not a Boolean, so apply stays false.
  const auto document = parse_ok("operations:\n  1: {target: first}\n  '1': {target: second}\nglobal: {g: {apply: yes}}\n");
  EXPECT_EQ(only_operation(document).target, "second");
  EXPECT_FALSE(document.global()->at("g").apply);
}

TEST(ParseV1, FreeFormValues) {
  // Scalar keys of any kind become text, including true and null, because the resulting maps are
  // keyed by strings.
  const Operation operation = only_operation(parse_ok("operations: {a: {target: t, parameters: {1: a, true: b, null: c}}}\n"));
  EXPECT_EQ(operation.data.parameters->value, V::map({{"1", V::string("a")}, {"true", V::string("b")}, {"null", V::string("c")}}));
  // Parameters written with no value are present and hold a null, unlike a null plugin config or
  // version, which counts as absent.
  EXPECT_EQ(only_operation(parse_ok("operations: {a: {target: t, parameters:}}\n")).data.parameters->value, V::null());
  EXPECT_EQ(only_operation(parse_ok("operations: {a: {target: t, options: {}}}\n")).data.options, OperationOptions{});
  EXPECT_FALSE(parse_ok("plugins: {name: a, config:}\n").plugins()[0].config.has_value());
  EXPECT_EQ(parse_ok("plugins: {name: a, config: 5}\n").plugins()[0].config, V::integer(5));
  EXPECT_FALSE(parse_ok("plugins: {name: a, version: ~}\n").plugins()[0].version.has_value());
}

TEST(ParseV1, EachProblemHasItsMessage) {
  // Messages name the kind of the node at fault, so a bad list item is reported by its own kind:
  // include: [[]] says Sequence for the inner list. Text checks run on the converted scalar, so
  // the tag 1.5 fails for its dot and not for being a number. 3.0 is not accepted as an Integer
  // even though it is whole, and True with a capital is a String.
  struct Case {
    std::string body;
    std::string message;
  } cases[] = {
      {"sources: 5\n", "Sources must be either a Sequence or a single Mapping, got an Integer"},
      {"sources: [1]\n", "Sources must be a Mapping, got an Integer"},
      {"sources: [{path: 42}]\n", "Source 'path' must be a String, got an Integer"},
      {"sources: [{uri: true}]\n", "Source 'uri' must be a String, got a Boolean"},
      {"sources: [{name: x}]\n", "Sources must contain either a 'path' or an 'uri' field"},
      {"sources: [{path: p, auth: }]\n", "Server Auth must be defined with a Mapping, got a Null"},
      {"sources: [{path: p, auth: {}}]\n", "Server Auth 'secret' is required"},
      {"sources: [{path: p, auth: {secret: [1]}}]\n", "Server Auth 'secret' must be a String, got a Sequence"},
      {"global:\n", "Global values must be a Mapping, got a Null"},
      {"global: {[1]: {}}\n", "Global entries must have a String key, got a Sequence"},
      {"global: {g: 1}\n", "Global value entries must be a Mapping, got an Integer"},
      {"operations:\n", "Operations must be defined with a Mapping, got a Null"},
      {"operations: {[1]: {}}\n", "Operation entries must have a String key, got a Sequence"},
      {"operations: {a: 1}\n", "Each operation must be defined with a Mapping, got an Integer"},
      {"operations: {a: {}}\n", "Operation target is required"},
      {"operations: {a: {target: [x]}}\n", "Operation target must be a String, got a Sequence"},
      {"operations: {a: {target: !x t}}\n", "Operation target must be a String, got a Tagged Value"},
      {"operations: {a: {target: t, include: {}}}\n", "Operation includes must be a String or a Sequence of Strings, got a Mapping"},
      {"operations: {a: {target: t, include: [[]]}}\n", "Operation includes must be a String or a Sequence of Strings, got a Sequence"},
      {"operations: {a: {target: t, exclude: [{}]}}\n", "Operation excludes must be a String or a Sequence of Strings, got a Mapping"},
      {"operations: {a: {target: t, tags: {}}}\n", "Operation tags must be a String or a Sequence of Strings, got a Mapping"},
      {"operations: {a: {target: t, tags: 1.5}}\n", "Operation tags must only include alphanumeric characters or a dash or underscore"},
      {"operations: {a: {target: t, tags: [ok, a b]}}\n", "Operation tags must only include alphanumeric characters or a dash or underscore"},
      {"operations: {a: {target: t, sequence: '3'}}\n", "Operation 'sequence' must be an Integer, got a String"},
      {"operations: {a: {target: t, sequence: 3.0}}\n", "Operation 'sequence' must be an Integer, got a Floating Point"},
      {"operations: {a: {target: t, sequence: }}\n", "Operation 'sequence' must be an Integer, got a Null"},
      {"operations: {a: {target: t, options: }}\n", "Operation options must be defined with a Mapping, got a Null"},
      {"operations: {a: {target: t, options: {followRedirects: True}}}\n", "Operation followRedirects must be a Boolean, got a String"},
      {"plugins: 5\n", "Plugins must be either a Sequence or a single Mapping, got an Integer"},
      {"plugins: [x]\n", "Plugins must be a Mapping, got a String"},
      {"plugins: [{version: 1}]\n", "Plugin dependency name is required"},
      {"plugins: [{name: [x]}]\n", "Plugin dependency name must be a String, got a Sequence"},
      {"plugins: [{name: a, version: [1]}]\n", "Plugin dependency 'version' must be a String, got a Sequence"},
      {"plugins: [{name: a, config: !x 1}]\n", "Failed to parse Plugin dependency 'config': Can't convert a Tagged Value to a data value"},
      {"plugins: [{name: a, config: *q}]\n", "The file is not valid YAML: The alias '*q' refers to no anchor written before it"},
      // The first problem in reading order wins.
      {"operations: {a: 1}\nsources: 5\n", "Sources must be either a Sequence or a single Mapping, got an Integer"},
      {"operations: {a: {target: t, parameters: !x 1, tags: 1.5}}\n",
       "Operation tags must only include alphanumeric characters or a dash or underscore"},
  };
  // Reading order is the parser's, not the file's: sources are checked before operations even when
  // written after them, and an operation's tags before its parameters. Changing that order changes
  // which message a file with several problems gives.
  for (const auto& c : cases) {
    auto document = parse(c.body);
    ASSERT_FALSE(document.has_value()) << c.body;
    EXPECT_EQ(headline(document.error()), "Error: " + c.message) << c.body;
  }
}

TEST(ParseV1, ReportsAreLabelledAtTheOffendingNode) {
  // The sequence line is the fourth of the body and so the fifth of the file. Four spaces and
  // "sequence: " put the value at column 15, and the marking is three wide because it includes the
  // quotes.
  EXPECT_EQ(parse("operations:\n  a:\n    target: t\n    sequence: '3'\n").error().message(),
            "Error: Operation 'sequence' must be an Integer, got a String\n"
            "  ┌─ cases.yaml:5:15\n"
            "  │\n"
            "5 │     sequence: '3'\n"
            "  │               ─── Operation 'sequence' must be an Integer, got a String");
}

TEST(ParseV1, ParameterFailuresPointAtTheInnermostNode) {
  // The headline lists the path from the outside in: key 'a', then item 1 counted from zero, then
  // key 'b'. The label under the excerpt carries just the innermost cause and marks the nine
  // characters of "!custom x", which start at column 54.
  const std::string nested = "{a: [1, {b: !custom x}]}";
  EXPECT_EQ(parse("operations: {op: {target: t, parameters: " + nested + "}}\n").error().message(),
            "Error: Failed to parse operation parameters - Failed to convert YAML mapping 'a': Failed to convert YAML "
            "sequence 1: Failed to convert YAML mapping 'b': Can't convert a Tagged Value to a data value\n"
            "  ┌─ cases.yaml:2:54\n"
            "  │\n"
            "2 │ operations: {op: {target: t, parameters: {a: [1, {b: !custom x}]}}}\n"
            "  │                                                      ───────── Can't convert a Tagged Value to a data value");
  // The same value under another field changes the opening words alone. full() gives the chain of
  // causes without the "Error: " prefix and the excerpt that message() has.
  const Error expected = parse("operations: {op: {target: t, expected: " + nested + "}}\n").error();
  EXPECT_EQ(expected.full(),
            "Failed to parse operation 'expected' - Failed to convert YAML mapping 'a': Failed to convert YAML sequence 1: "
            "Failed to convert YAML mapping 'b': Can't convert a Tagged Value to a data value");
  EXPECT_EQ(parse("operations: {op: {target: t, ignore: [!x 1]}}\n").error().full(),
            "Failed to parse operation 'ignore' - Failed to convert YAML sequence 0: Can't convert a Tagged Value to a data value");
  // A mapping has no text form and so cannot be a key. The label is six wide, the length of "{k:
  // v}", which shows that the key is marked and not its value.
  const Error key = parse("operations: {op: {target: t, parameters: {{k: v}: 1}}}\n").error();
  EXPECT_EQ(headline(key), "Error: Failed to parse operation parameters - Only values convertable to Strings can be used for Map keys");
  EXPECT_NE(key.message().find("────── Only values convertable to Strings can be used for Map keys"), std::string::npos)
      << key.message();
}

}  // namespace
}  // namespace tamso::models::testcases
