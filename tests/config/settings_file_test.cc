#include "config/settings_file.h"

#include <gtest/gtest.h>

#include <cmath>

#include "config/fake_environment.h"
#include "config/settings.h"

namespace tamso::config {
namespace {

using testing::ScratchDir;

// The same settings written in every format read back to the same record.
TEST(SettingsFile, EveryFormatReadsTheSameSettings) {
  struct Case {
    FileFormat format;
    const char* text;
  } cases[] = {
      {FileFormat::Toml, R"(
log_level = "debug"
core_plugins = ["oas", "json"]
[tenant]
url = "https://t.example"
[servers.1]
url = "https://api.example.com"
secret = "s3cret"
[plugin_config.http]
port = 8080
)"},
      {FileFormat::Json, R"({"log_level": "debug", "core_plugins": ["oas", "json"],
  "tenant": {"url": "https://t.example"},
  "servers": {"1": {"url": "https://api.example.com", "secret": "s3cret"}},
  "plugin_config": {"http": {"port": 8080}}})"},
      {FileFormat::Yaml, R"(# settings
log_level: debug
core_plugins: [oas, json]
tenant:
  url: https://t.example
servers:
  1: {url: "https://api.example.com", secret: s3cret}
plugin_config:
  http:
    port: 8080
)"},
      {FileFormat::Json5, R"(// settings
{log_level: 'debug', core_plugins: ['oas', "json",],
  tenant: {url: "https://t.example"},
  servers: {'1': {url: "https://api.example.com", secret: "s3cret"}},
  plugin_config: {http: {port: 0x1F90}},
})"},
      {FileFormat::Ron, R"(// settings
Settings(
  log_level: "debug",
  core_plugins: ["oas", "json"],
  tenant: Some((url: Some("https://t.example"))),
  servers: {1: (url: "https://api.example.com", secret: "s3cret")},
  plugin_config: {"http": (port: 8_080)},
))"},
  };
  Settings expected;
  expected.log_level = LogLevel::Debug;
  expected.home_dir = "/h";
  expected.core_plugins = std::vector<std::string>{"oas", "json"};
  expected.tenant = Tenant{"https://t.example", std::nullopt};
  expected.servers = std::map<std::uint64_t, Server>{
      {1, Server{"https://api.example.com", std::nullopt, std::nullopt, std::nullopt, "s3cret"}}};
  expected.plugin_config = std::map<std::string, models::DataValue>{
      {"http", models::DataValue::map({{"port", models::DataValue::uinteger(8080)}})}};
  for (const auto& c : cases) {
    auto value = parse_settings_text(c.text, c.format);
    ASSERT_TRUE(value.has_value()) << format_name(c.format) << ": " << value.error().full();
    (*value)["home_dir"] = "/h";
    const auto settings = read_settings(*value);
    ASSERT_TRUE(settings.has_value()) << format_name(c.format) << ": " << settings.error().full();
    EXPECT_EQ(*settings, expected) << format_name(c.format);
  }
}

// INI holds only texts: sections are tables, and a "." in a section name nests them.
TEST(SettingsFile, IniSectionsNestAndValuesStayText) {
  const auto value = parse_settings_text(R"(log_level = debug
; comment
[tenant]
url = https://t.example
token =
[servers.1]
url = https://api.example.com
secret = 0123
)",
                                         FileFormat::Ini);
  ASSERT_TRUE(value.has_value()) << value.error().full();
  EXPECT_EQ(*value, nlohmann::json::parse(R"({"log_level": "debug", "tenant": {"url": "https://t.example", "token": ""},
    "servers": {"1": {"url": "https://api.example.com", "secret": "0123"}}})"));
  const std::string long_value(5000, 'x');
  const auto long_line = parse_settings_text("token = " + long_value + "\n", FileFormat::Ini);
  ASSERT_TRUE(long_line.has_value());
  EXPECT_EQ((*long_line)["token"], long_value);
}

