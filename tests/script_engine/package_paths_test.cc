#include "script_engine/package_paths.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <map>

namespace tamso::script_engine {
namespace {

ScriptEnvironment environment_of(std::map<std::string, std::string> variables) {
  return {[variables](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }};
}

TEST(PackagePaths, FollowStandardLuaRules) {
  const std::string lua_default = LUA_PATH_DEFAULT;
  const std::string c_default = LUA_CPATH_DEFAULT;
  struct Case {
    std::map<std::string, std::string> variables;
    std::string path, cpath;
  } cases[] = {
      {{}, lua_default, c_default},
      {{{"LUA_PATH", "/a/?.lua"}, {"LUA_CPATH", "/c/?.so"}}, "/a/?.lua", "/c/?.so"},
      {{{"LUA_PATH_5_4", "/v/?.lua"}, {"LUA_PATH", "/a/?.lua"}}, "/v/?.lua", c_default},
      {{{"LUA_PATH", "/a/?.lua;;"}}, "/a/?.lua;" + lua_default, c_default},
      {{{"LUA_PATH", ";;/z/?.lua"}}, lua_default + ";/z/?.lua", c_default},
      {{{"LUA_PATH", "/a/?.lua;;/z/?.lua"}}, "/a/?.lua;" + lua_default + ";/z/?.lua", c_default},
      {{{"LUA_PATH", ";;"}}, lua_default, c_default},
      {{{"LUA_PATH", "/a/?.lua"}, {"LUA_NOENV", "1"}}, lua_default, c_default},
      {{{"LUA_PATH", "/a/?.lua"}, {"LUA_NOENV", ""}}, "/a/?.lua", c_default},
  };
  for (const auto& c : cases) {
    const PackagePaths paths = standard_package_paths(environment_of(c.variables));
    EXPECT_EQ(paths.path, c.path);
    EXPECT_EQ(paths.cpath, c.cpath);
  }
}

}  // namespace
}  // namespace tamso::script_engine
