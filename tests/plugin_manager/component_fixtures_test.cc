// The component plug-ins of tests/fixtures/plugins through the real manager: what they make of good
// and bad files, and their data-format work driven by the interop task loop.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "fake_plugin.h"
#include "manager_fixture.h"
#include "plugin_manager/catalogue_search.h"
#include "plugin_manager/interop_task.h"
#include "plugin_manager/loaded_file.h"
#include "plugin_manager/plugin_operations.h"

namespace tamso::plugin_manager {
namespace {

using models::DataValue;
using testing::fixture_plugin;
using testing::loaded;
using testing::map_of;
using testing::ManagerTest;
using testing::pack;
using testing::str;
using testing::unpack;

// These helpers build outcomes in the shape json_work returns, so a table row can compare success
// and failure alike as a single value.
DataValue ok(DataValue value) { return map_of({{"ok", std::move(value)}}); }
DataValue err(DataValue value) { return map_of({{"err", std::move(value)}}); }
DataValue not_json(const std::string& why) { return err(str("The value is not JSON: " + why)); }

// Copies the text byte for byte into a bytes value, so parse can be given raw bytes as well as a
// string.
DataValue bytes_of(std::string_view text) {
  return DataValue::bytes(models::Bytes(std::vector<std::uint8_t>(text.begin(), text.end())));
}

// Each test gets its own manager with the three plug-ins loaded and catalogued. A fatal failure in
// SetUp keeps the test body from running, so the tests can take both steps for granted.
class ComponentFixturesTest : public ManagerTest {
 protected:
  void SetUp() override {
    manager_ = make_manager();
    for (const char* file : {"http_ops.wasm", "json_format.wasm", "json_datasets.wasm"}) {
      auto plugin = loaded(manager_->load_plugin_file(fixture_plugin(file)));
      ASSERT_TRUE(plugin);
      // Loading and cataloguing are separate steps. Without this one json_work would find no
      // handler, since it looks the plug-in up by content type in the catalogue.
      ASSERT_TRUE(manager_->add_to_catalogue(plugin->manifest()));
    }
  }

  /// `contents` as a file named `name`, loaded through `owner` with `capability`.
  Result<LoadedFile> load(const std::string& owner, models::CapabilityKind capability, const std::string& name,
                          const std::string& contents) {
    const std::string path = home_ + "/" + name;
    // The stream is a temporary and closes at the end of this statement, so the contents are on
    // file before the open below. Binary mode keeps line ends and invalid bytes as given, and
    // opening truncates, so cases may reuse a name.
    std::ofstream(path, std::ios::binary) << contents;
    // The descriptor belongs to this helper: it is lent to the load and closed after it returns,
    // whether the load worked or not.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    auto file = load_file_through_plugin(*manager_, owner, capability, name, path, fd);
    ::close(fd);
    return file;
  }

  /// json-format's `operation` on `input`, driven to the end: {"ok": value}, {"err": value}, or
  /// {"error": the error's text}.
  DataValue json_work(std::string_view operation, const DataValue& input) {
    // Going through the search instead of naming the plug-in means that its declared content type
    // is tested along the way.
    auto handler = find_content_type_entry(manager_->services(), "application/json");
    if (!handler) return map_of({{"error", str("nobody handles application/json")}});
    auto task = data_format_operation(*handler->plugin, handler->entry, operation, pack(input));
    // An operation the host does not support fails here, before any task exists, and comes out as
    // "error" and not as "err".
    if (!task) return map_of({{"error", str(task.error().full())}});
    auto outcome = run_interop_task(manager_->services(), handler->plugin, std::move(*task));
    if (outcome) return map_of({{"ok", *outcome}});
    // A task error carries the value the plug-in itself failed with. What remains are failures of
    // the host or the run, reported as text, so the tables can tell the two sources apart.
    if (const TaskError* error = outcome.error().task_error()) return map_of({{"err", error->data_value}});
    return map_of({{"error", str(outcome.error().full())}});
  }

