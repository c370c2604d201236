/*
 * Turns a decoded component into text, so that two components can be compared as plain strings.
 * `dump` starts a fresh Dumper, whose `component` walks the definitions in order and hands each
 * one to `definition`; a nested component leads back into `component` one level deeper. Types are
 * expanded at the place of use through `def_type`, `extern_type`, `func` and `val`, so a use reads
 * the same whether its type was written inline or by reference. Resource numbers are shared by the
 * whole walk and depend on its order.
 */
#include "component_dump.h"

#include <fmt/format.h>

#include <map>

#include "wasm/component/type_print.h"
#include "wasm/engine/module_info.h"

namespace tamso::wasm::testing {

using namespace component;

namespace {

// Serves a single dump: the numbers in `resources_` build up during the walk, so a second
// component dumped with the same object would not start again at 0.
class Dumper {
 public:
  std::string component(const Component& c, int depth) {
    std::string out;
    std::string pad(static_cast<size_t>(depth) * 2, ' ');
    for (const auto& def : c.definitions) out += pad + definition(def, depth) + "\n";
    return out;
  }

 private:
  // A resource is numbered when first met: the map's size before the insertion gives 0, 1, 2 and
  // so on, and later uses find the same entry. Resources with equal names stay distinct, while
  // their addresses, which differ between two decoded components, never reach the text. A missing
  // destructor prints -1 to keep it apart from function 0.
  std::string resource(const ResourceTypePtr& r) {
    if (!r) return "?";
    auto [it, added] = resources_.emplace(r.get(), resources_.size());
    return fmt::format("R{}({},{})", it->second, r->name, r->dtor ? static_cast<int>(*r->dtor) : -1);
  }

  // Lists the parts that are present in a fixed order, without a switch on the kind, whose name in
  // front tells the forms apart. A missing type becomes `_`, so a case `none` without a payload
  // reads `none:_`.
  std::string val(const ValTypePtr& t) {
    if (!t) return "_";
    std::string s = to_string(t->kind);
    std::vector<std::string> parts;
    for (const auto& f : t->fields) parts.push_back(f.name + ":" + val(f.type));
    for (const auto& c : t->cases) parts.push_back(c.name + ":" + val(c.type));
    for (const auto& e : t->types) parts.push_back(val(e));
    for (const auto& l : t->labels) parts.push_back(l);
    if (t->element) parts.push_back(val(t->element));
    // Written even when both sides are absent, as `_,_`, so that the place tells which of the two
    // is missing.
    if (t->kind == TypeKind::kResult) parts.push_back(val(t->ok) + "," + val(t->err));
    if (t->length) parts.push_back(std::to_string(*t->length));
    if (t->resource) parts.push_back(resource(t->resource));
    if (parts.empty()) return s;
    return fmt::format("{}<{}>", s, fmt::join(parts, " "));
  }

  std::string func(const FuncTypePtr& f) {
    if (!f) return "func?";
    std::vector<std::string> params;
    for (const auto& p : f->params) params.push_back(p.name + ":" + val(p.type));
    return fmt::format("{}func({}) -> {}", f->async ? "async " : "", fmt::join(params, " "), val(f->result));
  }

  std::string externs(const std::vector<NamedExtern>& list) {
    std::vector<std::string> parts;
    for (const auto& e : list) parts.push_back(fmt::format("'{}': {}", e.name, extern_type(e.type)));
    return fmt::format("[{}]", fmt::join(parts, ", "));
  }

  std::string extern_type(const ExternType& t) {
    switch (t.kind) {
      case ExternType::Kind::kCoreModule: return "core module";
      case ExternType::Kind::kFunc: return func(t.func);
      case ExternType::Kind::kValue: return "value " + val(t.value);
      case ExternType::Kind::kType: return "type " + def_type(t.type);
      case ExternType::Kind::kComponent:
        return t.component ? "component " + externs(t.component->imports) + " -> " + externs(t.component->exports)
                           : "component?";
      case ExternType::Kind::kInstance: return t.instance ? "instance " + externs(t.instance->exports) : "instance?";
    }
    return "?";
  }

  std::string def_type(const DefTypePtr& d) {
    if (!d) return "?";
    switch (d->kind) {
      case DefType::Kind::kValue: return val(d->value);
      case DefType::Kind::kFunc: return func(d->func);
      case DefType::Kind::kComponent:
        return "component " + externs(d->component->imports) + " -> " + externs(d->component->exports);
      case DefType::Kind::kInstance: return "instance " + externs(d->instance->exports);
      case DefType::Kind::kResource: return "resource " + resource(d->resource);
      case DefType::Kind::kCoreModule: return "core module";
    }
    return "?";
  }

  // The names are picked by enumerator value, so both arrays must follow the order of `CoreSort`
  // and `Sort`. The core sort counts only when `s` is `kCore`.
  static std::string sort(Sort s, CoreSort cs) {
    static const char* core[] = {"func", "table", "memory", "global", "tag", "type", "module", "instance"};
    static const char* names[] = {"core", "func", "value", "type", "component", "instance"};
    return s == Sort::kCore ? fmt::format("core {}", core[static_cast<size_t>(cs)]) : names[static_cast<size_t>(s)];
  }

