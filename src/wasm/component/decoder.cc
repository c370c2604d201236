// Decoding of the component binary format. Every index is checked against its index space as the
// definitions are read, and type references are resolved at once, so later stages trust the model.

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "support/try.h"
#include "wasm/component/component.h"
#include "wasm/component/abi.h"
#include "wasm/component/names.h"
#include "wasm/component/validate.h"
#include "wasm/engine/module_info.h"
#include "wasm/reader.h"

namespace tamso::wasm::component {

namespace {

constexpr uint8_t kComponentHeader[] = {0x00, 0x61, 0x73, 0x6d, 0x0d, 0x00, 0x01, 0x00};
constexpr uint8_t kCoreHeader[] = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00};
// Bounds that keep hostile input from exhausting the stack in this decoder and in every type walk later.
constexpr unsigned kMaxScopeDepth = 32;
constexpr unsigned kMaxTypeDepth = 100;
// Value types are shared, so a few bytes of definitions can describe a type whose flattened form is
// astronomically large (each level a tuple of two of the level below, or a long fixed-length list).
// Every walk of the canonical ABI is proportional to this expanded size, so it is bounded.
constexpr uint64_t kMaxTypeSize = 1'000'000;

// What is known of one export of a core instance: its sort, and its type where known.
struct CoreItem {
  CoreSort sort = CoreSort::kFunc;
  // Empty when no more than the sort is known, as for a tag exported by an inline core instance.
  // An alias then still checks the sort, and the type check of an instantiation is skipped.
  std::optional<engine::ExternDesc> desc;
};
using CoreExports = std::map<std::string, CoreItem, std::less<>>;

// kUnknown marks a core type that has an index but cannot be looked into, such as one aliased from
// a core instance. Checks let it pass where they would refuse the wrong known kind.
enum class CoreTypeKind : uint8_t { kFunc, kModule, kUnknown };

// A core type: a function's signature when numeric, a module type's imports and exports.
struct CoreTypeInfo {
  CoreTypeKind kind = CoreTypeKind::kUnknown;
  // Empty even for kFunc when the signature has a reference or vector type.
  std::optional<engine::FuncType> func;
  std::shared_ptr<const engine::ModuleInfo> module;
};

// One index-space scope: a component definition, or a component or instance type declarator.
struct Scope {
  // Points to the scope of the enclosing call, which lives on the stack for as long as this one
  // does; null for the outermost component.
  Scope* parent = nullptr;
  // False for the scopes of component and instance types. It decides whether a resource may be
  // defined here and where an outer alias crosses a component boundary.
  bool is_component = false;
  std::vector<DefTypePtr> types;
  std::vector<FuncTypePtr> funcs;
  std::vector<InstanceTypePtr> instances;
  std::vector<ComponentTypePtr> components;
  uint32_t values = 0;
  // The sizes of the core index spaces, against which indices are checked. A definition that
  // raises a count also appends to the matching vector below, even if only an empty entry, or
  // later indices would find the wrong item. Tags have a count and no vector.
  uint32_t core_counts[8] = {};  // by CoreSort
  ComponentType declared;        // a declarator's imports and exports
  // What is known of the core modules, instances and functions, by index; null or none where a
  // definition cannot be looked into (an imported module, a signature with reference types).
  std::vector<std::shared_ptr<const engine::ModuleInfo>> core_modules;
  std::vector<std::shared_ptr<const CoreExports>> core_instances;
  std::vector<std::optional<engine::FuncType>> core_funcs;
  // Tables, memories and globals, which only aliases of core instance exports define here.
  std::vector<std::optional<engine::ExternDesc>> core_tables, core_memories, core_globals;
  std::vector<CoreTypeInfo> core_types;
  NamedTypes names;  // nominal types the imports and exports so far named
  // Resources named by the imports and exports so far, for `[method]r.m` and the like.
  struct ResourceName {
    std::string name;
    const ResourceType* resource;
    bool import;
  };
  std::vector<ResourceName> resource_names;
  // Resource types this scope created: defined, declared `(sub resource)`, or made fresh for an instance.
  std::unordered_set<const ResourceType*> created;
  unsigned depth = 0;

