#pragma once
// The core WebAssembly engine as the component layer sees it: modules, instances and their
// functions, memories, tables and globals. Backends (V8) implement it; no engine type leaks out.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "support/error.h"
#include "wasm/engine/module_info.h"
#include "wasm/engine/value.h"

namespace tamso::wasm::engine {

/// Keeps an engine entered on the calling thread while it lives; see Function::enter.
class EngineScope {
 public:
  virtual ~EngineScope() = default;
};

/// A callable core function: an export of an instance or a host function.
/// Objects stay valid as long as they are held; an exported function keeps its instance alive.
class Function {
 public:
  virtual ~Function() = default;
  /// The signature; empty when the function uses types the host cannot pass (references, vectors).
  virtual const std::optional<FuncType>& type() const = 0;
  /// Calls the function. A guest trap is an error "WebAssembly trap: <reason>"; an error returned by a
  /// host function further down is passed up unchanged.
  virtual Result<std::vector<Value>> call(std::span<const Value> args) = 0;
  /// Enters the function's engine on this thread for a sequence of calls (one export call with its
  /// argument lowering, memory accesses and host functions), which then skip entering it each.
  /// Scopes nest. None when the engine needs no entry.
  virtual std::unique_ptr<EngineScope> enter() { return nullptr; }
};

/// A linear memory.
class Memory {
 public:
  virtual ~Memory() = default;
  /// The current bytes. The view is invalidated by any call into the guest and by grow().
  virtual std::span<uint8_t> data() = 0;
  /// Grows by `pages` of 64 KiB; answers the previous size in pages.
  virtual Result<uint32_t> grow(uint32_t pages) = 0;
};

/// A table of references; the component layer only passes tables between instances.
class Table {
 public:
  virtual ~Table() = default;
  virtual uint32_t size() = 0;
};

/// A global variable of a numeric type.
class Global {
 public:
  virtual ~Global() = default;
  virtual Result<Value> get() = 0;
  virtual Result<void> set(Value value) = 0;
};

/// Anything an instance exports or a module imports.
using Extern = std::variant<std::shared_ptr<Function>, std::shared_ptr<Memory>, std::shared_ptr<Table>,
                            std::shared_ptr<Global>>;

/// The kind of an extern value.
ExternKind kind_of(const Extern& value);

/// A compiled module, instantiable many times.
class Module {
 public:
  virtual ~Module() = default;
  virtual const ModuleInfo& info() const = 0;
};

/// An instantiated module. Holds its imports so that host functions outlive every caller.
class Instance {
 public:
  virtual ~Instance() = default;
  virtual const ModuleInfo& info() const = 0;
  /// The export named `name`, or none.
  virtual std::optional<Extern> get_export(std::string_view name) = 0;
};

/// One value given for an import of a module.
struct Import {
  std::string module;
  std::string name;
  Extern value;
};

/// A host function body: core arguments in, core results out. An error traps the calling guest and
/// is handed unchanged to whoever called into the guest.
using HostCallback = std::function<Result<std::vector<Value>>(std::span<const Value> args)>;

/// A core engine.
class Engine {
 public:
  virtual ~Engine() = default;
  /// Validates and compiles a core module.
  virtual Result<std::shared_ptr<Module>> compile(std::span<const uint8_t> bytes) = 0;
  /// Instantiates `module` with `imports` (matched by module and name; extra entries are ignored) and runs
  /// its start function. A trap in the start function is an error.
  virtual Result<std::shared_ptr<Instance>> instantiate(const Module& module, std::span<const Import> imports) = 0;
  /// Wraps a host callback as a function with signature `type`.
  virtual std::shared_ptr<Function> host_function(FuncType type, HostCallback callback) = 0;
  /// Reclaims now what released modules and instances held, rather than when the engine gets to it.
  virtual void collect_garbage() {}
};

}  // namespace tamso::wasm::engine
