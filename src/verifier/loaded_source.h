#pragma once
// One source of a test case after loading: what its loader made of it and where it came from.

#include <filesystem>
#include <optional>
#include <string>

#include "plugin_manager/loaded_file.h"
#include "verifier/loaded_test_case.h"

namespace tamso::verifier {

/// The file type of a Lua script loaded by the verifier itself.
inline constexpr std::string_view kLuaScriptFileType = "Lua Script";

/// A collected source, in the order of the document's sources. Exactly one of `path` and `uri` is set.
struct LoadedSource {
  plugin_manager::LoadedFile loaded;
  std::string name;       ///< after expression resolution: the namespace of its operations and data sets
  std::string entry_key;  ///< the catalogue entry that loaded it
  std::string file_type;  ///< the loader's label ("Lua Script" for a Lua script)
  std::optional<std::filesystem::path> path;  ///< the resolved local path
  std::optional<std::string> uri;             ///< the resolved URI of a fetched source

  bool operator==(const LoadedSource&) const = default;
};

/// The record that the results, the bundle and the run helpers keep of a loaded source.
LoadedFile loaded_file_record(const LoadedSource& source);

}  // namespace tamso::verifier