// Plain YAML scalars are typed by the core schema; quoted ones and those tagged !!str stay text.
TEST(SettingsFile, YamlScalarsFollowTheCoreSchema) {
  const auto value = parse_settings_text(R"(
null_values: [~, null, NULL, '']
booleans: [true, False, TRUE, yes, off]
integers: [0, -17, +3, 0x1F, 0o17, 18446744073709551615, 007]
floats: [1.5, -.5, 1e3, .inf, -.Inf]
texts: ['0123', "true", !!str 42, 1.2.3, 0x, "multi
  line"]
anchors: {base: &b {a: 1}, copy: *b, merged: {<<: *b, c: True}}
)",
                                         FileFormat::Yaml);
  ASSERT_TRUE(value.has_value()) << value.error().full();
  EXPECT_EQ((*value)["null_values"], nlohmann::json::parse(R"([null, null, null, ""])"));
  EXPECT_EQ((*value)["booleans"], nlohmann::json::parse(R"([true, false, true, "yes", "off"])"));
  EXPECT_EQ((*value)["integers"], nlohmann::json::parse("[0, -17, 3, 31, 15, 18446744073709551615, 7]"));
  EXPECT_EQ((*value)["floats"][0], 1.5);
  EXPECT_EQ((*value)["floats"][1], -0.5);
  EXPECT_EQ((*value)["floats"][2], 1000.0);
  EXPECT_TRUE(std::isinf((*value)["floats"][4].get<double>()));
  EXPECT_EQ((*value)["texts"], nlohmann::json::parse(R"(["0123", "true", "42", "1.2.3", "0x", "multi line"])"));
  EXPECT_EQ((*value)["anchors"]["copy"], nlohmann::json::parse(R"({"a": 1})"));
  EXPECT_EQ((*value)["anchors"]["merged"], nlohmann::json::parse(R"({"a": 1, "c": true})"));
  EXPECT_EQ(parse_settings_text("", FileFormat::Yaml).value(), nlohmann::json::object());
  EXPECT_EQ(parse_settings_text("# only a comment\n", FileFormat::Yaml).value(), nlohmann::json::object());
}

// Aliases that multiply (each level naming the one below ten times) stop at a budget instead of
// expanding a billion values.
TEST(SettingsFile, YamlAliasExpansionIsBounded) {
  std::string text = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int level = 1; level <= 9; ++level) {
    text += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
    for (int i = 0; i < 10; ++i) text += (i ? ", *l" : "*l") + std::to_string(level - 1);
    text += "]\n";
  }
  const auto value = parse_settings_text(text, FileFormat::Yaml);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().full(), "line 6, column 40: The alias '*l4' makes the document expand beyond 1000000 nodes");
}

std::string repeat(std::string_view piece, std::size_t times, std::string_view separator = "") {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    if (i > 0) out += separator;
    out += piece;
  }
  return out;
}

// Every reader refuses nesting beyond 128 levels (the document's own table is one) and says where,
// instead of overflowing the stack; 128 levels still read. (INI cannot nest that deep: its reader
// cuts section names at 50 characters.)
TEST(SettingsFile, DeepNestingIsRefusedWithItsPlace) {
  struct Case {
    const char* name;
    FileFormat format;
    std::string text;
    std::string error;  // empty: reads
  } cases[] = {
      {"toml dotted key", FileFormat::Toml, repeat("a", 20000, ".") + " = 1\n",
       "line 1, column 257: values are nested deeper than 128 levels"},
      {"toml dotted key at the limit", FileFormat::Toml, repeat("a", 128, ".") + " = 1\n", ""},
      {"toml table header", FileFormat::Toml, "x = 1\n[" + repeat("a", 20000, " . ") + "]\n",
       "line 2, column 510: values are nested deeper than 128 levels"},
      {"toml header and key", FileFormat::Toml, "[" + repeat("a", 100, ".") + "]\n" + repeat("'b'", 40, ".") + " = 1\n",
       "line 2, column 113: values are nested deeper than 128 levels"},
      {"toml arrays and inline tables", FileFormat::Toml,
       "# [\nx = \"[{\"\ny = [ # [[\n" + repeat("{a.b = [", 50) + "1" + repeat("]}", 50) + "]\n",
       "line 4, column 337: values are nested deeper than 128 levels"},
      {"toml strings hold no keys", FileFormat::Toml, "s = '''\n" + repeat("a", 200, ".") + " = 1'''\n", ""},
      {"json", FileFormat::Json, "{\"a\": \"[[\",\n \"b\": " + std::string(100000, '['),
       "line 2, column 134: values are nested deeper than 128 levels"},
      {"yaml", FileFormat::Yaml, "a:\n  " + std::string(200, '[') + std::string(200, ']') + "\n",
       "line 2, column 130: values are nested deeper than 128 levels"},
      {"yaml at the limit", FileFormat::Yaml, "a: " + std::string(127, '[') + std::string(127, ']') + "\n", ""},
      // Through an alias, the place is where the copied value is written.
      {"yaml through aliases", FileFormat::Yaml,
       "a: &a " + std::string(100, '[') + std::string(100, ']') + "\nb: " + std::string(28, '[') + "*a" +
           std::string(28, ']') + "\n",
       "line 1, column 106: values are nested deeper than 128 levels"},
      {"json5", FileFormat::Json5, std::string(100000, '['), "line 1, column 129: values are nested deeper than 128 levels"},
      {"ron", FileFormat::Ron, std::string(100000, '('), "line 1, column 129: values are nested deeper than 128 levels"},
  };
  for (const auto& c : cases) {
    const auto value = parse_settings_text(c.text, c.format);
    if (c.error.empty()) {
      EXPECT_TRUE(value.has_value()) << c.name << ": " << value.error().full();
    } else {
      ASSERT_FALSE(value.has_value()) << c.name;
      EXPECT_EQ(value.error().full(), c.error) << c.name;
    }
  }
}

