#pragma once
// The parts of the process environment the script engine reads (HOME, LUA_PATH, LUA_CPATH,
// LUA_NOENV), behind a seam so that tests can give their own.

#include <functional>
#include <optional>
#include <string>

namespace tamso::script_engine {

struct ScriptEnvironment {
  /// The value of the variable `name`, or nothing when it is unset.
  std::function<std::optional<std::string>(const std::string& name)> variable;

  /// Reads the real process environment.
  static ScriptEnvironment process();
};

}  // namespace tamso::script_engine