  std::unique_ptr<PluginManager> manager_;
};

TEST_F(ComponentFixturesTest, JsonFormatParsesAndConstructsJsonText) {
  struct Case {
    std::string_view operation;
    DataValue input;
    DataValue outcome;
  };
  const DataValue one = DataValue::integer(1);
  // Far deeper than the parser allows: it stops at byte 201 with an error of its own instead of
  // recursing through all 300 brackets.
  const std::string deep(300, '[');
  const std::vector<Case> cases{
      {"parse", str(R"( {"a": [1, -2, 3.5, true, null], "b": "x\u00e9\ud83d\ude00\n"} )"),
       ok(map_of({{"a", DataValue::list(
                         {one, DataValue::integer(-2), DataValue::real(3.5), DataValue::boolean(true), DataValue()})},
               {"b", str("x\u00e9\U0001F600\n")}}))},
      {"parse", bytes_of("18446744073709551615"), ok(DataValue::uinteger(18446744073709551615ull))},
      {"parse", str("-9223372036854775808"), ok(DataValue::integer(INT64_MIN))},
      {"parse", map_of({{"data", str("[]")}, {"content-type", str("application/json")}}), ok(DataValue::list({}))},
      {"parse", map_of({{"data", DataValue::integer(7)}}), ok(DataValue::integer(7))},  // already a value
      {"parse", str(R"({"a":})"), not_json("An unexpected character at byte 5")},
      {"parse", str("[1,2"), not_json("A ',' or ']' is missing at byte 4")},
      {"parse", str("\"abc"), not_json("An unterminated string at byte 4")},
      {"parse", str(R"("\ud800")"), not_json("A lone surrogate at byte 7")},
      {"parse", str("1 2"), not_json("Unexpected text after the value at byte 2")},
      {"parse", str(""), not_json("A value is missing at byte 0")},
      {"parse", str(deep), not_json("Too deeply nested at byte 201")},
      {"construct", map_of({{"name", str("K\"it\n")}}), ok(str(R"({"name":"K\"it\u000a"})"))},
      {"construct", DataValue::list({DataValue::integer(-1), DataValue::real(0.5), DataValue()}),
       ok(str("[-1,0.5,null]"))},
      {"serialize", str("x"), map_of({{"error", str("Unsupported data format operation: 'serialize'")}})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_work(c.operation, c.input), c.outcome) << c.operation << " " << c.input.to_string();
  }
}

TEST_F(ComponentFixturesTest, JsonFormatValidatesAsASubsetAndParsesJsonTextThroughItsOwnYield) {
  const DataValue pets = DataValue::list({map_of({{"name", str("Rex")}}), map_of({{"name", str("Tom")}})});
  const DataValue passed = ok(DataValue());
  // A failed validation is an "err" map from the path of the mismatch to its message, with paths
  // such as ".items[1].name" counting list items from 0.
  auto failures = [](std::string path, std::string message) { return err(map_of({{path, str(message)}})); };
  struct Case {
    // Without a value the "expected" key is left out of the input, and then any actual value
    // passes, even text that is not JSON.
    std::optional<DataValue> expected;
    DataValue actual;
    DataValue outcome;
  };
  // Maps are compared as subsets, so an additional "body" is fine but a missing ".b" is not. Lists
  // need the same length, and a mismatch is reported on the list itself. Numbers compare across
  // types: 200 signed equals 200 unsigned, and 2.0 equals 2. Equal plain text passes without
  // having to be JSON.
  const std::vector<Case> cases{
      {map_of({{"statusCode", DataValue::integer(200)}}),
       map_of({{"statusCode", DataValue::uinteger(200)}, {"body", str("extra")}}), passed},
      {map_of({{"a", DataValue::real(2.0)}, {"b", DataValue::boolean(true)}}), map_of({{"a", DataValue::integer(2)}}),
       failures(".b", "missing")},
      {map_of({{"items", pets}}), map_of({{"items", DataValue::list({map_of({{"name", str("Rex")}})})}}),
       failures(".items", "expected 2 items, got 1")},
      {map_of({{"items", pets}}),
       map_of({{"items", DataValue::list({map_of({{"name", str("Rex")}}), map_of({{"name", str("Kit")}})})}}),
       failures(".items[1].name", "expected Tom, got Kit")},
      {map_of({{"id", DataValue::integer(1)}}), map_of({{"id", map_of({{"a", DataValue::integer(1)}})}}),
       failures(".id", R"(expected 1, got {"a":1})")},
      {std::nullopt, str("not even JSON"), passed},
      // JSON text as the actual value goes through parse first.
      {map_of({{"a", DataValue::integer(1)}}), str(R"({"a": 2})"), failures(".a", "expected 1, got 2")},
      {map_of({{"a", DataValue::integer(1)}}), str(R"({"a": 1})"), passed},
      {map_of({{"a", DataValue::integer(1)}}), str("{"), not_json("A key is missing at byte 1")},
      {str("plain"), str("plain"), passed},
  };
  for (const auto& c : cases) {
    DataValue input = map_of({{"actual", c.actual}});
    if (c.expected) (*input.if_map())["expected"] = *c.expected;
    EXPECT_EQ(json_work("validate", input), c.outcome) << input.to_string();
  }
}

TEST_F(ComponentFixturesTest, DataSetsAreLoadedAndResolvedByDottedNames) {
  auto file = load("json-datasets", models::CapabilityKind::dataset_file(), "pets.dataset.json",
                   R"({"datasets": [{"name": "pets", "data": {"first": {"id": 1, "tags": ["a", "b"]}}},
                                    {"name": "empty"}]})");
  ASSERT_TRUE(file) << file.error().full();
  // The names appear in file order, and a data set without "data" is still counted.
  EXPECT_EQ(file->file_type, "Data Sets 'pets, empty'");

