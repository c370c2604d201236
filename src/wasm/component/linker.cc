// Instantiation replays a component's definitions in binary order, building the runtime index spaces
// side by side with the ones the decoder checked. Everything an instance creates is owned by its State;
// engine callbacks hold plain pointers into it, so no reference cycle runs through V8 objects.

#include "wasm/component/linker.h"

#include <deque>
#include <tuple>
#include <utility>
#include <unordered_map>

#include "support/try.h"
#include "wasm/component/abi.h"
#include "wasm/component/type_print.h"

namespace tamso::wasm::component {

struct RuntimeInstance;
namespace {
struct Frame;
}

struct Item {
  ExternType::Kind kind = ExternType::Kind::kFunc;
  Func* func = nullptr;
  RuntimeInstance* instance = nullptr;
  DefTypePtr type;
  ResourceTypePtr resource;  // a resource type's identity in this instantiation
  const Component* component = nullptr;
  Frame* scope = nullptr;  // the frame a component was defined in, which its outer aliases reach
  std::shared_ptr<engine::Module> module;
};

struct RuntimeInstance {
  std::vector<std::pair<std::string, Item>> items;
  const Item* find(std::string_view name) const {
    for (const auto& [n, item] : items)
      if (n == name) return &item;
    return nullptr;
  }
};

namespace {

using engine::Extern;

struct CoreInst {
  std::shared_ptr<engine::Instance> instance;
  std::vector<std::pair<std::string, Extern>> exports;  // inline-export instances

  std::optional<Extern> get(std::string_view name) const {
    if (instance) return instance->get_export(name);
    for (const auto& [n, e] : exports)
      if (n == name) return e;
    return std::nullopt;
  }
};

struct HandleEntry {
  ResourceTypePtr resource;
  uint32_t rep = 0;
  bool own = false;
  bool live = false;
  bool lent = false;  // a borrow lent by the caller of the running export, to be dropped before it returns
  uint32_t lends = 0;  // borrows of this handle passed out for calls that are still running
};

class InstanceState;

// Everything one top-level instantiation owns, shared by the component instances nested in it.
struct State {
  explicit State(Store& store) : store(store) {}

  Store& store;
  bool lowering = false;  // set while a cabi_realloc of one of the instances runs
  ResourceBindings bindings;
  std::deque<CoreInst> core_instances;  // stable addresses: frames point into it
  std::vector<std::shared_ptr<Func>> funcs;
  std::vector<std::unique_ptr<RuntimeInstance>> instances;
  std::deque<std::unique_ptr<InstanceState>> instance_states;
  std::vector<Extern> keep;  // memories and functions that engine callbacks point at
  std::unordered_map<const ResourceType*, ResourceDrop> host_drops;
  std::unordered_map<const ResourceType*, std::shared_ptr<engine::Function>> dtors;
  // The instance that defines each guest resource; it receives borrows of it as their representation.
  std::unordered_map<const ResourceType*, const InstanceState*> resource_owners;
  std::vector<std::pair<std::string, Item>> exports;
  std::vector<NamedExtern> export_types;
  // The component instance whose lowered import is being called; null while the host calls.
  InstanceState* caller = nullptr;
  // The allocation helper (see allocation_helper), compiled on first use, and its instance per cabi_realloc.
  std::shared_ptr<engine::Module> allocation_module;
  bool allocation_module_failed = false;
  std::unordered_map<const engine::Function*, std::pair<engine::Function*, engine::Memory*>> allocators;
};

// A core module that makes many allocations with one call from the host, each through the guest's
// cabi_realloc from inside the engine, where a call from the host costs far more:
//   (module
//     (import "guest" "cabi_realloc" (func $realloc (param i32 i32 i32 i32) (result i32)))
//     (memory (export "requests") 1)
//     (func (export "allocate") (param $n i32) (local $at i32) (local $end i32)
//       (local.set $end (i32.shl (local.get $n) (i32.const 3)))
//       (block $done (loop $next
//         (br_if $done (i32.ge_u (local.get $at) (local.get $end)))
//         (i32.store offset=4 (local.get $at) (call $realloc (i32.const 0) (i32.const 0)
//           (i32.load (local.get $at)) (i32.load offset=4 (local.get $at))))
//         (local.set $at (i32.add (local.get $at) (i32.const 8)))
//         (br $next)))))
constexpr uint8_t kAllocationModule[] = {
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x0d, 0x02, 0x60, 0x04, 0x7f, 0x7f, 0x7f, 0x7f, 0x01,
    0x7f, 0x60, 0x01, 0x7f, 0x00, 0x02, 0x16, 0x01, 0x05, 0x67, 0x75, 0x65, 0x73, 0x74, 0x0c, 0x63, 0x61, 0x62,
    0x69, 0x5f, 0x72, 0x65, 0x61, 0x6c, 0x6c, 0x6f, 0x63, 0x00, 0x00, 0x03, 0x02, 0x01, 0x01, 0x05, 0x03, 0x01,
    0x00, 0x01, 0x07, 0x17, 0x02, 0x08, 0x72, 0x65, 0x71, 0x75, 0x65, 0x73, 0x74, 0x73, 0x02, 0x00, 0x08, 0x61,
    0x6c, 0x6c, 0x6f, 0x63, 0x61, 0x74, 0x65, 0x00, 0x01, 0x0a, 0x38, 0x01, 0x36, 0x01, 0x02, 0x7f, 0x20, 0x00,
    0x41, 0x03, 0x74, 0x21, 0x02, 0x02, 0x40, 0x03, 0x40, 0x20, 0x01, 0x20, 0x02, 0x4f, 0x0d, 0x01, 0x20, 0x01,
    0x41, 0x00, 0x41, 0x00, 0x20, 0x01, 0x28, 0x02, 0x00, 0x20, 0x01, 0x28, 0x02, 0x04, 0x10, 0x00, 0x36, 0x02,
    0x04, 0x20, 0x01, 0x41, 0x08, 0x6a, 0x21, 0x01, 0x0c, 0x00, 0x0b, 0x0b, 0x0b};

// The allocation helper's function and request memory for `realloc`; nulls when the engine cannot
// make one, and the host then calls cabi_realloc once per allocation.
std::pair<engine::Function*, engine::Memory*> allocation_helper(State& state, const std::shared_ptr<engine::Function>& realloc) {
  if (auto it = state.allocators.find(realloc.get()); it != state.allocators.end()) return it->second;
  std::pair<engine::Function*, engine::Memory*> helper{nullptr, nullptr};
  if (!state.allocation_module && !state.allocation_module_failed) {
    auto module = state.store.engine().compile(kAllocationModule);
    if (module) state.allocation_module = *module;
    else state.allocation_module_failed = true;
  }
  if (state.allocation_module) {
    engine::Import import{"guest", "cabi_realloc", realloc};
    auto instance = state.store.engine().instantiate(*state.allocation_module, {&import, 1});
    auto allocate = instance ? (*instance)->get_export("allocate") : std::nullopt;
    auto requests = instance ? (*instance)->get_export("requests") : std::nullopt;
    if (allocate && requests && std::holds_alternative<std::shared_ptr<engine::Function>>(*allocate) &&
        std::holds_alternative<std::shared_ptr<engine::Memory>>(*requests)) {
      state.keep.push_back(*allocate);
      state.keep.push_back(*requests);
      helper = {std::get<std::shared_ptr<engine::Function>>(*allocate).get(),
                std::get<std::shared_ptr<engine::Memory>>(*requests).get()};
    }
  }
  state.allocators.emplace(realloc.get(), helper);
  return helper;
}

// One component instance's own state: whether it may be entered, whether it trapped, its handle table.
class InstanceState final : public abi::Handles {
 public:
  InstanceState(State& shared, InstanceState* parent) : shared(shared), parent(parent) {}

