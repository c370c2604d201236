#pragma once
// What a core module imports and exports, read from its binary without compiling it.
// Engines whose own API does not report signatures (the WebAssembly JS API) need it to convert values.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/error.h"
#include "wasm/engine/value.h"

namespace tamso::wasm::engine {

/// The kinds of things a core module imports or exports.
enum class ExternKind : uint8_t { kFunc = 0, kTable = 1, kMemory = 2, kGlobal = 3, kTag = 4 };

/// "func", "table", "memory", "global" or "tag".
const char* to_string(ExternKind kind);

/// One import or export; `func` is set for functions, `global` for globals.
struct ExternDesc {
  std::string module;  ///< empty for exports
  std::string name;
  ExternKind kind = ExternKind::kFunc;
  std::optional<FuncType> func;
  std::optional<ValType> global;
};

/// The interface of a core module.
struct ModuleInfo {
  std::vector<ExternDesc> imports;
  std::vector<ExternDesc> exports;
  bool has_start = false;

  /// The export named `name`, or null.
  const ExternDesc* find_export(std::string_view name) const;
};

/// Reads the type, import, function, global, export and start sections of a core module binary.
/// Fails with a message naming the section and offset on a malformed or truncated binary.
Result<ModuleInfo> read_module_info(std::span<const uint8_t> bytes);

}  // namespace tamso::wasm::engine
