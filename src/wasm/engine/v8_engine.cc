// V8 has no WebAssembly C API in 10.2, so modules are instantiated through the WebAssembly JS API
// objects inside one private context; host functions are JS functions backed by C++ callbacks.

#include "wasm/engine/v8_engine.h"

#include <libplatform/libplatform.h>
#include <v8.h>

#include <map>
#include <mutex>

#include "support/try.h"

namespace tamso::wasm::engine {

namespace {

// Process-wide V8 state; deliberately never torn down, since V8 cannot be restarted in a process.
struct V8Runtime {
  std::unique_ptr<v8::Platform> platform;
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator;
  v8::Isolate* isolate = nullptr;
  v8::Global<v8::Context> context;
  v8::Global<v8::Function> instance_ctor;
  // The error of a host callback, kept while the guest unwinds through the JS exception thrown for it.
  std::optional<Error> pending_host_error;
  // Bumped on every entry into the guest: cached memory views older than this are stale.
  uint64_t epoch = 0;
};

V8Runtime* g_runtime = nullptr;

// How many Enter objects this thread holds: inside one, the lock, the isolate and the context are
// already taken, and a nested Enter only opens a handle scope. Taking the lock at the top level
// costs V8 a thread-state restore and archive each time.
thread_local int t_entered = 0;

// Everything one call into V8 needs: the lock, the isolate, a handle scope and the context.
class Enter {
 public:
  explicit Enter(V8Runtime& rt) {
    if (t_entered == 0) {
      locker_.emplace(rt.isolate);
      isolate_scope_.emplace(rt.isolate);
    }
    handles_.emplace(rt.isolate);
    context_ = rt.context.Get(rt.isolate);
    if (t_entered == 0) context_scope_.emplace(context_);
    ++t_entered;
  }
  ~Enter() {
    --t_entered;
    context_scope_.reset();
    handles_.reset();
    isolate_scope_.reset();
    locker_.reset();
  }
  Enter(const Enter&) = delete;
  Enter& operator=(const Enter&) = delete;
  v8::Local<v8::Context> context() const { return context_; }

 private:
  std::optional<v8::Locker> locker_;
  std::optional<v8::Isolate::Scope> isolate_scope_;
  std::optional<v8::HandleScope> handles_;
  v8::Local<v8::Context> context_;
  std::optional<v8::Context::Scope> context_scope_;
};

class V8Scope final : public EngineScope {
 public:
  explicit V8Scope(V8Runtime& rt) : enter_(rt) {}

 private:
  Enter enter_;
};

v8::Local<v8::String> js_string(v8::Isolate* isolate, std::string_view text) {
  return v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()))
      .ToLocalChecked();
}

std::string utf8(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  v8::String::Utf8Value text(isolate, value);
  return *text ? std::string(*text, text.length()) : std::string();
}

v8::MaybeLocal<v8::Value> get(v8::Local<v8::Context> context, v8::Local<v8::Object> object, std::string_view key) {
  return object->Get(context, js_string(context->GetIsolate(), key));
}

// Turns a caught exception into an error value; a pending host error wins over the JS exception.
Error caught(V8Runtime& rt, v8::TryCatch& trying, std::string_view what) {
  if (rt.pending_host_error) {
    Error error = std::move(*rt.pending_host_error);
    rt.pending_host_error.reset();
    return error;
  }
  v8::Local<v8::Context> context = rt.isolate->GetCurrentContext();
  v8::Local<v8::Value> exception = trying.Exception();
  std::string name, message;
  if (!exception.IsEmpty() && exception->IsObject()) {
    auto object = exception.As<v8::Object>();
    v8::Local<v8::Value> v;
    if (get(context, object, "name").ToLocal(&v)) name = utf8(rt.isolate, v);
    if (get(context, object, "message").ToLocal(&v)) message = utf8(rt.isolate, v);
  } else if (!exception.IsEmpty()) {
    message = utf8(rt.isolate, exception);
  } else {
    message = "execution was terminated";
  }
  if (name == "RuntimeError") return Error(fmt::format("WebAssembly trap: {}", message));
  return Error(fmt::format("{} failed: {}{}{}", what, name, name.empty() ? "" : ": ", message));
}

v8::Local<v8::Value> to_js(v8::Isolate* isolate, const Value& value) {
  switch (value.type) {
    case ValType::kI32: return v8::Integer::New(isolate, value.i32);
    case ValType::kI64: return v8::BigInt::New(isolate, value.i64);
    case ValType::kF32: return v8::Number::New(isolate, value.f32);
    case ValType::kF64: return v8::Number::New(isolate, value.f64);
  }
  return v8::Undefined(isolate);
}

