#pragma once
// The checks that the catalogue searches put to the plug-in that owns an entry. Each reads the
// owner text as a dependency and finds the running plug-in; an owner that runs no more logs
// "Unable to find plugin {}" at ERROR and answers no.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "plugin_manager/plugin_directory.h"
#include "plugin_manager/running_plugin.h"
#include "plugin_manager/wit/types.h"
#include "web/media_type.h"

namespace tamso::plugin_manager {

/// The owner's file-loader.can-load-file answer for the file name, extension and leading bytes.
bool plugin_can_load_file(PluginDirectory& plugins, std::string_view owner, std::string_view file_name,
                          std::string_view extension, std::span<const std::uint8_t> header);

/// The owner's file-loader.can-load-contents answer for the media type's text and the contents.
bool plugin_can_load_contents(PluginDirectory& plugins, std::string_view owner, const web::MediaType& content_type,
                              std::span<const std::uint8_t> contents);

/// The owner when it handles `content_type`, else nullptr. A "content-type" metadata pair of one of
/// its data-format capabilities that matches (content_type_matches) decides without asking the
/// plug-in; otherwise its data-format.supports-content-type export decides.
std::shared_ptr<RunningPlugin> plugin_handles_content_type(PluginDirectory& plugins, std::string_view owner,
                                                           std::string_view content_type);

/// True when a "content-type" metadata pair of a data-format capability of `manifest` matches.
bool manifest_declares_content_type(const wit::Manifest& manifest, std::string_view content_type);

}  // namespace tamso::plugin_manager