  State& shared;
  InstanceState* const parent;  // the instance whose definitions instantiated this one
  bool may_enter = true;
  bool poisoned = false;
  // The resource types of this instance by the component's own (decoded) ones, where they differ: each
  // instance defines resources of its own, and a nested component's imports stand for what it was given.
  std::unordered_map<const ResourceType*, ResourceTypePtr> resources;

  // The identity in this instantiation of the decoded resource type `r`.
  ResourceTypePtr runtime(const ResourceTypePtr& r) const {
    ResourceTypePtr c = shared.bindings.resolve(r);
    if (!resources.empty())
      if (auto it = resources.find(c.get()); it != resources.end()) return it->second;
    return c;
  }

  // The instances a call from `caller` (null: the host) enters: this one and its ancestors, less those
  // the caller is already inside.
  std::vector<InstanceState*> entering_set(const InstanceState* caller) {
    std::vector<InstanceState*> out;
    for (InstanceState* i = this; i; i = i->parent) {
      bool inside = false;
      for (const InstanceState* c = caller; c && !inside; c = c->parent) inside = c == i;
      if (!inside) out.push_back(i);
    }
    return out;
  }

  Result<uint32_t> add(ResourceTypePtr resource, uint32_t rep, bool own, bool lent = false) {
    HandleEntry entry{std::move(resource), rep, own, true, lent};
    if (!free_.empty()) {
      uint32_t index = free_.back();
      free_.pop_back();
      table_[index] = std::move(entry);
      return index;
    }
    if (table_.size() >= (1u << 28)) return fail("The resource table is full");
    table_.push_back(std::move(entry));
    return static_cast<uint32_t>(table_.size() - 1);
  }

  // The live entry at `index`, of resource `resource` (an identity of this instantiation).
  Result<HandleEntry*> entry(uint32_t index, const ResourceTypePtr& resource) {
    if (index == 0 || index >= table_.size() || !table_[index].live)
      return fail("The guest used the unknown resource handle {}", index);
    HandleEntry& e = table_[index];
    if (e.resource != resource && shared.bindings.resolve(e.resource) != resource)
      return fail("The guest used handle {} of resource '{}' where '{}' was expected", index, e.resource->name,
                  resource->name);
    return &e;
  }

  void remove(uint32_t index) {
    table_[index] = HandleEntry{};
    free_.push_back(index);
  }

