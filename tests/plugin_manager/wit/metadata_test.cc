#include "plugin_manager/wit/metadata.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plugin_manager/wit/string_value.h"
#include "plugin_manager/wit/value_tree.h"

namespace tamso::plugin_manager::wit {
namespace {

using models::DataValue;
using Node = DataValueInner;

StringValue sv(std::string_view text) { return string_value_from_str(text); }
DataValue str(std::string text) { return DataValue::string(std::move(text)); }
DataValue num(std::int64_t n) { return DataValue::integer(n); }

WitDataValue pack(const DataValue& value) { return pack_data_value(value).value(); }

using Metadata = std::vector<std::pair<StringValue, WitDataValue>>;

Metadata metadata(const std::vector<std::pair<std::string, DataValue>>& pairs) {
  Metadata result;
  for (const auto& [name, value] : pairs) result.emplace_back(sv(name), pack(value));
  return result;
}

// A list root pointing at a node it does not have.
const WitDataValue kMalformed{Node::list({4}), std::vector<Node>{}};

Manifest json_manifest() {
  Manifest manifest;
  manifest.name = sv("json");
  manifest.version = StringValue{"UTF-16LE", {'1', 0, '.', 0, '2', 0, '.', 0, '0', 0}};
  manifest.description = sv("JSON data");
  manifest.interface_version = 3;
  manifest.capabilities.push_back(CapabilityEntry{
      sv("application/json"), 8,
      metadata({{"content-type", str("application/json")}, {"content-type", str("application/yaml")}})});
  manifest.capabilities.push_back(CapabilityEntry{sv("custom"), 300, {}});
  manifest.events = {sv("operation:*"), sv("plugin:loaded")};
  return manifest;
}

TEST(ManifestValueTest, CarriesEveryFieldDecoded) {
  const DataValue expected = DataValue::map({
      {"name", str("json")},
      {"version", str("1.2.0")},
      {"description", str("JSON data")},
      {"interface_version", DataValue::uinteger(3)},
      {"capabilities",
       DataValue::list({
           DataValue::map({{"key", str("application/json")},
                           {"capability", str("8")},
                           {"metadata", DataValue::list({DataValue::list({str("content-type"), str("application/json")}),
                                                         DataValue::list({str("content-type"), str("application/yaml")})})}}),
           DataValue::map({{"key", str("custom")}, {"capability", str("300")}, {"metadata", DataValue::list()}}),
       })},
      {"events", DataValue::list({str("operation:*"), str("plugin:loaded")})},
  });
  EXPECT_EQ(manifest_to_data_value(json_manifest()), expected);
}

TEST(ManifestValueTest, PluginLoadedDataStartsWithTheKey) {
  const Result<DataValue> data = plugin_loaded_event_data("json:1.2.0", json_manifest());
  ASSERT_TRUE(data) << data.error().full();
  EXPECT_EQ(*data, DataValue::list({str("json:1.2.0"), manifest_to_data_value(json_manifest()).value()}));
}

TEST(ManifestValueTest, MalformedMetadataNamesCapabilityAndEntry) {
  Manifest manifest = json_manifest();
  manifest.capabilities[1].metadata.emplace_back(sv("schema"), kMalformed);
  EXPECT_EQ(manifest_to_data_value(manifest).error().full(),
            "The metadata of capability 'custom' cannot be read: The value of the metadata entry 'schema' is "
            "malformed: The value tree refers to node 4 but holds only 0 nodes");
}

TEST(CatalogueMetadataTest, RepeatedNamesGatherTheirValues) {
  const std::vector<std::pair<Metadata, DataValue>> cases = {
      {{}, DataValue::map()},
      {metadata({{"a", num(1)}, {"b", DataValue::list({num(2)})}}),
       DataValue::map({{"a", num(1)}, {"b", DataValue::list({num(2)})}})},
      {metadata({{"content-type", str("application/json")}, {"content-type", str("application/yaml")}}),
       DataValue::map({{"content-type", DataValue::list({str("application/json"), str("application/yaml")})}})},
      {metadata({{"a", DataValue()}, {"a", num(1)}}), DataValue::map({{"a", num(1)}})},
      {metadata({{"a", DataValue::list({num(1)})}, {"a", num(2)}}), DataValue::map({{"a", DataValue::list({num(1), num(2)})}})},
      {metadata({{"a", num(1)}, {"a", num(2)}, {"a", num(3)}}), DataValue::map({{"a", DataValue::list({num(1), num(2), num(3)})}})},
      // A later List is one element, not spliced in.
      {metadata({{"a", num(1)}, {"a", DataValue::list({num(2)})}}),
       DataValue::map({{"a", DataValue::list({num(1), DataValue::list({num(2)})})}})},
  };
  for (const auto& [pairs, expected] : cases) EXPECT_EQ(pack_unpack::unpack_metadata(pairs), expected) << expected.to_string();
}

TEST(CatalogueMetadataTest, MalformedValueFails) {
  const Metadata pairs = {{sv("x"), kMalformed}};
  EXPECT_EQ(pack_unpack::unpack_metadata(pairs).error().full(),
            "The value of the metadata entry 'x' is malformed: The value tree refers to node 4 but holds only 0 nodes");
}

TEST(OperationMetadataTest, LaterValuesReplaceEarlierOnes) {
  models::DataMap entries = {{"kept", num(0)}, {"x", num(0)}};
  const std::vector<std::pair<std::string, WitDataValue>> pairs = {{"x", pack(num(1))}, {"x", pack(num(2))},
                                                                   {"y", pack(str("v"))}};
  ASSERT_TRUE(collect_metadata_entries(entries, pairs));
  EXPECT_EQ(entries, (models::DataMap{{"kept", num(0)}, {"x", num(2)}, {"y", str("v")}}));
}

TEST(OperationMetadataTest, MalformedValueChangesNothing) {
  models::DataMap entries = {{"x", num(0)}};
  const std::vector<std::pair<std::string, WitDataValue>> pairs = {{"x", pack(num(1))}, {"bad", kMalformed}};
  EXPECT_EQ(collect_metadata_entries(entries, pairs).error().full(),
            "The value of the metadata entry 'bad' is malformed: The value tree refers to node 4 but holds only 0 nodes");
  EXPECT_EQ(entries, (models::DataMap{{"x", num(0)}}));
}

}  // namespace
}  // namespace tamso::plugin_manager::wit
