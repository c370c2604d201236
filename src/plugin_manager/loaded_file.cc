/*
 * Loads an operation file or a data set file through the plug-in that owns it and turns the answer
 * into a LoadedFile. Both public loaders go through load_through and differ in the LentFile they
 * build: one gives a path and no content type, the other a content type and no path. The
 * capability picks the plug-in call and with it the details alternative.
 */
#include "plugin_manager/loaded_file.h"

#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "plugin_manager/wit/metadata.h"
#include "support/logger.h"
#include "support/try.h"

namespace tamso::plugin_manager {
namespace {

Result<LoadedFile> load_through(PluginDirectory& plugins, std::string_view owner,
                                const models::CapabilityKind& capability, std::string_view name, const LentFile& file) {
  const auto plugin = plugins.find_plugin(owner);
  if (!plugin) return fail("Unable to find plugin {}", owner);
  // Recorded from the plug-in that was found, not from the owner text: an owner "csv" without a
  // version may give "csv:1.2.0" here.
  const std::string key = plugin->key();
  log::debug("plugin_manager", "Calling {} to process the file", key);
  if (capability == models::CapabilityKind::operation_file()) {
    auto loaded = TRY(plugin->load_operation_file(file, std::string(name)));
    OperationFileDetails details{std::string(name), {}};
    details.operations.reserve(loaded.operations.size());
    for (const wit::OperationInfo& info : loaded.operations) {
      // One operation with malformed metadata fails the whole load; no partial list is returned.
      details.operations.push_back(TRY(loaded_operation_from_info(info)));
    }
    return LoadedFile{std::move(details), std::move(loaded.type_description), key};
  }
  if (capability == models::CapabilityKind::dataset_file()) {
    auto names = TRY(plugin->load_data_set_file(file, std::string(name)));
    // The text must be made before the names are moved into the details below.
    std::string file_type = data_set_file_type(names);
    return LoadedFile{DataSetFileDetails{std::string(name), std::move(names)}, std::move(file_type), key};
  }
  // Reached after the owner lookup, so a missing plug-in is reported ahead of an unsupported
  // capability.
  return fail("{} is not a supported file capability", capability.name());
}

}  // namespace

Result<LoadedOperation> loaded_operation_from_info(const wit::OperationInfo& info) {
  models::DataMap metadata;
  TRY(wit::collect_metadata_entries(metadata, info.metadata));
  return LoadedOperation{info.id, info.description, models::DataValue::map(std::move(metadata))};
}

std::string data_set_file_type(const std::vector<std::string>& names) {
  if (names.size() == 1) return fmt::format("Data Set '{}'", names.front());
  return fmt::format("Data Sets '{}'", fmt::join(names, ", "));
}

Result<LoadedFile> load_file_through_plugin(PluginDirectory& plugins, std::string_view owner,
                                            const models::CapabilityKind& capability, std::string_view name,
                                            std::string_view path, int fd) {
  return load_through(plugins, owner, capability, name, LentFile{std::nullopt, std::string(path), fd});
}

Result<LoadedFile> load_contents_through_plugin(PluginDirectory& plugins, std::string_view owner,
                                                const models::CapabilityKind& capability, std::string_view name,
                                                const web::MediaType& content_type, int fd) {
  return load_through(plugins, owner, capability, name, LentFile{content_type, std::nullopt, fd});
}

}  // namespace tamso::plugin_manager
