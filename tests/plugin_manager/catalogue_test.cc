/*
 * Pins down how capabilities are filed, asked and found. Manifests and core entries go into a
 * catalogue keyed by kind and name; the searches then walk that catalogue in key order and put a
 * question to the owner of a suitable entry, which is a running plug-in or, for entries without an
 * owner, a callback of the core. The first yes ends a search. The search tests share a fixture
 * whose catalogue, callbacks and log are filled before the search runs, so key order, call lists
 * and log records together show which entries were reached.
 */
#include "plugin_manager/catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugin_manager/catalogue_search.h"
#include "plugin_manager/content_type_pattern.h"
#include "plugin_manager/plugin_operations.h"
#include "plugin_manager/fake_plugin.h"
#include "plugin_manager/fake_services.h"

namespace tamso::plugin_manager {
namespace {

using models::CapabilityKind;
using models::DataValue;
using testing::capability;
using testing::FakePlugin;
using testing::FakeServicesTest;
using testing::map_of;
using testing::str;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The elements are listed one by one, so there is no terminating NUL and sizeof gives 7. That is
// the "7 bytes" in the expected call texts below, which change with this array.
constexpr std::uint8_t kHeader[] = {'o', 'p', 'e', 'n', 'a', 'p', 'i'};

// Level, target and message must all match exactly, but the position does not matter and further
// records are allowed. A test can therefore look for one line in a log that several searches have
// written to.
bool has_record(const std::vector<log::Record>& records, log::Level level, std::string_view target,
                std::string_view message) {
  return std::ranges::any_of(records, [&](const log::Record& record) {
    return record.level == level && record.target == target && record.message == message;
  });
}

// The capabilities are given in the order 8, 2, 12, yet the entries come back sorted by key.
// ElementsAre checks order too, so this also guards the iteration order that the searches rely on.
TEST(CatalogueTest, RegisterPluginFilesEachCapabilityUnderItsKindAndKey) {
  Catalogue catalogue;
  const auto json = testing::manifest(
      "json", "1.2.0",
      {capability(8, "json", {{"content-type", str("application/json")}, {"content-type", str("application/yaml")}}),
       capability(2, "oas"), capability(12, "x")});
  ASSERT_TRUE(catalogue.register_plugin(json).has_value());

  std::vector<std::string> keys;
  for (const auto& [key, entry] : catalogue.entries()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("data-format/json", "operation-file/oas", "other(12)/x"));

  const auto format = catalogue.entry_by_key("data-format/json");
  ASSERT_TRUE(format.has_value());
  EXPECT_EQ(format->owner, "json:1.2.0");
  EXPECT_EQ(format->capability, CapabilityKind::data_format());
  // The two "content-type" pairs of the manifest fold into one list, in their given order, instead
  // of the second overwriting the first.
  EXPECT_EQ(format->metadata,
            map_of({{"content-type", DataValue::list({str("application/json"), str("application/yaml")})}}));
  // Code 12 has no named kind here, so the number is kept both in the kind and in the key text,
  // and the entry stays findable.
  EXPECT_EQ(catalogue.entry_by_key("other(12)/x")->capability, CapabilityKind::other(12));
  // A capability without metadata gets an empty map, not a null value, so readers can look up keys
  // without a special case.
  EXPECT_EQ(catalogue.entry_by_key("operation-file/oas")->metadata, DataValue::map());
}

// The key holds no owner, so two plug-ins offering the same kind and name compete for one slot and
// the last registration wins. This works in both directions: a plug-in displaces a core entry, and
// a later core entry displaces the plug-in's.
TEST(CatalogueTest, LaterRegistrationReplacesTheEntryUnderTheSameKey) {
  Catalogue catalogue;
  catalogue.add_core_entry(CapabilityKind::operation_file(), "oas", DataValue::map());
  ASSERT_TRUE(catalogue.register_plugin(testing::manifest("a", "1", {capability(2, "oas")})).has_value());
  ASSERT_TRUE(catalogue.register_plugin(testing::manifest("b", "1", {capability(2, "oas")})).has_value());
  EXPECT_EQ(catalogue.entries().size(), 1u);
  EXPECT_EQ(catalogue.entry_by_key("operation-file/oas")->owner, "b:1");

  catalogue.add_core_entry(CapabilityKind::operation_file(), "oas", map_of({{"k", str("v")}}));
  EXPECT_TRUE(catalogue.entry_by_key("operation-file/oas")->is_core());
}

// Removal goes by name and version together. Removing json:1.2.0 takes away "data-format/json" but
// leaves "operation-file/oas", which json:2.0.0 has taken over; removing json:2.0.0 does the
// reverse. The last case shares its name with a core entry, which has no owner and so stays.
TEST(CatalogueTest, RemovingAPluginsEntriesKeepsCoreEntriesAndOtherOwners) {
  const struct {
    std::string name;
    std::string version;
    std::vector<std::string> kept;
  } cases[] = {
      {"json", "1.2.0", {"data-format/yaml", "operation-file/oas", "test-case-file/tamso"}},
      {"json", "2.0.0", {"data-format/json", "data-format/yaml", "test-case-file/tamso"}},
      {"yaml", "1.0.0", {"data-format/json", "operation-file/oas", "test-case-file/tamso"}},
      {"tamso", "", {"data-format/json", "data-format/yaml", "operation-file/oas", "test-case-file/tamso"}},
  };
  for (const auto& c : cases) {
    // Each case fills a catalogue of its own, because the removal under test changes it.
    Catalogue catalogue;
    catalogue.add_core_entry(CapabilityKind::test_case_file(), "tamso", DataValue::map());
    ASSERT_TRUE(catalogue.register_plugin(testing::manifest("json", "1.2.0", {capability(8, "json"), capability(2, "oas")})));
    ASSERT_TRUE(catalogue.register_plugin(testing::manifest("yaml", "1.0.0", {capability(8, "yaml")})));
    // "oas" was filed last by the second version, so it is that version's now.
    ASSERT_TRUE(catalogue.register_plugin(testing::manifest("json", "2.0.0", {capability(2, "oas")})));
    // No capabilities are passed in this manifest, so the entries to drop have to be found by
    // their recorded owner and not by a list of keys.
    catalogue.remove_plugin_entries(testing::manifest(c.name, c.version));
    std::vector<std::string> keys;
    for (const auto& [key, entry] : catalogue.entries()) keys.push_back(key);
    EXPECT_EQ(keys, c.kept) << c.name << ":" << c.version;
  }
}

// Registration is all or nothing. The sound "oas" capability stands before the broken one, so
// filing entries while still checking later ones would leave "operation-file/oas" behind and fail
// the last expectation.
TEST(CatalogueTest, MalformedMetadataRegistersNothingOfThePlugin) {
  Catalogue catalogue;
  auto broken = capability(8, "json");
  // A list root pointing at a node that does not exist.
  broken.metadata.emplace_back(wit::string_value_from_str("content-type"),
                               wit::WitDataValue{wit::DataValueInner::list({7}), std::vector<wit::DataValueInner>{}});
  const auto result = catalogue.register_plugin(testing::manifest("json", "1.2.0", {capability(2, "oas"), broken}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "The metadata of capability 'data-format/json' of plugin json:1.2.0 is not valid");
  EXPECT_THAT(catalogue.entries(), IsEmpty());
}

// Lookup takes the whole key: neither a shortened key nor the bare name finds the entry. A null
// owner is what marks an entry as the core's.
TEST(CatalogueTest, CoreEntryIsFiledWithoutOwnerAndFoundByExactKey) {
  Catalogue catalogue;
  const DataValue metadata = map_of({{"content-type", str("application/tamso+yaml")}});
  catalogue.add_core_entry(CapabilityKind::test_case_file(), "tamso", metadata);
  const auto entry = catalogue.entry_by_key("test-case-file/tamso");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(*entry, (CatalogueEntry{"test-case-file/tamso", std::nullopt, metadata, CapabilityKind::test_case_file()}));
  EXPECT_FALSE(catalogue.entry_by_key("test-case-file/tams").has_value());
  EXPECT_FALSE(catalogue.entry_by_key("tamso").has_value());
}

// Numbers count as yes when they are zero: 0 and 0.0 are yes, while 1, 7 and 0.5 are no. Text,
// bytes, lists and maps are yes when they are not empty, even if the one element is null. Null and
// errors are no, and booleans speak for themselves.
TEST(CoreCallbacksTest, AnswersReadAsYesOrNo) {
  const std::vector<std::pair<DataValue, bool>> cases = {
      {DataValue(), false},
      {DataValue::error("x"), false},
      {DataValue::boolean(true), true},
      {DataValue::boolean(false), false},
      {DataValue::integer(0), true},
      {DataValue::integer(1), false},
      {DataValue::uinteger(0), true},
      {DataValue::uinteger(7), false},
      {DataValue::real(0.0), true},
      {DataValue::real(0.5), false},
      {str(""), false},
      {str("yes"), true},
      {DataValue::map(), false},
      {map_of({{"a", DataValue()}}), true},
      {DataValue::list(), false},
      {DataValue::list({DataValue()}), true},
      {DataValue::from_byte_slice(std::string_view("")), false},
      {DataValue::from_byte_slice(std::string_view("\x01")), true},
  };
  for (const auto& [answer, yes] : cases) EXPECT_EQ(core_answer_is_yes(answer), yes) << answer.to_debug_string();
}

TEST(CoreCallbacksTest, ChecksCallTheNamedCallbackWithTheirArguments) {
  CoreCallbacks callbacks;
  const std::vector<std::uint8_t> header(kHeader, kHeader + sizeof kHeader);
  // With no callback registered under the name the answer is no, so a core without callbacks
  // accepts nothing.
  EXPECT_FALSE(callbacks.can_load_file("a.yaml", "yaml", header));

  std::vector<DataValue> seen;
  callbacks.register_callback("can_load_file", [&](const DataValue& argument) {
    seen.push_back(argument);
    return DataValue::boolean(false);
  });
  // Registering under a taken name replaces the earlier callback. If the first one still answered,
  // its false would fail the check below; if both ran, there would be an extra argument in the
  // list.
  callbacks.register_callback("can_load_file", [&](const DataValue& argument) {
    seen.push_back(argument);
    return DataValue::integer(0);
  });
  callbacks.register_callback("handle_content_type", [&](const DataValue& argument) {
    seen.push_back(argument);
    return DataValue::boolean(true);
  });

  EXPECT_TRUE(callbacks.can_load_file("a.yaml", "yaml", header));
  // Contents are put to the same "can_load_file" callback as files; the callback can tell the two
  // apart by the keys of its argument, "content_type" here against "file_name" and "ext". The
  // media type arrives normalised: type and subtype in lower case, and no space before the
  // parameter.
  EXPECT_TRUE(callbacks.can_load_contents(*web::MediaType::parse("Application/YAML; charset=utf-8"), header));
  // This check passes the content type as plain text, not wrapped in a map as the loading checks
  // do.
  EXPECT_TRUE(callbacks.handles_content_type("application/json"));
  const DataValue bytes = DataValue::from_byte_slice(header);
  EXPECT_THAT(seen, ElementsAre(map_of({{"file_name", str("a.yaml")}, {"ext", str("yaml")}, {"file_header", bytes}}),
                                map_of({{"content_type", str("application/yaml;charset=utf-8")}, {"file_header", bytes}}),
                                str("application/json")));
}

TEST(CatalogueSearchTest, PathExtensionIsTheTextAfterTheLastDotOfTheFinalComponent) {
  // No extension and an empty one differ: ".bashrc" and ".." have none, while "file." has the
  // empty text. A dot in a directory name does not count, a trailing slash is ignored, and a
  // leading dot counts only when another precedes it, as in "..hidden". The byte 0xFF is not valid
  // UTF-8 and becomes U+FFFD.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"spec", std::nullopt},          {"api/spec.json", "json"},   {"a.tar.gz", "gz"},
      {".bashrc", std::nullopt},       {"dir.d/file", std::nullopt}, {"file.", ""},
      {"x/y.yaml/", "yaml"},           {"..", std::nullopt},         {"..hidden", "hidden"},
      {"a.\xff", "\xEF\xBF\xBD"},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(path_extension(path), extension) << path;
}

// The "1.0" given to the base shows up as the version of the plug-ins started with running(),
// hence owners such as "oas:1.0".
class CatalogueSearchFixture : public FakeServicesTest {
 protected:
  CatalogueSearchFixture() : FakeServicesTest("1.0") {}

  const std::vector<std::uint8_t> header_{kHeader, kHeader + sizeof kHeader};
};

TEST_F(CatalogueSearchFixture, FileWithoutExtensionHasNoLoaderEvenWhenTheCoreAcceptsEverything) {
  catalogue_.add_core_entry(CapabilityKind::test_case_file(), "tamso", DataValue::map());
  callbacks_.register_callback("can_load_file", [](const DataValue&) { return DataValue::boolean(true); });
  EXPECT_FALSE(find_file_loader_entry(services(), "tests/spec", "spec", header_).has_value());
  // An empty log shows that the search gave up before visiting an entry, since visited entries
  // leave trace records. The next line repeats the search with an extension, so the missing
  // extension is what made the difference.
  EXPECT_THAT(logs_.records(), IsEmpty());
  EXPECT_EQ(find_file_loader_entry(services(), "tests/spec.yaml", "spec.yaml", header_)->key, "test-case-file/tamso");
}

TEST_F(CatalogueSearchFixture, FileLoaderAsksOnlyFileKindsAndAnswersTheFirstYes) {
  auto formats = running("json", {capability(8, "json"), capability(12, "odd")});
  auto oas = running("oas", {capability(2, "oas")});
  // The plug-in decides by extension alone, which lets the same catalogue give a hit for pets.json
  // and a miss for pets.yaml.
  oas->on_can_load_file = [](std::string_view, std::string_view extension) { return extension == "json"; };

  const auto found = find_file_loader_entry(services(), "api/pets.json", "pets.json", header_);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->key, "operation-file/oas");
  EXPECT_EQ(found->owner, "oas:1.0");
  // The plug-in receives the bare file name, not the path "api/pets.json", along with the
  // extension and the header bytes.
  EXPECT_THAT(oas->calls, ElementsAre("can_load_file(pets.json, json, 7 bytes)"));
  // The data-format entry sorts first and is visited, but its kind cannot load files. It is logged
  // as false without a call to its plug-in.
  EXPECT_THAT(formats->calls, IsEmpty());
  EXPECT_TRUE(has_record(logs_.records(), log::Level::Trace, "plugin_manager::catalogue",
                         "Entry data-format/json file_loader() returned false"));
  EXPECT_TRUE(has_record(logs_.records(), log::Level::Trace, "plugin_manager::catalogue",
                         "Entry operation-file/oas matches pets.json -> true"));

  // Now the oas plug-in says no, so the walk goes on to "other(12)/odd", which is also turned down
  // by its kind alone.
  EXPECT_FALSE(find_file_loader_entry(services(), "api/pets.yaml", "pets.yaml", header_).has_value());
  EXPECT_TRUE(has_record(logs_.records(), log::Level::Trace, "plugin_manager::catalogue",
                         "Entry other(12)/odd file_loader() returned false"));
  EXPECT_THAT(formats->calls, IsEmpty());
}

TEST_F(CatalogueSearchFixture, OneOfTwoPluginsAcceptingTheSameFileIsChosen) {
  auto first = running("one", {capability(2, "a")});
  auto second = running("two", {capability(3, "b")});
  first->on_can_load_file = second->on_can_load_file = [](std::string_view, std::string_view) { return true; };
  const auto found = find_file_loader_entry(services(), "x.json", "x.json", header_);
  ASSERT_TRUE(found.has_value());
  // The sum is checked, not who was asked: the first yes must end the search, so the other plug-in
  // gets no call, whichever of them comes first.
  EXPECT_EQ(first->calls.size() + second->calls.size(), 1u);
}

TEST_F(CatalogueSearchFixture, AnOwnerThatRunsNoMoreCountsAsNoAndIsLogged) {
  // This plug-in is only registered in the catalogue, not started. Its key "dataset-file/a" sorts
  // before "dataset-file/data", so the search meets the absent owner first and must carry on past
  // it.
  ASSERT_TRUE(catalogue_.register_plugin(testing::manifest("gone", "1", {capability(3, "a")})).has_value());
  auto data = running("data", {capability(3, "data")});
  data->on_can_load_file = [](std::string_view, std::string_view) { return true; };
  EXPECT_EQ(find_file_loader_entry(services(), "d.yaml", "d.yaml", header_)->key, "dataset-file/data");
  EXPECT_TRUE(has_record(logs_.records(), log::Level::Error, "plugin_manager", "Unable to find plugin gone:1"));
}

TEST_F(CatalogueSearchFixture, ContentLoaderAsksWithTheMediaTypeText) {
  catalogue_.add_core_entry(CapabilityKind::test_case_file(), "tamso", DataValue::map());
  std::vector<DataValue> core_arguments;
  callbacks_.register_callback("can_load_file", [&](const DataValue& argument) {
    core_arguments.push_back(argument);
    return DataValue::boolean(false);
  });
  auto oas = running("oas", {capability(2, "oas")});
  // The fake compares the type as text, so a match also shows that the plug-in is handed
  // "application/json" and not some other rendering of the media type.
  oas->on_can_load_contents = [](std::string_view type) { return type == "application/json"; };

  const auto found = find_content_loader(services(), *web::MediaType::parse("application/json"), header_);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->key, "operation-file/oas");
  EXPECT_THAT(oas->calls, ElementsAre("can_load_contents(application/json, 7 bytes)"));
  EXPECT_FALSE(find_content_loader(services(), *web::MediaType::parse("text/plain"), header_).has_value());
  // The core entry sorts after the plug-in's, so only the second search reached it.
  ASSERT_EQ(core_arguments.size(), 1u);
  EXPECT_EQ(core_arguments[0].get("content_type"), str("text/plain"));
}

TEST(ContentTypePatternTest, PatternsMatchByTypeSubtypeAndSuffix) {
  struct Case {
    std::string_view pattern;
    std::string_view asked;
    bool matches;
  };
  // A plain pattern such as "application/json" must equal the asked text, so a parameter or
  // capitals defeat it. Patterns with a wildcard or a "+" suffix compare the parsed parts:
  // "application/vnd.a+json" accepts "application/vnd.a+json; v=2" and also capitals. A suffix in
  // the pattern requires one in the asked type. Text that is no media type, on either side, gives
  // no match and no error.
  const Case cases[] = {
      {"application/json", "application/json", true},
      {"application/json", "application/json; charset=utf-8", false},
      {"application/json", "Application/JSON", false},
      {"application/*", "application/json", true},
      {"application/*", "application/vnd.x+json", true},
      {"application/*", "text/plain", false},
      {"APPLICATION/*", "application/json", true},
      {"application/*+json", "application/problem+json", true},
      {"application/*+json", "application/json", false},
      {"application/*+json", "application/problem+xml", false},
      {"application/*+*", "application/problem+xml", true},
      {"application/vnd.a+json", "application/vnd.a+json; v=2", true},
      {"application/vnd.a+json", "application/VND.A+JSON", true},
      {"application/vnd.a+json", "application/vnd.b+json", false},
      {"application/vnd.a+*", "application/vnd.a+yaml", true},
      {"application/vnd.a+json", "application/vnd.a", false},
      {"not a type", "application/json", false},
      {"application/*", "garbage", false},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_matches(c.pattern, c.asked), c.matches) << c.pattern << " ~ " << c.asked;
}

TEST_F(CatalogueSearchFixture, ContentTypeHandlerMatchesDeclaredPatternsBeforeAskingThePlugin) {
  auto any = running("any", {capability(8, "any", {{"content-type", str("application/*")}})});
  const auto found = find_content_type_entry(services(), "application/json");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->entry.key, "data-format/any");
  EXPECT_EQ(found->plugin, any);
  EXPECT_THAT(any->calls, IsEmpty());
  EXPECT_TRUE(has_record(logs_.records(), log::Level::Debug, "plugin_manager",
                         "any:1.0 supports 'application/json' -> true"));
}

