/*
 * Holds the rules for the types at a component's borders. NamedTypes records which types have been
 * given a name and refuses imports and exports that use an unnamed one, so name must have run for
 * a type before check meets its uses. check_subtype decides whether one extern type can stand for
 * another and binds resources as it goes. Substitution then rewrites a component's export types
 * for one instance, and canon_needs works out which canonical options a function requires. Types
 * are mostly told apart by address, which is why the rewriting takes care to preserve sharing.
 */
#include "wasm/component/validate.h"

#include <unordered_map>

#include "support/try.h"
#include "wasm/component/abi.h"
#include "wasm/engine/module_info.h"

namespace tamso::wasm::component {

namespace {

// These kinds must have a name before another type may use them; lists, tuples, options and
// results can be written in place.
bool nominal(TypeKind kind) {
  return kind == TypeKind::kRecord || kind == TypeKind::kVariant || kind == TypeKind::kEnum || kind == TypeKind::kFlags;
}

}  // namespace

namespace {

// The nominal types an instance type exports, its nested instances' included.
void exported_types(const InstanceType& instance, std::unordered_set<const void*>& out) {
  // Value types and resources go into one set, keyed by address. Exports that are neither types
  // nor instances add nothing.
  for (const auto& e : instance.exports) {
    if (e.type.kind == ExternType::Kind::kType && e.type.type) {
      if (e.type.type->value) out.insert(e.type.type->value.get());
      if (e.type.type->resource) out.insert(e.type.type->resource.get());
    } else if (e.type.kind == ExternType::Kind::kInstance && e.type.instance) {
      exported_types(*e.type.instance, out);
    }
  }
}

// Callers must have checked nominal() first, because the default answers "flags" for whatever is
// left.
const char* nominal_name(TypeKind kind) {
  switch (kind) {
    case TypeKind::kRecord: return "record";
    case TypeKind::kVariant: return "variant";
    case TypeKind::kEnum: return "enum";
    default: return "flags";
  }
}

}  // namespace

// Records the types that an import or export gives a name to, with a flag telling whether an
// import did so. The flag only ever goes from false to true: a type first exported and later
// imported becomes usable by imports, and a later export does not take that away.
void NamedTypes::name(const ExternType& type, bool import) {
  auto add = [&](const void* p) {
    auto [it, inserted] = named_.emplace(p, import);
    if (!inserted && import) it->second = true;
  };
  // An instance names the types it exports, nested instances included, rather than itself.
  if (type.kind == ExternType::Kind::kInstance && type.instance) {
    std::unordered_set<const void*> types;
    exported_types(*type.instance, types);
    for (const void* p : types) add(p);
    return;
  }
  if (type.kind != ExternType::Kind::kType || !type.type) return;
  if (type.type->value) add(type.type->value.get());
  if (type.type->resource) add(type.type->resource.get());
}

// An export may use a type named by either side, an import only one that an import named. Types in
// `local`, those exported by an instance around the use, are accepted for both.
bool NamedTypes::allowed(const void* type, bool import, const Local& local) const {
  if (local.contains(type)) return true;
  auto it = named_.find(type);
  return it != named_.end() && (it->second || !import);
}

// `top` is true for a type that is itself being imported or exported: it is receiving its name
// now, so it is exempt, but its parts are not. Exporting a record with a field `list<e>`, where
// `e` is an unnamed enum, passes the record and the list, then fails at `e`.
Result<void> NamedTypes::check_value(const ValType& t, bool top, std::string_view name, std::string_view what,
                                     const char* sort, const Local& local) const {
  // `what` is both a word in the messages and the switch for the stricter rule, so it must be
  // exactly "import" for imports.
  bool import = what == "import";
  if (!top && nominal(t.kind)) {
    if (!allowed(&t, import, local))
      return fail("The {} '{}': its {} uses a {} type that no {} names; the {} is not valid to be used as {}", what,
                  name, sort, nominal_name(t.kind), import ? "earlier import" : "import or export", sort, what);
    // A named type ends the descent; its contents are not examined again at each use.
    return {};
  }
  // The lookup uses the address of the resource as written, without following `same_as`, so an
  // alias needs a name of its own even if its original has one.
  if ((t.kind == TypeKind::kOwn || t.kind == TypeKind::kBorrow) && t.resource && !allowed(t.resource.get(), import, local))
    return fail("The {} '{}' uses resource '{}', which has no name in this context", what, name, t.resource->name);
  for (const auto& f : t.fields) TRY(check_value(*f.type, false, name, what, sort, local));
  for (const auto& c : t.cases)
    if (c.type) TRY(check_value(*c.type, false, name, what, sort, local));
  for (const auto& e : t.types) TRY(check_value(*e, false, name, what, sort, local));
  for (const auto* p : {&t.element, &t.ok, &t.err})
    if (*p) TRY(check_value(**p, false, name, what, sort, local));
  return {};
}

Result<void> NamedTypes::check(const ExternType& type, std::string_view name, std::string_view what) const {
  return check_in(type, name, what, {});
}

Result<void> NamedTypes::check_in(const ExternType& type, std::string_view name, std::string_view what,
                                  const Local& local) const {
  // Parameters and results are passed with `top` false, since a function signature gives no name
  // to the types in it.
  if (type.kind == ExternType::Kind::kFunc && type.func) {
    for (const auto& p : type.func->params) TRY(check_value(*p.type, false, name, what, "func", local));
    if (type.func->result) TRY(check_value(*type.func->result, false, name, what, "func", local));
  } else if (type.kind == ExternType::Kind::kType && type.type && type.type->value) {
    TRY(check_value(*type.type->value, true, name, what, "type", local));
  } else if (type.kind == ExternType::Kind::kType && type.type && (type.type->func || type.type->instance)) {
    // A function or instance type imported or exported as a type is held to what its uses would be.
    ExternType as_used;
    as_used.kind = type.type->func ? ExternType::Kind::kFunc : ExternType::Kind::kInstance;
    as_used.func = type.type->func;
    as_used.instance = type.type->instance;
    TRY(check_in(as_used, name, what, local));
  } else if (type.kind == ExternType::Kind::kInstance && type.instance) {
    // Instance types are checked where a component imports or exports one; inside, what the instance
    // exports names its types.
    Local inner = local;
    // All exported types are collected before any export is checked, so their order does not
    // matter here. Working on a copy keeps these names from reaching siblings outside this
    // instance.
    exported_types(*type.instance, inner);
    for (const auto& e : type.instance->exports) TRY(check_in(e.type, name, what, inner));
  }
  return {};
}

// Checks the function behind a `[constructor]`, `[method]` or `[static]` name; other names pass
// untouched. A static function needs only to be a function of a known resource, while the other
// two also have a fixed result or first parameter.
Result<void> check_annotated_func(std::string_view name, const ExternType& type,
                                  const std::function<const ResourceType*(std::string_view)>& resource_named) {
  std::string_view kind;
  for (std::string_view prefix : {"[constructor]", "[method]", "[static]"})
    if (name.starts_with(prefix)) kind = prefix;
  if (kind.empty()) return {};
  if (type.kind != ExternType::Kind::kFunc || !type.func) return fail("The name '{}' is only valid for a func", name);
  std::string_view rest = name.substr(kind.size());
  // For `[method]file.read` the rest is `file.read` and the label `file`. A constructor name has
  // no dot; find then answers npos and substr takes the whole rest.
  std::string_view label = rest.substr(0, rest.find('.'));
  const ResourceType* resource = resource_named(label);
  if (!resource) return fail("The name '{}' names resource '{}', which is not known in this context", name, label);
  const FuncType& f = *type.func;
  if (kind == "[constructor]") {
    const ValType* r = f.result.get();
    // Looks through one result, so both `own<R>` and `result<own<R>, E>` are accepted. A result
    // without an ok payload stays as it is and fails the kind test below.
    if (r && r->kind == TypeKind::kResult && r->ok) r = r->ok.get();
    if (!r || r->kind != TypeKind::kOwn || r->resource.get() != resource)
      return fail("The function '{}' should return (own {}) or (result (own {}))", name, label, label);
  } else if (kind == "[method]") {
    if (f.params.empty()) return fail("The method '{}' should have at least one argument", name);
    if (f.params[0].name != "self") return fail("The method '{}' should have a first argument called 'self'", name);
    const ValType& self = *f.params[0].type;
    // The resource must be the very object that the label led to; another one with the same name
    // does not do.
    if (self.kind != TypeKind::kBorrow || self.resource.get() != resource)
      return fail("The method '{}' should take a first argument of (borrow {})", name, label);
  }
  return {};
}

namespace {

// Indexed by the enum value, so the order must stay that of ExternType::Kind.
const char* extern_kind_name(ExternType::Kind kind) {
  static const char* names[] = {"module", "func", "value", "type", "component", "instance"};
  return names[static_cast<size_t>(kind)];
}

const ExternType* find_named(const std::vector<NamedExtern>& items, std::string_view name) {
  for (const auto& item : items)
    if (item.name == name) return &item.type;
  return nullptr;
}

// Core imports are identified by module and name together, so both have to agree.
const engine::ExternDesc* find_import(const engine::ModuleInfo& module, const engine::ExternDesc& like) {
  for (const auto& i : module.imports)
    if (i.module == like.module && i.name == like.name) return &i;
  return nullptr;
}

// A core module of type `actual` stands where `expected` is wanted when it imports at most what `expected`
// imports, each import satisfied by what is given for that of `expected`, and exports at least what
// `expected` exports, each of a type that satisfies it.
Result<void> check_module_subtype(const engine::ModuleInfo& actual, const engine::ModuleInfo& expected) {
  // Imports are checked in the opposite direction to exports: what `expected` declares is what
  // will be supplied, so it is the given side and the import of `actual` the wanted one. Imports
  // that `expected` has in excess are ignored.
  for (const auto& has : actual.imports) {
    const engine::ExternDesc* offered = find_import(expected, has);
    if (!offered) return fail("missing expected import '{}:{}'", has.module, has.name);
    TRY_CONTEXT(engine::check_import_type(*offered, has), "type mismatch in import '{}:{}'", has.module, has.name);
  }
  for (const auto& want : expected.exports) {
    const engine::ExternDesc* given = actual.find_export(want.name);
    if (!given) return fail("missing expected export '{}'", want.name);
    TRY_CONTEXT(engine::check_import_type(*given, want), "type mismatch in export '{}'", want.name);
  }
  return {};
}

}  // namespace

// Checks that `actual` can be used where `expected` is asked for. Abstract resources on the
// bindable side are bound on first meeting, and later places are compared with that binding, so
// one ResourceBindings must serve the whole comparison.
Result<void> check_subtype(const ExternType& actual, const ExternType& expected, ResourceBindings& bindings) {
  if (actual.kind != expected.kind)
    return fail("expected {}, found {}", extern_kind_name(expected.kind), extern_kind_name(actual.kind));
  // A type is its own subtype; types are shared, so this also keeps the walk from repeating itself.
  if ((actual.func && actual.func == expected.func) || (actual.instance && actual.instance == expected.instance) ||
      (actual.component && actual.component == expected.component) ||
      (actual.module && actual.module == expected.module))
    return {};
  switch (expected.kind) {
    case ExternType::Kind::kFunc: {
      const FuncType& a = *actual.func;
      const FuncType& e = *expected.func;
      if (a.params.size() != e.params.size())
        return fail("expected {} parameters, found {}", e.params.size(), a.params.size());
      // Parameter names are compared here because match ignores them.
      for (size_t i = 0; i < e.params.size(); ++i)
        if (a.params[i].name != e.params[i].name)
          return fail("expected parameter named '{}', found '{}'", e.params[i].name, a.params[i].name);
      if (!a.result != !e.result) {
        if (e.result) return fail("expected a result, found none");
        return fail("expected no result");
      }
      return match(e, a, bindings);
    }
    case ExternType::Kind::kType: {
      const DefType& a = *actual.type;
      const DefType& e = *expected.type;
      if (e.kind == DefType::Kind::kResource) {
        if (a.kind != DefType::Kind::kResource) return fail("expected resource, found defined type");
        ResourceTypePtr want = bindings.resolve(e.resource);
        ResourceTypePtr given = bindings.resolve(a.resource);
        if (want == given) return {};
        // Binding is allowed only while the expected resource still stands for itself. If it is an
        // alias or was bound earlier, `want` differs from `e.resource`, and the given resource had
        // to be equal to it already.
        if (want->origin == ResourceType::Origin::kAbstract && want == e.resource && bindings.can_bind(want.get()))
          return bindings.bind(want, given);
        return fail("resource types are not the same");
      }
      if (a.kind == DefType::Kind::kResource) return fail("expected defined type, found resource");
      if (e.kind == DefType::Kind::kValue && a.kind == DefType::Kind::kValue) return match(*e.value, *a.value, bindings);
      if (e.kind != a.kind) return fail("type kinds differ");
      if (e.kind == DefType::Kind::kFunc) {
        // Wrapping both as extern functions reuses the function branch, with its checks of
        // parameter names and result presence.
        ExternType fa{.kind = ExternType::Kind::kFunc, .func = a.func}, fe{.kind = ExternType::Kind::kFunc, .func = e.func};
        return check_subtype(fa, fe, bindings);
      }
      return {};
    }
    case ExternType::Kind::kInstance:
      // Walks what is expected, so further exports of the actual instance are allowed. A resource
      // bound by an earlier export is already resolved when later functions mention it.
      for (const auto& want : expected.instance->exports) {
        const ExternType* given = find_named(actual.instance->exports, want.name);
        if (!given) return fail("missing expected export '{}'", want.name);
        TRY_CONTEXT(check_subtype(*given, want.type, bindings), "type mismatch in instance export '{}'", want.name);
      }
      return {};
    case ExternType::Kind::kComponent:
      // The roles turn round for imports: what `expected` accepts as an import has to satisfy what
      // `actual` asks for. A component that imports less than expected passes, one that imports
      // more fails.
      for (const auto& has : actual.component->imports) {
        const ExternType* offered = find_named(expected.component->imports, has.name);
        if (!offered) return fail("missing expected import '{}'", has.name);
        TRY_CONTEXT(check_subtype(*offered, has.type, bindings), "type mismatch in import '{}'", has.name);
      }
      for (const auto& want : expected.component->exports) {
        const ExternType* given = find_named(actual.component->exports, want.name);
        if (!given) return fail("missing expected export '{}'", want.name);
        TRY_CONTEXT(check_subtype(*given, want.type, bindings), "type mismatch in export '{}'", want.name);
      }
      return {};
    case ExternType::Kind::kCoreModule:
      // A module whose type could not be read is not compared.
      if (!actual.module || !expected.module) return {};
      return check_module_subtype(*actual.module, *expected.module);
    default: return {};
  }
}

namespace {

// Rewrites types for one instantiation, replacing resources by their bindings or by fresh ones.
// Copies are made before it is known whether anything changes and are dropped if nothing does, so
// an untouched type keeps its address. The maps make repeated uses of one original lead to one
// replacement.
class Substitution {
 public:
  Substitution(const ResourceBindings& bindings, const std::unordered_map<const ValType*, ValTypePtr>& values,
               NamedTypes& names, const KeepResource& keep, Freshened& made)
      : bindings_(bindings), names_(names), keep_(keep), made_(made), done_(values.begin(), values.end()) {}