  Result<uint32_t> lift_own(const ValType& type, uint32_t index) override {
    HandleEntry* e = TRY(entry(index, runtime(type.resource)));
    if (!e->own) return fail("The guest passed the borrowed handle {} where an owned one was expected", index);
    if (e->lends) return fail("The guest passed the owned handle {} away while it is borrowed for a call", index);
    uint32_t rep = e->rep;
    remove(index);
    return rep;
  }
  Result<uint32_t> lift_borrow(const ValType& type, uint32_t index) override {
    HandleEntry* e = TRY(entry(index, runtime(type.resource)));
    // The handle stays borrowed until the call it is passed to returns (see end_lends).
    ++e->lends;
    lending_.push_back(index);
    return e->rep;
  }
  // Where the borrows passed out for a call start, to end them once it returns.
  size_t lend_mark() const { return lending_.size(); }
  void end_lends(size_t mark) {
    for (size_t i = mark; i < lending_.size(); ++i)
      if (HandleEntry& e = table_[lending_[i]]; e.live && e.lends) --e.lends;
    lending_.resize(std::min(mark, lending_.size()));
  }
  Result<uint32_t> lower_own(const ValType& type, uint32_t rep) override {
    return add(runtime(type.resource), rep, true);
  }
  Result<uint32_t> lower_borrow(const ValType& type, uint32_t rep) override {
    ResourceTypePtr resource = runtime(type.resource);
    // A component instance receives borrows of its own resources as their representation.
    if (resource->origin == ResourceType::Origin::kGuest) {
      auto owner = shared.resource_owners.find(resource.get());
      if (owner == shared.resource_owners.end() || owner->second == this) return rep;
    }
    uint32_t index = TRY(add(resource, rep, false, true));
    lent_.push_back(index);
    return index;
  }

  // Drops handle `index` of resource `type` (an identity of this instantiation).
  Result<void> drop(const ResourceTypePtr& type, uint32_t index) {
    HandleEntry* e = TRY(entry(index, type));
    if (e->lends) return fail("The guest dropped handle {} while it is borrowed for a call", index);
    HandleEntry dropped = *e;
    remove(index);
    if (dropped.lent) std::erase(lent_, index);
    if (!dropped.own) return {};
    ResourceTypePtr resource = shared.bindings.resolve(dropped.resource);
    if (auto it = shared.host_drops.find(resource.get()); it != shared.host_drops.end()) {
      if (it->second) it->second(shared.store, dropped.rep);
      else shared.store.resources().remove(*resource, dropped.rep);
    }
    if (auto it = shared.dtors.find(resource.get()); it != shared.dtors.end()) {
      engine::Value arg = engine::Value::from_i32(static_cast<int32_t>(dropped.rep));
      TRY_CONTEXT(it->second->call({&arg, 1}), "The destructor of resource '{}' failed", resource->name);
    }
    return {};
  }

  // Ends the borrows lent for the export call that returned; answers how many the guest had not dropped.
  size_t end_call() {
    size_t kept = lent_.size();
    for (uint32_t index : lent_) remove(index);
    lent_.clear();
    return kept;
  }

 private:
  std::vector<HandleEntry> table_{HandleEntry{}};  // index 0 is never a valid handle
  std::vector<uint32_t> free_;
  std::vector<uint32_t> lent_;  // live borrows lent for the running export call
  std::vector<uint32_t> lending_;  // handles borrowed out for the calls this instance is making
};

class HostFuncImpl final : public Func {
 public:
  HostFuncImpl(State& state, FuncTypePtr type, HostFunc func, std::string import_name)
      : state_(state), type_(std::move(type)), func_(std::move(func)), import_name_(std::move(import_name)) {}
  const FuncTypePtr& type() const override { return type_; }
  std::string_view import_name() const override { return import_name_; }
  using Func::call;
  Result<std::vector<Value>> call(std::span<const Value> args) override {
    CallContext context{state_.store};
    // Whatever the host function calls, it calls as the host.
    InstanceState* caller = std::exchange(state_.caller, nullptr);
    auto result = func_(context, args);
    state_.caller = caller;
    return result;
  }

 private:
  State& state_;
  FuncTypePtr type_;
  HostFunc func_;
  std::string import_name_;
};

class LiftedFunc final : public Func {
 public:
  LiftedFunc(InstanceState& state, FuncTypePtr type, std::shared_ptr<engine::Function> core, abi::Guest guest,
             std::shared_ptr<engine::Function> post_return)
      : state_(state), type_(std::move(type)), core_(std::move(core)), guest_(guest), post_return_(std::move(post_return)) {}

  const FuncTypePtr& type() const override { return type_; }

  Result<std::vector<Value>> call(std::span<const Value> args) override {
    return guarded([&](std::span<const Value> passed, bool* trapped) {
      return abi::call_lifted(guest_, *type_, *core_, post_return_.get(), passed, trapped);
    }, args);
  }

  Result<void> call(std::span<const Value> args, Lifting& result) override {
    return guarded([&](std::span<const Value> passed, bool* trapped) {
      return abi::call_lifted(guest_, *type_, *core_, post_return_.get(), passed, result, trapped);
    }, args);
  }

 private:
  // Runs `call` with the instance entered, refusing re-entry and a poisoned instance, and poisons it
  // when the call traps.
  template <typename Call>
  auto guarded(Call&& call, std::span<const Value> args) -> decltype(call(args, nullptr)) {
    if (state_.poisoned) return fail("The component instance trapped earlier and cannot be called again");
    std::vector<InstanceState*> entering = state_.entering_set(state_.shared.caller);
    for (InstanceState* i : entering)
      if (!i->may_enter) return fail("The component instance is already running an export; re-entering it is refused");
    for (InstanceState* i : entering) i->may_enter = false;
    bool trapped = false;
    std::vector<Value> passed;
    auto result = call(handles_as_declared(args, passed), &trapped);
    for (InstanceState* i : entering) i->may_enter = true;
    size_t kept = state_.end_call();
    if (result && kept > 0) {
      // The guest must give back every handle lent to it before it returns: a trap.
      result = fail("The component returned without dropping {} borrowed resource handle{} lent to it for the call",
                    kept, kept == 1 ? "" : "s");
      trapped = true;
    }
    if (!result && trapped) state_.poisoned = true;
    return result;
  }

