// Decoding, linking and instantiating real components built from the C fixtures.

#include <gtest/gtest.h>

#include "plugin_fixture.h"
#include "wasm/component/type_print.h"
#include "wasm/engine/v8_engine.h"

namespace tamso::wasm::component {
namespace {

using testing::HostRecord;

// Each test compiles the plugin anew into its own store, so an instance that trapped in one test
// cannot affect the next. Members are destroyed in reverse order of declaration, which lets
// `instance_` go first, while the store, the compiled component and the engine still exist.
class BasicPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto engine = engine::v8_engine();
    ASSERT_TRUE(engine);
    engine_ = *engine;
    auto compiled = compile_component(*engine_, testing::fixture_bytes("basic.wasm"));
    ASSERT_TRUE(compiled) << compiled.error().full();
    compiled_ = std::move(*compiled);
    store_ = std::make_unique<Store>(engine_);
  }

  // Imports named in `skip` are left undefined, which is how tests open a gap on the host side.
  // The linker lives only for this call, so the instance is used after it is gone.
  Result<InstancePtr> instantiate(const std::vector<std::string>& skip = {}) {
    Linker linker;
    testing::define_stand_ins(linker, *compiled_.component, record_, skip);
    return linker.instantiate(*store_, compiled_);
  }

  // The test has to set `instance_` first, since SetUp compiles the plugin but does not
  // instantiate it.
  FuncPtr calc(const char* name) {
    auto func = instance_->func("test:fixtures/calc", name);
    EXPECT_TRUE(func) << func.error().full();
    return *func;
  }

  std::shared_ptr<engine::Engine> engine_;
  CompiledComponent compiled_;
  std::unique_ptr<Store> store_;
  HostRecord record_;
  InstancePtr instance_;
};

TEST_F(BasicPluginTest, DecodesImportsAndExports) {
  const auto& type = compiled_.component->type;
  std::vector<std::string> imports;
  for (const auto& i : type.imports) imports.push_back(i.name);
  // Only the first three imports are tied to their places; further ones may follow without failing
  // the test.
  ASSERT_GE(imports.size(), 3u);
  EXPECT_EQ(imports[0], "test:fixtures/types");
  EXPECT_EQ(imports[1], "test:fixtures/host");
  EXPECT_EQ(imports[2], "wasi:io/error@0.2.12");
  ASSERT_EQ(type.exports.size(), 1u);
  EXPECT_EQ(type.exports[0].name, "test:fixtures/calc");
  const ExternType* distance = type.exports[0].type.instance->find("distance");
  ASSERT_NE(distance, nullptr);
  // The printed signature spells out the record, so this one comparison covers the parameter's
  // name, the order and types of the fields and the result.
  EXPECT_EQ(to_string(*distance->func), "func(p: record { x: s32, y: s32 }) -> s32");
  // The main module, the WASI adapter, its shim and its fixup.
  EXPECT_EQ(compiled_.component->core_module_count, 4u);
}

TEST_F(BasicPluginTest, InstantiatesRunsStartUpOnceAndCallsExports) {
  // The types-only interface is deliberately not defined by the host.
  auto instance = instantiate({"test:fixtures/types"});
  ASSERT_TRUE(instance) << instance.error().full();
  instance_ = *instance;

  auto started = calc("started")->call({});
  ASSERT_TRUE(started) << started.error().full();
  // A value of 1 rules out both a start-up that was skipped and one that ran again for this call.
  EXPECT_EQ((*started)[0].u, 1u);

  Value add_args[] = {Value::from_signed(TypeKind::kS32, -5), Value::from_signed(TypeKind::kS32, 47)};
  auto sum = calc("add")->call(add_args);
  ASSERT_TRUE(sum) << sum.error().full();
  EXPECT_EQ((*sum)[0].s, 42);
}