  auto plugin = manager_->lookup_plugin(models::PluginDependency::parse("json-datasets"));
  ASSERT_TRUE(plugin);
  struct Case {
    std::string space, name, answer;
  };
  // Each part of a dotted name steps into a map by key or into a list by index from 0, so
  // "first.tags.1" is "b". A missing entry in a known data set is an error that names the part
  // that failed, while an unknown data set is "none".
  const std::vector<Case> cases{
      {"pets", "first.id", "1"},
      {"pets", "first.tags.1", "b"},
      {"pets", "first.tags", "[a, b]"},
      {"empty", "", ""},
      {"pets", "first.name", "error There is no entry with key 'name' in data set 'pets'"},
      {"pets", "first.tags.7", "error There is no entry with key '7' in data set 'pets'"},
      {"other", "x", "none"},
  };
  for (const auto& c : cases) {
    auto answer = plugin->resolve_dataset_value(c.space, c.name);
    ASSERT_TRUE(answer) << answer.error().full();
    // The answer has three layers, opened from the outside in: the call itself, checked above;
    // whether the data set is known; and whether the entry was found. The order of the tests
    // matters, as each dereference needs the previous layer to hold a value.
    std::string text = !*answer   ? "none"
                       : **answer ? unpack(***answer).to_string()
                                  : "error " + (*answer)->error().full();
    EXPECT_EQ(text, c.answer) << c.space << ":" << c.name;
  }
}

TEST_F(ComponentFixturesTest, BadFilesAreRefusedWithTheirReason) {
  const auto datasets = models::CapabilityKind::dataset_file();
  const auto operations = models::CapabilityKind::operation_file();
  struct Case {
    std::string owner;
    models::CapabilityKind capability;
    std::string name, contents, error;
  };
  // The interface name, "data-sets" or "operations", and the plug-in's own message are appended to
  // this, so the cases check the whole text, including what the host puts in front.
  const std::string prefix = "load-file function for tamso:plugins/";
  // Data sets and lines are counted from 1, whereas JSON positions count from 0: the third file is
  // 14 bytes long, so its missing value is reported at byte 14, its end.
  const std::vector<Case> cases{
      {"json-datasets", datasets, "a.dataset.json", "{\"datasets\": 1}",
       prefix + "data-sets returned an error: The data set file needs a List under \"datasets\""},
      {"json-datasets", datasets, "a.dataset.json", "{\"datasets\": [{\"data\": 1}]}",
       prefix + "data-sets returned an error: Data set 1 of the file needs a \"name\" text"},
      {"json-datasets", datasets, "a.dataset.json", "{\"datasets\": [",
       prefix + "data-sets returned an error: The data set file is not JSON: A value is missing at byte 14"},
      {"http-ops", operations, "a.ops", "ok GET /\nbroken GET\n",
       prefix + "operations returned an error: Line 2 of the operations file needs '<id> <METHOD> <path>'"},
  };
  for (const auto& c : cases) {
    auto file = load(c.owner, c.capability, c.name, c.contents);
    ASSERT_FALSE(file) << c.contents;
    EXPECT_EQ(file.error().full(), c.error);
  }
  // These two bytes are not valid UTF-8, so reading fails before there is any JSON to parse. Only
  // the beginning of the message is checked, leaving the wording of the cause open.
  auto invalid = load("json-datasets", datasets, "b.dataset.json", "\xff\xfe");
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(
      invalid.error().full().starts_with(prefix + "data-sets returned an error: Failed to read the data set file: "))
      << invalid.error().full();
}

TEST_F(ComponentFixturesTest, OperationsArePreparedFromTheFileAndTheirFailuresAreTheTasks) {
  // The text mixes a comment, CRLF ends, a blank line, an indented line and trailing spaces. Just
  // two of its four lines are operations, and the surrounding blanks must not end up in ids or
  // descriptions.
  auto file = load("http-ops", models::CapabilityKind::operation_file(), "api.ops",
                   "# pets\r\nlistPets GET /pets  All the pets \r\n\n getPet GET /pets/{id}/{part}\n");
  ASSERT_TRUE(file) << file.error().full();
  EXPECT_EQ(file->file_type, "Operations File");
  const auto* details = std::get_if<OperationFileDetails>(&file->details);
  ASSERT_NE(details, nullptr);
  ASSERT_EQ(details->operations.size(), 2u);
  EXPECT_EQ(details->operations[0].id, "listPets");
  EXPECT_EQ(details->operations[0].description, "All the pets");
  EXPECT_EQ(details->operations[1].description, "");

  const auto services = manager_->services();
  // Path parameters replace their placeholders, turning /pets/{id}/{part} into /pets/7/tail. Query
  // values become text as well, so the integer 2 comes back as "2".
  auto prepared = prepare_operation(
      services, "http-ops", "api.ops", "getPet",
      pack(map_of({{"request", map_of({{"path", map_of({{"id", DataValue::integer(7)}, {"part", str("tail")}})},
                                 {"query", map_of({{"limit", DataValue::integer(2)}})}})}})));
  ASSERT_TRUE(prepared) << prepared.error().full();
  EXPECT_EQ(unpack(*prepared),
            map_of({{"method", str("GET")}, {"path", str("/pets/7/tail")}, {"query", map_of({{"limit", str("2")}})}}));

  struct Case {
    std::string source, id;
    DataValue parameters;
    std::string error;
  };
  // Missing path parameters are reported one at a time in template order: 'part' once 'id' is
  // given, 'id' when nothing is. Operations are known per source, so listPets of api.ops is
  // unknown under other.ops.
  const std::vector<Case> cases{
      {"api.ops", "getPet", map_of({{"request", map_of({{"path", map_of({{"id", DataValue::integer(7)}})}})}}),
       "Operation 'getPet' needs the path parameter 'part'"},
      {"api.ops", "getPet", DataValue(), "Operation 'getPet' needs the path parameter 'id'"},
      {"api.ops", "nothing", DataValue(), "Unknown operation 'nothing' in 'api.ops'"},
      {"other.ops", "listPets", DataValue(), "Unknown operation 'listPets' in 'other.ops'"},
  };
  for (const auto& c : cases) {
    auto failed = prepare_operation(services, "http-ops", c.source, c.id, pack(c.parameters));
    ASSERT_FALSE(failed);
    // A task error shows that the plug-in refused the request itself; a failure of the host would
    // leave this null.
    ASSERT_NE(failed.error().task_error(), nullptr) << failed.error().full();
    EXPECT_EQ(failed.error().message(), c.error);
  }

  auto not_a_map = invoke_operation(services, "http-ops", "api.ops", "listPets", "http://127.0.0.1:1", pack(str("x")));
  ASSERT_FALSE(not_a_map);
  EXPECT_EQ(not_a_map.error().message(), "The prepared operation is not a Map");
  // Nothing listens on port 1: the host's error comes back as the task's failure.
  auto refused = invoke_operation(services, "http-ops", "api.ops", "listPets", "http://127.0.0.1:1",
                                  pack(map_of({{"method", str("GET")}, {"path", str("/pets")}})));
  ASSERT_FALSE(refused);
  ASSERT_NE(refused.error().task_error(), nullptr);
  // The wording depends on the platform's connection error, so it is enough that some text is
  // there.
  EXPECT_FALSE(refused.error().message().empty());
}

}  // namespace
}  // namespace tamso::plugin_manager