  // The host lends its resources the same way whether the component declares a handle parameter as
  // borrow or as own, so a top-level handle argument takes the kind the parameter declares.
  std::span<const Value> handles_as_declared(std::span<const Value> args, std::vector<Value>& passed) const {
    const auto& params = type_->params;
    for (size_t i = 0; i < args.size() && i < params.size(); ++i) {
      TypeKind declared = params[i].type->kind;
      bool handle = declared == TypeKind::kOwn || declared == TypeKind::kBorrow;
      if (!handle || args[i].kind == declared || (args[i].kind != TypeKind::kOwn && args[i].kind != TypeKind::kBorrow))
        continue;
      if (passed.empty()) passed.assign(args.begin(), args.end());
      passed[i].kind = declared;
    }
    return passed.empty() ? args : std::span<const Value>(passed);
  }

  InstanceState& state_;
  FuncTypePtr type_;
  std::shared_ptr<engine::Function> core_;
  abi::Guest guest_;
  std::shared_ptr<engine::Function> post_return_;
};

// The runtime index spaces of one component (or nested component) being instantiated.
struct Frame {
  Frame* parent = nullptr;  // the frame of the component that defines this one, for outer aliases
  const Component& component;
  const CompiledComponent& compiled;
  State& state;
  InstanceState& here;  // the component instance this frame builds
  const Linker& linker;
  std::deque<std::unique_ptr<Frame>>& frames;  // every frame of the instantiation, kept for outer aliases
  std::map<std::string, Item, std::less<>> args;  // nested components: what the instantiation passed

  std::vector<std::shared_ptr<engine::Module>> core_modules;
  std::vector<CoreInst*> core_instances;
  std::vector<Extern> core[4];  // by CoreSort func, table, memory, global
  std::vector<Func*> funcs;
  std::vector<RuntimeInstance*> instances;
  struct TypeSlot {
    DefTypePtr type;
    ResourceTypePtr resource;  // a resource type's identity in this instantiation
  };
  std::vector<TypeSlot> types;
  std::vector<std::pair<const Component*, Frame*>> components;  // with the frame defining each
  std::vector<std::pair<std::string, Item>> exports;

  Frame(Frame* parent, const Component& component, const CompiledComponent& compiled, State& state,
        InstanceState& inst, const Linker& linker, std::deque<std::unique_ptr<Frame>>& frames)
      : parent(parent), component(component), compiled(compiled), state(state), here(inst), linker(linker),
        frames(frames) {}

  std::vector<Extern>& core_space(CoreSort sort) { return core[static_cast<size_t>(sort)]; }

  Result<void> run() {
    for (size_t i = 0; i < component.definitions.size(); ++i)
      TRY(std::visit([&](const auto& def) { return define(def); }, component.definitions[i]));
    return {};
  }

  Result<void> define(const CoreModuleDef& def) {
    core_modules.push_back(compiled.modules.at(def.index));
    return {};
  }

  Result<void> define(const CoreTypeDef&) { return {}; }

  Result<void> define(const ComponentDef& def) {
    components.emplace_back(def.component.get(), this);
    return {};
  }

  Result<void> define(const TypeDef& def) {
    TypeSlot slot{def.type, nullptr};
    if (def.type->kind == DefType::Kind::kResource) {
      const ResourceTypePtr& defined = def.type->resource;
      slot.resource = here.runtime(defined);
      if (defined->origin == ResourceType::Origin::kGuest) {
        // A nested instance defines a resource type of its own each time it is instantiated.
        if (here.parent) {
          slot.resource = std::make_shared<const ResourceType>(*defined);
          here.resources[defined.get()] = slot.resource;
        }
        state.resource_owners.emplace(slot.resource.get(), &here);
        if (defined->dtor) state.dtors[slot.resource.get()] = TRY(core_func(*defined->dtor));
      }
    }
    types.push_back(std::move(slot));
    return {};
  }

  // Records what the decoded resource types of `type` stand for in this instantiation: those of `given`.
  void adopt(const ExternType& type, const Item& given) {
    if (type.kind == ExternType::Kind::kType && type.type && type.type->resource && given.resource) {
      ResourceTypePtr decoded = state.bindings.resolve(type.type->resource);
      if (decoded != given.resource) here.resources[decoded.get()] = given.resource;
    } else if (type.kind == ExternType::Kind::kInstance && type.instance && given.instance) {
      for (const auto& e : type.instance->exports)
        if (const Item* g = given.instance->find(e.name)) adopt(e.type, *g);
    }
  }

