#pragma once
// The searches of the catalogue: which entry loads a local file, which loads fetched contents of a
// media type, and which handles a content type for data-format work. Each walks the entries in key
// order, asks each candidate (core callback or owning plug-in) in turn and answers the first that
// says yes; nothing is cached between searches. Searches never fail: none means nobody.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plugin_manager/catalogue.h"
#include "plugin_manager/plugin_services.h"
#include "plugin_manager/running_plugin.h"
#include "web/media_type.h"

namespace tamso::plugin_manager {

/// The extension of the final component of `path`: the text after its last ".", as lossy UTF-8;
/// none without a ".", when the only "." is the first character, or for "..".
std::optional<std::string> path_extension(std::string_view path);

/// The file-kind entry (test-case-file, operation-file, dataset-file) that claims the file at `path`
/// named `file_name` with the leading bytes `header`. A path without an extension has no loader.
std::optional<CatalogueEntry> find_file_loader_entry(const PluginServices& services, std::string_view path,
                                                     std::string_view file_name,
                                                     std::span<const std::uint8_t> header);

/// The file-kind entry that claims fetched `contents` of `content_type`.
std::optional<CatalogueEntry> find_content_loader(const PluginServices& services, const web::MediaType& content_type,
                                                  std::span<const std::uint8_t> contents);

/// A data-format entry that handles a content type, with the plug-in that answered (nullptr for a
/// core entry).
struct ContentTypeHandler {
  CatalogueEntry entry;
  std::shared_ptr<RunningPlugin> plugin;
};

/// The data-format entry that handles `content_type`.
std::optional<ContentTypeHandler> find_content_type_entry(const PluginServices& services,
                                                          std::string_view content_type);

}  // namespace tamso::plugin_manager