  uint32_t& core(CoreSort sort) { return core_counts[static_cast<size_t>(sort)]; }
  // Whether `r` was created in this scope or an enclosing one, rather than inside a component or type.
  bool sees(const ResourceType* r) const {
    // Goes by the address of the resource type, so a copy made for an export must be entered in
    // `created` on its own.
    for (const Scope* s = this; s; s = s->parent)
      if (s->created.contains(r)) return true;
    return false;
  }
};

// For messages only. Both tables are indexed by the enumerator's value, so a change to the order
// of CoreSort or Sort has to be made here too.
const char* sort_name(Sort sort, CoreSort core_sort) {
  if (sort == Sort::kCore) {
    static const char* names[] = {"core func", "core table", "core memory", "core global", "core tag",
                                  "core type", "core module", "core instance"};
    return names[static_cast<size_t>(core_sort)];
  }
  static const char* names[] = {"core", "func", "value", "type", "component", "instance"};
  return names[static_cast<size_t>(sort)];
}

// Reads a whole binary in one pass. Nested components go through the same Decoder with a Scope of
// their own, so the scope holds what is local to an index space, while the members hold what spans
// the binary: the module counter and the recorded sizes and depths of types. Readers for sections
// check an entry first and add it to its index space last, so an entry can refer only to earlier
// ones.
class Decoder {
 public:
  explicit Decoder(std::shared_ptr<const std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {}

  // Decodes one component up to the end of `in`; section() calls it again for a nested component,
  // with the enclosing scope as `parent`. The outermost one has depth 0, so 32 levels of nesting
  // below it pass and the next is refused before its header is read.
  Result<std::shared_ptr<const Component>> component(Reader& in, Scope* parent) {
    auto result = std::make_shared<Component>();
    result->bytes = bytes_;
    Scope scope;
    scope.parent = parent;
    scope.is_component = true;
    scope.depth = parent ? parent->depth + 1 : 0;
    if (scope.depth > kMaxScopeDepth) return in.error("Components nest deeper than {} levels", kMaxScopeDepth);
    TRY(header(in));
    while (!in.at_end()) {
      uint8_t id = TRY(in.byte());
      uint32_t size = TRY(in.u32());
      // Taken after the id and the size, where the contents begin, so that the section's own
      // reader reports offsets within the whole binary.
      size_t start = in.offset();
      Reader body(TRY(in.bytes(size)), start);
      TRY(section(id, body, scope, *result));
      // A section must use up exactly its declared size. Reading beyond it fails in `body`;
      // reading less is refused here, as the outer loop would otherwise skip the rest unnoticed.
      if (!body.at_end()) return body.error("Section {} has {} unread bytes", id, body.remaining());
    }
    result->core_module_count = module_count_;
    return std::shared_ptr<const Component>(std::move(result));
  }

 private:
  Result<void> header(Reader& in) {
    auto head = in.bytes(8);
    // Replaces the reader's own error for a short read, since an input under eight bytes is better
    // described as a whole.
    if (!head) return fail("The file is too short to be a WebAssembly component");
    // The order of the three tests picks the message: a core module shares the first four bytes
    // with a component, so it has to be recognised before the version test would call it an
    // unsupported component.
    if (std::equal(head->begin(), head->end(), std::begin(kCoreHeader)))
      return fail("The file is a WebAssembly core module, not a component");
    if (!std::equal(head->begin(), head->begin() + 4, std::begin(kComponentHeader)))
      return fail("The file is not WebAssembly: the magic number is missing");
    if (!std::equal(head->begin(), head->end(), std::begin(kComponentHeader)))
      return fail("The component has an unsupported version or layer");
    return {};
  }

  // Dispatches on the section id. Sections may come in any order and may repeat, since their
  // entries simply extend the index spaces of `scope` and the definitions of `out`.
  Result<void> section(uint8_t id, Reader& in, Scope& scope, Component& out) {
    switch (id) {
      case 0: {
        // A custom section's contents are free-form, but its name must be whole and valid UTF-8.
        auto name = in.name();
        if (!name) return fail("Malformed custom section name: {}", name.error().message());
        return in.skip(in.remaining());
      }
      case 1: {
        auto bytes = TRY(in.bytes(in.remaining()));
        // The definition keeps a view into the shared bytes, not a copy. The number is taken from
        // the decoder's counter, so modules in nested components share one numbering with those
        // around them.
        out.definitions.push_back(CoreModuleDef{bytes, module_count_++});
        ++scope.core(CoreSort::kModule);
        // A module that cannot be read here does not stop the decoding: it gets a null entry, and
        // instantiations of it are not checked against its imports. The import names are checked
        // before `info` is moved away.
        auto info = engine::read_module_info(bytes);
        if (info) TRY(unique_core_imports(in, *info, "core module"));
        scope.core_modules.push_back(info ? std::make_shared<const engine::ModuleInfo>(std::move(*info)) : nullptr);
        return {};
      }
      case 2: return each(in, [&] { return core_instance(in, scope, out); });
      case 3:
        return each(in, [&]() -> Result<void> {
          TRY(core_type(in, scope));
          out.definitions.push_back(CoreTypeDef{});
          return {};
        });
      case 4: {
        // The offset is read before the bytes are taken, since taking them moves the reader to the
        // section's end.
        size_t start = in.offset();
        auto bytes = TRY(in.bytes(in.remaining()));
        Reader nested(bytes, start);
        auto component = TRY(this->component(nested, &scope));
        // The type gets a shared object of its own because record_size files the size under its
        // address; that same pointer goes into the scope, where extern_size looks it up again.
        auto type = std::make_shared<const ComponentType>(component->type);
        TRY(record_size(in, type.get(), type->imports, type->exports, "component"));
        scope.components.push_back(std::move(type));
        out.definitions.push_back(ComponentDef{std::move(component)});
        return {};
      }
      case 5: return each(in, [&] { return instance(in, scope, out); });
      case 6:
        return each(in, [&]() -> Result<void> {
          out.definitions.push_back(TRY(alias(in, scope)));
          return {};
        });
      case 7:
        return each(in, [&]() -> Result<void> {
          DefTypePtr type = TRY(def_type(in, scope));
          // Added after def_type has returned, so a type cannot refer to its own index and the
          // type graph has no cycles.
          scope.types.push_back(type);
          out.definitions.push_back(TypeDef{type});
          return {};
        });
      case 8: return each(in, [&] { return canon(in, scope, out); });
      case 9: return start(in, scope, out);
      case 10: return each(in, [&] { return import(in, scope, out); });
      case 11: return each(in, [&] { return export_(in, scope, out); });
      case 12: return in.error("Value definitions are not supported");
      default: return in.error("Unknown section id {}", id);
    }
  }

  template <typename F>
  Result<void> each(Reader& in, F&& read_one) {
    // Reads a count and then calls `read_one` that many times; the first failure ends the section.
    // It is used by the sections that hold a vector of entries.
    uint32_t n = TRY(in.count());
    for (uint32_t i = 0; i < n; ++i) TRY(read_one());
    return {};
  }

  // ---- indices ----

  Result<uint32_t> index(Reader& in, size_t size, const char* what) {
    // Valid indices run from 0 to size - 1, so an empty index space refuses every index.
    uint32_t i = TRY(in.u32());
    if (i >= size) return in.error("{} index {} is out of range (there are {})", what, i, size);
    return i;
  }

  Result<CoreSort> core_sort(Reader& in) {
    uint8_t b = TRY(in.byte());
    switch (b) {
      case 0x00: return CoreSort::kFunc;
      case 0x01: return CoreSort::kTable;
      case 0x02: return CoreSort::kMemory;
      case 0x03: return CoreSort::kGlobal;
      case 0x04: return CoreSort::kTag;
      case 0x10: return CoreSort::kType;
      case 0x11: return CoreSort::kModule;
      case 0x12: return CoreSort::kInstance;
      default: return in.error("Unknown core sort 0x{:02x}", b);
    }
  }

  // Reads the sort alone and leaves `index` at 0. alias() uses it this way, as an alias names its
  // target differently; sort_idx() reads the index as well.
  Result<SortIdx> sort(Reader& in) {
    SortIdx s;
    uint8_t b = TRY(in.byte());
    switch (b) {
      case 0x00: s.sort = Sort::kCore; s.core_sort = TRY(core_sort(in)); break;
      case 0x01: s.sort = Sort::kFunc; break;
      case 0x02: s.sort = Sort::kValue; break;
      case 0x03: s.sort = Sort::kType; break;
      case 0x04: s.sort = Sort::kComponent; break;
      case 0x05: s.sort = Sort::kInstance; break;
      default: return in.error("Unknown sort 0x{:02x}", b);
    }
    return s;
  }

  // The bound for an index of the given sort. Core sorts and values have counters; the others are
  // measured by the vector that holds their types.
  size_t space_size(Scope& scope, const SortIdx& s) {
    switch (s.sort) {
      case Sort::kCore: return scope.core(s.core_sort);
      case Sort::kFunc: return scope.funcs.size();
      case Sort::kValue: return scope.values;
      case Sort::kType: return scope.types.size();
      case Sort::kComponent: return scope.components.size();
      case Sort::kInstance: return scope.instances.size();
    }
    return 0;
  }

  Result<SortIdx> sort_idx(Reader& in, Scope& scope) {
    SortIdx s = TRY(sort(in));
    s.index = TRY(index(in, space_size(scope, s), sort_name(s.sort, s.core_sort)));
    return s;
  }

  // The type of an existing definition, as an import or export would carry it.
  Result<ExternType> extern_of(Reader& in, Scope& scope, const SortIdx& s) {
    ExternType t;
    switch (s.sort) {
      case Sort::kFunc: t.kind = ExternType::Kind::kFunc; t.func = scope.funcs[s.index]; break;
      case Sort::kType: t.kind = ExternType::Kind::kType; t.type = scope.types[s.index]; break;
      case Sort::kInstance: t.kind = ExternType::Kind::kInstance; t.instance = scope.instances[s.index]; break;
      case Sort::kComponent: t.kind = ExternType::Kind::kComponent; t.component = scope.components[s.index]; break;
      case Sort::kCore:
        if (s.core_sort != CoreSort::kModule) return in.error("A {} cannot be a component export", sort_name(s.sort, s.core_sort));
        t.kind = ExternType::Kind::kCoreModule;
        if (auto module = known(scope.core_modules, s.index)) t.module = *module;
        break;
      case Sort::kValue: return in.error("Value definitions are not supported");
    }
    return t;
  }

  // Adds a definition of type `t` to its index space.
  void push(Scope& scope, const ExternType& t) {
    switch (t.kind) {
      case ExternType::Kind::kFunc: scope.funcs.push_back(t.func); break;
      case ExternType::Kind::kType: scope.types.push_back(t.type); break;
      case ExternType::Kind::kInstance: scope.instances.push_back(t.instance); break;
      case ExternType::Kind::kComponent: scope.components.push_back(t.component); break;
      case ExternType::Kind::kCoreModule:
        ++scope.core(CoreSort::kModule);
        scope.core_modules.push_back(t.module);
        break;
      case ExternType::Kind::kValue: ++scope.values; break;
    }
  }

  // ---- core instances, instances, aliases ----

  Result<void> core_instance(Reader& in, Scope& scope, Component& out) {
    CoreInstanceDef def;
    uint8_t form = TRY(in.byte());
    if (form == 0x00) {
      def.module = TRY(index(in, scope.core(CoreSort::kModule), "core module"));
      uint32_t n = TRY(in.count());
      for (uint32_t i = 0; i < n; ++i) {
        CoreInstanceDef::Arg arg;
        arg.name = TRY(in.name());
        for (const auto& previous : def.args)
          if (previous.name == arg.name) return in.error("Duplicate module instantiation argument named '{}'", arg.name);
        uint8_t kind = TRY(in.byte());
        // The arguments of a core instantiation are instances, whose exports supply the two-level
        // import names. No other sort is accepted.
        if (kind != 0x12) return in.error("Core instantiation argument '{}' is not an instance", arg.name);
        arg.instance = TRY(index(in, scope.core(CoreSort::kInstance), "core instance"));
        def.args.push_back(std::move(arg));
      }
    } else if (form == 0x01) {
      uint32_t n = TRY(in.count());
      for (uint32_t i = 0; i < n; ++i) {
        CoreInstanceDef::InlineExport e;
        e.name = TRY(in.name());
        for (const auto& previous : def.exports)
          if (previous.name == e.name) return in.error("Export name '{}' of a core instance is already defined", e.name);
        e.sort = TRY(core_sort(in));
        e.index = TRY(index(in, scope.core(e.sort), sort_name(Sort::kCore, e.sort)));
        def.exports.push_back(std::move(e));
      }
    } else {
      return in.error("Unknown core instance form 0x{:02x}", form);
    }
    // Has to run before `def` is moved into the definitions.
    scope.core_instances.push_back(TRY(core_instance_exports(in, scope, def)));
    ++scope.core(CoreSort::kInstance);
    out.definitions.push_back(std::move(def));
    return {};
  }

  template <typename T>
  static const T* known(const std::vector<T>& items, uint32_t index) {
    return index < items.size() ? &items[index] : nullptr;
  }

  static CoreSort core_sort_of(engine::ExternKind kind) {
    switch (kind) {
      case engine::ExternKind::kFunc: return CoreSort::kFunc;
      case engine::ExternKind::kTable: return CoreSort::kTable;
      case engine::ExternKind::kMemory: return CoreSort::kMemory;
      case engine::ExternKind::kGlobal: return CoreSort::kGlobal;
      case engine::ExternKind::kTag: return CoreSort::kTag;
    }
    return CoreSort::kFunc;
  }

  // What is known of core item `index` of `sort` in this scope.
  static std::optional<engine::ExternDesc> core_item(const Scope& scope, CoreSort sort, uint32_t index) {
    const std::vector<std::optional<engine::ExternDesc>>* items = nullptr;
    switch (sort) {
      case CoreSort::kFunc:
        // For functions the scope keeps just the signature, so a description is built around it.
        // If the signature is unknown the description is still given, with `func` empty.
        if (auto f = known(scope.core_funcs, index)) return engine::ExternDesc{.kind = engine::ExternKind::kFunc, .func = *f};
        return std::nullopt;
      case CoreSort::kTable: items = &scope.core_tables; break;
      case CoreSort::kMemory: items = &scope.core_memories; break;
      case CoreSort::kGlobal: items = &scope.core_globals; break;
      default: return std::nullopt;
    }
    auto item = known(*items, index);
    return item ? *item : std::nullopt;
  }

  // The exports of a new core instance, after checking an instantiation's arguments against the imports
  // of the module where both are known.
  Result<std::shared_ptr<const CoreExports>> core_instance_exports(Reader& in, Scope& scope, const CoreInstanceDef& def) {
    auto exports = std::make_shared<CoreExports>();
    if (!def.module) {
      for (const auto& e : def.exports) exports->emplace(e.name, CoreItem{e.sort, core_item(scope, e.sort, e.index)});
      return std::shared_ptr<const CoreExports>(std::move(exports));
    }
    auto module = known(scope.core_modules, *def.module);
    if (!module || !*module) return std::shared_ptr<const CoreExports>();
    const engine::ModuleInfo& info = **module;
    for (const auto& import : info.imports) {
      // The two names of a core import are resolved in turn: `module` picks the argument, `name`
      // the export of that argument's instance. Argument names were checked to be unique, so at
      // most one matches.
      const CoreInstanceDef::Arg* arg = nullptr;
      for (const auto& a : def.args)
        if (a.name == import.module) arg = &a;
      if (!arg) return in.error("Missing module instantiation argument named '{}'", import.module);
      auto given = known(scope.core_instances, arg->instance);
      // An argument whose exports are unknown cannot be checked here; the import is passed over
      // rather than refused.
      if (!given || !*given) continue;
      auto it = (*given)->find(import.name);
      if (it == (*given)->end())
        return in.error("Module instantiation argument '{}' does not export an item named '{}'", import.module, import.name);
      CoreSort want = core_sort_of(import.kind);
      // The sort is compared even when the type is unknown. The full type check below needs a
      // description of the given item.
      if (it->second.sort != want)
        return in.error("Module instantiation argument '{}': expected {} for '{}', found {}", import.module,
                        sort_name(Sort::kCore, want), import.name, sort_name(Sort::kCore, it->second.sort));
      if (it->second.desc)
        if (auto ok = engine::check_import_type(*it->second.desc, import); !ok)
          return in.error("Module instantiation argument '{}': type mismatch for import '{}:{}': {}", import.module,
                          import.module, import.name, ok.error().message());
    }
    for (const auto& e : info.exports) exports->emplace(e.name, CoreItem{core_sort_of(e.kind), e});
    return std::shared_ptr<const CoreExports>(std::move(exports));
  }

  // Names of a core module's or core module type's imports are unique.
  static Result<void> unique_core_imports(Reader& in, const engine::ModuleInfo& info, const char* what) {
    // The set holds views of the names inside `info`, which must not change during the call. A
    // pair counts as one name, so the same field name under two modules is fine.
    std::set<std::pair<std::string_view, std::string_view>> seen;
    for (const auto& import : info.imports)
      if (!seen.emplace(import.module, import.name).second)
        return in.error("Duplicate import name '{}:{}' in a {}", import.module, import.name, what);
    return {};
  }

  // Pairs each value type that `expected` (an import) declares with the one `given` (the argument) has.
  static void map_values(const ExternType& expected, const ExternType& given,
                         std::unordered_map<const ValType*, ValTypePtr>& values) {
    if (expected.kind != given.kind) return;
    if (expected.kind == ExternType::Kind::kType && expected.type->value && given.type->value) {
      values.emplace(expected.type->value.get(), given.type->value);
    } else if (expected.kind == ExternType::Kind::kInstance && expected.instance != given.instance) {
      for (const auto& e : expected.instance->exports)
        if (const ExternType* g = given.instance->find(e.name)) map_values(e.type, *g, values);
    }
  }

  // Like core_instance, this reads an instantiation or a bag of existing items, but it also works
  // out the type of the new instance. Checking the arguments fills `bindings` and `values`, and
  // instance_exports uses both to express the component's exports in terms of what was given.
  Result<void> instance(Reader& in, Scope& scope, Component& out) {
    InstanceDef def;
    uint8_t form = TRY(in.byte());
    auto type = std::make_shared<InstanceType>();
    if (form == 0x00) {
      def.component = TRY(index(in, scope.components.size(), "component"));
      uint32_t n = TRY(in.count());
      std::vector<NamedExtern> given;
      for (uint32_t i = 0; i < n; ++i) {
        std::string name = TRY(in.name());
        TRY(unique_name(in, given, name, "instantiation argument"));
        SortIdx item = TRY(sort_idx(in, scope));
        given.push_back({name, TRY(extern_of(in, scope, item))});
        def.args.push_back({std::move(name), item});
      }
      const ComponentType& instantiated = *scope.components[*def.component];
      // One set of bindings serves all imports, so that what one import settles about a resource
      // also holds for the ones checked after it.
      ResourceBindings bindings;
      // Only the resources the component declares may be bound; this scope's own are given types.
      bindings.keep_fixed([&](const ResourceType* r) { return scope.sees(r); });
      // Value types imported as `(eq t)` stand for the types given for them in the new instance.
      std::unordered_map<const ValType*, ValTypePtr> values;
      for (const auto& import : instantiated.imports) {
        const NamedExtern* arg = nullptr;
        for (const auto& g : given)
          if (g.name == import.name) arg = &g;
        // A missing argument is an error, while an argument that matches no import is not looked
        // at again.
        if (!arg) return in.error("Instantiating component {}: missing import named '{}'", *def.component, import.name);
        if (auto ok = check_subtype(arg->type, import.type, bindings); !ok)
          return in.error("Instantiating component {}: type mismatch for import '{}': {}", *def.component, import.name,
                          ok.error().full());
        // Runs only after check_subtype has accepted the argument.
        map_values(import.type, arg->type, values);
      }
      Freshened made;
      type->exports = instance_exports(instantiated, bindings, values, scope.names, keep(scope), made);
      // Must come before record_size below: until the copies are adopted they have no recorded
      // size, and extern_size would count each as 1 and let an oversized instance through.
      adopt(scope, made);
    } else if (form == 0x01) {
      uint32_t n = TRY(in.count());
      for (uint32_t i = 0; i < n; ++i) {
        std::string name = TRY(name_attributes(in, false));
        TRY(unique_name(in, type->exports, name, "export"));
        SortIdx item = TRY(sort_idx(in, scope));
        ExternType t = TRY(extern_of(in, scope, item));
        // Uses the flag that name_attributes set for this name, so no other name may be read in
        // between.
        TRY(check_implements(in, name, t));
        // A bag of exports has no index space of its own, so no export of it names a resource.
        if (auto checked = check_annotated_func(name, t, [](std::string_view) -> const ResourceType* { return nullptr; });
            !checked)
          return in.error("{}", checked.error().message());
        type->exports.push_back({name, std::move(t)});
        def.exports.push_back({std::move(name), item});
      }
    } else {
      return in.error("Unknown instance form 0x{:02x}", form);
    }
    TRY(record_size(in, type.get(), {}, type->exports, "instance"));
    def.type = type;
    scope.instances.push_back(std::move(type));
    out.definitions.push_back(std::move(def));
    return {};
  }

  // Resolves an alias and adds the target to this scope under a new index. It answers the
  // definition instead of appending it, because declarators() uses it inside types, where the
  // alias is restricted further and not kept as a definition.
  Result<AliasDef> alias(Reader& in, Scope& scope) {
    AliasDef def;
    SortIdx s = TRY(sort(in));
    def.sort = s.sort;
    def.core_sort = s.core_sort;
    uint8_t target = TRY(in.byte());
    if (target == 0x00) {
      def.target = AliasDef::Target::kExport;
      def.instance = TRY(index(in, scope.instances.size(), "instance"));
      def.name = TRY(in.name());
      const ExternType* e = scope.instances[def.instance]->find(def.name);
      if (!e) return in.error("Instance {} has no export '{}'", def.instance, def.name);
      // A nested export is already fully typed, so the alias reuses that type as it is: aliasing a
      // resource or a value type does not give it a new identity.
      ExternType t = *e;
      if (!sort_matches(def, t.kind))
        return in.error("Export '{}' of instance {} is a {}, not a {}", def.name, def.instance, kind_name(t.kind),
                        sort_name(def.sort, def.core_sort));
      push(scope, t);
    } else if (target == 0x01) {
      if (def.sort != Sort::kCore) return in.error("A core export alias must have a core sort");
      def.target = AliasDef::Target::kCoreExport;
      def.instance = TRY(index(in, scope.core(CoreSort::kInstance), "core instance"));
      def.name = TRY(in.name());
      std::optional<engine::ExternDesc> desc;
      // If the exports of the instance are unknown, the name is accepted and the new item has an
      // empty description.
      if (auto exports = known(scope.core_instances, def.instance); exports && *exports) {
        auto it = (*exports)->find(def.name);
        if (it == (*exports)->end()) return in.error("Core instance {} has no export named '{}'", def.instance, def.name);
        if (it->second.sort != def.core_sort)
          return in.error("Export '{}' of core instance {} is a {}, not a {}", def.name, def.instance,
                          sort_name(Sort::kCore, it->second.sort), sort_name(Sort::kCore, def.core_sort));
        desc = it->second.desc;
      }
      // The vector of the aliased sort has to grow together with the count raised below. An alias
      // with an unknown type therefore still appends an empty or null entry.
      if (def.core_sort == CoreSort::kFunc) scope.core_funcs.push_back(desc ? desc->func : std::nullopt);
      if (def.core_sort == CoreSort::kTable) scope.core_tables.push_back(desc);
      if (def.core_sort == CoreSort::kMemory) scope.core_memories.push_back(desc);
      if (def.core_sort == CoreSort::kGlobal) scope.core_globals.push_back(desc);
      if (def.core_sort == CoreSort::kModule) scope.core_modules.push_back(nullptr);
      if (def.core_sort == CoreSort::kInstance) scope.core_instances.push_back(nullptr);
      if (def.core_sort == CoreSort::kType) scope.core_types.push_back(CoreTypeInfo{});
      ++scope.core(def.core_sort);
    } else if (target == 0x02) {
      def.target = AliasDef::Target::kOuter;
      def.outer_count = TRY(in.u32());
      // Count 0 means the current scope, 1 its parent. Type scopes count as well as components, so
      // the same component is further away from inside an instance type.
      Scope* target_scope = &scope;
      for (uint32_t i = 0; i < def.outer_count; ++i) {
        target_scope = target_scope->parent;
        if (!target_scope) return in.error("Outer alias count {} exceeds the enclosing scopes", def.outer_count);
      }
      switch (def.sort) {
        case Sort::kType:
          def.outer_index = TRY(index(in, target_scope->types.size(), "type"));
          // Resource types belong to the component that made them: no outer alias carries one across a
          // component boundary, not even inside another type.
          if (crosses_component(scope, def.outer_count) &&
              refers_to_resource(target_scope->types[def.outer_index], *target_scope))
            return in.error("Type {} of an enclosing component transitively refers to resources and cannot be aliased here",
                            def.outer_index);
          scope.types.push_back(target_scope->types[def.outer_index]);
          break;
        case Sort::kComponent:
          def.outer_index = TRY(index(in, target_scope->components.size(), "component"));
          scope.components.push_back(target_scope->components[def.outer_index]);
          break;
        case Sort::kCore:
          if (def.core_sort != CoreSort::kModule && def.core_sort != CoreSort::kType)
            return in.error("An outer alias cannot refer to a {}", sort_name(def.sort, def.core_sort));
          def.outer_index = TRY(index(in, target_scope->core(def.core_sort), sort_name(def.sort, def.core_sort)));
          // Both kinds carry along what is known of them, so an instantiation of an outer module
          // in a nested component is still checked against that module's imports.
          if (def.core_sort == CoreSort::kModule) {
            auto module = known(target_scope->core_modules, def.outer_index);
            scope.core_modules.push_back(module ? *module : nullptr);
          } else {
            auto type = known(target_scope->core_types, def.outer_index);
            scope.core_types.push_back(type ? *type : CoreTypeInfo{});
          }
          ++scope.core(def.core_sort);
          break;
        default: return in.error("An outer alias cannot refer to a {}", sort_name(def.sort, def.core_sort));
      }
    } else {
      return in.error("Unknown alias target 0x{:02x}", target);
    }
    return def;
  }

  // Whether an outer alias `count` scopes out from `scope` leaves a component (not only types).
  static bool crosses_component(const Scope& scope, uint32_t count) {
    // Tests the scopes that are left behind, not the one arrived at. From an instance type
    // directly inside a component, count 1 leaves just the type and answers false; count 2 leaves
    // the component too and answers true.
    const Scope* s = &scope;
    for (uint32_t i = 0; i < count && s; ++i, s = s->parent)
      if (s->is_component) return true;
    return false;
  }

  // Walks a type for the resources it names, calling `hit` on each until it answers true; shared value
  // types are visited once, so that a small type with a huge expanded form stays cheap.
  struct ResourceWalk {
    // The scope the alias points at. A resource counts when this scope or one around it created
    // it; resources declared inside a nested type do not, as they move along with the type.
    const Scope& outer;
    std::unordered_set<const void*> seen;

    bool hit(const ResourceTypePtr& r) { return r && outer.sees(r.get()); }
    bool val(const ValTypePtr& type) {
      // Answering false for a type seen before is right, because a hit ends the whole walk: if the
      // walk is still going, the earlier visit found nothing or is still in progress further up.
      // The same holds for the other `seen` tests.
      if (!type || !seen.insert(type.get()).second) return false;
      if ((type->kind == TypeKind::kOwn || type->kind == TypeKind::kBorrow) && hit(type->resource)) return true;
      for (const auto& f : type->fields)
        if (val(f.type)) return true;
      for (const auto& c : type->cases)
        if (val(c.type)) return true;
      for (const auto& t : type->types)
        if (val(t)) return true;
      // `element`, `ok` and `err` may be null, which val() treats as naming nothing.
      return val(type->element) || val(type->ok) || val(type->err);
    }
    bool func(const FuncTypePtr& f) {
      if (!f || !seen.insert(f.get()).second) return false;
      for (const auto& p : f->params)
        if (val(p.type)) return true;
      return val(f->result);
    }
    bool externs(const std::vector<NamedExtern>& list) {
      for (const auto& e : list)
        if (ext(e.type)) return true;
      return false;
    }
    bool ext(const ExternType& e) {
      switch (e.kind) {
        case ExternType::Kind::kFunc: return func(e.func);
        case ExternType::Kind::kValue: return val(e.value);
        case ExternType::Kind::kType: return def(e.type);
        case ExternType::Kind::kInstance: return e.instance && seen.insert(e.instance.get()).second && externs(e.instance->exports);
        case ExternType::Kind::kComponent:
          return e.component && seen.insert(e.component.get()).second &&
                 (externs(e.component->imports) || externs(e.component->exports));
        default: return false;
      }
    }
    bool def(const DefTypePtr& d) {
      if (!d || !seen.insert(d.get()).second) return false;
      switch (d->kind) {
        case DefType::Kind::kResource: return hit(d->resource);
        case DefType::Kind::kValue: return val(d->value);
        case DefType::Kind::kFunc: return func(d->func);
        case DefType::Kind::kInstance: return d->instance && externs(d->instance->exports);
        case DefType::Kind::kComponent: return d->component && (externs(d->component->imports) || externs(d->component->exports));
        default: return false;
      }
    }
  };

  // Whether `def` names a resource type that `outer` or a scope around it created.
  static bool refers_to_resource(const DefTypePtr& def, const Scope& outer) { return ResourceWalk{outer, {}}.def(def); }

  static const char* kind_name(ExternType::Kind kind) {
    static const char* names[] = {"core module", "func", "value", "type", "component", "instance"};
    return names[static_cast<size_t>(kind)];
  }

  // Compares the sort an alias asks for with the kind of the export it found. The single core sort
  // an instance can export is a module.
  static bool sort_matches(const AliasDef& def, ExternType::Kind kind) {
    switch (def.sort) {
      case Sort::kCore: return def.core_sort == CoreSort::kModule && kind == ExternType::Kind::kCoreModule;
      case Sort::kFunc: return kind == ExternType::Kind::kFunc;
      case Sort::kValue: return kind == ExternType::Kind::kValue;
      case Sort::kType: return kind == ExternType::Kind::kType;
      case Sort::kComponent: return kind == ExternType::Kind::kComponent;
      case Sort::kInstance: return kind == ExternType::Kind::kInstance;
    }
    return false;
  }

  // ---- core types (skipped, but fully parsed to find their end) ----

  // A core value type; none for reference and vector types.
  Result<std::optional<engine::ValType>> core_valtype(Reader& in) {
    uint8_t b = TRY(in.byte());
    switch (b) {
      case 0x7f: return engine::ValType::kI32;
      case 0x7e: return engine::ValType::kI64;
      case 0x7d: return engine::ValType::kF32;
      case 0x7c: return engine::ValType::kF64;
      default: break;
    }
    // 0x7b is the vector type and has no further bytes. Any other code goes to read_ref_type,
    // which consumes the rest of a reference type or fails.
    if (b != 0x7b) TRY(engine::read_ref_type(in, b));
    return std::optional<engine::ValType>();
  }

  Result<std::optional<engine::FuncType>> core_functype_body(Reader& in) {
    engine::FuncType type;
    // The lists are read to the end even after a type that is not numeric, since the reader has to
    // stand at the next entry. The partly filled signature is then dropped, because comparing it
    // would give false mismatches.
    bool numeric = true;
    for (auto* list : {&type.params, &type.results}) {
      uint32_t n = TRY(in.count());
      for (uint32_t i = 0; i < n; ++i) {
        auto t = TRY(core_valtype(in));
        if (t) list->push_back(*t);
        else numeric = false;
      }
    }
    return numeric ? std::optional(type) : std::nullopt;
  }

  // An import or export of a core module type; `types` is the module type's own type index space.
  Result<void> core_import_desc(Reader& in, const std::vector<CoreTypeInfo>& types, engine::ExternDesc& out) {
    uint8_t kind = TRY(in.byte());
    switch (kind) {
      case 0x00: {
        out.kind = engine::ExternKind::kFunc;
        uint32_t t = TRY(index(in, types.size(), "core type"));
        // Refuses a known module type only. A type of unknown kind passes, and leaves the item's
        // signature empty.
        if (types[t].kind == CoreTypeKind::kModule) return in.error("Core type {} is not a function type", t);
        out.func = types[t].func;
        return {};
      }
      case 0x01:
        out.kind = engine::ExternKind::kTable;
        out.element = TRY(engine::read_ref_type(in, TRY(in.byte())));
        out.limits = TRY(engine::read_limits(in, false));
        return {};
      case 0x02: out.kind = engine::ExternKind::kMemory; out.limits = TRY(engine::read_limits(in, true)); return {};
      case 0x03: {
        out.kind = engine::ExternKind::kGlobal;
        out.global = TRY(core_valtype(in));
        uint8_t mut = TRY(in.byte());
        if (mut > 1) return in.error("Malformed global mutability 0x{:02x}", mut);
        out.global_mutable = mut == 1;
        return {};
      }
      case 0x04: {
        out.kind = engine::ExternKind::kTag;
        if (TRY(in.byte()) != 0x00) return in.error("Malformed tag attribute");
        uint32_t t = TRY(index(in, types.size(), "core type"));
        if (types[t].kind == CoreTypeKind::kModule) return in.error("Core type {} is not a function type", t);
        out.func = types[t].func;
        return {};
      }
      default: return in.error("Unknown core import kind 0x{:02x}", kind);
    }
  }

  // A core type; inside a module type (`local` set) it joins the module type's own index space.
  Result<void> core_type(Reader& in, Scope& scope, std::vector<CoreTypeInfo>* local = nullptr) {
    uint8_t form = TRY(in.byte());
    CoreTypeInfo info;
    if (form == 0x60) {
      info.kind = CoreTypeKind::kFunc;
      info.func = TRY(core_functype_body(in));
    } else if (form == 0x50 && local) {
      // Inside a module type 0x50 opens a core subtype, not another module type.
      return in.error("A core subtype needs the gc feature");
    } else if (form == 0x00 || form == 0x4e || form == 0x4f || form == 0x5e || form == 0x5f) {
      // A prefixed subtype, a recursion group, a final subtype, an array or a struct.
      return in.error("Core type form 0x{:02x} needs the gc feature", form);
    } else if (form == 0x50) {
      info.kind = CoreTypeKind::kModule;
      auto module = std::make_shared<engine::ModuleInfo>();
      // A module type starts with an empty type space: types of the scopes around it are reached
      // only through the alias declaration below.
      std::vector<CoreTypeInfo> types;
      std::set<std::string> exports;
      uint32_t n = TRY(in.count());
      for (uint32_t i = 0; i < n; ++i) {
        uint8_t decl = TRY(in.byte());
        switch (decl) {
          case 0x00: {
            engine::ExternDesc desc;
            desc.module = TRY(in.name());
            desc.name = TRY(in.name());
            TRY(core_import_desc(in, types, desc));
            module->imports.push_back(std::move(desc));
            break;
          }
          case 0x01: TRY(core_type(in, scope, &types)); break;
          case 0x02: {
            uint8_t a = TRY(in.byte()), b = TRY(in.byte());
            if (a != 0x10 || b != 0x01) return in.error("Malformed core type alias");
            // Count 1 is the scope that holds the module type.
            uint32_t count = TRY(in.u32());
            Scope* target = &scope;
            // Starts at k = 1 because count 1 is already `scope`: count 2 takes one step to its
            // parent. Count 0 would mean the module type itself and is refused below, as is a
            // count beyond the outermost scope.
            for (uint32_t k = 1; k < count && target; ++k) target = target->parent;
            if (count == 0 || !target) return in.error("Invalid outer alias count {} in a core module type", count);
            uint32_t t = TRY(index(in, target->core(CoreSort::kType), "core type"));
            types.push_back(t < target->core_types.size() ? target->core_types[t] : CoreTypeInfo{});
            break;
          }
          case 0x03: {
            std::string name = TRY(in.name());
            // Must be tested before the name is moved into the description.
            if (!exports.insert(name).second)
              return in.error("Export name '{}' is already defined in a core module type", name);
            engine::ExternDesc desc;
            desc.name = std::move(name);
            TRY(core_import_desc(in, types, desc));
            module->exports.push_back(std::move(desc));
            break;
          }
          default: return in.error("Unknown core module type declaration 0x{:02x}", decl);
        }
      }
      TRY(unique_core_imports(in, *module, "core module type"));
      info.module = std::move(module);
    } else {
      return in.error("Unsupported core type form 0x{:02x}", form);
    }
    // A type inside a module type joins that type's list only and must not raise the count of the
    // surrounding scope.
    if (local) {
      local->push_back(std::move(info));
      return {};
    }
    scope.core_types.push_back(std::move(info));
    ++scope.core(CoreSort::kType);
    return {};
  }

  // ---- component types ----

  Result<ValTypePtr> val_type_ref(Reader& in, Scope& scope) {
    // One signed number covers both forms: zero and up is a type index, a negative value is a
    // primitive. The single byte 0x7f reads as -1, and its low seven bits give the code 0x7f back.
    int64_t v = TRY(in.s64());
    if (v < 0) {
      auto code = static_cast<uint8_t>(v & 0x7f);
      auto prim = primitive(code);
      if (!prim) return in.error("Unknown primitive value type 0x{:02x}", code);
      return ValType::primitive(*prim);
    }
    if (static_cast<uint64_t>(v) >= scope.types.size())
      return in.error("type index {} is out of range (there are {})", v, scope.types.size());
    const DefTypePtr& def = scope.types[static_cast<size_t>(v)];
    // Functions, instances, components and resources share this index space, so being in range is
    // not enough.
    if (def->kind != DefType::Kind::kValue) return in.error("Type {} is not a value type", v);
    return def->value;
  }

  static std::optional<TypeKind> primitive(uint8_t code) {
    // The cast relies on the first thirteen enumerators of TypeKind running in the order of
    // falling codes: 0x7f becomes 0 and 0x73 becomes 12.
    if (code >= 0x73 && code <= 0x7f) return static_cast<TypeKind>(0x7f - code);
    if (code == 0x64) return TypeKind::kErrorContext;
    return std::nullopt;
  }

  Result<ResourceTypePtr> resource_ref(Reader& in, Scope& scope) {
    uint32_t i = TRY(index(in, scope.types.size(), "type"));
    const DefTypePtr& def = scope.types[i];
    if (def->kind != DefType::Kind::kResource) return in.error("Type {} is not a resource type", i);
    return def->resource;
  }

  Result<std::string> label(Reader& in) {
    std::string text = TRY(in.name());
    if (!is_label(text)) return in.error("The label '{}' is not in kebab case", text);
    return text;
  }

  Result<ValTypePtr> optional_val_type(Reader& in, Scope& scope) {
    // One byte says whether a type follows. Absence is answered as a null pointer, which is how
    // variant cases, results, streams and futures mark a missing payload.
    uint8_t present = TRY(in.byte());
    if (present == 0x00) return ValTypePtr{};
    if (present != 0x01) return in.error("Malformed optional type 0x{:02x}", present);
    return val_type_ref(in, scope);
  }

  Result<std::vector<std::string>> labels(Reader& in, const char* what, size_t max) {
    uint32_t n = TRY(in.count());
    // An empty list is refused here for both users, flags and enums. The upper bound is the
    // caller's: flags pass 32, so that their bits fit one i32.
    if (n == 0 || n > max) return in.error("A {} type has {} labels", what, n);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < n; ++i) {
      out.push_back(TRY(label(in)));
      TRY(unique_label(in, out, what));
    }
    return out;
  }

