#pragma once
// A decoded component: its definitions in binary order, every index already checked, and every type
// reference resolved into the type model. Instantiation replays the definitions in order.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "support/error.h"
#include "wasm/component/types.h"

namespace tamso::wasm::component {

/// Sorts of core definitions.
enum class CoreSort : uint8_t { kFunc, kTable, kMemory, kGlobal, kTag, kType, kModule, kInstance };
/// Sorts of component definitions; kCore carries a CoreSort alongside.
enum class Sort : uint8_t { kCore, kFunc, kValue, kType, kComponent, kInstance };

/// A reference to one definition of an index space.
struct SortIdx {
  Sort sort = Sort::kFunc;
  CoreSort core_sort = CoreSort::kFunc;  ///< when sort is kCore
  uint32_t index = 0;
};

/// An embedded core module. `index` counts core modules in binary order, so that compiled modules can be
/// kept in a parallel vector.
struct CoreModuleDef {
  std::span<const uint8_t> bytes;  ///< a view into Component::bytes
  uint32_t index = 0;
};

/// `(core instance (instantiate m (with name i)*))` or `(core instance (export name sortidx)*)`.
struct CoreInstanceDef {
  struct Arg {
    std::string name;
    uint32_t instance = 0;
  };
  struct InlineExport {
    std::string name;
    CoreSort sort = CoreSort::kFunc;
    uint32_t index = 0;
  };
  std::optional<uint32_t> module;  ///< set for instantiate
  std::vector<Arg> args;
  std::vector<InlineExport> exports;
};

/// A core type definition; only counted, since core types never reach the host.
struct CoreTypeDef {};

struct Component;

/// A nested component definition.
struct ComponentDef {
  std::shared_ptr<const Component> component;
};

/// `(instance (instantiate c (with name sortidx)*))` or `(instance (export name sortidx)*)`.
struct InstanceDef {
  struct Item {
    std::string name;
    SortIdx item;
  };
  std::optional<uint32_t> component;  ///< set for instantiate
  std::vector<Item> args;
  std::vector<Item> exports;
  InstanceTypePtr type;  ///< the new instance's type, with the resource types it creates
};

/// An alias of an instance export, a core instance export, or a definition of an enclosing component.
struct AliasDef {
  enum class Target : uint8_t { kExport, kCoreExport, kOuter };
  Sort sort = Sort::kFunc;
  CoreSort core_sort = CoreSort::kFunc;
  Target target = Target::kExport;
  uint32_t instance = 0;  ///< kExport, kCoreExport
  std::string name;       ///< kExport, kCoreExport
  uint32_t outer_count = 0;
  uint32_t outer_index = 0;
};

/// A component type definition, resolved.
struct TypeDef {
  DefTypePtr type;
};

/// String encodings a component can declare for lifting and lowering.
enum class StringEncoding : uint8_t { kUtf8, kUtf16, kLatin1Utf16 };

/// The options of a canonical definition.
struct CanonOptions {
  StringEncoding encoding = StringEncoding::kUtf8;
  std::optional<uint32_t> memory;       ///< core memory index
  std::optional<uint32_t> realloc;      ///< core function index
  std::optional<uint32_t> post_return;  ///< core function index
  bool async = false;
  std::optional<uint32_t> callback;
};

/// A canonical definition: lift (makes a component function), lower and the resource built-ins (make core
/// functions).
struct CanonDef {
  enum class Kind : uint8_t { kLift, kLower, kResourceNew, kResourceDrop, kResourceRep };
  Kind kind = Kind::kLift;
  uint32_t func = 0;  ///< lift: core function; lower: component function
  CanonOptions options;
  FuncTypePtr type;          ///< lift: the lifted type; lower: the lowered function's type
  ResourceTypePtr resource;  ///< resource built-ins
};

/// A component start function.
struct StartDef {
  uint32_t func = 0;
  std::vector<uint32_t> args;
  uint32_t results = 0;
};

/// A component import.
struct ImportDef {
  std::string name;
  ExternType type;
};

/// A component export.
struct ExportDef {
  std::string name;
  SortIdx item;
  ExternType type;  ///< the exported item's type (the ascribed one when given)
};

using Definition = std::variant<CoreModuleDef, CoreInstanceDef, CoreTypeDef, ComponentDef, InstanceDef, AliasDef,
                                TypeDef, CanonDef, StartDef, ImportDef, ExportDef>;

/// A decoded component. Immutable once decoded; shared by every instantiation.
struct Component {
  /// The definitions in binary order.
  std::vector<Definition> definitions;
  /// Imports and exports in binary order (also present among the definitions).
  ComponentType type;
  /// Every core module of this component and of nested components, in binary order of this component.
  uint32_t core_module_count = 0;
  /// The bytes the core module views point into; shared by nested components.
  std::shared_ptr<const std::vector<uint8_t>> bytes;
};

/// Decodes a component binary. Fails with a message naming the cause and the byte offset on truncated
/// input, a core module, an unknown section, an out-of-range index or a malformed type.
Result<std::shared_ptr<const Component>> decode_component(std::vector<uint8_t> bytes);

/// Whether `bytes` start with the header of a component (rather than a core module).
bool is_component(std::span<const uint8_t> bytes);

}  // namespace tamso::wasm::component
