// Proves on a fresh machine that V8 from the unpacked libnode starts through the run path,
// compiles a WebAssembly module from bytes and calls its export.

#include <libplatform/libplatform.h>
#include <v8.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// (module (func (export "add") (param i32 i32) (result i32) local.get 0 local.get 1 i32.add))
constexpr unsigned char kAddModule[] = {
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x07, 0x01, 0x60, 0x02, 0x7f, 0x7f, 0x01, 0x7f,
    0x03, 0x02, 0x01, 0x00, 0x07, 0x07, 0x01, 0x03, 0x61, 0x64, 0x64, 0x00, 0x00, 0x0a, 0x09, 0x01, 0x07,
    0x00, 0x20, 0x00, 0x20, 0x01, 0x6a, 0x0b};

TEST(V8Smoke, CompilesWasmFromBytesAndCallsExport) {
  std::unique_ptr<v8::Platform> platform = v8::platform::NewDefaultPlatform();
  v8::V8::InitializePlatform(platform.get());
  ASSERT_TRUE(v8::V8::Initialize());

  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = allocator.get();
  v8::Isolate* isolate = v8::Isolate::New(params);
  {
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handles(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope context_scope(context);

    v8::MaybeLocal<v8::WasmModuleObject> compiled =
        v8::WasmModuleObject::Compile(isolate, v8::MemorySpan<const uint8_t>(kAddModule, sizeof kAddModule));
    v8::Local<v8::WasmModuleObject> module;
    ASSERT_TRUE(compiled.ToLocal(&module));

    // Instances are made through the WebAssembly JS API, the only public way in V8 10.2.
    auto name = [&](const char* text) { return v8::String::NewFromUtf8(isolate, text).ToLocalChecked(); };
    v8::Local<v8::Object> wasm =
        context->Global()->Get(context, name("WebAssembly")).ToLocalChecked().As<v8::Object>();
    v8::Local<v8::Function> instance_ctor = wasm->Get(context, name("Instance")).ToLocalChecked().As<v8::Function>();
    v8::Local<v8::Value> args[] = {module};
    v8::Local<v8::Object> instance = instance_ctor->NewInstance(context, 1, args).ToLocalChecked();
    v8::Local<v8::Object> exports = instance->Get(context, name("exports")).ToLocalChecked().As<v8::Object>();
    v8::Local<v8::Function> add = exports->Get(context, name("add")).ToLocalChecked().As<v8::Function>();

    v8::Local<v8::Value> call_args[] = {v8::Integer::New(isolate, 40), v8::Integer::New(isolate, 2)};
    v8::Local<v8::Value> result = add->Call(context, context->Global(), 2, call_args).ToLocalChecked();
    EXPECT_EQ(result->Int32Value(context).FromJust(), 42);
  }
  isolate->Dispose();
  v8::V8::Dispose();
  v8::V8::DisposePlatform();
}

}  // namespace
