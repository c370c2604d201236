#pragma once
// Host values made from a plug-in's manifest and from the metadata lists of the world: what the
// event "plugin:loaded" carries, how the catalogue keeps a capability's metadata, and how an
// operation's metadata is collected. Key names and value kinds are what plug-ins and event handlers
// see.

#include <string>
#include <utility>
#include <vector>

#include "models/data_value.h"
#include "plugin_manager/wit/types.h"
#include "support/error.h"

namespace tamso::plugin_manager::wit {

/// The Map {"name", "version", "description": String, "interface_version": UInteger,
/// "capabilities": List of capability values in manifest order, "events": List of Strings}.
/// Fails when a metadata value is not a well-formed value tree.
Result<models::DataValue> manifest_to_data_value(const Manifest& manifest);

/// The Map {"key": String, "capability": String of the code in decimal, "metadata": List of
/// [String name, value] pairs in order, names repeating as given}.
Result<models::DataValue> capability_entry_to_data_value(const CapabilityEntry& entry);

/// The data of "plugin:loaded": the List [String `plugin_key`, manifest value].
Result<models::DataValue> plugin_loaded_event_data(std::string plugin_key, const Manifest& manifest);

/// Adds an operation's metadata to `entries`, name by name; a repeated or existing name takes the
/// later value. On failure `entries` is left as it was.
Result<void> collect_metadata_entries(models::DataMap& entries,
                                      const std::vector<std::pair<std::string, WitDataValue>>& metadata);

namespace pack_unpack {

/// A capability's metadata as the catalogue keeps it: a Map from each decoded name to its value. A
/// repeated name gathers its values: after a Null the new value replaces it, a List receives it as a
/// further element, any other value becomes the List [previous, new].
Result<models::DataValue> unpack_metadata(const std::vector<std::pair<StringValue, WitDataValue>>& metadata);

}  // namespace pack_unpack

}  // namespace tamso::plugin_manager::wit
