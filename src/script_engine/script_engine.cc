/*
 * Runs scripts in one embedded Lua state and turns what they return into event listeners and
 * callable functions. The constructor opens the libraries and records a failure instead of
 * reporting it, so the Result-returning entry points and exported calls ask usable() before they
 * touch the state. init() then installs the globals, load_lua_script() compiles, runs and
 * registers a script, and call_exported_function() looks a function up by namespace and name.
 * These three hold the state's lock and a StackGuard, which is why the helpers may return early
 * with values still on the Lua stack.
 */
#include "script_engine/script_engine.h"

#include <lua.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "script_engine/conversions.h"
#include "script_engine/dbg.h"
#include "script_engine/globals.h"
#include "script_engine/host_error.h"
#include "script_engine/lua_event_listener.h"
#include "script_engine/package_paths.h"
#include "support/logger.h"
#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"

namespace tamso::script_engine {

namespace {

constexpr std::string_view kTarget = "script_engine";
// Scripts compile under this name, so Lua's position prefix reads "script:3: ". It names no path
// and holds no ": ", which the cleaning of script errors relies on.
constexpr const char* kChunkName = "=script";

int refuse_loadlib(lua_State* state) { return luaL_error(state, "package.loadlib is disabled in safe mode"); }

// A searcher that returns a string does not stop require: the text is added to the "module not
// found" message and the search goes on.
int refuse_native_module(lua_State* state) {
  lua_pushliteral(state, "can't load C modules in safe mode");
  return 1;
}

// Opens every standard library but debug, with native modules refused. The package library is
// told to ignore the process environment; the paths it would have read come from `paths`, so that
// the environment can be substituted.
Result<void> open_libraries(lua_State* state, const PackagePaths& paths) {
  return protected_call(state, 0, 0, [&paths](lua_State* L) {
    // This registry flag has to be set before luaopen_package runs, because that function consults
    // it while it forms its paths.
    lua_pushboolean(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, "LUA_NOENV");
    const luaL_Reg libraries[] = {{LUA_GNAME, luaopen_base},          {LUA_LOADLIBNAME, luaopen_package},
                                  {LUA_COLIBNAME, luaopen_coroutine}, {LUA_TABLIBNAME, luaopen_table},
                                  {LUA_IOLIBNAME, luaopen_io},        {LUA_OSLIBNAME, luaopen_os},
                                  {LUA_STRLIBNAME, luaopen_string},   {LUA_MATHLIBNAME, luaopen_math},
                                  {LUA_UTF8LIBNAME, luaopen_utf8}};
    // luaL_requiref sets the global and also leaves the module on the stack, hence the pop after
    // each one.
    for (const luaL_Reg& library : libraries) {
      luaL_requiref(L, library.name, library.func, 1);
      lua_pop(L, 1);
    }
    lua_getglobal(L, LUA_LOADLIBNAME);
    lua_pushstring(L, paths.path.c_str());
    lua_setfield(L, -2, "path");
    lua_pushstring(L, paths.cpath.c_str());
    lua_setfield(L, -2, "cpath");
    lua_pushcfunction(L, refuse_loadlib);
    lua_setfield(L, -2, "loadlib");
    lua_getfield(L, -1, "searchers");
    // Searchers 3 and 4 are the ones that load C libraries; 1 (preload) and 2 (Lua files) stay.
    // They are overwritten rather than removed, so the list keeps its length and has no hole.
    for (lua_Integer native_searcher : {3, 4}) {
      lua_pushcfunction(L, refuse_native_module);
      lua_rawseti(L, -2, native_searcher);
    }
    return 0;
  });
}

// Puts `prefix` directly in front of the current path. The caller supplies the closing ';':
// "lib/?.lua;" before "./?.lua" gives "lib/?.lua;./?.lua". Type errors are raised inside the
// protected body and come back as a failed Result.
Result<void> prepend_package_path(lua_State* state, std::string_view prefix) {
  return protected_call(state, 0, 0, [prefix](lua_State* L) {
    if (lua_getglobal(L, LUA_LOADLIBNAME) != LUA_TTABLE) return luaL_error(L, "the global 'package' is not a table");
    if (lua_getfield(L, -1, "path") != LUA_TSTRING) return luaL_error(L, "'package.path' is not a string");
    lua_pushlstring(L, prefix.data(), prefix.size());
    // The old path is on top after getfield; moving the prefix beneath it makes lua_concat join
    // them in the right order.
    lua_insert(L, -2);
    lua_concat(L, 2);
    lua_setfield(L, -2, "path");
    return 0;
  });
}

Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail("Failed to read Lua script '{}': {}", path.string(), std::strerror(errno));
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return fail("Failed to read Lua script '{}': {}", path.string(), std::strerror(errno));
  return bytes;
}

// Reads the error object from the top of the stack, so it must run before that object is popped.
// `usual` names the kind of error unless Lua ran out of memory.
std::string status_error(lua_State* state, int status, std::string_view usual) {
  const std::string_view kind = status == LUA_ERRMEM ? "memory error" : usual;
  return fmt::format("{}: {}", kind, error_text(state, -1));
}

// Compiles and runs a script, leaving its first result on the stack. A file that is one
// expression (a table constructor without "return") yields its value, so "return " is tried in
// front of the source first. Only text is accepted: Lua does not verify precompiled chunks, and
// a malformed one can crash the host.
Result<void> run_chunk(lua_State* state, const std::string& source) {
  // The prefix holds no line break, so line numbers in messages still match the file. "{ a = 1 }"
  // compiles this way; a source that starts with "local" or its own "return" does not, and is
  // compiled unchanged below. An empty source becomes a plain return and yields nil.
  const std::string with_return = "return " + source;
  int status = luaL_loadbufferx(state, with_return.data(), with_return.size(), kChunkName, "t");
  if (status != LUA_OK) {
    // Drops the message of the first attempt; if both fail, the error reported is the one for the
    // source as written.
    lua_pop(state, 1);
    status = luaL_loadbufferx(state, source.data(), source.size(), kChunkName, "t");
    if (status != LUA_OK) return fail("{}", status_error(state, status, "syntax error"));
  }
  // The message handler has to lie below the function, so it is pushed and then moved under the
  // chunk, to index gettop - 1.
  lua_pushcfunction(state, plain_message_handler);
  lua_insert(state, -2);
  status = lua_pcall(state, 0, 1, lua_gettop(state) - 1);
  // On success and on failure alike lua_pcall leaves one value above the handler, so removing the
  // slot below the top leaves the result or the error object.
  lua_remove(state, -2);
  if (status != LUA_OK) return fail("{}", status_error(state, status, "runtime error"));
  return {};
}

// `result` must be the stack index of the script's value. Once stored, require(stem) returns that
// value without running the file again; a nil result clears the entry instead.
Result<void> store_in_package_loaded(lua_State* state, const std::string& stem, int result) {
  lua_pushvalue(state, result);
  return protected_call(state, 1, 0, [&stem](lua_State* L) {
    if (lua_getglobal(L, LUA_LOADLIBNAME) != LUA_TTABLE) return luaL_error(L, "the global 'package' is not a table");
    if (lua_getfield(L, -1, "loaded") != LUA_TTABLE) return luaL_error(L, "'package.loaded' is not a table");
    // Index 1 is the copy pushed before the protected call, which the body receives as its
    // argument.
    lua_pushvalue(L, 1);
    lua_setfield(L, -2, stem.c_str());
    return 0;
  });
}

// The message a script raised, without Lua's position prefix: the first line, from after its
// first ": " when it has one.
std::string clean_script_error(std::string_view message) {
  // "script:3: bad: value" followed by a traceback gives "bad: value": the colon in "script:3" has
  // no space after it, so the first ": " is the end of the position prefix.
  if (message.empty()) return "Unknown Runtime Error";
  std::string_view line = message.substr(0, message.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::size_t separator = line.find(": ");
  if (separator == std::string_view::npos) return std::string(line);
  return std::string(text::trim(line.substr(separator + 2)));
}

}  // namespace

ScriptEngine::ScriptEngine(std::shared_ptr<models::EventBus> event_bus, std::string version,
                           ScriptEnvironment environment)
    : version_(std::move(version)),
      event_bus_(std::move(event_bus)),
      environment_(std::move(environment)),
      current_operation_(std::make_shared<CurrentOperation>()) {
  // If creation fails, lua_ stays null; if opening the libraries fails, lua_ is set but
  // startup_error_ still makes usable() refuse.
  Result<std::shared_ptr<LuaState>> created = LuaState::create();
  if (!created) {
    startup_error_ = created.error();
    return;
  }
  lua_ = std::move(*created);
  // Uses the member version_, as the parameter has been moved from. The host data is given the
  // same CurrentOperation object that set_current_operation() writes to.
  host_ = lua_->keep(std::make_shared<HostData>(HostData{version_, current_operation_}));
  if (Result<void> opened = open_libraries(lua_->get(), standard_package_paths(environment_)); !opened) {
    startup_error_ = opened.error().context("Failed to open the Lua standard libraries");
  }
}

ScriptEngine::~ScriptEngine() {
  // The references lock the state to release themselves, so they go while it is still open.
  exported_functions_.clear();
}

// A move hands over lua_ and leaves the source with a null pointer, which usable() reports. The
// host_ pointer stays valid in the target, because the LuaState that keeps its object does not
// itself move.
ScriptEngine::ScriptEngine(ScriptEngine&&) noexcept = default;
ScriptEngine& ScriptEngine::operator=(ScriptEngine&&) noexcept = default;

// The startup error is checked first: after a failed creation lua_ is null too, and the second
// check would wrongly blame a move.
Result<void> ScriptEngine::usable() const {
  if (startup_error_) return std::unexpected(*startup_error_);
  if (!lua_) return fail("The script engine has been moved from");
  return {};
}

Result<void> ScriptEngine::init() {
  TRY(usable());
  // The lock is declared before the guard, so the stack is restored while the lock is still held.
  std::lock_guard lock(lua_->mutex());
  StackGuard guard(lua_->get());
  TRY_CONTEXT(install_globals(lua_->get(), host_), "Failed to install the script globals");
  return add_luarocks_path();
}

// Expects the caller to hold the lock and a StackGuard. An unset or empty HOME, or a directory
// that is absent or cannot be examined, counts as success and leaves the path as it was.
Result<void> ScriptEngine::add_luarocks_path() {
  const std::optional<std::string> home = environment_.variable("HOME");
  if (!home || home->empty()) return {};
  lua_State* L = lua_->get();
  // Reading a global can run a metamethod and so raise, which is why even this single read is
  // protected.
  TRY_CONTEXT(protected_call(L, 0, 1,
                             [](lua_State* inner) {
                               lua_getglobal(inner, "_VERSION");
                               return 1;
                             }),
              "Failed to read the Lua version");
  // Checked first because error_text() also gives a text for other types, which would end up as a
  // directory name.
  if (lua_type(L, -1) != LUA_TSTRING) return fail("Failed to read the Lua version: '_VERSION' is not a string");
  std::string version = error_text(L, -1);
  // "Lua 5.4" becomes "5.4", so the directory is HOME/.luarocks/share/lua/5.4.
  if (version.starts_with("Lua ")) version.erase(0, 4);
  const std::filesystem::path directory = std::filesystem::path(*home) / ".luarocks" / "share" / "lua" / version;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(directory, error);
  if (error || !std::filesystem::exists(status)) return {};
  const std::string directory_text = utf8::lossy(directory.string());
  log::debug(kTarget, "Adding local Lua Rocks path '{}' to the Lua load path", directory_text);
  TRY_CONTEXT(prepend_package_path(L, directory_text + "/?.lua;"), "Failed to add '{}' to the Lua load path",
              directory_text);
  return {};
}

// The steps run in a fixed order: the load path is set before the script runs, so that its own
// require calls find its neighbours, and registration follows once the result is stored. Nothing
// is rolled back: after an error in a later step, the path entry and any listeners already added
// remain.
Result<void> ScriptEngine::load_lua_script(std::string_view source_name, const std::filesystem::path& path) {
  TRY(usable());
  std::lock_guard lock(lua_->mutex());
  lua_State* L = lua_->get();
  StackGuard guard(L);
  const std::string path_text = path.string();
  // A script without a directory part lies in the working directory; "/?.lua" alone would name
  // the file system root.
  const std::string directory = path.has_parent_path() ? utf8::lossy(path.parent_path().string()) : ".";
  TRY_CONTEXT(prepend_package_path(L, directory + "/?.lua;"), "Failed to prepare the Lua load path for '{}'",
              path_text);
  const std::string source = TRY(read_file(path));
  if (Result<void> ran = run_chunk(L, source); !ran) {
    return fail("Failed to execute Lua script '{}' - {}", path_text, ran.error().full());
  }
  // An absolute index, because the pushes below would shift a relative one.
  const int result = lua_gettop(L);
  if (const std::string stem = utf8::lossy(path.stem().string()); !stem.empty()) {
    TRY_CONTEXT(store_in_package_loaded(L, stem, result), "Failed to store the result of '{}' in package.loaded",
                path_text);
  }
  // A script need not return a table; any other result is accepted and registers nothing. The same
  // holds for each of the two fields when it is not a table.
  if (lua_type(L, result) != LUA_TTABLE) return {};
  TRY(push_field(L, result, "event_handlers"));
  if (lua_type(L, -1) == LUA_TTABLE) TRY(register_event_handlers(source_name, lua_gettop(L)));
  TRY(push_field(L, result, "exported_functions"));
  if (lua_type(L, -1) == LUA_TTABLE) {
    // The map is collected in full before it replaces the old one, so a bad entry leaves the
    // functions of an earlier script of this name in place.
    FunctionMap functions = TRY(collect_exported_functions(lua_gettop(L)));
    exported_functions_.insert_or_assign(std::string(source_name), std::move(functions));
  }
  return {};
}

// `table` must be an absolute index, since the traversal keeps a key and a value above it.
// Listeners are added as the entries are met, in Lua's unspecified table order, so a bad entry
// stops the loop with the earlier ones already on the bus.
Result<void> ScriptEngine::register_event_handlers(std::string_view source_name, int table) {
  lua_State* L = lua_->get();
  if (!lua_checkstack(L, 3)) return fail("Lua stack overflow");
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    // Keys are tested with lua_type, not lua_isstring, which also accepts numbers.
    if (lua_type(L, -2) != LUA_TSTRING) return fail("Event handler keys must be a string, got {}", debug_value(L, -2));
    if (lua_type(L, -1) != LUA_TFUNCTION) return fail("Event handlers must be a function, got {}", debug_value(L, -1));
    std::string pattern = TRY(lua_key_text(L, -2));
    LuaRef handler = TRY(LuaRef::create(lua_, -1));
    event_bus_->add_listener(std::move(pattern),
                             std::make_unique<LuaEventListener>(std::string(source_name), std::move(handler)));
    // Pops the value but keeps the key, from which lua_next continues.
    lua_pop(L, 1);
  }
  return {};
}