  // Labels of one type differ even when compared without case.
  template <typename Items, typename Name>
  static Result<void> unique_labels(Reader& in, const Items& items, const char* what, Name name_of) {
    // Compares just the newest item with those before it, so it has to be called after each push;
    // calling it once at the end would miss earlier clashes. `name_of` must answer a reference
    // into the item, as `last` is a view that would outlive a temporary string.
    if (items.empty()) return {};
    const std::string_view last = name_of(items.back());
    for (size_t i = 0; i + 1 < items.size(); ++i)
      if (same_canonical_name(name_of(items[i]), last))
        return in.error("The {} name '{}' conflicts with the previous name '{}'", what, name_of(items.back()),
                        name_of(items[i]));
    return {};
  }
  static Result<void> unique_label(Reader& in, const std::vector<std::string>& labels, const char* what) {
    return unique_labels(in, labels, what, [](const std::string& s) -> const std::string& { return s; });
  }

  // Builds a value type from its form byte, with parts that were defined earlier. It does not
  // bound the result: def_type runs check_depth on it afterwards, before the type gets an index.
  Result<ValTypePtr> def_val_type(Reader& in, uint8_t code, Scope& scope) {
    if (auto prim = primitive(code)) return ValType::primitive(*prim);
    switch (code) {
      case 0x72: {
        uint32_t n = TRY(in.count());
        if (n == 0) return in.error("A record type has no fields");
        std::vector<Field> fields;
        for (uint32_t i = 0; i < n; ++i) {
          std::string name = TRY(label(in));
          fields.push_back({std::move(name), TRY(val_type_ref(in, scope))});
          TRY(unique_labels(in, fields, "record field", [](const Field& f) -> const std::string& { return f.name; }));
        }
        return ValType::record(std::move(fields));
      }
      case 0x71: {
        uint32_t n = TRY(in.count());
        if (n == 0) return in.error("A variant type has no cases");
        std::vector<Case> cases;
        for (uint32_t i = 0; i < n; ++i) {
          std::string name = TRY(label(in));
          ValTypePtr payload = TRY(optional_val_type(in, scope));
          // The byte after a case's payload once named another case to refine; anything but 0 is
          // refused.
          if (TRY(in.byte()) != 0x00) return in.error("Variant case '{}' has a refinement", name);
          cases.push_back({std::move(name), std::move(payload)});
          TRY(unique_labels(in, cases, "variant case", [](const Case& c) -> const std::string& { return c.name; }));
        }
        return ValType::variant(std::move(cases));
      }
      case 0x70: return ValType::list(TRY(val_type_ref(in, scope)));
      case 0x67: {
        ValTypePtr element = TRY(val_type_ref(in, scope));
        uint32_t length = TRY(in.u32());
        if (length == 0) return in.error("A fixed-length list has length 0");
        // The shared type from the factory is const, so it is copied to set the length. The length
        // is what separates it from an ordinary list, whose elements lie behind a pointer.
        ValType t = *ValType::list(element);
        t.length = length;
        return std::make_shared<const ValType>(std::move(t));
      }
      case 0x6f: {
        uint32_t n = TRY(in.count());
        if (n == 0) return in.error("A tuple type has no elements");
        std::vector<ValTypePtr> types;
        for (uint32_t i = 0; i < n; ++i) types.push_back(TRY(val_type_ref(in, scope)));
        return ValType::tuple(std::move(types));
      }
      // The limit of 32 matches the single i32 into which flags are lowered.
      case 0x6e: return ValType::flags(TRY(labels(in, "flags", 32)));
      case 0x6d: return ValType::enumeration(TRY(labels(in, "enum", UINT32_MAX)));
      case 0x6b: return ValType::option(TRY(val_type_ref(in, scope)));
      case 0x6a: {
        ValTypePtr ok = TRY(optional_val_type(in, scope));
        return ValType::result(ok, TRY(optional_val_type(in, scope)));
      }
      case 0x69: return ValType::own(TRY(resource_ref(in, scope)));
      case 0x68: return ValType::borrow(TRY(resource_ref(in, scope)));
      case 0x66:
      case 0x65: {
        ValType t;
        // Streams and futures are decoded as types, with an optional element. Lowering a value of
        // such a type is refused in lower_value.
        t.kind = code == 0x66 ? TypeKind::kStream : TypeKind::kFuture;
        t.element = TRY(optional_val_type(in, scope));
        if (code == 0x66 && t.element && t.element->kind == TypeKind::kChar)
          return in.error("A stream of char is not valid at this time");
        return std::make_shared<const ValType>(std::move(t));
      }
      case 0x63: return in.error("The map type needs the component model's map feature");
      default: return in.error("Unknown type form 0x{:02x}", code);
    }
  }