  // Describes a module by its index and the names and kinds of its imports and exports, because
  // two assemblers may encode the same module in different bytes.
  static std::string core_module(const CoreModuleDef& m) {
    auto info = engine::read_module_info(m.bytes);
    if (!info) return "core module (unreadable)";
    std::vector<std::string> parts;
    for (const auto& i : info->imports) parts.push_back(fmt::format("import {}.{} {}", i.module, i.name, engine::to_string(i.kind)));
    for (const auto& e : info->exports) parts.push_back(fmt::format("export {} {}", e.name, engine::to_string(e.kind)));
    return fmt::format("core module {} [{}]", m.index, fmt::join(parts, ", "));
  }

  std::string definition(const Definition& def, int depth) {
    if (auto* m = std::get_if<CoreModuleDef>(&def)) return core_module(*m);
    if (auto* i = std::get_if<CoreInstanceDef>(&def)) {
      std::vector<std::string> parts;
      for (const auto& a : i->args) parts.push_back(fmt::format("'{}'={}", a.name, a.instance));
      for (const auto& e : i->exports)
        parts.push_back(fmt::format("'{}'={} {}", e.name, sort(Sort::kCore, e.sort), e.index));
      if (i->module) return fmt::format("core instance of module {} [{}]", *i->module, fmt::join(parts, ", "));
      return fmt::format("core instance [{}]", fmt::join(parts, ", "));
    }
    if (std::holds_alternative<CoreTypeDef>(def)) return "core type";
    // The nested text already ends in a newline, so the brace needs its own padding: at depth 1
    // the inner lines get four spaces and the brace two.
    if (auto* c = std::get_if<ComponentDef>(&def)) return "component {\n" + component(*c->component, depth + 1) + std::string(static_cast<size_t>(depth) * 2, ' ') + "}";
    if (auto* i = std::get_if<InstanceDef>(&def)) {
      std::vector<std::string> parts;
      for (const auto& a : i->args) parts.push_back(fmt::format("'{}'={} {}", a.name, sort(a.item.sort, a.item.core_sort), a.item.index));
      for (const auto& e : i->exports) parts.push_back(fmt::format("'{}'={} {}", e.name, sort(e.item.sort, e.item.core_sort), e.item.index));
      if (i->component) return fmt::format("instance of component {} [{}]", *i->component, fmt::join(parts, ", "));
      return fmt::format("instance [{}]", fmt::join(parts, ", "));
    }
    if (auto* a = std::get_if<AliasDef>(&def)) {
      switch (a->target) {
        case AliasDef::Target::kExport: return fmt::format("alias export {} '{}' {}", a->instance, a->name, sort(a->sort, a->core_sort));
        case AliasDef::Target::kCoreExport: return fmt::format("alias core export {} '{}' {}", a->instance, a->name, sort(a->sort, a->core_sort));
        case AliasDef::Target::kOuter: return fmt::format("alias outer {} {} {}", a->outer_count, a->outer_index, sort(a->sort, a->core_sort));
      }
    }
    if (auto* t = std::get_if<TypeDef>(&def)) return "type " + def_type(t->type);
    if (auto* c = std::get_if<CanonDef>(&def)) {
      static const char* kinds[] = {"lift", "lower", "resource.new", "resource.drop", "resource.rep"};
      const auto& o = c->options;
      // An absent option prints as `-`, which keeps it apart from index 0.
      auto opt = [](const std::optional<uint32_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
      return fmt::format("canon {} {} enc={} memory={} realloc={} post-return={} async={} callback={} {} {}",
                         kinds[static_cast<size_t>(c->kind)], c->func, static_cast<int>(o.encoding), opt(o.memory),
                         opt(o.realloc), opt(o.post_return), o.async, opt(o.callback), c->type ? func(c->type) : "",
                         c->resource ? resource(c->resource) : "");
    }
    if (auto* s = std::get_if<StartDef>(&def)) return fmt::format("start {}", s->func);
    if (auto* i = std::get_if<ImportDef>(&def)) return fmt::format("import '{}' {}", i->name, extern_type(i->type));
    if (auto* e = std::get_if<ExportDef>(&def))
      return fmt::format("export '{}' {} {} {}", e->name, sort(e->item.sort, e->item.core_sort), e->item.index, extern_type(e->type));
    return "?";
  }

  // The keys are borrowed pointers, so the component has to outlive the Dumper, which in `dump`
  // exists only during the call.
  std::map<const ResourceType*, size_t> resources_;
};

}  // namespace

std::string dump(const Component& component) {
  Dumper d;
  std::string out = d.component(component, 0);
  return out + fmt::format("core modules: {}\n", component.core_module_count);
}

}  // namespace tamso::wasm::testing
