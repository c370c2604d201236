/*
 * Builds the two module search strings from the given environment, with Lua's compiled-in defaults
 * as fallback and as filling for a ";;".
 */
#include "script_engine/package_paths.h"

#include <lua.hpp>

namespace tamso::script_engine {

namespace {

std::string path_from(const ScriptEnvironment& environment, const std::string& name, bool ignore_environment,
                      std::string_view fallback) {
  // A variable set to an empty string counts as set: it hides the unversioned one and yields an
  // empty path.
  std::optional<std::string> value = environment.variable(name + LUA_VERSUFFIX);
  if (!value) value = environment.variable(name);
  if (!value || ignore_environment) return std::string(fallback);
  const std::size_t mark = value->find(";;");
  if (mark == std::string::npos) return *value;
  // The first ";;" stands for the default path, joined to what stands before and after it.
  std::string path;
  // "a;;b" gives "a;" + default + ";b". A bare ";;" gives the default alone, as an empty side adds
  // no separator.
  if (mark > 0) path += value->substr(0, mark) + ";";
  path += fallback;
  if (mark + 2 < value->size()) path += ";" + value->substr(mark + 2);
  return path;
}

}  // namespace

PackagePaths standard_package_paths(const ScriptEnvironment& environment) {
  const std::optional<std::string> noenv = environment.variable("LUA_NOENV");
  const bool ignore_environment = noenv && !noenv->empty();
  return {path_from(environment, "LUA_PATH", ignore_environment, LUA_PATH_DEFAULT),
          path_from(environment, "LUA_CPATH", ignore_environment, LUA_CPATH_DEFAULT)};
}

}  // namespace tamso::script_engine
