#include "script_engine/script_engine.h"

#include <lua.hpp>

#include "script_engine/engine_fixture.h"
#include "script_engine/log_capture.h"

namespace tamso::script_engine {
namespace {

using models::DataValue;
using V = DataValue;

class Engine : public testing::EngineFixture {};

TEST_F(Engine, RegistersHandlersAndFunctionsOfTheReturnedTable) {
  ASSERT_TRUE(load(R"(
    return {
      event_handlers = {
        ["operation:*"] = function(event, data) return { event = event, name = data.name } end,
      },
      exported_functions = {
        greet = function(who) return "hello " .. who end,
        nothing = function() end,
        count = function(...) return select('#', ...) end,
        first = function(list) return { first = list[0], length = #list } end,
      },
      other = "ignored",
    })"));
  EXPECT_EQ(bus_->fire("operation:started", V::map({{"name", V::string("op1")}})),
            V::map({{"event", V::string("operation:started")}, {"name", V::string("op1")}}));
  EXPECT_EQ(bus_->fire("testcase:started", V::null()), std::nullopt);
  EXPECT_EQ(call("greet", V::string("x")), "value: String(\"hello x\")");
  EXPECT_EQ(call("nothing"), "value: Null");
  EXPECT_EQ(call("count"), "value: Integer(0)");
  EXPECT_EQ(call("count", V::list({V::integer(1), V::integer(2)})), "value: Integer(1)");
  EXPECT_EQ(value_of("first", V::list({V::string("a"), V::string("b")})),
            V::map({{"first", V::string("a")}, {"length", V::integer(1)}}));
}

TEST_F(Engine, ScriptThatIsOneTableConstructorRegistersIt) {
  ASSERT_TRUE(load("{ exported_functions = { one = function() return 1 end } }"));
  EXPECT_EQ(call("one"), "value: Integer(1)");
}

TEST_F(Engine, HandlerAnswersOnlyWhenItReturnsNonNil) {
  ASSERT_TRUE(load(R"(
    return { event_handlers = {
      ["a:false"] = function() return false end,
      ["a:nil"] = function() return nil end,
      ["a:none"] = function() end,
      ["a:echo"] = function(_, data) return data end,
    } })"));
  EXPECT_EQ(bus_->fire("a:false", V::null()), V::boolean(false));
  EXPECT_EQ(bus_->fire("a:nil", V::integer(1)), std::nullopt);
  EXPECT_EQ(bus_->fire("a:none", V::integer(1)), std::nullopt);
  // Lists travel as 0-based tables and come back as maps.
  EXPECT_EQ(bus_->fire("a:echo", V::list({V::string("x")})), V::map({{"0", V::string("x")}}));
}

TEST_F(Engine, ResultIsStoredInPackageLoadedUnderTheFileStem) {
  ASSERT_TRUE(load("runs = (runs or 0) + 1; return runs", "h", "helper.lua"));
  ASSERT_TRUE(load("return nil", "n", "nothing.lua"));
  ASSERT_TRUE(load(R"({ exported_functions = {
    helper = function() return { value = require("helper"), runs = runs } end,
    nothing = function() return package.loaded.nothing == nil end,
  } })"));
  EXPECT_EQ(value_of("helper"), V::map({{"runs", V::integer(1)}, {"value", V::integer(1)}}));
  EXPECT_EQ(call("nothing"), "value: Boolean(true)");
  EXPECT_EQ(call("anything", std::nullopt, "h"), "failure: No exported functions for namespace 'h'");
}

TEST_F(Engine, ScriptsRequireModulesBesideThem) {
  write("lib/util.lua", "return { twice = function(n) return 2 * n end }");
  ASSERT_TRUE(load("local util = require('util'); return { exported_functions = { f = function(n) return util.twice(n) end } }",
                   "s", "lib/main.lua"));
  EXPECT_EQ(call("f", V::integer(21)), "value: Integer(42)");
}

TEST_F(Engine, RejectsMalformedHandlerAndFunctionTables) {
  struct Case {
    std::string script, error;
  } cases[] = {
      {"{ event_handlers = { function() end } }", "Event handler keys must be a string, got Integer(1)"},
      {"{ event_handlers = { on = 'on' } }", "Event handlers must be a function, got String(\"on\")"},
      {"{ exported_functions = { [true] = print } }", "Exported function names must be a string, got Boolean(true)"},
      {"{ exported_functions = { f = 1.5 } }", "Exported functions must be a function, got Number(1.5)"},
  };
  for (const auto& c : cases) {
    Result<void> loaded = load(c.script);
    ASSERT_FALSE(loaded) << c.script;
    EXPECT_EQ(loaded.error().full(), c.error);
  }
  EXPECT_TRUE(load("{ event_handlers = 5, exported_functions = 'x' }"));
}

TEST_F(Engine, FailedFunctionTableKeepsTheEarlierFunctions) {
  ASSERT_TRUE(load("{ exported_functions = { f = function() return 1 end } }"));
  ASSERT_FALSE(load("{ exported_functions = { g = function() return 2 end, bad = 1 } }"));
  EXPECT_EQ(call("f"), "value: Integer(1)");
  EXPECT_EQ(call("g"), "failure: No exported function 'g' for namespace 's'");
}

TEST_F(Engine, SecondScriptOfASourceReplacesFunctionsButAddsHandlers) {
  ASSERT_TRUE(load(R"({ event_handlers = { ["a:b"] = function() return { one = 1 } end },
                        exported_functions = { f = function() return 1 end } })"));
  ASSERT_TRUE(load(R"({ event_handlers = { ["a:b"] = function() return { two = 2 } end },
                        exported_functions = { g = function() return 2 end } })", "s", "second.lua"));
  EXPECT_EQ(call("f"), "failure: No exported function 'f' for namespace 's'");
  EXPECT_EQ(call("g"), "value: Integer(2)");
  EXPECT_EQ(bus_->fire("a:b", V::null()), V::map({{"one", V::integer(1)}, {"two", V::integer(2)}}));
}

TEST_F(Engine, ScriptErrorsLoseLuasPositionPrefix) {
  struct Case {
    std::string body, outcome;
  } cases[] = {
      {"error('boom')", "script error: boom"},
      {"error('a: b')", "script error: a: b"},
      {"error('a: b', 0)", "script error: b"},
      {"error('plain', 0)", "script error: plain"},
      {"error('first\\r\\nsecond')", "script error: first"},
      {"error({})", "script error: (error object is a table value)"},
      {"error()", "script error: (error object is a nil value)"},
      {"error(setmetatable({}, { __tostring = function() return 'custom' end }))", "script error: custom"},
      {"error(42)", "script error: 42"},
      {"local x; return x.field", "script error: attempt to index a nil value (local 'x')"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(load("{ exported_functions = { f = function() " + c.body + " end } }"));
    EXPECT_EQ(call("f"), c.outcome) << c.body;
  }
}

TEST_F(Engine, CallFailuresNameTheCause) {
  ASSERT_TRUE(engine_->init());
  ASSERT_TRUE(load(R"(
    local function deep() local t = {}; for i = 2, 300 do t = { t } end; return t end
    return { exported_functions = {
      fn = function() return print end,
      cycle = function() local t = {}; t.t = t; return t end,
      deep = deep,
      dbg_deep = function() return dbg(deep()) end,
      caught = function() local ok, message = pcall(dbg, deep()); return message end,
    } })"));
  struct Case {
    std::string function, outcome_start;
  } cases[] = {
      {"fn", "failure: Failed to convert the function 'fn' result: Invalid type for DataValue: Function(0x"},
      {"cycle", "failure: Failed to convert the function 'cycle' result: Cannot convert Table(0x"},
      {"deep", "failure: Failed to convert the function 'deep' result: Lua table is nested deeper than 256 levels"},
      // An error raised by a host function is a call failure, not a script error...
      {"dbg_deep", "failure: Failed to call exported Lua function 'dbg_deep': script:7: Lua table is nested deeper"},
      // ...while the script itself sees a plain string it can catch (without position: pcall
      // called dbg here, and pcall has no line).
      {"caught", "value: String(\"Lua table is nested deeper than 256 levels\")"},
      {"missing", "failure: No exported function 'missing' for namespace 's'"},
  };
  for (const auto& c : cases) {
    const std::string outcome = call(c.function);
    EXPECT_TRUE(outcome.starts_with(c.outcome_start)) << outcome;
  }
  DataValue deep = V::list();
  for (int i = 1; i < 300; ++i) deep = V::list({deep});
  EXPECT_EQ(call("fn", deep), "failure: Value is nested deeper than 256 levels");
}

TEST_F(Engine, LoadFailuresNameTheScriptAndLine) {
  struct Case {
    std::string source, error_end;
  } cases[] = {
      {"return {", " - syntax error: script:1: unexpected symbol near <eof>"},
      {"x = = 1", " - syntax error: script:1: unexpected symbol near '='"},
      {"local x = 1\nerror('bad')", " - runtime error: script:2: bad"},
      {"error({})", " - runtime error: (error object is a table value)"},
      {"\x1bLua\x54\x00", " - syntax error: attempt to load a binary chunk (mode is 't')"},
      {"local t = nil\nreturn t.x", " - runtime error: script:2: attempt to index a nil value (local 't')"},
  };
  for (const auto& c : cases) {
    const std::filesystem::path path = write("broken.lua", c.source);
    Result<void> loaded = engine_->load_lua_script("s", path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().full(), "Failed to execute Lua script '" + path.string() + "'" + c.error_end);
  }
  const std::filesystem::path missing = dir_ / "missing.lua";
  Result<void> loaded = engine_->load_lua_script("s", missing);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().full(), "Failed to read Lua script '" + missing.string() + "': No such file or directory");
}

TEST_F(Engine, DbgAndCurrentOperationGlobals) {
  ASSERT_TRUE(engine_->init());
  ASSERT_TRUE(load(R"({ exported_functions = {
    show = function() return dbg({ name = "x" }) end,
    show_nothing = function() return dbg() end,
    operation = function()
      local op = current_operation()
      if op == nil then return "none" end
      return { key = op.key, first_tag = op.tags[0] }
    end,
  } })"));
  EXPECT_EQ(call("show"), R"x(value: String("Table(\n  String(\"name\") => String(\"x\")\n)"))x");
  EXPECT_EQ(call("show_nothing"), R"(value: String("Nil"))");
  EXPECT_EQ(call("operation"), R"(value: String("none"))");
  engine_->set_current_operation(V::map({{"key", V::string("op")}, {"tags", V::list({V::string("smoke")})}}));
  EXPECT_EQ(value_of("operation"), V::map({{"first_tag", V::string("smoke")}, {"key", V::string("op")}}));
  engine_->set_current_operation(std::nullopt);
  EXPECT_EQ(call("operation"), R"(value: String("none"))");
}

TEST_F(Engine, HandlerFailuresAreLoggedAndAnswerNothing) {
  testing::LogCapture logs;
  ASSERT_TRUE(load(R"({ event_handlers = {
    ["x:raise"] = function() error("oops") end,
    ["x:function"] = function() return print end,
    ["x:data"] = function() return 1 end,
  } })"));
  DataValue deep = V::list();
  for (int i = 1; i < 300; ++i) deep = V::list({deep});
  EXPECT_EQ(bus_->fire("x:raise", V::null()), std::nullopt);
  EXPECT_EQ(bus_->fire("x:function", V::null()), std::nullopt);
  EXPECT_EQ(bus_->fire("x:data", deep), std::nullopt);
  const std::vector<std::string> lines = logs.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "ERROR Failed to call Lua event handler: script:2: oops");
  EXPECT_TRUE(lines[1].starts_with("ERROR Failed to convert the event result from a Lua value: Invalid type for "
                                   "DataValue: Function(0x"))
      << lines[1];
  EXPECT_EQ(lines[2], "ERROR Failed to convert the event data into a Lua value: Value is nested deeper than 256 levels");
}

TEST_F(Engine, HandlersOutlivingTheEngineAnswerNothing) {
  ASSERT_TRUE(load("{ event_handlers = { ['*'] = function() return 1 end } }"));
  EXPECT_EQ(bus_->fire("a", V::null()), V::integer(1));
  engine_.reset();
  testing::LogCapture logs;
  EXPECT_EQ(bus_->fire("a", V::null()), std::nullopt);
  EXPECT_EQ(logs.lines(), std::vector<std::string>{"ERROR Lua VM has been dropped"});
}

TEST_F(Engine, NativeModulesAndTheDebugLibraryAreUnavailable) {
  ASSERT_TRUE(load(R"({ exported_functions = {
    loadlib = function() local ok, message = pcall(package.loadlib, "x.so", "f"); return message end,
    require_missing = function() local ok, message = pcall(require, "no_such_module"); return message end,
    debug = function() return debug == nil end,
  } })"));
  EXPECT_EQ(call("loadlib"), R"(value: String("package.loadlib is disabled in safe mode"))");
  EXPECT_NE(call("require_missing").find("can't load C modules in safe mode"), std::string::npos);
  EXPECT_EQ(call("debug"), "value: Boolean(true)");
}

class ModulePath : public testing::EngineFixture {
 protected:
  // package.path after init and loading a script from dir_.
  std::string path_after_init() {
    engine_ = make_engine();
    EXPECT_TRUE(engine_->init());
    EXPECT_TRUE(load("{ exported_functions = { path = function() return package.path end } }"));
    const std::string outcome = call("path");
    return outcome.substr(std::string("value: String(\"").size(), outcome.size() - 17);
  }
  std::string script_dir() const { return dir_.string() + "/?.lua;"; }
};

TEST_F(ModulePath, LuaRocksDirectoryUnderHomeComesFirst) {
  const std::filesystem::path rocks = dir_ / "home/.luarocks/share/lua/5.4";
  std::filesystem::create_directories(rocks);
  testing::LogCapture logs;
  EXPECT_EQ(path_after_init(), script_dir() + rocks.string() + "/?.lua;" + LUA_PATH_DEFAULT);
  EXPECT_EQ(logs.lines().front(), std::string("DEBUG Adding local Lua Rocks path '" + rocks.string() +
                                                   "' to the Lua load path"));
}

TEST_F(ModulePath, WithoutHomeOrLuaRocksTheStandardPathStays) {
  EXPECT_EQ(path_after_init(), script_dir() + LUA_PATH_DEFAULT);
  variables_.erase("HOME");
  EXPECT_EQ(path_after_init(), script_dir() + LUA_PATH_DEFAULT);
}

TEST_F(ModulePath, LuaPathFromTheEnvironmentIsHonoured) {
  variables_["LUA_PATH"] = "/opt/lua/?.lua;;";
  EXPECT_EQ(path_after_init(), script_dir() + "/opt/lua/?.lua;" + LUA_PATH_DEFAULT);
  variables_["LUA_NOENV"] = "1";
  EXPECT_EQ(path_after_init(), script_dir() + LUA_PATH_DEFAULT);
}

}  // namespace
}  // namespace tamso::script_engine