  // What `r` stands for: its binding, itself when visible, else one fresh resource per original.
  ResourceTypePtr resource(const ResourceTypePtr& r) {
    ResourceTypePtr c = bindings_.resolve(r);
    // Following `same_as` alone is not a binding, so the comparison is with the alias's original
    // rather than with `r`.
    if (c != (r->same_as ? r->same_as : r)) return c;  // bound to a resource of the scope
    if (keep_(c.get())) return r;
    // Ordinary aliases share the fresh resource of their original, while a distinct one gets its
    // own. If A and B both export R, they yield a single fresh resource, unless one is marked
    // distinct.
    ResourceTypePtr& fresh = fresh_[r->distinct ? r.get() : c.get()];
    if (!fresh) {
      auto copy = std::make_shared<ResourceType>(*c);
      // The fresh resource starts as an unbound placeholder: the destructor index and the link to
      // the original are cleared, because either would tie it to the defining component.
      copy->origin = ResourceType::Origin::kAbstract;
      copy->dtor.reset();
      copy->same_as = nullptr;
      fresh = std::move(copy);
      made_.resources.push_back(fresh);
    }
    return fresh;
  }

  ValTypePtr value(const ValTypePtr& t) {
    if (!t) return t;
    // The map starts with the replacements given by the caller, so those win over any rewriting.
    // Returning the same pointer for the same original also preserves identity, which the naming
    // checks depend on.
    if (auto it = done_.find(t.get()); it != done_.end()) return it->second;
    auto copy = std::make_shared<ValType>(*t);
    bool changed = false;
    auto swap = [&](ValTypePtr& p) {
      ValTypePtr n = value(p);
      if (n != p) changed = true, p = std::move(n);
    };
    for (auto& f : copy->fields) swap(f.type);
    for (auto& c : copy->cases) swap(c.type);
    for (auto& e : copy->types) swap(e);
    swap(copy->element);
    swap(copy->ok);
    swap(copy->err);
    if (copy->resource) {
      ResourceTypePtr r = resource(copy->resource);
      if (r != copy->resource) changed = true, copy->resource = std::move(r);
    }
    ValTypePtr result = t;
    if (changed) {
      // NamedTypes looks types up by address, so it has to be told about the copy. This and the
      // next record read the copy's address and must come before the move, which leaves `copy`
      // null.
      names_.copy_name(t.get(), copy.get());
      made_.values.emplace_back(t.get(), copy.get());
      result = std::move(copy);
    }
    // Unchanged types are remembered as well, so a type shared by many places is walked once.
    done_[t.get()] = result;
    return result;
  }

