#pragma once
// Loading the sources of a test case: each local file through the loader the catalogue picks from
// its name, extension and first 32 bytes (a plug-in, or the verifier itself for Lua scripts), each
// URI fetched first and picked by its media type.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "models/binding.h"
#include "plugin_manager/catalogue.h"
#include "plugin_manager/core_callbacks.h"
#include "plugin_manager/loaded_file.h"
#include "script_engine/script_engine.h"
#include "support/error.h"
#include "verifier/loaded_source.h"
#include "verifier/loaded_test_case.h"
#include "verifier/plugin_host.h"
#include "verifier/remote_source.h"

namespace tamso::verifier {

/// Loads every source of the test case in document order, resolving the bindings of names, paths
/// and URIs with `resolver`. A path wins over a URI; a source with neither is skipped with a
/// warning. The first failure ends the call and nothing collected before it is answered. A fetched
/// body's temporary file is removed once its source is loaded or has failed.
Result<std::vector<LoadedSource>> load_test_case_sources(const LoadedTestCase& test_case, PluginHost& host,
                                                         script_engine::ScriptEngine& engine,
                                                         const config::Settings& settings,
                                                         models::DataResolver& resolver, std::string_view version);

/// Loads the local file at `path`, open as `fd`, with the catalogue `entry`: a core entry runs a
/// ".lua" script in the script engine and fires "script:loaded"; a plug-in entry loads it through its
/// owner and fires "file:loaded".
Result<LoadedSource> load_file_with_capability(const std::filesystem::path& path, std::string_view file_name,
                                               std::string_view source_name, int fd,
                                               const plugin_manager::CatalogueEntry& entry, PluginHost& host,
                                               script_engine::ScriptEngine& engine);

/// Loads fetched contents through the plug-in of `entry` and fires "file:loaded"; a core entry cannot
/// load contents.
Result<LoadedSource> load_contents_with_capability(std::string_view uri, const FetchedSource& fetched,
                                                   std::string_view source_name, int fd,
                                                   const plugin_manager::CatalogueEntry& entry, PluginHost& host);

/// The verifier's own file check for core catalogue entries: a "yaml" or "yml" file whose header,
/// after leading white space, begins "tamso-testcase-file:", or any "lua" file. Extensions compare
/// byte for byte ("YAML" is no match).
bool can_load_core_file(std::string_view file_name, std::string_view extension, std::span<const std::uint8_t> header);

/// `path` as given when it exists, else relative to the directory of the test case file.
std::filesystem::path resolve_source_path(const LoadedTestCase& test_case, const std::filesystem::path& path);

/// The data of "file:loaded": {"file_type", "details", "plugin" (only when a plug-in loaded it)}.
models::DataValue loaded_file_event_data(const plugin_manager::LoadedFile& loaded);

}  // namespace tamso::verifier