  static KeepResource keep(const Scope& scope) {
    // Captures the scope by reference, so the answered function must not outlive it. It tells a
    // substitution which resources to leave as they are: those this scope or one around it
    // created.
    return [&scope](const ResourceType* r) { return scope.sees(r); };
  }

  // Takes in what a substitution made: its resources belong to `scope`, its copies keep the figures
  // recorded for their originals.
  void adopt(Scope& scope, const Freshened& made) {
    for (const auto& r : made.resources) scope.created.insert(r.get());
    for (auto [original, copy] : made.values) {
      if (auto it = depths_.find(original); it != depths_.end()) depths_[copy] = it->second;
      if (auto it = sizes_.find(original); it != sizes_.end()) sizes_[copy] = it->second;
    }
    for (auto [original, copy] : made.instances)
      if (auto it = extern_sizes_.find(original); it != extern_sizes_.end()) extern_sizes_[copy] = it->second;
  }

  // Records the expanded size of a component or instance type; refuses one that is too large.
  Result<void> record_size(Reader& in, const void* type, const std::vector<NamedExtern>& imports,
                           const std::vector<NamedExtern>& exports, const char* what) {
    // Starts at 1 for the type itself. An instance type with two functions without parameters or
    // results, each of size 1, therefore has size 3.
    uint64_t size = 1;
    for (const auto* list : {&imports, &exports})
      for (const auto& e : *list) size += extern_size(e.type);
    if (size > kMaxTypeSize)
      return in.error("A {} type is too large: its effective type size exceeds the limit of {}", what, kMaxTypeSize);
    // Filed by address, so `type` must be the very object the scope keeps a pointer to.
    extern_sizes_[type] = size;
    return {};
  }