Result<Value> from_js(v8::Local<v8::Context> context, v8::Local<v8::Value> value, ValType type) {
  switch (type) {
    case ValType::kI32: {
      int32_t v;
      if (value->Int32Value(context).To(&v)) return Value::from_i32(v);
      break;
    }
    case ValType::kI64: {
      v8::Local<v8::BigInt> big;
      if (value->IsBigInt()) return Value::from_i64(value.As<v8::BigInt>()->Int64Value());
      if (value->ToBigInt(context).ToLocal(&big)) return Value::from_i64(big->Int64Value());
      break;
    }
    case ValType::kF32:
    case ValType::kF64: {
      double v;
      if (value->NumberValue(context).To(&v))
        return type == ValType::kF32 ? Value::from_f32(static_cast<float>(v)) : Value::from_f64(v);
      break;
    }
  }
  return fail("A value does not convert to {}", to_string(type));
}

// Implemented by every V8-backed extern so that it can be passed back into V8 as an import.
class V8Handle {
 public:
  virtual ~V8Handle() = default;
  virtual v8::Local<v8::Value> handle(v8::Isolate* isolate) const = 0;
};

class V8Object : public V8Handle {
 public:
  V8Object(V8Runtime& rt, v8::Local<v8::Object> object) : rt_(rt), object_(rt.isolate, object) {}
  ~V8Object() override {
    v8::Locker locker(rt_.isolate);
    object_.Reset();
  }
  v8::Local<v8::Value> handle(v8::Isolate* isolate) const override { return object_.Get(isolate); }
  v8::Local<v8::Object> object(v8::Isolate* isolate) const { return object_.Get(isolate); }

 protected:
  V8Runtime& rt_;
  v8::Global<v8::Object> object_;
};

struct HostData {
  FuncType type;
  HostCallback callback;
};

class V8Function final : public Function, public V8Object {
 public:
  V8Function(V8Runtime& rt, v8::Local<v8::Function> fn, std::optional<FuncType> type,
             std::shared_ptr<void> keep_alive)
      : V8Object(rt, fn), type_(std::move(type)), keep_alive_(std::move(keep_alive)) {}

  const std::optional<FuncType>& type() const override { return type_; }

  std::unique_ptr<EngineScope> enter() override { return std::make_unique<V8Scope>(rt_); }

  Result<std::vector<Value>> call(std::span<const Value> args) override {
    if (!type_) return fail("The function has a signature the host cannot call");
    if (args.size() != type_->params.size())
      return fail("The function takes {} arguments, not {}", type_->params.size(), args.size());
    Enter enter(rt_);
    v8::Isolate* isolate = rt_.isolate;
    // Most calls (cabi_realloc above all) take a few arguments: those stay on the stack.
    constexpr size_t kFew = 8;
    v8::Local<v8::Value> few[kFew];
    std::vector<v8::Local<v8::Value>> many;
    if (args.size() > kFew) many.resize(args.size());
    v8::Local<v8::Value>* js_args = args.size() > kFew ? many.data() : few;
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i].type != type_->params[i])
        return fail("Argument {} is {}, the function takes {}", i + 1, to_string(args[i].type),
                    to_string(type_->params[i]));
      js_args[i] = to_js(isolate, args[i]);
    }
    ++rt_.epoch;
    v8::TryCatch trying(isolate);
    v8::Local<v8::Value> result;
    auto fn = object(isolate).As<v8::Function>();
    if (!fn->Call(enter.context(), v8::Undefined(isolate), static_cast<int>(args.size()), js_args).ToLocal(&result)) {
      ++rt_.epoch;
      return std::unexpected(caught(rt_, trying, "The call"));
    }
    ++rt_.epoch;
    return results(enter.context(), result);
  }

 private:
  Result<std::vector<Value>> results(v8::Local<v8::Context> context, v8::Local<v8::Value> result) {
    std::vector<Value> out;
    const auto& types = type_->results;
    if (types.size() == 1) {
      out.push_back(TRY(from_js(context, result, types[0])));
    } else if (types.size() > 1) {
      if (!result->IsArray()) return fail("The function returned no list of results");
      auto array = result.As<v8::Array>();
      for (uint32_t i = 0; i < types.size(); ++i) {
        v8::Local<v8::Value> item;
        if (!array->Get(context, i).ToLocal(&item)) return fail("The function returned too few results");
        out.push_back(TRY(from_js(context, item, types[i])));
      }
    }
    return out;
  }

  std::optional<FuncType> type_;
  std::shared_ptr<void> keep_alive_;  // the owning instance, or the host callback
};

