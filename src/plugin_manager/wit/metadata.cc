/*
 * Turns plug-in manifests and metadata lists into DataValue trees, decoding each name and
 * unpacking each value tree on the way. A malformed value ends the conversion, and its error gains
 * the entry name and, inside a manifest, the capability key. Repeated names are treated in three
 * ways: manifests keep each entry as a pair, collect_metadata_entries lets the last one win, and
 * unpack_metadata gathers their values in a list.
 */
#include "plugin_manager/wit/metadata.h"

#include "plugin_manager/wit/string_value.h"
#include "plugin_manager/wit/value_tree.h"
#include "support/try.h"

namespace tamso::plugin_manager::wit {

using models::DataList;
using models::DataMap;
using models::DataValue;

namespace {

Result<DataValue> unpack_metadata_value(const std::string& name, const WitDataValue& tree) {
  return TRY_CONTEXT(unpack_data_value(tree), "The value of the metadata entry '{}' is malformed", name);
}

// A list of [name, value] pairs rather than a Map, so the order of the entries and repeated names
// survive.
Result<DataValue> metadata_pairs(const std::vector<std::pair<StringValue, WitDataValue>>& metadata) {
  DataList pairs;
  pairs.reserve(metadata.size());
  for (const auto& [name_value, tree] : metadata) {
    std::string name = decode_string_value(name_value);
    // The name is moved into the pair only after this call, which still needs it for the error
    // text.
    DataValue value = TRY(unpack_metadata_value(name, tree));
    pairs.push_back(DataValue::list({DataValue::string(std::move(name)), std::move(value)}));
  }
  return DataValue::list(std::move(pairs));
}

DataValue string_list(const std::vector<StringValue>& texts) {
  DataList items;
  items.reserve(texts.size());
  for (const StringValue& text : texts) items.push_back(DataValue::string(decode_string_value(text)));
  return DataValue::list(std::move(items));
}

// Adds a value under a name that may already be taken. For one name, 1 then 2 gives [1, 2], and a
// further 3 gives [1, 2, 3]. A stored null is replaced instead of kept as an item. A stored list
// is extended even if it arrived as a single value, while a list that comes later is appended as
// one item: 1 then [2, 3] gives [1, [2, 3]].
void gather(DataMap& entries, std::string name, DataValue value) {
  const auto found = entries.find(name);
  if (found == entries.end()) {
    entries.emplace(std::move(name), std::move(value));
  } else if (found->second.is_null()) {
    found->second = std::move(value);
  } else if (DataList* items = found->second.if_list()) {
    items->push_back(std::move(value));
  } else {
    found->second = DataValue::list({std::move(found->second), std::move(value)});
  }
}

}  // namespace

Result<DataValue> capability_entry_to_data_value(const CapabilityEntry& entry) {
  const std::string key = decode_string_value(entry.key);
  DataMap value;
  value.emplace("key", DataValue::string(key));
  // The number is stored as decimal text, so 7 becomes the String "7".
  value.emplace("capability", DataValue::string(std::to_string(entry.capability)));
  // The key was copied into the Map above, not moved, because this error message still uses it.
  value.emplace("metadata", TRY_CONTEXT(metadata_pairs(entry.metadata), "The metadata of capability '{}' cannot be read", key));
  return DataValue::map(std::move(value));
}

Result<DataValue> manifest_to_data_value(const Manifest& manifest) {
  DataList capabilities;
  capabilities.reserve(manifest.capabilities.size());
  for (const CapabilityEntry& entry : manifest.capabilities) {
    // The first capability that fails ends the whole conversion; no partial manifest is returned.
    capabilities.push_back(TRY(capability_entry_to_data_value(entry)));
  }
  DataMap value;
  value.emplace("name", DataValue::string(decode_string_value(manifest.name)));
  value.emplace("version", DataValue::string(decode_string_value(manifest.version)));
  value.emplace("description", DataValue::string(decode_string_value(manifest.description)));
  value.emplace("interface_version", DataValue::uinteger(manifest.interface_version));
  value.emplace("capabilities", DataValue::list(std::move(capabilities)));
  value.emplace("events", string_list(manifest.events));
  return DataValue::map(std::move(value));
}

Result<DataValue> plugin_loaded_event_data(std::string plugin_key, const Manifest& manifest) {
  DataValue manifest_value = TRY(manifest_to_data_value(manifest));
  // The order is fixed by position: the plug-in key first, then the manifest Map.
  return DataValue::list({DataValue::string(std::move(plugin_key)), std::move(manifest_value)});
}

Result<void> collect_metadata_entries(DataMap& entries,
                                      const std::vector<std::pair<std::string, WitDataValue>>& metadata) {
  // Unpack everything first so that a malformed value changes nothing.
  std::vector<DataValue> values;
  values.reserve(metadata.size());
  for (const auto& [name, tree] : metadata) values.push_back(TRY(unpack_metadata_value(name, tree)));
  // values[i] belongs to metadata[i], as the loop above adds one value per entry. insert_or_assign
  // overwrites names already in the Map, and for a name repeated in the metadata the last value
  // stays.
  for (std::size_t i = 0; i < metadata.size(); ++i) entries.insert_or_assign(metadata[i].first, std::move(values[i]));
  return {};
}

namespace pack_unpack {

Result<DataValue> unpack_metadata(const std::vector<std::pair<StringValue, WitDataValue>>& metadata) {
  // The Map is local, so an error partway drops what was gathered and the caller gets only the
  // error.
  DataMap entries;
  for (const auto& [name_value, tree] : metadata) {
    std::string name = decode_string_value(name_value);
    DataValue value = TRY(unpack_metadata_value(name, tree));
    gather(entries, std::move(name), std::move(value));
  }
  return DataValue::map(std::move(entries));
}

}  // namespace pack_unpack

}  // namespace tamso::plugin_manager::wit