  // The expanded size of an import's or export's type, which bounds every walk of it.
  uint64_t extern_size(const ExternType& t) {
    auto known_size = [&](const void* p) -> uint64_t {
      auto it = extern_sizes_.find(p);
      // A type without a record counts as 1. That is correct for leaves but too low for anything
      // larger, which is why each place that makes or copies a type records its figures.
      return it == extern_sizes_.end() ? 1 : it->second;
    };
    switch (t.kind) {
      case ExternType::Kind::kFunc: {
        uint64_t size = 1;
        // A function counts 1 plus the expanded size of each parameter and of the result; a null
        // result adds 0.
        for (const auto& p : t.func->params) size += size_of(p.type);
        return size + size_of(t.func->result);
      }
      case ExternType::Kind::kInstance: return known_size(t.instance.get());
      case ExternType::Kind::kComponent: return known_size(t.component.get());
      case ExternType::Kind::kType: return t.type && t.type->value ? size_of(t.type->value) : 1;
      default: return 1;
    }
  }

  unsigned depth_of(const ValTypePtr& t) {
    if (!t) return 0;
    auto it = depths_.find(t.get());
    return it == depths_.end() ? 0 : it->second;
  }

  uint64_t size_of(const ValTypePtr& t) {
    // Null, an absent part, is 0, while an unrecorded type is 1: a primitive used directly by its
    // code is never recorded.
    if (!t) return 0;
    auto it = sizes_.find(t.get());
    return it == sizes_.end() ? 1 : it->second;
  }

