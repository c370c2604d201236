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
#include "wasm/reader.h"

namespace tamso::wasm::engine {

/// The kinds of things a core module imports or exports.
enum class ExternKind : uint8_t { kFunc = 0, kTable = 1, kMemory = 2, kGlobal = 3, kTag = 4 };

/// "func", "table", "memory", "global" or "tag".
const char* to_string(ExternKind kind);

/// The size limits of a table or memory, in elements or pages.
struct Limits {
  uint64_t min = 0;
  std::optional<uint64_t> max;
  bool shared = false;
  bool is64 = false;
};

/// One import or export; `func` is set for functions and tags whose types are all numeric, `global` for
/// numeric globals.
struct ExternDesc {
  std::string module;  ///< empty for exports
  std::string name;
  ExternKind kind = ExternKind::kFunc;
  std::optional<FuncType> func;
  std::optional<ValType> global;
  bool global_mutable = false;
  Limits limits;        ///< table, memory
  std::string element;  ///< table: its element type ("funcref"); empty when it refers to a defined type
};

/// The interface of a core module.
struct ModuleInfo {
  std::vector<ExternDesc> imports;
  std::vector<ExternDesc> exports;
  bool has_start = false;

  /// The export named `name`, or null.
  const ExternDesc* find_export(std::string_view name) const;
};

/// Reads the limits of a table or memory type; a memory's bounds are checked against its address space.
Result<Limits> read_limits(Reader& in, bool memory);

/// Reads a reference type whose first byte `code` was read: its text ("funcref", "(ref extern)"), or empty
/// when it refers to a defined type, whose identity this reader does not track.
Result<std::string> read_ref_type(Reader& in, uint8_t code);

/// Checks that an item described by `given` can satisfy an import described by `wanted`: same kind, equal
/// function and global types, the same table element type, limits within the wanted ones. Parts that
/// either side leaves unknown are not compared. The error names the first difference.
Result<void> check_import_type(const ExternDesc& given, const ExternDesc& wanted);

/// Reads the type, import, function, global, export and start sections of a core module binary.
/// Fails with a message naming the section and offset on a malformed or truncated binary.
Result<ModuleInfo> read_module_info(std::span<const uint8_t> bytes);

}  // namespace tamso::wasm::engine