class V8Memory final : public Memory, public V8Object {
 public:
  using V8Object::V8Object;
  ~V8Memory() override {
    v8::Locker locker(rt_.isolate);
    buffer_.Reset();
  }

  // The guest may have grown the memory since the view was taken; growing detaches the buffer, and
  // until then the view stays valid.
  std::span<uint8_t> data() override {
    if (cached_epoch_ == rt_.epoch && valid_) return view_;
    Enter enter(rt_);
    if (valid_ && !buffer_.Get(rt_.isolate)->WasDetached()) {
      cached_epoch_ = rt_.epoch;
      return view_;
    }
    valid_ = false;
    v8::Local<v8::Value> buffer;
    if (!get(enter.context(), object(rt_.isolate), "buffer").ToLocal(&buffer) || !buffer->IsArrayBuffer()) return {};
    auto array = buffer.As<v8::ArrayBuffer>();
    buffer_.Reset(rt_.isolate, array);
    view_ = {static_cast<uint8_t*>(array->Data()), array->ByteLength()};
    cached_epoch_ = rt_.epoch;
    valid_ = true;
    return view_;
  }

  Result<uint32_t> grow(uint32_t pages) override {
    Enter enter(rt_);
    v8::Isolate* isolate = rt_.isolate;
    ++rt_.epoch;
    v8::TryCatch trying(isolate);
    v8::Local<v8::Value> fn, result;
    auto self = object(isolate);
    v8::Local<v8::Value> args[] = {v8::Integer::NewFromUnsigned(isolate, pages)};
    if (!get(enter.context(), self, "grow").ToLocal(&fn) || !fn->IsFunction() ||
        !fn.As<v8::Function>()->Call(enter.context(), self, 1, args).ToLocal(&result))
      return std::unexpected(caught(rt_, trying, "Growing the memory"));
    return result->Uint32Value(enter.context()).FromMaybe(0);
  }

 private:
  std::span<uint8_t> view_;
  v8::Global<v8::ArrayBuffer> buffer_;  // the buffer `view_` shows
  uint64_t cached_epoch_ = 0;
  bool valid_ = false;
};

class V8Table final : public Table, public V8Object {
 public:
  using V8Object::V8Object;
  uint32_t size() override {
    Enter enter(rt_);
    v8::Local<v8::Value> length;
    if (!get(enter.context(), object(rt_.isolate), "length").ToLocal(&length)) return 0;
    return length->Uint32Value(enter.context()).FromMaybe(0);
  }
};

class V8Global final : public Global, public V8Object {
 public:
  V8Global(V8Runtime& rt, v8::Local<v8::Object> object, std::optional<ValType> type)
      : V8Object(rt, object), type_(type) {}

  Result<Value> get() override {
    if (!type_) return fail("The global has a type the host cannot read");
    Enter enter(rt_);
    v8::Local<v8::Value> value;
    if (!tamso::wasm::engine::get(enter.context(), object(rt_.isolate), "value").ToLocal(&value))
      return fail("The global cannot be read");
    return from_js(enter.context(), value, *type_);
  }

  Result<void> set(Value value) override {
    if (!type_ || value.type != *type_) return fail("The global does not take a value of type {}", to_string(value.type));
    Enter enter(rt_);
    v8::TryCatch trying(rt_.isolate);
    if (object(rt_.isolate)->Set(enter.context(), js_string(rt_.isolate, "value"), to_js(rt_.isolate, value)).IsNothing())
      return std::unexpected(caught(rt_, trying, "Setting the global"));
    return {};
  }

 private:
  std::optional<ValType> type_;
};

class V8Module final : public Module, public V8Object {
 public:
  V8Module(V8Runtime& rt, v8::Local<v8::Object> module, ModuleInfo info) : V8Object(rt, module), info_(std::move(info)) {}
  const ModuleInfo& info() const override { return info_; }

 private:
  ModuleInfo info_;
};

class V8Instance final : public Instance, public V8Object, public std::enable_shared_from_this<V8Instance> {
 public:
  V8Instance(V8Runtime& rt, v8::Local<v8::Object> exports, const ModuleInfo& info, std::vector<Import> imports)
      : V8Object(rt, exports), info_(info), imports_(std::move(imports)) {}

  const ModuleInfo& info() const override { return info_; }