  FuncTypePtr func(const FuncTypePtr& f) {
    auto copy = std::make_shared<FuncType>(*f);
    bool changed = false;
    for (auto& p : copy->params) {
      ValTypePtr n = value(p.type);
      if (n != p.type) changed = true, p.type = std::move(n);
    }
    ValTypePtr r = value(copy->result);
    if (r != copy->result) changed = true, copy->result = std::move(r);
    return changed ? FuncTypePtr(std::move(copy)) : f;
  }

  ExternType extern_type(const ExternType& t) {
    ExternType out = t;
    switch (t.kind) {
      case ExternType::Kind::kFunc: out.func = func(t.func); break;
      case ExternType::Kind::kType: {
        auto def = std::make_shared<DefType>(*t.type);
        if (def->resource) {
          def->resource = resource(def->resource);
          // Runs after the replacement and takes the original from `t`, since `def` already holds
          // the new resource.
          names_.copy_name(t.type->resource.get(), def->resource.get());
        }
        if (def->value) def->value = value(def->value);
        if (def->func) def->func = func(def->func);
        if (def->resource != t.type->resource || def->value != t.type->value || def->func != t.type->func)
          out.type = std::move(def);
        break;
      }
      case ExternType::Kind::kInstance: {
        // An instance type met twice gets the same rewritten object, keeping the two uses
        // identical.
        if (auto it = instances_.find(t.instance.get()); it != instances_.end()) {
          out.instance = it->second;
          break;
        }
        auto instance = std::make_shared<InstanceType>();
        bool changed = false;
        for (const auto& e : t.instance->exports) {
          instance->exports.push_back({e.name, extern_type(e.type)});
          const ExternType& n = instance->exports.back().type;
          // Compares just these three members because extern_type rewrites no others. Pointer
          // comparison suffices, as unchanged parts come back as the same object.
          changed |= n.func != e.type.func || n.instance != e.type.instance || n.type != e.type.type;
        }
        if (changed) {
          made_.instances.emplace_back(t.instance.get(), instance.get());
          out.instance = std::move(instance);
        }
        instances_[t.instance.get()] = out.instance;
        break;
      }
      default: break;
    }
    return out;
  }