TEST_F(CatalogueSearchFixture, ContentTypeHandlerFallsBackToSupportsContentType) {
  auto json = running("json", {capability(8, "json", {{"content-type", str("application/json")}}),
                               capability(2, "ops", {{"content-type", str("text/plain")}})});
  EXPECT_FALSE(find_content_type_entry(services(), "application/json; charset=utf-8").has_value());
  EXPECT_FALSE(find_content_type_entry(services(), "text/plain").has_value());
  // One call per search. The charset parameter keeps the declared "application/json" from
  // matching, so the plug-in is asked. The "ops" entry declares "text/plain" but is an operation
  // file, and its pattern does not count for content types.
  EXPECT_THAT(json->calls, ElementsAre("supports(application/json; charset=utf-8)", "supports(text/plain)"));

  json->on_supports = [](std::string_view type) { return type.starts_with("application/json"); };
  const auto found = find_content_type_entry(services(), "application/json; charset=utf-8");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->plugin, json);
}

TEST_F(CatalogueSearchFixture, CoreContentTypeHandlerAnswersWithoutPlugin) {
  catalogue_.add_core_entry(CapabilityKind::data_format(), "text", DataValue::map());
  catalogue_.add_core_entry(CapabilityKind::test_case_file(), "tamso", DataValue::map());
  std::vector<DataValue> asked;
  callbacks_.register_callback("handle_content_type", [&](const DataValue& argument) {
    asked.push_back(argument);
    return DataValue::boolean(argument == str("text/plain"));
  });
  const auto found = find_content_type_entry(services(), "text/plain");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->entry.key, "data-format/text");
  // A null plug-in means that the core handles the type itself; callers have to check for it
  // before calling through the result.
  EXPECT_EQ(found->plugin, nullptr);
  EXPECT_FALSE(find_content_type_entry(services(), "text/x-none").has_value());
  // Each search asked once although two core entries are filed: the test-case-file entry is not a
  // candidate for content types.
  EXPECT_THAT(asked, ElementsAre(str("text/plain"), str("text/x-none")));
}