  // Checks the nesting depth and the expanded size of a newly defined type; its parts were checked before.
  Result<void> check_depth(Reader& in, const ValTypePtr& t) {
    unsigned d = 0;
    uint64_t size = 0;
    auto deeper = [&](const ValTypePtr& c) {
      d = std::max(d, depth_of(c));
      size += size_of(c);  // each part is at most kMaxTypeSize: no overflow
    };
    for (const auto& f : t->fields) deeper(f.type);
    for (const auto& c : t->cases) deeper(c.type);
    for (const auto& e : t->types) deeper(e);
    deeper(t->element);
    deeper(t->ok);
    deeper(t->err);
    if (d + 1 > kMaxTypeDepth) return in.error("Types nest deeper than {} levels", kMaxTypeDepth);
    // The division tests for overflow before multiplying. With an element of size 1, the length
    // 999,999 gives 1,000,000 in all and passes; 2,000,000 makes the quotient 0, so the size is
    // set just above the limit and refused.
    if (t->length) size = size > kMaxTypeSize / *t->length ? kMaxTypeSize + 1 : size * *t->length;
    if (size + 1 > kMaxTypeSize)
      return in.error("A type is too large: expanded, it has more than {} parts", kMaxTypeSize);
    depths_[t.get()] = d + 1;
    sizes_[t.get()] = size + 1;
    return {};
  }

  // Reads parameters and a result. The size is checked in both result forms, once the whole type
  // is known.
  Result<FuncTypePtr> func_type(Reader& in, Scope& scope, bool async) {
    auto type = std::make_shared<FuncType>();
    type->async = async;
    uint32_t n = TRY(in.count());
    for (uint32_t i = 0; i < n; ++i) {
      std::string name = TRY(label(in));
      type->params.push_back({std::move(name), TRY(val_type_ref(in, scope))});
      TRY(unique_labels(in, type->params, "function parameter", [](const Field& f) -> const std::string& { return f.name; }));
    }
    uint8_t form = TRY(in.byte());
    if (form == 0x00) {
      type->result = TRY(val_type_ref(in, scope));
      if (extern_size(ExternType{.kind = ExternType::Kind::kFunc, .func = type}) > kMaxTypeSize)
        return in.error("A function type is too large: its effective type size exceeds the limit of {}", kMaxTypeSize);
      // The search comes after the size check, which bounds how much of the result type it can
      // walk. Only types found to have no borrow are remembered, since a borrow ends the decoding.
      if (!results_without_borrow_.contains(type->result)) {
        if (result_has_borrow(*type->result)) return in.error("A function result cannot contain a borrow type");
        results_without_borrow_.insert(type->result);
      }
    } else if (form == 0x01) {
      if (TRY(in.byte()) != 0x00) return in.error("Named function results are not supported");
      if (extern_size(ExternType{.kind = ExternType::Kind::kFunc, .func = type}) > kMaxTypeSize)
        return in.error("A function type is too large: its effective type size exceeds the limit of {}", kMaxTypeSize);
    } else {
      return in.error("Malformed function result list 0x{:02x}", form);
    }
    return FuncTypePtr(std::move(type));
  }

  // Builds one type but does not give it an index; section() and declarators() append it to their
  // own scope.
  Result<DefTypePtr> def_type(Reader& in, Scope& scope) {
    auto def = std::make_shared<DefType>();
    uint8_t code = TRY(in.byte());
    switch (code) {
      case 0x40:
      case 0x43:
        def->kind = DefType::Kind::kFunc;
        def->func = TRY(func_type(in, scope, code == 0x43));
        break;
      case 0x41:
      case 0x42: {
        // A component or instance type opens a scope with empty index spaces. What surrounds it is
        // reached through outer aliases, and so `parent` must be set before the declarators are
        // read.
        Scope inner;
        inner.parent = &scope;
        inner.depth = scope.depth + 1;
        if (inner.depth > kMaxScopeDepth) return in.error("Types nest deeper than {} levels", kMaxScopeDepth);
        TRY(declarators(in, inner, code == 0x41));
        if (code == 0x41) {
          def->kind = DefType::Kind::kComponent;
          def->component = std::make_shared<const ComponentType>(std::move(inner.declared));
          // Called on the stored object, after the move, because the size is filed under that
          // address.
          TRY(record_size(in, def->component.get(), def->component->imports, def->component->exports, "component"));
        } else {
          def->kind = DefType::Kind::kInstance;
          auto instance = std::make_shared<InstanceType>();
          instance->exports = std::move(inner.declared.exports);
          def->instance = std::move(instance);
          TRY(record_size(in, def->instance.get(), {}, def->instance->exports, "instance"));
        }
        break;
      }
      case 0x3f: {
        if (!scope.is_component) return in.error("A resource type cannot be defined inside a type");
        uint8_t rep = TRY(in.byte());
        if (rep != 0x7f) return in.error("A resource representation must be i32");
        auto resource = std::make_shared<ResourceType>();
        resource->origin = ResourceType::Origin::kGuest;
        // The type is not yet in the scope, so the size of the list is the index it is about to
        // get.
        resource->name = fmt::format("resource {}", scope.types.size());
        uint8_t has_dtor = TRY(in.byte());
        if (has_dtor == 0x01) {
          resource->dtor = TRY(index(in, scope.core(CoreSort::kFunc), "core func"));
          // Only a known signature is compared. A destructor whose signature is unknown is
          // accepted here.
          if (auto f = known(scope.core_funcs, *resource->dtor); f && *f && **f != engine::FuncType{{engine::ValType::kI32}, {}})
            return in.error("The destructor of a resource has the wrong signature {}, expected (i32) -> ()",
                            (*f)->to_string());
        }
        else if (has_dtor != 0x00) return in.error("Malformed resource destructor 0x{:02x}", has_dtor);
        def->kind = DefType::Kind::kResource;
        // Entered before the pointer is moved into the definition. Without this entry the scope
        // would not see the resource as its own, and outer aliases to it from a nested component
        // would be let through.
        scope.created.insert(resource.get());
        def->resource = std::move(resource);
        break;
      }
      default: {
        def->kind = DefType::Kind::kValue;
        def->value = TRY(def_val_type(in, code, scope));
        TRY(check_depth(in, def->value));
        break;
      }
    }
    return DefTypePtr(std::move(def));
  }

  // Reads the body of a component or instance type. It fills the same kinds of index spaces as a
  // component's sections do, but collects imports and exports in `scope.declared`, which def_type
  // then moves into the finished type.
  Result<void> declarators(Reader& in, Scope& scope, bool is_component_type) {
    uint32_t n = TRY(in.count());
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t kind = TRY(in.byte());
      switch (kind) {
        case 0x00: TRY(core_type(in, scope)); break;
        case 0x01: scope.types.push_back(TRY(def_type(in, scope))); break;
        case 0x02: {
          AliasDef a = TRY(alias(in, scope));
          // alias() has already resolved the target and added it to the scope; these tests narrow
          // down what a type may hold, and a failure ends the decoding, so the added entry does no
          // harm.
          if (a.target == AliasDef::Target::kCoreExport) return in.error("A type cannot alias a core export");
          if (a.target == AliasDef::Target::kExport && a.sort != Sort::kType && a.sort != Sort::kInstance)
            return in.error("Aliases in a component or instance type may only refer to types or instances");
          if (a.target == AliasDef::Target::kOuter && a.sort != Sort::kType &&
              !(a.sort == Sort::kCore && a.core_sort == CoreSort::kType))
            return in.error("Outer aliases in a component or instance type may only refer to types or instances");
          break;
        }
        case 0x03:
        case 0x04: {
          if (kind == 0x03 && !is_component_type) return in.error("An instance type cannot declare imports");
          std::string name = TRY(name_attributes(in, kind == 0x03));
          // Imports and exports are compared within their own list, so one name may be used once
          // as each.
          TRY(unique_name(in, kind == 0x03 ? scope.declared.imports : scope.declared.exports, name,
                          kind == 0x03 ? "import" : "export"));
          ExternType t = TRY(extern_type(in, scope, name));
          TRY(check_implements(in, name, t));
          // The annotation checks and the new identities apply to both kinds of type, but the
          // check against the names of nominal types is made for component types only. push() must
          // follow, as introduce() may replace `t`, and it must come before `t` is moved into the
          // declared list.
          TRY(introduce(in, scope, name, t, kind == 0x03 ? "import" : "export", is_component_type));
          push(scope, t);
          (kind == 0x03 ? scope.declared.imports : scope.declared.exports).push_back({std::move(name), std::move(t)});
          break;
        }
        default: return in.error("Unknown type declaration 0x{:02x}", kind);
      }
    }
    return {};
  }