  Result<void> define(const CoreInstanceDef& def) {
    auto& inst = state.core_instances.emplace_back();
    if (def.module) {
      uint32_t m = *def.module;
      const auto& module = core_modules.at(m);
      std::vector<engine::Import> imports;
      for (const auto& desc : module->info().imports) {
        const CoreInstanceDef::Arg* arg = nullptr;
        for (const auto& a : def.args)
          if (a.name == desc.module) arg = &a;
        if (!arg) return fail("Core module {} imports from '{}', which its instantiation does not give", m, desc.module);
        auto value = core_instances.at(arg->instance)->get(desc.name);
        if (!value)
          return fail("Core module {} imports '{}' from '{}', which that instance does not export", m, desc.name, desc.module);
        if (engine::kind_of(*value) != desc.kind)
          return fail("Core module {} imports '{}' from '{}' as a {}, but a {} is given", m, desc.name, desc.module,
                      engine::to_string(desc.kind), engine::to_string(engine::kind_of(*value)));
        imports.push_back({desc.module, desc.name, *value});
      }
      inst.instance = TRY_CONTEXT(state.store.engine().instantiate(*module, imports), "Instantiating core module {} failed", m);
    } else {
      for (const auto& e : def.exports) inst.exports.emplace_back(e.name, TRY(core_item(e.sort, e.index)));
    }
    core_instances.push_back(&inst);
    return {};
  }

  Result<Extern> core_item(CoreSort sort, uint32_t index) {
    if (sort > CoreSort::kGlobal) return fail("A core {} cannot be exported by a core instance", static_cast<int>(sort));
    return core_space(sort).at(index);
  }

  Result<void> define(const InstanceDef& def) {
    auto& inst = *state.instances.emplace_back(std::make_unique<RuntimeInstance>());
    if (def.component) {
      auto [nested, scope] = components.at(*def.component);
      auto& child = *state.instance_states.emplace_back(std::make_unique<InstanceState>(state, &here));
      Frame& frame = *frames.emplace_back(std::make_unique<Frame>(scope, *nested, compiled, state, child, linker, frames));
      for (const auto& arg : def.args) frame.args[arg.name] = TRY(item(arg.item));
      TRY_CONTEXT(frame.run(), "Instantiating a nested component failed");
      inst.items = std::move(frame.exports);
      Item made{.kind = ExternType::Kind::kInstance, .instance = &inst};
      if (def.type) adopt(ExternType{.kind = ExternType::Kind::kInstance, .instance = def.type}, made);
    } else {
      for (const auto& e : def.exports) inst.items.emplace_back(e.name, TRY(item(e.item)));
    }
    instances.push_back(&inst);
    return {};
  }

  Result<Item> item(const SortIdx& s) {
    Item it;
    switch (s.sort) {
      case Sort::kFunc: it.kind = ExternType::Kind::kFunc; it.func = funcs.at(s.index); break;
      case Sort::kInstance: it.kind = ExternType::Kind::kInstance; it.instance = instances.at(s.index); break;
      case Sort::kType:
        it.kind = ExternType::Kind::kType;
        it.type = types.at(s.index).type;
        it.resource = types.at(s.index).resource;
        break;
      case Sort::kComponent:
        it.kind = ExternType::Kind::kComponent;
        std::tie(it.component, it.scope) = components.at(s.index);
        break;
      case Sort::kCore:
        if (s.core_sort != CoreSort::kModule) return fail("A core item cannot be passed to a component");
        it.kind = ExternType::Kind::kCoreModule;
        it.module = core_modules.at(s.index);
        break;
      case Sort::kValue: return fail("Value definitions are not supported");
    }
    return it;
  }

  void push(const Item& it) {
    switch (it.kind) {
      case ExternType::Kind::kFunc: funcs.push_back(it.func); break;
      case ExternType::Kind::kInstance: instances.push_back(it.instance); break;
      case ExternType::Kind::kType: types.push_back({it.type, it.resource}); break;
      case ExternType::Kind::kComponent: components.emplace_back(it.component, it.scope); break;
      case ExternType::Kind::kCoreModule: core_modules.push_back(it.module); break;
      case ExternType::Kind::kValue: break;
    }
  }

  Result<void> define(const AliasDef& def) {
    switch (def.target) {
      case AliasDef::Target::kExport: {
        const Item* found = instances.at(def.instance)->find(def.name);
        if (!found) return fail("Instance {} has no export '{}'", def.instance, def.name);
        push(*found);
        return {};
      }
      case AliasDef::Target::kCoreExport: {
        auto value = core_instances.at(def.instance)->get(def.name);
        if (!value) return fail("Core instance {} has no export '{}'", def.instance, def.name);
        if (def.core_sort > CoreSort::kGlobal || engine::kind_of(*value) != static_cast<engine::ExternKind>(def.core_sort))
          return fail("Export '{}' of core instance {} has another kind", def.name, def.instance);
        core_space(def.core_sort).push_back(*value);
        return {};
      }
      case AliasDef::Target::kOuter: {
        Frame* target = this;
        for (uint32_t i = 0; i < def.outer_count; ++i) target = target->parent;
        if (!target) return fail("An outer alias reaches beyond the outermost component");
        if (def.sort == Sort::kType) types.push_back(target->types.at(def.outer_index));
        else if (def.sort == Sort::kComponent) components.push_back(target->components.at(def.outer_index));
        else if (def.core_sort == CoreSort::kModule) core_modules.push_back(target->core_modules.at(def.outer_index));
        return {};
      }
    }
    return {};
  }