 private:
  // The references are held for the whole life of the object, so what they refer to must outlive
  // it.
  const ResourceBindings& bindings_;
  NamedTypes& names_;
  const KeepResource& keep_;
  Freshened& made_;
  std::unordered_map<const ResourceType*, ResourceTypePtr> fresh_;
  std::unordered_map<const ValType*, ValTypePtr> done_;
  std::unordered_map<const InstanceType*, InstanceTypePtr> instances_;
};

}  // namespace

std::vector<NamedExtern> instance_exports(const ComponentType& component, const ResourceBindings& bindings,
                                          const std::unordered_map<const ValType*, ValTypePtr>& values,
                                          NamedTypes& names, const KeepResource& keep, Freshened& made) {
  // One Substitution covers all exports, so a resource used by several of them becomes one fresh
  // resource. Another call starts with empty maps and makes different ones, which keeps the
  // resources of two instances apart.
  Substitution substitution(bindings, values, names, keep, made);
  std::vector<NamedExtern> out;
  for (const auto& e : component.exports) out.push_back({e.name, substitution.extern_type(e.type)});
  return out;
}

ExternType fresh_instance(const ExternType& type, NamedTypes& names, const KeepResource& keep, Freshened& made) {
  // With no bindings, each resource that `keep` does not hold on to is replaced by a fresh one.
  ResourceBindings none;
  Substitution substitution(none, {}, names, keep, made);
  return substitution.extern_type(type);
}

namespace {

// Whether `t` or any type inside it satisfies `holds`.
template <typename Holds>
bool contains(const ValType& t, const Holds& holds) {
  // Tests the type before its parts and stops at the first hit.
  if (holds(t)) return true;
  for (const auto& f : t.fields)
    if (contains(*f.type, holds)) return true;
  for (const auto& c : t.cases)
    if (c.type && contains(*c.type, holds)) return true;
  for (const auto& e : t.types)
    if (contains(*e, holds)) return true;
  for (const auto* p : {&t.element, &t.ok, &t.err})
    if (*p && contains(**p, holds)) return true;
  return false;
}

bool has_indirection(const ValType& t) {
  return contains(t, [](const ValType& v) {
    // A list of fixed length is stored in place and counts only through its element: `list<u8, 4>`
    // has no indirection, `list<string, 4>` has.
    return v.kind == TypeKind::kString || (v.kind == TypeKind::kList && !v.length);
  });
}

}  // namespace

// Works out whether a function needs the memory and realloc options when lifted or lowered. For
// `func(a: string)` both directions need memory, but only lifting needs realloc; for `func() ->
// string` it is lowering that does.
CanonNeeds canon_needs(const FuncType& type, bool lift) {
  bool params_indirect = false, results_indirect = false;
  size_t flat_params = 0;
  for (const auto& p : type.params) {
    params_indirect |= has_indirection(*p.type);
    flat_params += abi::flatten(*p.type).size();
  }
  size_t flat_results = type.result ? abi::flatten(*type.result).size() : 0;
  if (type.result) results_indirect = has_indirection(*type.result);
  // Plain numbers need memory too once their flattened count passes the limit and they no longer
  // travel as core values.
  bool params_spill = flat_params > abi::kMaxFlatParams;
  bool results_spill = flat_results > abi::kMaxFlatResults;
  CanonNeeds needs;
  needs.memory = params_indirect || results_indirect || params_spill || results_spill;
  // The side that receives values in memory allocates them.
  needs.realloc = lift ? (params_indirect || params_spill) : results_indirect;
  return needs;
}

// Searches the full depth, so `option<borrow<R>>` is found as well as a bare borrow.
bool result_has_borrow(const ValType& t) {
  return contains(t, [](const ValType& v) { return v.kind == TypeKind::kBorrow; });
}

}  // namespace tamso::wasm::component
