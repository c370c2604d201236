#pragma once
// Types in WIT-like text, for messages.

#include <string>

#include "wasm/component/types.h"

namespace tamso::wasm::component {

/// "record { key: string, value: list<u8> }", "result<u32, string>", "own<file-handle>" and so on.
std::string to_string(const ValType& type);
/// "u8", "record", "own" and so on: the name of a kind.
const char* to_string(TypeKind kind);
/// "func(a: u32, b: string) -> bool".
std::string to_string(const FuncType& type);
/// "func", "instance", "type", "component", "core module" or "value".
const char* to_string(ExternType::Kind kind);

}  // namespace tamso::wasm::component
