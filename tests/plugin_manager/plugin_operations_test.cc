/*
 * Exercises the functions that prepare, invoke and validate operations, run data-format work and
 * load files through a plug-in, with fakes in place of real plug-ins. A test first sets a fake's
 * on_... callback to choose its answer, then calls the function under test, and afterwards reads
 * the fake's calls and lent records to see what reached it. Operation calls go through services(),
 * while file loads take plugins_ directly; both find the owner by a name with or without a
 * version. Values cross the boundary packed, so the tests pack what they pass in and unpack what
 * they compare.
 */
#include "plugin_manager/plugin_operations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugin_manager/fake_plugin.h"
#include "plugin_manager/fake_services.h"
#include "plugin_manager/loaded_file.h"

namespace tamso::plugin_manager {
namespace {

using models::CapabilityKind;
using models::DataValue;
using testing::capability;
using testing::completed_err;
using testing::completed_ok;
using testing::FakePlugin;
using testing::FakeServicesTest;
using testing::forward_to;
using testing::pack;
using testing::map_of;
using testing::str;
using testing::unpack;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Starts each test with two running fakes, oas and json, both at version 1, so results and logs
// call them "oas:1" and "json:1".
class PluginOperationsTest : public FakeServicesTest {
 protected:
  PluginOperationsTest() {
    oas_ = running("oas", {capability(2, "oas")});
    // The content type lets a forwarded request for "application/json" find this plug-in.
    json_ = running("json", {capability(8, "json", {{"content-type", str("application/json")}})});
  }