  Result<abi::Guest> guest(const CanonOptions& options) {
    abi::Guest g;
    g.encoding = options.encoding;
    g.handles = &here;
    g.lowering = &state.lowering;
    if (options.memory) {
      const Extern& memory = core_space(CoreSort::kMemory).at(*options.memory);
      state.keep.push_back(memory);
      g.memory = std::get<std::shared_ptr<engine::Memory>>(memory).get();
    }
    if (options.realloc) {
      auto realloc = TRY(core_func(*options.realloc));
      g.realloc = realloc.get();
      std::tie(g.allocate_many, g.requests) = allocation_helper(state, realloc);
    }
    return g;
  }

  Result<std::shared_ptr<engine::Function>> core_func(uint32_t index) {
    const Extern& value = core_space(CoreSort::kFunc).at(index);
    state.keep.push_back(value);
    return std::get<std::shared_ptr<engine::Function>>(value);
  }

  Result<void> define(const CanonDef& def) {
    switch (def.kind) {
      case CanonDef::Kind::kLift: {
        abi::Guest g = TRY(guest(def.options));
        auto core = TRY(core_func(def.func));
        auto post = def.options.post_return ? TRY(core_func(*def.options.post_return)) : nullptr;
        auto& func = state.funcs.emplace_back(std::make_shared<LiftedFunc>(here, def.type, core, g, post));
        funcs.push_back(func.get());
        return {};
      }
      case CanonDef::Kind::kLower: {
        abi::Guest g = TRY(guest(def.options));
        Func* callee = funcs.at(def.func);
        FuncTypePtr type = def.type;
        InstanceState* self = &here;
        auto callback = [g, callee, type, self](std::span<const engine::Value> args) mutable -> Result<std::vector<engine::Value>> {
          // Values are lowered into an instance without leaving it: its cabi_realloc may call no import.
          if (self->shared.lowering)
            return fail("cabi_realloc called an import while values were being lowered: leaving the instance then is not allowed");
          // The callee is entered from this instance, not from the host.
          InstanceState* caller = std::exchange(self->shared.caller, self);
          size_t mark = self->lend_mark();
          bool callee_failed = false;
          auto result = abi::call_lowered(g, *type, args, [&](std::vector<Value> values) {
            auto answer = callee->call(values);
            callee_failed = !answer;
            return answer;
          });
          self->end_lends(mark);
          self->shared.caller = caller;
          // A bad value from the guest (its arguments or its result area) is named by the import called.
          if (!result && !callee_failed && !callee->import_name().empty())
            return std::unexpected(std::move(result).error().context(
                fmt::format("The guest passed a bad value in the import '{}'", callee->import_name())));
          return result;
        };
        core_space(CoreSort::kFunc).push_back(state.store.engine().host_function(abi::lowered_signature(*type), callback));
        return {};
      }
      case CanonDef::Kind::kResourceNew: return resource_builtin(def.resource, true, [](InstanceState& s, const ResourceTypePtr& r, uint32_t rep) -> Result<std::vector<engine::Value>> {
        return std::vector{engine::Value::from_i32(static_cast<int32_t>(TRY(s.add(r, rep, true))))};
      });
      case CanonDef::Kind::kResourceDrop: return resource_builtin(def.resource, false, [](InstanceState& s, const ResourceTypePtr& r, uint32_t i) -> Result<std::vector<engine::Value>> {
        TRY(s.drop(r, i));
        return std::vector<engine::Value>{};
      });
      case CanonDef::Kind::kResourceRep: return resource_builtin(def.resource, true, [](InstanceState& s, const ResourceTypePtr& r, uint32_t i) -> Result<std::vector<engine::Value>> {
        return std::vector{engine::Value::from_i32(static_cast<int32_t>(TRY(s.entry(i, r))->rep))};
      });
    }
    return {};
  }

  template <typename F>
  Result<void> resource_builtin(const ResourceTypePtr& decoded, bool returns, F body) {
    engine::FuncType sig{{engine::ValType::kI32}, {}};
    if (returns) sig.results.push_back(engine::ValType::kI32);
    InstanceState* s = &here;
    ResourceTypePtr resource = here.runtime(decoded);
    auto fn = state.store.engine().host_function(sig, [s, resource, body](std::span<const engine::Value> args) {
      return body(*s, resource, static_cast<uint32_t>(args[0].i32));
    });
    core_space(CoreSort::kFunc).push_back(std::move(fn));
    return {};
  }

  Result<void> define(const StartDef& def) {
    TRY_CONTEXT(funcs.at(def.func)->call({}), "The start function failed");
    return {};
  }

  Result<void> define(const ImportDef& def) {
    if (parent) {
      auto it = args.find(def.name);
      if (it == args.end()) return fail("The nested component's import '{}' is not given", def.name);
      adopt(def.type, it->second);
      push(it->second);
      return {};
    }
    push(TRY(import(def)));
    return {};
  }

  Result<void> define(const ExportDef& def) {
    Item it = TRY(item(def.item));
    // An ascribed type may give the exported resources new names; they stand for the same ones.
    adopt(def.type, it);
    exports.emplace_back(def.name, it);
    push(it);
    return {};
  }

  // ---- imports from the host ----

