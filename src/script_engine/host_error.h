#pragma once
// Errors raised by host functions (dbg, http, current_operation) reach scripts as plain strings,
// so that scripts can catch, print and concatenate them. The engine still has to tell them apart
// from errors that scripts raise themselves: an exported function that fails inside a host
// function is a call failure, not a script error. The last raised host error is therefore kept
// in the registry and recognised by value.

struct lua_State;

namespace tamso::script_engine {

/// Raises the string on top of the stack, prefixed with the position of the calling Lua code
/// ("script:3: "), as a host function's error. Call it only from a lua_CFunction, after every C++
/// object with a destructor in that function has ended. Never returns.
int raise_host_error(lua_State* state);

/// True when the value at `index` is the error that raise_host_error raised last.
bool is_host_error(lua_State* state, int index);

/// Message handlers for lua_pcall. A host error passes unchanged; any other error object becomes
/// a string (a table's __tostring is used when it yields a string, else
/// "(error object is a <type> value)"); the second handler appends a stack traceback.
int plain_message_handler(lua_State* state);
int traceback_message_handler(lua_State* state);

}  // namespace tamso::script_engine