TEST_F(BasicPluginTest, CallsHostFunctionsInTheMiddleOfAnExport) {
  auto instance = instantiate();
  ASSERT_TRUE(instance) << instance.error().full();
  instance_ = *instance;

  // distance() asks the host for its origin (1, 2), which returns through memory.
  Value point[] = {Value::from_items(TypeKind::kRecord, {Value::from_signed(TypeKind::kS32, 4),
                                                         Value::from_signed(TypeKind::kS32, -2)})};
  // From the origin (1, 2), the point (4, -2) is 3 away along x and 4 along y, and 3 + 4 = 7. A
  // straight-line distance would be 5.
  auto distance = calc("distance")->call(point);
  ASSERT_TRUE(distance) << distance.error().full();
  EXPECT_EQ((*distance)[0].s, 7);

  // greet() passes strings both ways, logs through the host and prints through WASI.
  Value name[] = {Value::from_string("Wörld")};
  auto greeting = calc("greet")->call(name);
  ASSERT_TRUE(greeting) << greeting.error().full();
  EXPECT_EQ((*greeting)[0].text, "Hello, Wörld");
  // The order counts too: the log call comes before the print, and the printed text and its
  // newline arrive as two entries.
  EXPECT_EQ(record_.lines, (std::vector<std::string>{"log: Hello, Wörld", "stdout: greeted Wörld", "stdout: \n"}));
}

TEST_F(BasicPluginTest, ATrapIsAnErrorAndMakesTheInstanceUnusable) {
  auto instance = instantiate();
  ASSERT_TRUE(instance);
  instance_ = *instance;
  auto crashed = calc("crash")->call({});
  ASSERT_FALSE(crashed);
  EXPECT_EQ(crashed.error().full(), "WebAssembly trap: unreachable");
  // A different export is called here, because the trap disables the whole instance and not just
  // the function that failed.
  auto again = calc("started")->call({});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().full(), "The component instance trapped earlier and cannot be called again");
}

TEST_F(BasicPluginTest, MissingImportsAreNamed) {
  auto no_instance = instantiate({"test:fixtures/host"});
  ASSERT_FALSE(no_instance);
  EXPECT_EQ(no_instance.error().full(), "Import 'test:fixtures/host' is an instance the host does not define");

  Linker linker;
  testing::define_stand_ins(linker, *compiled_.component, record_, {"test:fixtures/host"});
  // With one function defined the interface exists, so the second error gets further and names the
  // function that is still missing. The empty handler is never called, because instantiation
  // fails.
  ASSERT_TRUE(linker.define_func("test:fixtures/host", "log",
                                 std::make_shared<FuncType>(FuncType{{{"m", ValType::primitive(TypeKind::kString)}}, nullptr}),
                                 {}));
  auto no_func = linker.instantiate(*store_, compiled_);
  ASSERT_FALSE(no_func);
  EXPECT_EQ(no_func.error().full(), "Import 'test:fixtures/host' needs function 'origin', which the host does not define");
}

TEST_F(BasicPluginTest, MistypedImportsAreNamed) {
  Linker linker;
  testing::define_stand_ins(linker, *compiled_.component, record_, {"test:fixtures/host"});
  // The fields are swapped: the plugin's record has `x` first. Field order is part of a record
  // type, and the message takes the host's type as the expected one, hence 'x' found and 'y'
  // expected in field 1.
  auto point = ValType::record({{"y", ValType::primitive(TypeKind::kS32)}, {"x", ValType::primitive(TypeKind::kS32)}});
  ASSERT_TRUE(linker.define_func("test:fixtures/host", "log",
                                 std::make_shared<FuncType>(FuncType{{{"text", ValType::primitive(TypeKind::kString)}}, nullptr}),
                                 {}));
  ASSERT_TRUE(linker.define_func("test:fixtures/host", "origin", std::make_shared<FuncType>(FuncType{{}, point}), {}));
  auto instance = linker.instantiate(*store_, compiled_);
  ASSERT_FALSE(instance);
  EXPECT_EQ(instance.error().full(),
            "Function 'origin' of import 'test:fixtures/host' does not have the host's type: result: "
            "field 1 is named 'x', expected 'y'");
}