  Result<Item> import(const ImportDef& def) {
    switch (def.type.kind) {
      case ExternType::Kind::kInstance: return import_instance(def.name, *def.type.instance);
      case ExternType::Kind::kFunc: {
        const Linker::HostInstance* root = linker.find_instance("");
        const Linker::HostItem* host = root ? root->find(def.name) : nullptr;
        if (!host || !host->type) return fail("Import '{}' is a function the host does not define", def.name);
        return host_func(def.name, "", def.type.func, *host);
      }
      case ExternType::Kind::kType: {
        const Linker::HostInstance* root = linker.find_instance("");
        TRY(import_type(def.name, "", def.type.type, root));
        return type_item(def.type.type);
      }
      default:
        return fail("Import '{}' is a {}, which the host cannot provide", def.name, to_string(def.type.kind));
    }
  }

  Item type_item(const DefTypePtr& type) {
    Item it{.kind = ExternType::Kind::kType, .type = type};
    if (type->resource) it.resource = here.runtime(type->resource);
    return it;
  }

  Result<Item> host_func(std::string_view name, std::string_view import, const FuncTypePtr& guest_type,
                         const Linker::HostItem& host) {
    auto matched = match(*guest_type, *host.type, state.bindings);
    if (!matched) {
      if (import.empty()) return fail_with(matched.error(), "Import '{}' does not have the host's type", name);
      return fail_with(matched.error(), "Function '{}' of import '{}' does not have the host's type", name, import);
    }
    // "tamso:plugins/logger@0.1.0" and "log" are named "logger.log".
    std::string_view interface = import.substr(0, import.find('@'));
    if (size_t slash = interface.rfind('/'); slash != std::string_view::npos) interface.remove_prefix(slash + 1);
    std::string import_name = interface.empty() ? std::string(name) : fmt::format("{}.{}", interface, name);
    auto& func = state.funcs.emplace_back(std::make_shared<HostFuncImpl>(state, guest_type, host.func, std::move(import_name)));
    return Item{.kind = ExternType::Kind::kFunc, .func = func.get()};
  }

  Result<void> import_type(std::string_view name, std::string_view import, const DefTypePtr& type,
                           const Linker::HostInstance* host) {
    if (type->kind != DefType::Kind::kResource) return {};
    const Linker::HostItem* item = host ? host->find(name) : nullptr;
    bool bound = state.bindings.resolve(type->resource) != type->resource;
    // An export equal to a resource bound through an earlier import needs no definition of its own.
    if (bound && (!item || !item->resource)) return {};
    if (!item || !item->resource) {
      // A resource the host does not define stays abstract: usable only where the host never meets it.
      if (type->resource->origin == ResourceType::Origin::kAbstract && !host) return {};
      return fail("Import '{}' needs resource type '{}', which the host does not define", import, name);
    }
    TRY_CONTEXT(state.bindings.bind(type->resource, item->resource), "Resource type '{}' of import '{}' does not match the host's", name, import);
    state.host_drops[item->resource.get()] = item->drop;
    return {};
  }

  Result<Item> import_instance(const std::string& name, const InstanceType& type) {
    const Linker::HostInstance* host = linker.find_instance(name);
    bool types_only = std::all_of(type.exports.begin(), type.exports.end(),
                                  [](const NamedExtern& e) { return e.type.kind == ExternType::Kind::kType; });
    if (!host && !types_only) return fail("Import '{}' is an instance the host does not define", name);
    auto& inst = *state.instances.emplace_back(std::make_unique<RuntimeInstance>());
    for (const auto& e : type.exports) {
      switch (e.type.kind) {
        case ExternType::Kind::kType:
          TRY(import_type(e.name, name, e.type.type, host));
          inst.items.emplace_back(e.name, type_item(e.type.type));
          break;
        case ExternType::Kind::kFunc: {
          const Linker::HostItem* item = host->find(e.name);
          if (!item || !item->type) return fail("Import '{}' needs function '{}', which the host does not define", name, e.name);
          inst.items.emplace_back(e.name, TRY(host_func(e.name, name, e.type.func, *item)));
          break;
        }
        default:
          return fail("Import '{}' needs the {} '{}', which the host cannot provide", name, to_string(e.type.kind), e.name);
      }
    }
    return Item{.kind = ExternType::Kind::kInstance, .instance = &inst};
  }
};

class InstanceImpl final : public Instance {
 public:
  explicit InstanceImpl(std::shared_ptr<State> state) : state_(std::move(state)) {}

  const std::vector<NamedExtern>& export_types() const override { return state_->export_types; }

  Result<FuncPtr> func(std::string_view interface, std::string_view name) const override {
    const Item* item = nullptr;
    if (interface.empty()) {
      item = find(state_->exports, name);
      if (!item || item->kind != ExternType::Kind::kFunc) return fail("The component exports no function '{}'", name);
    } else {
      const Item* inst = find(state_->exports, interface);
      if (!inst || inst->kind != ExternType::Kind::kInstance) return fail("The component does not export the interface '{}'", interface);
      item = inst->instance->find(name);
      if (!item || item->kind != ExternType::Kind::kFunc)
        return fail("The interface '{}' of the component exports no function '{}'", interface, name);
    }
    // The function lives in the state; the returned pointer shares the state's lifetime.
    return FuncPtr(state_, item->func);
  }

  Result<FuncPtr> typed_func(std::string_view interface, std::string_view name, const FuncType& expected,
                             MatchOptions options) const override {
    FuncPtr func = TRY(this->func(interface, name));
    auto matched = match(*func->type(), expected, state_->bindings, options);
    if (!matched) {
      if (interface.empty()) return fail_with(matched.error(), "The export '{}' does not have the expected type", name);
      return fail_with(matched.error(), "The export '{}' of '{}' does not have the expected type", name, interface);
    }
    return func;
  }

