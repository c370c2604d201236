#pragma once
// The component type model: value types, function types, instance and component types, resources.
// Types are immutable and shared; structural equality lives in type_match.h, printing in type_print.h.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamso::wasm::engine {
struct ModuleInfo;
}

namespace tamso::wasm::component {

/// The kinds of component value types.
enum class TypeKind : uint8_t {
  kBool, kS8, kU8, kS16, kU16, kS32, kU32, kS64, kU64, kF32, kF64, kChar, kString, kErrorContext,
  kRecord, kVariant, kList, kTuple, kFlags, kEnum, kOption, kResult, kOwn, kBorrow, kStream, kFuture,
};

/// A resource type. Identity is the object itself: two handles have the same type exactly when they
/// point to the same ResourceType (after an imported resource has been bound to the host's).
struct ResourceType {
  enum class Origin : uint8_t {
    kHost,      ///< defined by the host through the linker
    kGuest,     ///< defined inside a component: `(resource (rep i32) (dtor f))`
    kAbstract,  ///< a `(sub resource)` import or export bound at instantiation
  };
  std::string name;  ///< for messages only; names never take part in comparisons
  Origin origin = Origin::kAbstract;
  std::optional<uint32_t> dtor;  ///< core function index of a guest destructor
  /// Set on the new type index an export of a resource creates: equal to this resource in every
  /// comparison, but named only by the export.
  std::shared_ptr<const ResourceType> same_as;
  /// Set with `same_as` on an export ascribed `(sub resource)`: seen from outside the component it is a
  /// type of its own, even beside another export of the same resource.
  bool distinct = false;
};
using ResourceTypePtr = std::shared_ptr<const ResourceType>;

struct ValType;
/// Value types are shared between every place that uses them.
using ValTypePtr = std::shared_ptr<const ValType>;

/// A named field of a record, or a named parameter of a function.
struct Field {
  std::string name;
  ValTypePtr type;
};

/// A case of a variant; `type` is null for a case without payload.
struct Case {
  std::string name;
  ValTypePtr type;
};

/// A figure derived from a type alone, kept on the type once computed (0 = not yet). Copies start empty;
/// threads racing to fill it store the same figure.
struct TypeCache {
  mutable std::atomic<uint64_t> value{0};
  TypeCache() = default;
  TypeCache(const TypeCache&) {}
  TypeCache& operator=(const TypeCache&) {
    value.store(0, std::memory_order_relaxed);
    return *this;
  }
};

/// A component value type. Which members are used depends on `kind`.
struct ValType {
  TypeKind kind = TypeKind::kBool;
  std::vector<Field> fields;        ///< record
  std::vector<Case> cases;          ///< variant
  std::vector<ValTypePtr> types;    ///< tuple
  std::vector<std::string> labels;  ///< flags, enum
  ValTypePtr element;               ///< list, option; stream and future (null when bare)
  ValTypePtr ok;                    ///< result: the ok payload or null
  ValTypePtr err;                   ///< result: the error payload or null
  std::optional<uint32_t> length;   ///< list of a fixed length
  ResourceTypePtr resource;         ///< own, borrow
  TypeCache layout;                 ///< the canonical ABI's size and alignment, filled by abi.cc
  TypeCache flat;                   ///< the canonical ABI's flattened core types, filled by abi.cc

  /// One of the primitive kinds bool to string.
  static ValTypePtr primitive(TypeKind kind);
  static ValTypePtr record(std::vector<Field> fields);
  static ValTypePtr variant(std::vector<Case> cases);
  static ValTypePtr list(ValTypePtr element);
  static ValTypePtr tuple(std::vector<ValTypePtr> types);
  static ValTypePtr flags(std::vector<std::string> labels);
  static ValTypePtr enumeration(std::vector<std::string> labels);
  static ValTypePtr option(ValTypePtr element);
  static ValTypePtr result(ValTypePtr ok, ValTypePtr err);
  static ValTypePtr own(ResourceTypePtr resource);
  static ValTypePtr borrow(ResourceTypePtr resource);
};

/// A component function type. Parameter names are kept for messages and bindings but never compared.
struct FuncType {
  std::vector<Field> params;
  ValTypePtr result;  ///< null when the function returns nothing
  bool async = false;
};
using FuncTypePtr = std::shared_ptr<const FuncType>;

struct InstanceType;
struct ComponentType;
struct DefType;
using InstanceTypePtr = std::shared_ptr<const InstanceType>;
using ComponentTypePtr = std::shared_ptr<const ComponentType>;
using DefTypePtr = std::shared_ptr<const DefType>;

/// The type of an import or export.
struct ExternType {
  enum class Kind : uint8_t { kCoreModule, kFunc, kValue, kType, kComponent, kInstance };
  Kind kind = Kind::kFunc;
  FuncTypePtr func;            ///< kFunc
  InstanceTypePtr instance;    ///< kInstance
  ComponentTypePtr component;  ///< kComponent
  DefTypePtr type;             ///< kType: the type it equals, a fresh abstract resource for `(sub resource)`
  ValTypePtr value;            ///< kValue
  std::shared_ptr<const engine::ModuleInfo> module;  ///< kCoreModule: its imports and exports, when known
};

/// A named import or export.
struct NamedExtern {
  std::string name;
  ExternType type;
};

/// The type of a component instance: its exports in order.
struct InstanceType {
  std::vector<NamedExtern> exports;
  /// The export named `name`, or null.
  const ExternType* find(std::string_view name) const;
};

/// The type of a component: its imports and exports in order.
struct ComponentType {
  std::vector<NamedExtern> imports;
  std::vector<NamedExtern> exports;
};

/// One entry of a type index space.
struct DefType {
  enum class Kind : uint8_t { kValue, kFunc, kComponent, kInstance, kResource, kCoreModule };
  Kind kind = Kind::kValue;
  ValTypePtr value;
  FuncTypePtr func;
  ComponentTypePtr component;
  InstanceTypePtr instance;
  ResourceTypePtr resource;
};

/// Whether `kind` is bool, an integer, a float, char or string.
bool is_primitive(TypeKind kind);

}  // namespace tamso::wasm::component