// The TOML library asserts (and, built without assertions, assumes) that a table header starts
// with a key; headers without one are refused before they reach it.
TEST(SettingsFile, TomlHeadersWithoutAKeyAreRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"[ = x]\n", "line 1, column 3: expected bare key starting character or string delimiter, saw '='"},
      {"a = 1\n[[\t#]]\n", "line 2, column 4: expected bare key starting character or string delimiter, saw '#'"},
      {"[\n", "line 1, column 2: expected bare key starting character or string delimiter, saw '\n'"},
      {"[é]\n", "line 1, column 2: expected bare key starting character or string delimiter, saw 'é'"},
  };
  for (const auto& [text, error] : cases) {
    const auto value = parse_settings_text(text, FileFormat::Toml);
    ASSERT_FALSE(value.has_value()) << text;
    EXPECT_EQ(value.error().full(), error) << text;
  }
}

// The TOML library asks whether letters such as "é" or "б" are blanks in many places (outside
// strings, after a backslash, after a line-ending backslash), where its tables used to reach an
// unreachable point: the text reads, or fails with the library's own message.
TEST(SettingsFile, TomlNonAsciiLettersReadOrFailCleanly) {
  for (const char* text : {"a = 1 é\n", "\"k\" = 1\nб = 2\n", "a = \"x\\é\"\n", "a = \"\"\"x\\  é\n\"\"\"\n",
                           "a = 05\x10\"\"\"\"::é\n"}) {
    const auto value = parse_settings_text(text, FileFormat::Toml);
    ASSERT_FALSE(value.has_value()) << text;
    EXPECT_TRUE(value.error().full().starts_with("line ")) << value.error().full();
  }
  const auto value = parse_settings_text("# é\na = \"\"\"x\\\n   \n  é ь\"\"\"\nb = 'ж\\'\nc = '''\\\n ё'''\n", FileFormat::Toml);
  ASSERT_TRUE(value.has_value()) << value.error().full();
  EXPECT_EQ(*value, nlohmann::json::parse(R"({"a": "xé ь", "b": "ж\\", "c": "\\\n ё"})"));
}

// Malformed text that breaks the TOML library's internal checks fails the parse; built with
// NDEBUG, those checks would otherwise be assumptions and the text undefined behaviour.
TEST(SettingsFile, TomlTextBreakingTheLibrarysChecksFailsToParse) {
  for (const char* text : {"a = [}]\n", "a = [1, }]\n"}) {
    const auto value = parse_settings_text(text, FileFormat::Toml);
    ASSERT_FALSE(value.has_value()) << text;
    EXPECT_EQ(value.error().full(), "the TOML reader cannot read this text (its check !is_value_terminator(*cp) failed)")
        << text;
  }
}

TEST(SettingsFile, EmptyDocumentsAndNonTables) {
  EXPECT_EQ(parse_settings_text("", FileFormat::Toml).value(), nlohmann::json::object());
  EXPECT_EQ(parse_settings_text("", FileFormat::Ini).value(), nlohmann::json::object());
  const auto list = parse_settings_text("[1, 2]", FileFormat::Json);
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().full(), "The document must hold a table at the top level");
}

