#pragma once
// Operations through the plug-in that owns them, and data-format work through the plug-in that the
// interop task loop found. Each names the owning plug-in by the owner text of a catalogue entry,
// finds it running, calls one export and drives the task-result it answers to completion.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/data_value.h"
#include "plugin_manager/catalogue.h"
#include "plugin_manager/plugin_services.h"
#include "plugin_manager/running_plugin.h"
#include "plugin_manager/task_error.h"
#include "plugin_manager/wit/types.h"
#include "support/error.h"

namespace tamso::plugin_manager {

/// operations.prepare-operation on the owner with the source name, the operation id and the
/// parameters; the prepared operation. Fails with "Unable to find plugin {owner}" when the owner does
/// not run, with the export call's error, or with the task's failure.
TaskOutcome<wit::WitDataValue> prepare_operation(const PluginServices& services, std::string_view owner,
                                                 std::string_view source, std::string_view operation_id,
                                                 const wit::WitDataValue& parameters);

/// operations.invoke-operation on the owner with the URL of the server under test and the prepared
/// operation; the plug-in's result. Failures as for prepare_operation.
TaskOutcome<wit::WitDataValue> invoke_operation(const PluginServices& services, std::string_view owner,
                                                std::string_view source, std::string_view operation_id,
                                                std::string_view server_url, const wit::WitDataValue& prepared);

/// operations.validate-operation on the owner with the expected and actual values. Success carries
/// nothing; a failed validation is a TaskError carrying the plug-in's failure data.
TaskOutcome<void> validate_operation(const PluginServices& services, std::string_view owner, std::string_view source,
                                     std::string_view operation_id, wit::WitDataValue expected,
                                     wit::WitDataValue actual);

/// Data-format work on `plugin` for the data-format `entry`: "parse", "validate" or "construct" (byte
/// for byte) with `data` as input; the plug-in's task-result. Fails with "Failed to invoke plugin {key}
/// capability {kind}" for an entry of another capability and "Unsupported data format operation:
/// '{name}'" for another operation, before the plug-in is asked.
Result<wit::TaskResult> data_format_operation(RunningPlugin& plugin, const CatalogueEntry& entry,
                                              std::string_view operation, wit::WitDataValue data);

/// A provider of a capability: the entry, and its running plug-in (nullptr for a core entry or an owner
/// that no longer runs).
using ProviderEntry = std::pair<std::shared_ptr<RunningPlugin>, CatalogueEntry>;

/// The entries whose capability is the one named (an unknown name gives other(9); other kinds match
/// by code too), in catalogue order, each with its running plug-in.
std::vector<ProviderEntry> entries_with_capability(const PluginServices& services,
                                                        std::string_view capability_name);

}  // namespace tamso::plugin_manager