// Walks the table as register_event_handlers does but hands back a complete map or an error. A
// list such as { f } is refused, because its key is the number 1.
Result<ScriptEngine::FunctionMap> ScriptEngine::collect_exported_functions(int table) {
  lua_State* L = lua_->get();
  if (!lua_checkstack(L, 3)) return fail("Lua stack overflow");
  FunctionMap functions;
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    if (lua_type(L, -2) != LUA_TSTRING) {
      return fail("Exported function names must be a string, got {}", debug_value(L, -2));
    }
    if (lua_type(L, -1) != LUA_TFUNCTION) return fail("Exported functions must be a function, got {}", debug_value(L, -1));
    std::string name = utf8::lossy(error_text(L, -2));
    LuaRef function = TRY(LuaRef::create(lua_, -1));
    // Should two keys give the same text after utf8::lossy, the one met later wins.
    functions.insert_or_assign(std::move(name), std::move(function));
    lua_pop(L, 1);
  }
  return functions;
}

ExportedCallOutcome ScriptEngine::call_exported_function(std::string_view namespace_name, std::string_view name,
                                                         const std::optional<models::DataValue>& argument) {
  using Outcome = ExportedCallOutcome;
  if (Result<void> ready = usable(); !ready) return {Outcome::Failure{ready.error()}};
  // Taken before the lookup and held until the result is converted, so the map entry and the stack
  // stay under one lock throughout.
  std::lock_guard lock(lua_->mutex());
  const auto functions = exported_functions_.find(std::string(namespace_name));
  if (functions == exported_functions_.end()) {
    return {Outcome::Failure{Error(fmt::format("No exported functions for namespace '{}'", namespace_name))}};
  }
  const auto function = functions->second.find(std::string(name));
  if (function == functions->second.end()) {
    return {Outcome::Failure{Error(fmt::format("No exported function '{}' for namespace '{}'", name, namespace_name))}};
  }
  lua_State* L = lua_->get();
  StackGuard guard(L);
  // Three slots: the message handler, the function and an optional argument.
  if (!lua_checkstack(L, 3)) return {Outcome::Failure{Error("Lua stack overflow")}};
  lua_pushcfunction(L, traceback_message_handler);
  const int handler = lua_gettop(L);
  function->second.push(L);
  if (argument) {
    if (Result<void> pushed = data_value_to_lua(L, *argument); !pushed) return {Outcome::Failure{pushed.error()}};
  }
  // An empty optional calls the function with no argument at all. One result is requested, so a
  // function that returns nothing gives nil and further results are dropped.
  const int status = lua_pcall(L, argument ? 1 : 0, 1, handler);
  if (status == LUA_OK) {
    Result<models::DataValue> value = lua_to_data_value(L, -1);
    if (!value) return {Outcome::Failure{value.error().context(fmt::format("Failed to convert the function '{}' result", name))}};
    log::trace(kTarget, "Invoked Lua function '{}:{}' -> {}", namespace_name, name, value->to_debug_string());
    return {Outcome::Value{std::move(*value)}};
  }
  const std::string message = error_text(L, -1);
  // Only an ordinary runtime error that did not come from a host function is the script's own.
  // Running out of memory, or an error within the message handler, has another status and becomes
  // a Failure.
  if (status == LUA_ERRRUN && !is_host_error(L, -1)) {
    log::trace(kTarget, "Invoked Lua function '{}:{}' -> {}", namespace_name, name, message);
    return {Outcome::ScriptError{clean_script_error(message)}};
  }
  return {Outcome::Failure{Error(fmt::format("Failed to call exported Lua function '{}': {}", name, message))}};
}

// Writes through the shared object, so no Lua value is created here.
void ScriptEngine::set_current_operation(std::optional<models::DataValue> operation) {
  current_operation_->set(std::move(operation));
}

}  // namespace tamso::script_engine