TEST_F(BasicPluginTest, VersionedImportsNeedACompatibleHostVersion) {
  Linker linker;
  testing::define_stand_ins(linker, *compiled_.component, record_, {}, "0.3.0");
  auto instance = linker.instantiate(*store_, compiled_);
  ASSERT_FALSE(instance);
  EXPECT_EQ(instance.error().full(), "Import 'wasi:io/streams@0.2.12' is an instance the host does not define");
}

TEST_F(BasicPluginTest, TypedLookupChecksTheSignature) {
  auto instance = instantiate();
  ASSERT_TRUE(instance);
  instance_ = *instance;
  auto s32 = ValType::primitive(TypeKind::kS32);
  FuncType add{{{"x", s32}, {"y", s32}}, s32};
  EXPECT_TRUE(instance_->typed_func("test:fixtures/calc", "add", add));
  FuncType wrong{{{"x", s32}}, s32};
  // The caller's type is the expected one, with one parameter against the export's two. The
  // refusal comes at lookup, before anything is called.
  auto mismatch = instance_->typed_func("test:fixtures/calc", "add", wrong);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().full(),
            "The export 'add' of 'test:fixtures/calc' does not have the expected type: expected 1 parameters, found 2");
  auto missing = instance_->func("test:fixtures/calc", "subtract");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().full(), "The interface 'test:fixtures/calc' of the component exports no function 'subtract'");
}

}  // namespace
}  // namespace tamso::wasm::component

namespace tamso::wasm::component {
namespace {

TEST(ReentryTest, AHostFunctionCallingBackIntoItsInstanceIsRefused) {
  auto engine = *engine::v8_engine();
  auto compiled = compile_component(*engine, testing::fixture_bytes("basic.wasm"));
  ASSERT_TRUE(compiled);
  Store store(engine);
  HostRecord record;
  Linker linker;
  testing::define_stand_ins(linker, *compiled->component, record, {"test:fixtures/host"});
  // The handler below captures this by reference, because the linker needs the handler before the
  // instance exists. It is null until `instance = *made`, so `log` must not be called while
  // instantiating.
  InstancePtr instance;
  std::string reentry_error;
  auto string_param = std::make_shared<FuncType>(FuncType{{{"m", ValType::primitive(TypeKind::kString)}}, nullptr});
  ASSERT_TRUE(linker.define_func("test:fixtures/host", "log", string_param,
                                 [&](CallContext&, std::span<const Value>) -> Result<std::vector<Value>> {
                                   auto started = instance->func("test:fixtures/calc", "started");
                                   auto result = (*started)->call({});
                                   // Kept here because the outer call reports only the handler's
                                   // own failure, which would hide the refusal of the inner one.
                                   if (!result) reentry_error = result.error().full();
                                   return fail("the host gives up");
                                 }));
  // The type of `origin` is taken from the component's own import, so the definition matches it.
  // Its handler stays empty, as this test needs only `log` to run.
  const ExternType* host_type = nullptr;
  for (const auto& i : compiled->component->type.imports)
    if (i.name == "test:fixtures/host") host_type = i.type.instance->find("origin");
  ASSERT_TRUE(linker.define_func("test:fixtures/host", "origin", host_type->func, {}));
  auto made = linker.instantiate(store, *compiled);
  ASSERT_TRUE(made) << made.error().full();
  instance = *made;

  Value name[] = {Value::from_string("x")};
  auto greeting = (*instance->func("test:fixtures/calc", "greet"))->call(name);
  EXPECT_EQ(reentry_error, "The component instance is already running an export; re-entering it is refused");
  ASSERT_FALSE(greeting);
  EXPECT_EQ(greeting.error().full(), "the host gives up");
  // A host error unwinds the guest like a trap: the instance is unusable afterwards.
  EXPECT_FALSE((*instance->func("test:fixtures/calc", "started"))->call({}));
}

}  // namespace
}  // namespace tamso::wasm::component