// The INI reader keeps 49 bytes of a section name; a longer name is refused on its line rather than
// cut, which would put its entries into another section.
TEST(SettingsFile, IniSectionNamesLongerThanTheReaderKeepsAreRefused) {
  const std::string kept(49, 's');
  const auto refused = [](int line) { return "line " + std::to_string(line) + ": the section name is longer than 49 bytes"; };
  struct Case {
    std::string text;
    std::optional<std::string> cause;
  } cases[] = {
      {"[" + kept + "]\nurl = x\n", std::nullopt},
      {"a = 1\n\n  [" + kept + "t]\nurl = x\n", refused(3)},
      {"[servers.1]\nurl = a\n[servers." + std::string(42, '1') + "]\nurl = b\n", refused(3)},
      {"\xEF\xBB\xBF[" + kept + "x]\n", refused(1)},
  };
  for (const auto& c : cases) {
    const auto value = parse_settings_text(c.text, FileFormat::Ini);
    if (!c.cause) {
      ASSERT_TRUE(value.has_value()) << value.error().full();
      EXPECT_EQ(*value, (nlohmann::json{{kept, {{"url", "x"}}}}));
      continue;
    }
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_EQ(value.error().full(), *c.cause);
  }
}

// A broken file names itself, its format and the line of the fault.
TEST(SettingsFile, ParseErrorsNameFileFormatAndLine) {
  ScratchDir dir;
  struct Case {
    const char* name;
    FileFormat format;
    const char* text;
    const char* cause;
  } cases[] = {
      {"tamso.config.toml", FileFormat::Toml, "a = 1\nb = = 2\n", "line 2, column 5: Error while parsing value: could not determine value type"},
      {"tamso.config.json", FileFormat::Json, "{\n  \"a\": 1,\n}", "line 3, column 1: syntax error while parsing object key - unexpected '}'; expected string literal"},
      {"tamso.config.yaml", FileFormat::Yaml, "a: 1\nb: 2\nb: 3\n", "line 3, column 1: Duplicate mapping key 'b'"},
      {"quoted.yaml", FileFormat::Yaml, "a: 1\n'a': 2\n", "line 2, column 1: Duplicate mapping key 'a'"},
      // libfyaml used to crash while cleaning up after this error.
      {"tamso.config.yml", FileFormat::Yaml, "? 6'e::g'ee::\t:g es-:33 -z\t\t\t",
       "line 1, column 14: cannot use tab for indentation of block entry"},
      {"tamso.config.ini", FileFormat::Ini, "a = 1\n[broken\n", "line 2: expected a [section] or a name = value entry"},
      {"tamso.config.json5", FileFormat::Json5, "{\n  a: 1\n  b: 2}", "line 3, column 3: expected ',' or '}' after the value"},
      {"tamso.config.ron", FileFormat::Ron, "(\n  a: 1,\n  b 2)", "line 3, column 5: expected ':' after the field name"},
  };
  for (const auto& c : cases) {
    const auto path = dir.write(c.name, c.text);
    const auto result = read_settings_file(SettingsFile{path, c.format});
    ASSERT_FALSE(result.has_value()) << c.name;
    const std::string head =
        "Failed to parse settings file \"" + path.string() + "\" as " + std::string(format_name(c.format));
    EXPECT_EQ(result.error().message(), head);
    ASSERT_EQ(result.error().causes().size(), 1u);
    EXPECT_EQ(result.error().causes()[0], c.cause);
  }
}

TEST(SettingsFile, LookupPrefersTheExactNameThenTheFixedExtensionOrder) {
  ScratchDir dir;
  const auto name = dir.path() / "tamso.config";
  EXPECT_FALSE(find_settings_file(name).has_value());

  dir.write("tamso.config.json5", "{}");
  dir.write("tamso.config.json", "{}");
  EXPECT_EQ(find_settings_file(name)->path, dir.path() / "tamso.config.json");
  dir.write("tamso.config.toml", "");
  EXPECT_EQ(find_settings_file(name)->format, FileFormat::Toml);

  // A file under the bare name has the extension "config", which names no format: nothing is read.
  dir.write("tamso.config", "log_level = 'debug'");
  EXPECT_FALSE(find_settings_file(name).has_value());

  const auto yml = dir.write("other/tamso.config.yml", "");
  EXPECT_EQ(find_settings_file(dir.path() / "other" / "tamso.config")->format, FileFormat::Yaml);
  EXPECT_EQ(find_settings_file(yml)->format, FileFormat::Yaml);
}

TEST(SettingsFile, UnreadableFilesContributeNothing) {
  ScratchDir dir;
  const auto not_text = dir.write("bad.toml", "a = \"\xff\xfe\"");
  EXPECT_EQ(read_settings_file(SettingsFile{not_text, FileFormat::Toml}).value(), std::nullopt);
  std::filesystem::create_directories(dir.path() / "folder.toml");
  EXPECT_EQ(read_settings_file(SettingsFile{dir.path() / "folder.toml", FileFormat::Toml}).value(), std::nullopt);
}

}  // namespace
}  // namespace tamso::config
