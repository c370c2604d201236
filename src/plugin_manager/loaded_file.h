#pragma once
// What a plug-in made of an operation file or a data set file it loaded, and the loading itself
// through the plug-in that the catalogue chose.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/capability.h"
#include "models/data_value.h"
#include "plugin_manager/plugin_directory.h"
#include "plugin_manager/running_plugin.h"
#include "plugin_manager/wit/types.h"
#include "support/error.h"
#include "web/media_type.h"

namespace tamso::plugin_manager {

/// The host form of one operation of a loaded operation file.
struct LoadedOperation {
  std::string id;
  std::string description;
  /// A Map from each metadata name to its value; a repeated name keeps the last value.
  models::DataValue metadata;

  bool operator==(const LoadedOperation&) const = default;
};

/// The LoadedOperation of a WIT operation-info. Fails when a metadata value is not a well-formed tree.
Result<LoadedOperation> loaded_operation_from_info(const wit::OperationInfo& info);

/// An operation file: the name it was loaded under and its operations in the plug-in's order.
struct OperationFileDetails {
  std::string file;
  std::vector<LoadedOperation> operations;
  bool operator==(const OperationFileDetails&) const = default;
};

/// A data set file: the name it was loaded under and the data set names in the plug-in's order.
struct DataSetFileDetails {
  std::string file;
  std::vector<std::string> datasets;
  bool operator==(const DataSetFileDetails&) const = default;
};

/// A Lua script, loaded by the verifier itself.
struct LuaScriptDetails {
  std::string namespace_;
  bool operator==(const LuaScriptDetails&) const = default;
};

/// A loaded source file.
struct LoadedFile {
  std::variant<OperationFileDetails, DataSetFileDetails, LuaScriptDetails> details;
  /// What kind of file it is, in the words of its producer.
  std::string file_type;
  /// "{name}:{version}" of the plug-in that loaded it; none when no plug-in did.
  std::optional<std::string> plugin;

  bool operator==(const LoadedFile&) const = default;
};

/// "Data Set '{name}'" for one name, "Data Sets '{a, b, ...}'" for several (and "Data Sets ''" for none).
std::string data_set_file_type(const std::vector<std::string>& names);

/// Loads the local file at `path`, open as `fd` (borrowed), through the owner's operations.load-file
/// (operation-file) or data-sets.load-file (dataset-file), with `name` as the file's name. Fails with
/// "Unable to find plugin {owner}", "{kind} is not a supported file capability", or the plug-in's
/// error unchanged.
Result<LoadedFile> load_file_through_plugin(PluginDirectory& plugins, std::string_view owner,
                                            const models::CapabilityKind& capability, std::string_view name,
                                            std::string_view path, int fd);

/// The same for fetched contents of `content_type`, readable from `fd` (borrowed).
Result<LoadedFile> load_contents_through_plugin(PluginDirectory& plugins, std::string_view owner,
                                                const models::CapabilityKind& capability, std::string_view name,
                                                const web::MediaType& content_type, int fd);

}  // namespace tamso::plugin_manager