  // Shared with the running set, so a test can swap callbacks between calls and still read what
  // the same object recorded.
  std::shared_ptr<FakePlugin> oas_, json_;
};

TEST_F(PluginOperationsTest, PrepareInvokeAndValidateCallTheOwnerAndDriveItsTask) {
  // One callback answers prepare, invoke and validate alike, so it is replaced before each step.
  oas_->on_operation = [] { return completed_ok(map_of({{"method", str("GET")}})); };
  const DataValue parameters = map_of({{"id", DataValue::integer(7)}});

  const auto prepared = prepare_operation(services(), "oas", "petstore", "getPet", pack(parameters));
  ASSERT_TRUE(prepared.has_value()) << prepared.error().full();
  EXPECT_EQ(unpack(*prepared), map_of({{"method", str("GET")}}));

  // The invoke task forwards to the data-format plug-in, whose answer is the result.
  oas_->on_operation = [] { return forward_to("data-format", "application/json", "parse", str("{}")); };
  json_->on_data_format = [](DataFormatOperation, const DataValue&) { return completed_ok(str("parsed")); };
  // The owner is given with its version here and without it above; both reach the same plug-in.
  // The prepared value is passed on as the request, which is why the recorded invoke shows
  // {method: GET}.
  const auto invoked = invoke_operation(services(), "oas:1", "petstore", "getPet", "http://127.0.0.1:1", *prepared);
  ASSERT_TRUE(invoked.has_value()) << invoked.error().full();
  EXPECT_EQ(unpack(*invoked), str("parsed"));

  // Validation reports only success or failure, so the value of a completed task is dropped.
  oas_->on_operation = [] { return completed_ok(str("ignored")); };
  EXPECT_TRUE(validate_operation(services(), "oas", "petstore", "getPet", pack(str("e")), pack(str("a"))).has_value());

  // Checks the order and the arguments of the exports called on the owner; the forwarded parse is
  // answered by json_ and does not appear here.
  EXPECT_THAT(oas_->calls, ElementsAre("prepare(petstore, getPet, {id: 7})",
                                       "invoke(petstore, getPet, http://127.0.0.1:1, {method: GET})",
                                       "validate(petstore, getPet, e, a)"));
  const auto records = logs_.records();
  for (std::string_view message : {"Calling oas:1 to prepare operation getPet", "Calling oas:1 to invoke operation getPet",
                                   "Calling oas:1 to validate operation getPet"}) {
    // The whole message must match, and it names the resolved key "oas:1" even where the caller
    // passed just "oas".
    EXPECT_TRUE(std::ranges::any_of(records, [&](const log::Record& record) {
      return record.level == log::Level::Debug && record.target == "plugin_manager" && record.message == message;
    })) << message;
  }
}

TEST_F(PluginOperationsTest, OwnerThatDoesNotRunFailsBeforeAnyExportIsCalled) {
  // oas runs at version 1, and a request for version 2 does not fall back to it.
  const auto prepared = prepare_operation(services(), "oas:2", "s", "op", pack(DataValue()));
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error().full(), "Unable to find plugin oas:2");
  const auto invoked = invoke_operation(services(), "none", "s", "op", "http://h", pack(DataValue()));
  EXPECT_EQ(invoked.error().full(), "Unable to find plugin none");
  const auto validated = validate_operation(services(), "none", "s", "op", pack(DataValue()), pack(DataValue()));
  EXPECT_EQ(validated.error().full(), "Unable to find plugin none");
  EXPECT_THAT(oas_->calls, IsEmpty());
}

TEST_F(PluginOperationsTest, FailedValidationCarriesThePluginsDataAndCallErrorsPassUnchanged) {
  const DataValue failure = map_of({{"body.id", str("expected 7, got 8")}});
  oas_->on_operation = [&] { return completed_err(failure); };
  const auto validated = validate_operation(services(), "oas", "s", "op", pack(DataValue()), pack(DataValue()));
  ASSERT_FALSE(validated.has_value());
  // task_error() is non-null when the plug-in's task itself ended in an error, and then gives
  // access to the structured data, here the mismatch per path, and not only a text.
  ASSERT_NE(validated.error().task_error(), nullptr);
  EXPECT_EQ(validated.error().task_error()->data_value, failure);

  // Here the call fails before any task result exists. The error must come back with its message
  // and cause as they are, with no further wrapping.
  oas_->on_operation = []() -> Result<wit::TaskResult> {
    return fail_with(Error("trap"), "Failed to call the prepare-operation function for tamso:plugins/operations");
  };
  const auto prepared = prepare_operation(services(), "oas", "s", "op", pack(DataValue()));
  EXPECT_EQ(prepared.error().full(), "Failed to call the prepare-operation function for tamso:plugins/operations: trap");
}

TEST_F(PluginOperationsTest, DataFormatWorkIsCheckedBeforeThePluginIsAsked) {
  // Echoes its input, so an accepted operation succeeds whatever it is.
  json_->on_data_format = [](DataFormatOperation, const DataValue& input) { return completed_ok(input); };
  const auto format_entry = *catalogue_.entry_by_key("data-format/json");
  const auto file_entry = *catalogue_.entry_by_key("operation-file/oas");

  // "parse" is a valid name, so the refusal comes from the entry's kind: an operation-file entry
  // cannot be used for data-format work.
  EXPECT_EQ(data_format_operation(*json_, file_entry, "parse", pack(str("x"))).error().full(),
            "Failed to invoke plugin json:1 capability operation-file");
  // Names are matched exactly: a capital letter or an empty name is refused like an unknown one.
  for (std::string_view name : {"serialize", "Parse", ""}) {
    EXPECT_EQ(data_format_operation(*json_, format_entry, name, pack(str("x"))).error().full(),
              fmt::format("Unsupported data format operation: '{}'", name));
  }
  // None of the four refusals above may have reached the plug-in.
  EXPECT_THAT(json_->calls, IsEmpty());

  for (std::string_view name : {"parse", "validate", "construct"}) {
    EXPECT_TRUE(data_format_operation(*json_, format_entry, name, pack(str("x"))).has_value());
  }
  EXPECT_THAT(json_->calls, ElementsAre("parse(x)", "validate(x)", "construct(x)"));
}

TEST_F(PluginOperationsTest, OperationFileLoadsThroughItsOwner) {
  oas_->on_load_operations = [] {
    wit::OperationsFile file{"OpenAPI 3.1", {}};
    // The key idAlias appears twice on purpose: when the pairs become a map the later one replaces
    // the earlier, so "b" is expected below.
    file.operations.push_back({"listPets", "List all pets", {{"idAlias", pack(str("a"))}, {"idAlias", pack(str("b"))}}});
    // An operation without values must give an empty map, not a null value.
    file.operations.push_back({"getPet", "", {}});
    return file;
  };
  const auto loaded = load_file_through_plugin(plugins_, "oas", CapabilityKind::operation_file(), "petstore",
                                               "specs/petstore.yaml", 42);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().full();
  // The owner is recorded as the full key "oas:1" although the file was requested through "oas".
  const LoadedFile expected{
      OperationFileDetails{"petstore",
                           {{"listPets", "List all pets", map_of({{"idAlias", str("b")}})}, {"getPet", "", DataValue::map()}}},
      "OpenAPI 3.1", "oas:1"};
  EXPECT_EQ(*loaded, expected);
  // What the plug-in was lent: the path and the descriptor number passed in, and no content type,
  // since a file is known by its path. The fake only records 42, so it need not be an open
  // descriptor.
  ASSERT_EQ(oas_->lent.size(), 1u);
  EXPECT_EQ(oas_->lent[0].path, "specs/petstore.yaml");
  EXPECT_FALSE(oas_->lent[0].content_type.has_value());
  EXPECT_EQ(oas_->lent[0].fd, 42);
  EXPECT_THAT(oas_->calls, ElementsAre("load_operation_file(petstore)"));
}

TEST_F(PluginOperationsTest, DataSetFileTypeNamesTheDataSets) {
  auto data = running("data", {capability(3, "data")});
  // The file type is singular for exactly one name; several names are joined with ", ", and an
  // empty list takes the plural with empty quotes.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"c"}, "Data Set 'c'"}, {{"a", "b"}, "Data Sets 'a, b'"}, {{}, "Data Sets ''"}};
  for (const auto& [names, file_type] : cases) {
    // The callback refers to this round's names and is replaced in the next round before it is
    // called again.
    data->on_load_data_sets = [&] { return names; };
    const auto media_type = *web::MediaType::parse("application/yaml");
    const auto loaded =
        load_contents_through_plugin(plugins_, "data:1", CapabilityKind::dataset_file(), "sets", media_type, 3);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().full();
    EXPECT_EQ(*loaded, (LoadedFile{DataSetFileDetails{"sets", names}, file_type, "data:1"}));
    // Contents are lent the other way round from a file: with a content type and without a path.
    // lent grows over the rounds, so back() is the current one.
    EXPECT_EQ(data->lent.back().content_type, media_type);
    EXPECT_FALSE(data->lent.back().path.has_value());
  }
}

TEST_F(PluginOperationsTest, FileLoadingFailures) {
  EXPECT_EQ(load_file_through_plugin(plugins_, "gone", CapabilityKind::operation_file(), "n", "p", 0).error().full(),
            "Unable to find plugin gone");
  // oas is running, so this failure and the next come from the kind of capability and not from the
  // owner lookup.
  EXPECT_EQ(load_file_through_plugin(plugins_, "oas", CapabilityKind::test_case_file(), "n", "p", 0).error().full(),
            "test-case-file is not a supported file capability");
  EXPECT_EQ(load_file_through_plugin(plugins_, "oas", CapabilityKind::other(12), "n", "p", 0).error().full(),
            "other(12) is not a supported file capability");
  // An error the plug-in reports while loading reaches the caller word for word.
  oas_->on_load_operations = []() -> Result<wit::OperationsFile> {
    return fail("load-file function for tamso:plugins/operations returned an error: not OpenAPI");
  };
  EXPECT_EQ(load_file_through_plugin(plugins_, "oas", CapabilityKind::operation_file(), "n", "p", 0).error().full(),
            "load-file function for tamso:plugins/operations returned an error: not OpenAPI");
}

}  // namespace
}  // namespace tamso::plugin_manager