 private:
  static const Item* find(const std::vector<std::pair<std::string, Item>>& items, std::string_view name) {
    for (const auto& [n, item] : items)
      if (n == name) return &item;
    return nullptr;
  }

  std::shared_ptr<State> state_;
};

// "ns:pkg/iface@1.2.3" -> ("ns:pkg/iface", "1.2.3").
std::pair<std::string_view, std::string_view> split_version(std::string_view name) {
  size_t at = name.find('@');
  if (at == std::string_view::npos) return {name, {}};
  return {name.substr(0, at), name.substr(at + 1)};
}

std::optional<std::array<uint64_t, 3>> parse_semver(std::string_view version) {
  std::array<uint64_t, 3> parts{};
  size_t i = 0;
  for (size_t k = 0; k < 3; ++k) {
    if (i >= version.size() || !isdigit(static_cast<unsigned char>(version[i]))) return std::nullopt;
    uint64_t v = 0;
    while (i < version.size() && isdigit(static_cast<unsigned char>(version[i]))) {
      v = v * 10 + static_cast<uint64_t>(version[i] - '0');
      if (v > (uint64_t{1} << 40)) return std::nullopt;
      ++i;
    }
    parts[k] = v;
    if (k < 2) {
      if (i >= version.size() || version[i] != '.') return std::nullopt;
      ++i;
    }
  }
  // Pre-release and build suffixes make a version compatible with itself only.
  if (i != version.size()) return std::nullopt;
  return parts;
}

}  // namespace

bool versions_compatible(std::string_view a, std::string_view b) {
  auto [base_a, version_a] = split_version(a);
  auto [base_b, version_b] = split_version(b);
  if (base_a != base_b) return false;
  if (version_a == version_b) return true;
  auto va = parse_semver(version_a);
  auto vb = parse_semver(version_b);
  if (!va || !vb) return false;
  if ((*va)[0] != (*vb)[0]) return false;
  if ((*va)[0] > 0) return true;
  if ((*va)[1] != (*vb)[1]) return false;
  if ((*va)[1] > 0) return true;
  return (*va)[2] == (*vb)[2];
}

const Linker::HostItem* Linker::HostInstance::find(std::string_view name) const {
  for (const auto& [n, item] : items)
    if (n == name) return &item;
  return nullptr;
}

const Linker::HostInstance* Linker::find_instance(std::string_view name) const {
  if (auto it = instances_.find(name); it != instances_.end()) return &it->second;
  auto [base, version] = split_version(name);
  if (version.empty()) return nullptr;
  const HostInstance* best = nullptr;
  std::array<uint64_t, 3> best_version{};
  for (const auto& [host_name, instance] : instances_) {
    if (!versions_compatible(name, host_name)) continue;
    auto v = parse_semver(split_version(host_name).second);
    if (!best || (v && *v > best_version)) {
      best = &instance;
      if (v) best_version = *v;
    }
  }
  return best;
}

Result<void> Linker::define_func(std::string_view instance, std::string_view name, FuncTypePtr type, HostFunc func) {
  auto& host = instances_[std::string(instance)];
  if (host.find(name)) return fail("The host instance '{}' already defines '{}'", instance, name);
  host.items.emplace_back(std::string(name), HostItem{std::move(type), std::move(func), nullptr, {}});
  return {};
}

Result<void> Linker::define_resource(std::string_view instance, std::string_view name, ResourceTypePtr resource,
                                     ResourceDrop drop) {
  auto& host = instances_[std::string(instance)];
  if (host.find(name)) return fail("The host instance '{}' already defines '{}'", instance, name);
  host.items.emplace_back(std::string(name), HostItem{nullptr, {}, std::move(resource), std::move(drop)});
  return {};
}

Result<InstancePtr> Linker::instantiate(Store& store, const CompiledComponent& component) const {
  auto state = std::make_shared<State>(store);
  auto& root = *state->instance_states.emplace_back(std::make_unique<InstanceState>(*state, nullptr));
  std::deque<std::unique_ptr<Frame>> frames;
  Frame frame(nullptr, *component.component, component, *state, root, *this, frames);
  TRY(frame.run());
  state->exports = std::move(frame.exports);
  state->export_types = component.component->type.exports;
  return std::make_shared<InstanceImpl>(std::move(state));
}

Result<CompiledComponent> compile_component(engine::Engine& engine, std::vector<uint8_t> bytes) {
  CompiledComponent compiled;
  compiled.component = TRY(decode_component(std::move(bytes)));
  compiled.modules.resize(compiled.component->core_module_count);
  // Nested components share the module numbering; walk them all.
  std::vector<const Component*> pending{compiled.component.get()};
  while (!pending.empty()) {
    const Component* c = pending.back();
    pending.pop_back();
    for (const auto& def : c->definitions) {
      if (auto* m = std::get_if<CoreModuleDef>(&def)) {
        compiled.modules.at(m->index) = TRY_CONTEXT(engine.compile(m->bytes), "Core module {} does not compile", m->index);
      } else if (auto* n = std::get_if<ComponentDef>(&def)) {
        pending.push_back(n->component.get());
      }
    }
  }
  return compiled;
}

}  // namespace tamso::wasm::component
