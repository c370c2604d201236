/*
 * Checks how strings are written as YAML and whether they survive being read back. The first two
 * tests compare single strings with the expected style, flow form or block. The last puts awkward
 * strings into one rendered document, as keys and values, and reads it with PyYAML and then the
 * project's reader, so it needs python3 with the yaml module.
 */
#include "yaml/scalar_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "models/yaml_conversion.h"
#include "result_view/yaml_view.h"
#include "yaml/reader.h"

namespace tamso::yaml {
namespace {

using models::DataValue;
using result_view::render_yaml;

// Text that a reader would take for a number, date, null or boolean is quoted to stay a string,
// including the YAML 1.1 forms yes, Off and 12:30. Position matters: -x stays plain but "- item"
// would start a list. Single quotes double an inner quote and have no escapes, so control
// characters such as \x07 move to double quotes, while a tab stays single-quoted.
TEST(YamlScalar, ChoosesTheStyle) {
  struct Case {
    std::string_view text;
    ScalarStyle style;
    std::string written;  // flow form; empty for literal blocks
  } cases[] = {
      {"Rex", ScalarStyle::Plain, "Rex"},
      {"pets:getPet", ScalarStyle::Plain, "pets:getPet"},
      {"/work/tests/pets.yaml", ScalarStyle::Plain, "/work/tests/pets.yaml"},
      {"-x", ScalarStyle::Plain, "-x"},
      {"café", ScalarStyle::Plain, "café"},
      {"", ScalarStyle::SingleQuoted, "''"},
      {"42", ScalarStyle::SingleQuoted, "'42'"},
      {"-1.5e3", ScalarStyle::SingleQuoted, "'-1.5e3'"},
      {"0x1F", ScalarStyle::SingleQuoted, "'0x1F'"},
      {"1_000", ScalarStyle::SingleQuoted, "'1_000'"},
      {"12:30", ScalarStyle::SingleQuoted, "'12:30'"},
      {".inf", ScalarStyle::SingleQuoted, "'.inf'"},
      {"2001-12-14", ScalarStyle::SingleQuoted, "'2001-12-14'"},
      {"null", ScalarStyle::SingleQuoted, "'null'"},
      {"~", ScalarStyle::SingleQuoted, "'~'"},
      {"yes", ScalarStyle::SingleQuoted, "'yes'"},
      {"Off", ScalarStyle::SingleQuoted, "'Off'"},
      {"<<", ScalarStyle::SingleQuoted, "'<<'"},
      {"a: b", ScalarStyle::SingleQuoted, "'a: b'"},
      {"a #b", ScalarStyle::SingleQuoted, "'a #b'"},
      {"ends:", ScalarStyle::SingleQuoted, "'ends:'"},
      {" lead", ScalarStyle::SingleQuoted, "' lead'"},
      {"trail ", ScalarStyle::SingleQuoted, "'trail '"},
      {"- item", ScalarStyle::SingleQuoted, "'- item'"},
      {"--- doc", ScalarStyle::SingleQuoted, "'--- doc'"},
      {"*alias", ScalarStyle::SingleQuoted, "'*alias'"},
      {"it's", ScalarStyle::Plain, "it's"},
      {"'quoted'", ScalarStyle::SingleQuoted, "'''quoted'''"},
      {"{a}", ScalarStyle::SingleQuoted, "'{a}'"},
      {"tab\tin", ScalarStyle::SingleQuoted, "'tab\tin'"},
      {"bell\x07", ScalarStyle::DoubleQuoted, "\"bell\\a\""},
      {"\x1b[31m", ScalarStyle::DoubleQuoted, "\"\\e[31m\""},
      {"cr\r\nlf", ScalarStyle::DoubleQuoted, "\"cr\\r\\nlf\""},
      {"\x01\x7f", ScalarStyle::DoubleQuoted, "\"\\x01\\x7F\""},
      {"q\"\\ \xc2\x85 \xe2\x80\xa8 \xef\xbb\xbf", ScalarStyle::DoubleQuoted, "\"q\\\"\\\\ \\N \\L \\uFEFF\""},
      {"\n\n", ScalarStyle::DoubleQuoted, "\"\\n\\n\""},
      {"two\nlines", ScalarStyle::Literal, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_style(c.text), c.style) << c.text;
    if (c.style != ScalarStyle::Literal) EXPECT_EQ(flow_scalar(c.text, c.style), c.written) << c.text;
  }
  // The same text is Literal as a value above; a block cannot stand as a simple key, so it is
  // escaped onto one line.
  EXPECT_EQ(key_style("two\nlines"), ScalarStyle::DoubleQuoted);
}

// The sign in the header records the final line breaks: "|-" for none, "|" for one, "|+" for more.
// The digit appears when the first non-empty line starts with a space, which a reader would
// otherwise count as block indentation: at indent 2, "  indented" gets four spaces under "|2-".
TEST(YamlScalar, LiteralBlocksKeepLineBreaksAndIndentation) {
  struct Case {
    std::string_view text, block;
  } cases[] = {
      {"a\nb", "|-\n  a\n  b\n"},
      {"a\nb\n", "|\n  a\n  b\n"},
      {"a\n\nb\n\n\n", "|+\n  a\n\n  b\n\n\n"},
      {"  indented\nnext", "|2-\n    indented\n  next\n"},
      {"\nafter blank", "|-\n\n  after blank\n"},
      {"\n  spaced", "|2-\n\n    spaced\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(literal_block(c.text, 2), c.block) << c.text;
}

// Whatever the writer chooses, the project's reader must give back the same strings, as values at
// every nesting and as keys.
TEST(YamlScalar, RoundTripsThroughTheReader) {
  // Each text also becomes a key under operations, so a new one must differ from the others and
  // from "strings". The length 6 keeps the text with a NUL whole, and "bom" is a separate literal
  // because its b would extend the hex escape.
  const std::string texts[] = {
      "Rex", "42", "-0", "1e5", "0o17", ".NaN", "true", "No", "null", "", " ", "a: b", "#x", "x #y", "@at",
      "%pct", "`tick", "!tag", "&anchor", "|pipe", ">fold", "[list", "]", "?", ":", "-", "- x", "it's", "\"dq\"",
      "tab\tin", "\ttab", "two\nlines", "trailing\n", "many\n\n\n", "\n lead", "  deep\n   deeper\n",
      "mixed\r\nbreaks", std::string("nul\0in", 6), "esc\x1b[0m", "\xc2\x85next", "\xe2\x80\xa8sep",
      "\xef\xbb\xbf" "bom", "caf\xc3\xa9", "\xf0\x9f\x90\xb6 dog", "a\n   ", "x\n\t", "end space \nnext ",
      "# not a comment\n- not an item", "...", "--- x", "2025-01-31T10:15:00+01:00", "12:30:00", "<<"};
  models::DataList items;
  models::DataMap keyed;
  for (const auto& text : texts) {
    items.push_back(DataValue::string(text));
    keyed.emplace(text, DataValue::list({DataValue::string(text), DataValue::map({{"v", DataValue::string(text)}})}));
  }
  verifier::Output output;
  output.operations = {{"strings", {DataValue::list(items), DataValue::map(keyed)}}};
  for (const auto& text : texts) output.operations.push_back({text, {DataValue::string(text)}});

  const auto yaml = render_yaml(output);
  ASSERT_TRUE(yaml.has_value());

  // A YAML 1.1 reader (PyYAML) gives the same strings too.
  const std::string file = ::testing::TempDir() + "/round-trip.yaml";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // python opens it.
  std::ofstream(file, std::ios::binary) << *yaml;
  std::FILE* python = ::popen(("python3 -c 'import json, sys, yaml; json.dump(yaml.safe_load(open(sys.argv[1], "
                               "encoding=\"utf-8\")), sys.stdout)' " + file).c_str(), "r");
  ASSERT_NE(python, nullptr);
  std::string pyyaml;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, python)) > 0;) pyyaml.append(buffer, n);
  // popen succeeds once a shell starts, so a missing python3 or yaml module shows up only here, as
  // a non-zero exit status.
  ASSERT_EQ(::pclose(python), 0);
  const auto from_pyyaml = nlohmann::json::parse(pyyaml);
  for (const auto& [key, list] : output.operations) {
    EXPECT_EQ(from_pyyaml["operations"][key], DataValue::list(list).to_json()) << key;
  }

  const auto documents = tamso::yaml::read_documents(*yaml);
  ASSERT_TRUE(documents.has_value()) << documents.error().to_error().full() << "\n" << *yaml;
  // Texts such as "--- x" would start another document if written bare at the start of a line.
  ASSERT_EQ(documents->size(), 1u);
  const auto value = models::data_value_from_yaml(documents->front());
  ASSERT_TRUE(value.has_value()) << value.error().message;
  const DataValue* operations = value->find("operations");
  ASSERT_NE(operations, nullptr);
  for (const auto& [key, list] : output.operations) {
    const DataValue* read = operations->find(key);
    ASSERT_NE(read, nullptr) << key;
    EXPECT_EQ(read->to_json(), DataValue::list(list).to_json()) << key;
  }
}

}  // namespace
}  // namespace tamso::yaml