  std::optional<Extern> get_export(std::string_view name) override {
    const ExternDesc* desc = info_.find_export(name);
    if (!desc) return std::nullopt;
    Enter enter(rt_);
    v8::Local<v8::Value> value;
    if (!get(enter.context(), object(rt_.isolate), name).ToLocal(&value) || !value->IsObject()) return std::nullopt;
    auto object = value.As<v8::Object>();
    switch (desc->kind) {
      case ExternKind::kFunc:
        return std::make_shared<V8Function>(rt_, object.As<v8::Function>(), desc->func, shared_from_this());
      case ExternKind::kMemory: return std::make_shared<V8Memory>(rt_, object);
      case ExternKind::kTable: return std::make_shared<V8Table>(rt_, object);
      case ExternKind::kGlobal: return std::make_shared<V8Global>(rt_, object, desc->global);
      case ExternKind::kTag: return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  ModuleInfo info_;
  std::vector<Import> imports_;  // keeps host functions and other instances alive as long as this one
};

void host_trampoline(const v8::FunctionCallbackInfo<v8::Value>& info) {
  V8Runtime& rt = *g_runtime;
  auto* data = static_cast<HostData*>(info.Data().As<v8::External>()->Value());
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  auto raise = [&](Error error) {
    std::string text = error.full();
    rt.pending_host_error = std::move(error);
    isolate->ThrowException(v8::Exception::Error(js_string(isolate, text)));
  };
  std::vector<Value> args;
  args.reserve(data->type.params.size());
  for (size_t i = 0; i < data->type.params.size(); ++i) {
    auto arg = from_js(context, info[static_cast<int>(i)], data->type.params[i]);
    if (!arg) return raise(std::move(arg).error());
    args.push_back(*arg);
  }
  auto results = data->callback(args);
  if (!results) return raise(std::move(results).error());
  const auto& types = data->type.results;
  if (results->size() != types.size())
    return raise(Error(fmt::format("A host function returned {} results instead of {}", results->size(), types.size())));
  for (size_t i = 0; i < types.size(); ++i)
    if ((*results)[i].type != types[i])
      return raise(Error(fmt::format("A host function returned {} where {} was declared", to_string((*results)[i].type),
                                     to_string(types[i]))));
  if (types.size() == 1) {
    info.GetReturnValue().Set(to_js(isolate, (*results)[0]));
  } else if (types.size() > 1) {
    std::vector<v8::Local<v8::Value>> items;
    for (const auto& r : *results) items.push_back(to_js(isolate, r));
    info.GetReturnValue().Set(v8::Array::New(isolate, items.data(), items.size()));
  }
}

class V8Engine final : public Engine {
 public:
  explicit V8Engine(V8Runtime& rt) : rt_(rt) {}

  Result<std::shared_ptr<Module>> compile(std::span<const uint8_t> bytes) override {
    ModuleInfo info = TRY_CONTEXT(read_module_info(bytes), "Invalid core module");
    Enter enter(rt_);
    v8::TryCatch trying(rt_.isolate);
    v8::Local<v8::WasmModuleObject> module;
    if (!v8::WasmModuleObject::Compile(rt_.isolate, v8::MemorySpan<const uint8_t>(bytes.data(), bytes.size()))
             .ToLocal(&module))
      return std::unexpected(caught(rt_, trying, "Compiling a core module"));
    return std::make_shared<V8Module>(rt_, module, std::move(info));
  }

  Result<std::shared_ptr<Instance>> instantiate(const Module& module, std::span<const Import> imports) override {
    const auto& v8_module = dynamic_cast<const V8Module&>(module);
    Enter enter(rt_);
    v8::Isolate* isolate = rt_.isolate;
    v8::Local<v8::Context> context = enter.context();
    v8::Local<v8::Object> import_object = v8::Object::New(isolate);
    for (const auto& import : imports) {
      auto key = js_string(isolate, import.module);
      v8::Local<v8::Value> existing;
      v8::Local<v8::Object> namespace_object;
      if (import_object->Get(context, key).ToLocal(&existing) && existing->IsObject()) {
        namespace_object = existing.As<v8::Object>();
      } else {
        namespace_object = v8::Object::New(isolate);
        if (import_object->Set(context, key, namespace_object).IsNothing()) return fail("Building the imports failed");
      }
      const V8Handle* handle = std::visit([](const auto& p) { return dynamic_cast<const V8Handle*>(p.get()); }, import.value);
      if (!handle) return fail("Import '{}' '{}' was made by another engine", import.module, import.name);
      if (namespace_object->Set(context, js_string(isolate, import.name), handle->handle(isolate)).IsNothing())
        return fail("Building the imports failed");
    }
    ++rt_.epoch;
    v8::TryCatch trying(isolate);
    v8::Local<v8::Value> args[] = {v8_module.handle(isolate), import_object};
    v8::Local<v8::Object> instance;
    if (!rt_.instance_ctor.Get(isolate)->NewInstance(context, 2, args).ToLocal(&instance))
      return std::unexpected(caught(rt_, trying, "Instantiating a core module"));
    v8::Local<v8::Value> exports;
    if (!get(context, instance, "exports").ToLocal(&exports) || !exports->IsObject())
      return fail("The instance has no exports object");
    return std::make_shared<V8Instance>(rt_, exports.As<v8::Object>(), module.info(),
                                        std::vector<Import>(imports.begin(), imports.end()));
  }

  std::shared_ptr<Function> host_function(FuncType type, HostCallback callback) override {
    auto data = std::make_shared<HostData>(HostData{type, std::move(callback)});
    Enter enter(rt_);
    v8::Isolate* isolate = rt_.isolate;
    // Not through a FunctionTemplate: the context caches every template's function for its whole
    // life, so each plug-in instance's host functions would stay after the instance is released.
    v8::Local<v8::Function> fn =
        v8::Function::New(enter.context(), host_trampoline, v8::External::New(isolate, data.get())).ToLocalChecked();
    return std::make_shared<V8Function>(rt_, fn, std::move(type), std::move(data));
  }

  void collect_garbage() override {
    Enter enter(rt_);
    rt_.isolate->LowMemoryNotification();
  }

 private:
  V8Runtime& rt_;
};

Result<V8Runtime*> start_v8() {
  auto* rt = new V8Runtime;
  // Functions are compiled on their first call (a plug-in calls few of its functions per run), by
  // the baseline compiler only: optimising hot functions again cost more CPU time and memory than it
  // saved here, even over 5,000 operations.
  // No memory protection keys: on CPUs with PKU, V8 tags WebAssembly code pages with a key that a
  // thread may read only once V8 has granted it access on that very thread (rights are per thread,
  // copied when a thread is created). A thread created by one never granted it, as tamso-init's
  // per-run threads started from its main thread are, keeps the kernel's default of no access and
  // faults on its first call into the guest, whose jump table reads the target from those pages.
  static constexpr char kFlags[] = "--wasm-lazy-compilation --liftoff-only --no-wasm-memory-protection-keys";
  v8::V8::SetFlagsFromString(kFlags, sizeof kFlags - 1);
  // Two compile threads: one per core (V8's default) keeps a zone and a malloc arena per thread
  // (80 MiB more for a JavaScript plug-in) for no gain in wall time here.
  rt->platform = v8::platform::NewDefaultPlatform(2);
  v8::V8::InitializePlatform(rt->platform.get());
  if (!v8::V8::Initialize()) return fail("V8 failed to initialise");
  rt->allocator.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = rt->allocator.get();
  rt->isolate = v8::Isolate::New(params);
  // Plug-ins queue no microtasks (only WebAssembly runs here), so no call needs to run a checkpoint
  // on its way out, as the automatic policy does after every call from the host.
  rt->isolate->SetMicrotasksPolicy(v8::MicrotasksPolicy::kExplicit);
  v8::Locker locker(rt->isolate);
  v8::Isolate::Scope isolate_scope(rt->isolate);
  v8::HandleScope handles(rt->isolate);
  v8::Local<v8::Context> context = v8::Context::New(rt->isolate);
  rt->context.Reset(rt->isolate, context);
  v8::Context::Scope context_scope(context);
  v8::Local<v8::Value> wasm, ctor;
  if (!get(context, context->Global(), "WebAssembly").ToLocal(&wasm) || !wasm->IsObject() ||
      !get(context, wasm.As<v8::Object>(), "Instance").ToLocal(&ctor) || !ctor->IsFunction())
    return fail("V8 offers no WebAssembly JS API");
  rt->instance_ctor.Reset(rt->isolate, ctor.As<v8::Function>());
  return rt;
}

}  // namespace

// The entry point of this module, which programs open on their first plug-in load (see v8_loader.cc):
// starts V8 once and answers the engine, or why it could not start.
extern "C" __attribute__((visibility("default"))) void tamso_v8_engine_start(Result<std::shared_ptr<Engine>>* out) {
  static std::once_flag once;
  static std::optional<Error> start_error;
  static std::shared_ptr<Engine> engine;
  std::call_once(once, [] {
    auto rt = start_v8();
    if (!rt) {
      start_error = rt.error();
      return;
    }
    g_runtime = *rt;
    engine = std::make_shared<V8Engine>(**rt);
  });
  if (start_error) {
    *out = std::unexpected(*start_error);
  } else {
    *out = engine;
  }
}

}  // namespace tamso::wasm::engine