  // Names of one scope's imports, or of its exports, are strongly unique.
  static Result<void> unique_name(Reader& in, const std::vector<NamedExtern>& existing, const std::string& name,
                                  const char* what) {
    // Compares canonical forms rather than spelling, so two differently written names can clash;
    // the two messages tell an exact repeat from such a clash.
    for (const auto& e : existing)
      if (same_canonical_name(e.name, name))
        return e.name == name ? in.error("The {} name '{}' is declared twice", what, name)
                              : in.error("The {} name '{}' conflicts with the previous name '{}'", what, name, e.name);
    return {};
  }

  // A name and its attributes: version suffixes, `external-id` (any text) and `implements` (an interface
  // name, allowed on instances with plain names only; the caller checks the kind through
  // check_implements once it knows it). Attributes take no part in matching.
  Result<std::string> name_attributes(Reader& in, bool import) {
    // Reset at the start, so the flag describes the name read last. A caller has to use it,
    // through check_implements, before it reads another name.
    implements_ = false;
    uint8_t form = TRY(in.byte());
    if (form > 0x02) return in.error("Unknown name form 0x{:02x}", form);
    std::string name = TRY(in.name());
    if (name.empty()) return in.error("An import or export name is empty");
    auto valid = import ? check_import_name(name) : check_export_name(name);
    if (!valid) return in.error("{}", valid.error().message());
    if (form == 0x02) {
      uint32_t n = TRY(in.count());
      bool seen[3] = {false, false, false};
      for (uint32_t i = 0; i < n; ++i) {
        uint8_t attribute = TRY(in.byte());
        if (attribute > 0x02) return in.error("Unknown name attribute 0x{:02x}", attribute);
        if (seen[attribute]) return in.error("The name '{}' has the attribute 0x{:02x} twice", name, attribute);
        seen[attribute] = true;
        std::string value = TRY(in.name());
        // The other attributes are read to move the reader on, and their text is not used.
        if (attribute != 0x00) continue;
        if (value.empty()) return in.error("The `implements` value of '{}' is not a valid name", name);
        // The colon is asked for separately because check_export_name also accepts plain names,
        // which are not interfaces.
        if (value.find(':') == std::string::npos || !check_export_name(value))
          return in.error("The `implements` value '{}' of '{}' must be an interface name", value, name);
        // The reverse rule for the name itself: one with a colon already names an interface.
        if (name.find(':') != std::string::npos)
          return in.error("The name `{}` is not valid with `implements`: it must be a plain name", name);
        implements_ = true;
      }
    }
    return name;
  }

  // Only instances carry an `implements` attribute.
  Result<void> check_implements(Reader& in, const std::string& name, const ExternType& type) const {
    if (implements_ && type.kind != ExternType::Kind::kInstance)
      return in.error("'{}': only instances can have an `implements` attribute", name);
    return {};
  }

  // The checks an import or export must pass, and what it introduces: a name for the nominal types it
  // carries, and for a value type exported or imported as `(eq t)`, a new identity that only this name gives.
  Result<void> introduce(Reader& in, Scope& scope, const std::string& name, ExternType& t, const char* what,
                         bool check_names = true) {
    if (check_names)
      if (auto checked = scope.names.check(t, name, what); !checked) return in.error("{}", checked.error().message());
    auto resource_named = [&](std::string_view label) -> const ResourceType* {
      // Imports and exports are apart: an export's `[method]r.m` needs an exported `r`.
      bool import = std::string_view(what) == "import";
      for (const auto& r : scope.resource_names)
        if (r.name == label && r.import == import) return r.resource;
      return nullptr;
    };
    // The lookup sees resources introduced earlier in this scope, so a resource has to be imported
    // or exported before the functions annotated with its name.
    if (auto checked = check_annotated_func(name, t, resource_named); !checked)
      return in.error("{}", checked.error().message());
    if (t.kind == ExternType::Kind::kType && t.type && t.type->value &&
        (t.type->value->kind == TypeKind::kRecord || t.type->value->kind == TypeKind::kVariant ||
         t.type->value->kind == TypeKind::kEnum || t.type->value->kind == TypeKind::kFlags)) {
      // Identity is the address, so copying the type is what makes it a new one. Records,
      // variants, enums and flags are treated this way; lists, tuples and the like keep the shared
      // object.
      auto copy = std::make_shared<const ValType>(*t.type->value);
      // The copy has an address without figures; left out, it would count as depth 0 and size 1 in
      // every type built from it.
      depths_[copy.get()] = depth_of(t.type->value);
      sizes_[copy.get()] = size_of(t.type->value);
      // The definition is copied as well, because other indices share the old one and must keep
      // the old identity.
      auto def = std::make_shared<DefType>(*t.type);
      def->value = std::move(copy);
      t.type = std::move(def);
    }
    // Comes after the copy, so that the name is tied to the new type and not to the one it was
    // made from.
    scope.names.name(t, std::string_view(what) == "import");
    if (t.kind == ExternType::Kind::kType && t.type && t.type->resource)
      scope.resource_names.push_back({name, t.type->resource.get(), std::string_view(what) == "import"});
    return {};
  }

  // Reads the declared type of an import, of an export declarator or of an ascription. Every
  // referenced type must already be in `scope`, and a resource declared here is entered as created
  // by that scope.
  Result<ExternType> extern_type(Reader& in, Scope& scope, const std::string& name) {
    ExternType t;
    uint8_t kind = TRY(in.byte());
    auto typed = [&](DefType::Kind want, const char* what) -> Result<DefTypePtr> {
      uint32_t i = TRY(index(in, scope.types.size(), "type"));
      // Shared by functions, components and instances: the index must be in range and the type of
      // the wanted kind, so the member taken from the answer is the one that is set.
      if (scope.types[i]->kind != want) return in.error("Type {} of '{}' is not a {} type", i, name, what);
      return scope.types[i];
    };
    switch (kind) {
      case 0x00:
        if (TRY(in.byte()) != 0x11) return in.error("Malformed core module type of '{}'", name);
        if (uint32_t i = TRY(index(in, scope.core(CoreSort::kType), "core type")); i < scope.core_types.size()) {
          if (scope.core_types[i].kind == CoreTypeKind::kFunc)
            return in.error("Core type {} of '{}' is not a module type", i, name);
          // Null when the type's contents are unknown, in which case an instantiation of the
          // module is not checked against its imports.
          t.module = scope.core_types[i].module;
        }
        t.kind = ExternType::Kind::kCoreModule;
        break;
      case 0x01: t.kind = ExternType::Kind::kFunc; t.func = TRY(typed(DefType::Kind::kFunc, "function"))->func; break;
      case 0x02: return in.error("Value imports and exports are not supported");
      case 0x03: {
        t.kind = ExternType::Kind::kType;
        uint8_t bound = TRY(in.byte());
        if (bound == 0x00) {
          // The bound `(eq t)` takes the existing definition. For a record, variant, enum or flags
          // type, introduce() later replaces it with a copy of its own.
          t.type = scope.types[TRY(index(in, scope.types.size(), "type"))];
        } else if (bound == 0x01) {
          // The bound `(sub resource)` makes a new abstract resource each time, so two such
          // imports are different types even if nothing else sets them apart. Its origin keeps
          // resource.new and resource.rep from being used on it.
          auto resource = std::make_shared<ResourceType>();
          resource->name = name;
          resource->origin = ResourceType::Origin::kAbstract;
          scope.created.insert(resource.get());
          auto def = std::make_shared<DefType>();
          def->kind = DefType::Kind::kResource;
          def->resource = std::move(resource);
          t.type = std::move(def);
        } else {
          return in.error("Unknown type bound 0x{:02x}", bound);
        }
        break;
      }
      case 0x04:
        t.kind = ExternType::Kind::kComponent;
        t.component = TRY(typed(DefType::Kind::kComponent, "component"))->component;
        break;
      case 0x05:
        t.kind = ExternType::Kind::kInstance;
        t.instance = TRY(typed(DefType::Kind::kInstance, "instance"))->instance;
        {
          // Each import or export of an instance type has resource types of its own.
          Freshened made;
          t = fresh_instance(t, scope.names, keep(scope), made);
          // Needed at once, as the instance now holds copies whose sizes and resources this scope
          // does not know yet.
          adopt(scope, made);
        }
        break;
      default: return in.error("Unknown extern kind 0x{:02x} of '{}'", kind, name);
    }
    return t;
  }

  // ---- canon, start, imports, exports ----

