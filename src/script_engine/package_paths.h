#pragma once
// The module search paths a new Lua state starts with.

#include <string>

#include "script_engine/script_environment.h"

namespace tamso::script_engine {

struct PackagePaths {
  std::string path;   ///< package.path: where require looks for Lua modules
  std::string cpath;  ///< package.cpath: where it would look for native modules
};

/// The paths as standard Lua forms them from the environment: LUA_PATH_5_4, else LUA_PATH (and
/// LUA_CPATH_5_4, else LUA_CPATH), with a ";;" in it replaced by the built-in default; the default
/// alone when the variable is unset or LUA_NOENV is set to a non-empty value.
PackagePaths standard_package_paths(const ScriptEnvironment& environment);

}  // namespace tamso::script_engine