TEST_F(CatalogueSearchFixture, ProvidersOfACapabilityComeWithTheirRunningPlugins) {
  catalogue_.add_core_entry(CapabilityKind::data_values(), "env", DataValue::map());
  auto values = running("values", {capability(4, "faker"), capability(8, "json")});
  // An entry whose plug-in is not running is still listed, with a null plug-in. That looks like a
  // core entry at first sight, so only the entry itself tells the two apart.
  ASSERT_TRUE(catalogue_.register_plugin(testing::manifest("gone", "2", {capability(4, "old")})).has_value());
  ASSERT_TRUE(catalogue_.register_plugin(testing::manifest("odd", "1", {capability(9, "nine"), capability(10, "ten")}))
                  .has_value());

  const auto providers = entries_with_capability(services(), "data-values");
  ASSERT_EQ(providers.size(), 3u);
  EXPECT_EQ(providers[0].second.key, "data-values/env");
  EXPECT_EQ(providers[0].first, nullptr);
  EXPECT_EQ(providers[1].second.key, "data-values/faker");
  EXPECT_EQ(providers[1].first, values);
  EXPECT_EQ(providers[2].second.key, "data-values/old");
  EXPECT_EQ(providers[2].first, nullptr);

  // A name nobody knows is other(9), and other kinds match by their code.
  const auto unknown = entries_with_capability(services(), "no-such-capability");
  // "other(10)/ten" is left out, so an unknown name does not stand for the whole range of unnamed
  // kinds.
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].second.key, "other(9)/nine");
}

}  // namespace
}  // namespace tamso::plugin_manager