  Result<CanonOptions> canon_options(Reader& in, Scope& scope) {
    CanonOptions options;
    uint32_t n = TRY(in.count());
    bool seen[8] = {};
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t opt = TRY(in.byte());
      if (opt > 0x07) return in.error("Unknown canonical option 0x{:02x}", opt);
      // The three encodings share slot 0, so giving UTF-8 and UTF-16 together is refused as a
      // repeat. Slots 1 and 2 stay unused.
      size_t slot = opt <= 0x02 ? 0 : opt;
      if (seen[slot]) return in.error("Canonical option 0x{:02x} is given twice", opt);
      seen[slot] = true;
      switch (opt) {
        case 0x00: options.encoding = StringEncoding::kUtf8; break;
        case 0x01: options.encoding = StringEncoding::kUtf16; break;
        case 0x02: options.encoding = StringEncoding::kLatin1Utf16; break;
        case 0x03: options.memory = TRY(index(in, scope.core(CoreSort::kMemory), "core memory")); break;
        case 0x04: options.realloc = TRY(index(in, scope.core(CoreSort::kFunc), "core func")); break;
        case 0x05: options.post_return = TRY(index(in, scope.core(CoreSort::kFunc), "core func")); break;
        case 0x06: options.async = true; break;
        case 0x07: options.callback = TRY(index(in, scope.core(CoreSort::kFunc), "core func")); break;
      }
    }
    return options;
  }

  // The canonical options a lift or lower needs, and the core signatures of the functions involved.
  Result<void> check_canon(Reader& in, Scope& scope, const CanonDef& def) {
    bool lift = def.kind == CanonDef::Kind::kLift;
    const CanonOptions& o = def.options;
    const char* what = lift ? "lift" : "lower";
    if (o.async) return in.error("The canonical option 'async' needs the component model's async feature");
    if (o.callback) return in.error("The canonical option 'callback' needs the component model's async feature");
    if (def.type->async) return in.error("An async function type needs the component model's async feature");
    CanonNeeds needs = canon_needs(*def.type, lift);
    if (needs.memory && !o.memory) return in.error("The canonical {} needs the option 'memory' for its type", what);
    if (needs.realloc && !o.realloc) return in.error("The canonical {} needs the option 'realloc' for its type", what);
    if (o.realloc && !o.memory) return in.error("The canonical option 'realloc' requires 'memory' to be given too");
    if (!lift && o.post_return) return in.error("The canonical option 'post-return' is only valid on a lift");
    auto signature = [&](uint32_t index) { return known(scope.core_funcs, index); };
    // The arguments are the old pointer, the old size, the alignment and the new size, and the
    // result is the new pointer.
    engine::FuncType realloc_type{{engine::ValType::kI32, engine::ValType::kI32, engine::ValType::kI32, engine::ValType::kI32},
                                  {engine::ValType::kI32}};
    if (o.realloc)
      if (auto f = signature(*o.realloc); f && *f && **f != realloc_type)
        return in.error("The canonical option 'realloc' uses a core function with an incorrect signature {}",
                        (*f)->to_string());
    if (lift) {
      // A lift uses an existing core function, so its signature has to agree with the component
      // type. A lower makes a new core function, and canon() gives that one its signature.
      engine::FuncType expected = abi::lifted_signature(*def.type);
      if (auto f = signature(def.func); f && *f && **f != expected)
        return in.error("The lifted core function has type {}, the function type lowers to {}", (*f)->to_string(),
                        expected.to_string());
      if (o.post_return)
        if (auto f = signature(*o.post_return); f && *f && **f != engine::FuncType{expected.results, {}})
          return in.error("The canonical option 'post-return' uses a core function with an incorrect signature {}",
                          (*f)->to_string());
    }
    return {};
  }

  // Each definition adds one function: a lift to the component functions, the others to the core
  // functions. There the count and the signature list must both grow, or later indices would not
  // line up.
  Result<void> canon(Reader& in, Scope& scope, Component& out) {
    CanonDef def;
    uint8_t code = TRY(in.byte());
    switch (code) {
      case 0x00: {
        if (TRY(in.byte()) != 0x00) return in.error("Malformed canonical lift");
        def.kind = CanonDef::Kind::kLift;
        def.func = TRY(index(in, scope.core(CoreSort::kFunc), "core func"));
        def.options = TRY(canon_options(in, scope));
        uint32_t t = TRY(index(in, scope.types.size(), "type"));
        if (scope.types[t]->kind != DefType::Kind::kFunc) return in.error("Type {} of a lift is not a function type", t);
        def.type = scope.types[t]->func;
        TRY(check_canon(in, scope, def));
        // Pushed after the options and signatures are checked, so the lift cannot refer to the
        // function it is defining.
        scope.funcs.push_back(def.type);
        break;
      }
      case 0x01: {
        if (TRY(in.byte()) != 0x00) return in.error("Malformed canonical lower");
        def.kind = CanonDef::Kind::kLower;
        def.func = TRY(index(in, scope.funcs.size(), "func"));
        def.options = TRY(canon_options(in, scope));
        // A lower carries no type of its own in the binary; it takes the type of the function it
        // lowers.
        def.type = scope.funcs[def.func];
        TRY(check_canon(in, scope, def));
        scope.core_funcs.push_back(abi::lowered_signature(*def.type));
        ++scope.core(CoreSort::kFunc);
        break;
      }
      case 0x02:
      case 0x03:
      case 0x04:
        def.kind = code == 0x02 ? CanonDef::Kind::kResourceNew
                   : code == 0x03 ? CanonDef::Kind::kResourceDrop : CanonDef::Kind::kResourceRep;
        def.resource = TRY(resource_ref(in, scope));
        // Making a handle and reading its representation are reserved for resources defined with a
        // representation by a component. Dropping is allowed for imported, abstract ones too.
        if (def.kind != CanonDef::Kind::kResourceDrop && def.resource->origin != ResourceType::Origin::kGuest)
          return in.error("The resource of a resource.{} is not a local resource",
                          def.kind == CanonDef::Kind::kResourceNew ? "new" : "rep");
        // new and rep both take one i32 and answer one, turning a representation into a handle and
        // back. drop takes the handle and answers nothing.
        scope.core_funcs.push_back(engine::FuncType{{engine::ValType::kI32},
                                                    def.kind == CanonDef::Kind::kResourceDrop
                                                        ? std::vector<engine::ValType>{}
                                                        : std::vector<engine::ValType>{engine::ValType::kI32}});
        ++scope.core(CoreSort::kFunc);
        break;
      default: return in.error("Unsupported canonical definition 0x{:02x}", code);
    }
    out.definitions.push_back(std::move(def));
    return {};
  }

  Result<void> start(Reader& in, Scope& scope, Component& out) {
    StartDef def;
    def.func = TRY(index(in, scope.funcs.size(), "func"));
    uint32_t n = TRY(in.count());
    // The counts are still read although only 0 is accepted for both, as they are part of the
    // section. With neither arguments nor results allowed, the function's own type must be empty
    // too.
    if (n > 0) return in.error("Start functions with arguments are not supported");
    def.results = TRY(in.u32());
    if (def.results > 0) return in.error("Start functions with results are not supported");
    const FuncType& type = *scope.funcs[def.func];
    if (!type.params.empty() || type.result) return in.error("The start function {} takes or returns values", def.func);
    out.definitions.push_back(std::move(def));
    return {};
  }

  // The steps depend on one another: the name comes first, as the type's checks use it;
  // introduce() then may replace the type; and only after that is the type added to the index
  // space and to the component's imports.
  Result<void> import(Reader& in, Scope& scope, Component& out) {
    ImportDef def;
    def.name = TRY(name_attributes(in, true));
    TRY(unique_name(in, out.type.imports, def.name, "import"));
    def.type = TRY(extern_type(in, scope, def.name));
    TRY(check_implements(in, def.name, def.type));
    TRY(introduce(in, scope, def.name, def.type, "import"));
    push(scope, def.type);
    out.type.imports.push_back({def.name, def.type});
    out.definitions.push_back(std::move(def));
    return {};
  }

  // An export both records what the component offers and adds a new index for the exported item,
  // which later definitions can use. Its type is that of the item, unless an ascription replaces
  // it.
  Result<void> export_(Reader& in, Scope& scope, Component& out) {
    ExportDef def;
    def.name = TRY(name_attributes(in, false));
    TRY(unique_name(in, out.type.exports, def.name, "export"));
    bool implements = implements_;
    def.item = TRY(sort_idx(in, scope));
    def.type = TRY(extern_of(in, scope, def.item));
    implements_ = implements;
    TRY(check_implements(in, def.name, def.type));
    uint8_t ascribed = TRY(in.byte());
    bool ascribed_resource = false;
    if (ascribed == 0x01) {
      ExternType given = TRY(extern_type(in, scope, def.name));
      if (given.kind != def.type.kind) return in.error("Export '{}' is ascribed a type of another kind", def.name);
      ResourceBindings bindings;
      // The item must be usable where the ascribed type is expected, so an ascription can say less
      // than the item offers but not more.
      if (auto ok = check_subtype(def.type, given, bindings); !ok)
        return in.error("The ascribed type of export '{}' is not compatible with the exported item: {}", def.name,
                        ok.error().full());
      // A `(sub resource)` ascription keeps the exported definition's identity inside; outside, the
      // export is an abstract type of its own (marked below).
      if (given.kind != ExternType::Kind::kType) def.type = std::move(given);
      else ascribed_resource = true;
    } else if (ascribed != 0x00) {
      return in.error("Malformed export type of '{}'", def.name);
    }
    if (def.type.kind == ExternType::Kind::kType && def.type.type->resource) {
      // The export creates a new type index for the resource: the same type, named only by the export,
      // so that exported types must use the exported index.
      const ResourceTypePtr& original = def.type.type->resource;
      auto named = std::make_shared<ResourceType>(*original);
      // Links lead straight to the first type of the chain: if B was exported from A and C is
      // exported from B, then C points to A and not to B. One step therefore finds the original.
      named->same_as = original->same_as ? original->same_as : original;
      named->distinct = ascribed_resource;
      // The copy has an address of its own, and sees() would not find it through the original.
      scope.created.insert(named.get());
      // The definition is copied too, so that the index of the original type keeps the resource it
      // had.
      auto type = std::make_shared<DefType>(*def.type.type);
      type->resource = std::move(named);
      def.type.type = std::move(type);
    }
    // Runs after the resource has been replaced, so that the export's name is tied to the new
    // type, which is what functions such as `[method]r.m` are compared with.
    TRY(introduce(in, scope, def.name, def.type, "export"));
    push(scope, def.type);
    out.type.exports.push_back({def.name, def.type});
    out.definitions.push_back(std::move(def));
    return {};
  }

  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  // Counts over the whole binary and is not reset for a nested component, so each core module gets
  // a number of its own. When the outermost component ends, it is the total.
  uint32_t module_count_ = 0;
  bool implements_ = false;  // whether the name name_attributes read last has an `implements` attribute
  // Result types already searched for borrows: many functions share one. Held, so that no address is
  // reused by another type while decoding.
  std::set<ValTypePtr> results_without_borrow_;
  std::unordered_map<const ValType*, unsigned> depths_;
  std::unordered_map<const ValType*, uint64_t> sizes_;
  // Kept apart from `sizes_`, whose keys are value types. An entry is written by record_size or,
  // for a copied instance, by adopt.
  std::unordered_map<const void*, uint64_t> extern_sizes_;  // component and instance types
};

}  // namespace

bool is_component(std::span<const uint8_t> bytes) {
  // The length is tested first, because std::equal reads eight bytes from `bytes` without knowing
  // where they end. Any other version or layer answers false, as does a core module.
  return bytes.size() >= 8 && std::equal(std::begin(kComponentHeader), std::end(kComponentHeader), bytes.begin());
}

Result<std::shared_ptr<const Component>> decode_component(std::vector<uint8_t> bytes) {
  // The bytes are moved into shared ownership before anything is read, since the core module
  // definitions hold views into them. Each component, nested ones included, keeps this pointer, so
  // the views last as long as any one of them.
  auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  Decoder decoder(shared);
  Reader in(*shared);
  return decoder.component(in, nullptr);
}

}  // namespace tamso::wasm::component
