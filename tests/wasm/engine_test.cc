// The V8 backend of the core engine, driven through the engine interface only.

#include "wasm/engine/v8_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <thread>

#include "plugin_fixture.h"

namespace tamso::wasm::engine {
namespace {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = v8_engine();
    ASSERT_TRUE(started) << started.error().full();
    engine_ = *started;
    auto module = engine_->compile(testing::fixture_bytes("core_calls.wasm"));
    ASSERT_TRUE(module) << module.error().full();
    auto twice = engine_->host_function({{ValType::kI64}, {ValType::kI64}},
                                        [this](std::span<const Value> args) -> Result<std::vector<Value>> {
                                          if (fail_host_) return fail("host refused {}", args[0].i64);
                                          return std::vector{Value::from_i64(args[0].i64 * 2)};
                                        });
    std::vector<Import> imports{{"host", "twice", twice}};
    auto instance = engine_->instantiate(**module, imports);
    ASSERT_TRUE(instance) << instance.error().full();
    instance_ = *instance;
  }

  std::shared_ptr<Function> func(const char* name) {
    auto e = instance_->get_export(name);
    EXPECT_TRUE(e.has_value()) << name;
    return std::get<std::shared_ptr<Function>>(*e);
  }

  std::shared_ptr<Engine> engine_;
  std::shared_ptr<Instance> instance_;
  bool fail_host_ = false;
};

TEST_F(EngineTest, CallsExportsWithEveryNumericType) {
  Value add_args[] = {Value::from_i32(40), Value::from_i32(2)};
  auto sum = func("add")->call(add_args);
  ASSERT_TRUE(sum) << sum.error().full();
  EXPECT_EQ((*sum)[0].i32, 42);

  Value mix_args[] = {Value::from_f32(0.5f), Value::from_f64(1.25)};
  auto mixed = func("mix")->call(mix_args);
  ASSERT_TRUE(mixed) << mixed.error().full();
  ASSERT_EQ(mixed->size(), 2u);
  EXPECT_EQ((*mixed)[0].f64, 1.75);
  EXPECT_EQ((*mixed)[1].i32, 3);
}

TEST_F(EngineTest, HostImportsReceiveAndReturnI64) {
  Value args[] = {Value::from_i64(int64_t{1} << 40)};
  auto result = func("call-twice")->call(args);
  ASSERT_TRUE(result) << result.error().full();
  EXPECT_EQ((*result)[0].i64, int64_t{1} << 41);
}

TEST_F(EngineTest, HostErrorsReachTheCallerUnchanged) {
  fail_host_ = true;
  Value args[] = {Value::from_i64(5)};
  auto result = func("call-twice")->call(args);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().full(), "host refused 5");
}

TEST_F(EngineTest, TrapsBecomeErrors) {
  auto result = func("boom")->call({});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().full(), "WebAssembly trap: unreachable");
  // The instance stays callable at the engine level.
  Value args[] = {Value::from_i32(1), Value::from_i32(2)};
  EXPECT_TRUE(func("add")->call(args));
}

TEST_F(EngineTest, ReachesMemoryAndGlobals) {
  auto memory = std::get<std::shared_ptr<Memory>>(*instance_->get_export("memory"));
  EXPECT_EQ(memory->data().size(), 65536u);
  EXPECT_EQ(memory->data()[16], 'h');
  Value args[] = {Value::from_i32(100), Value::from_i32(0x5a)};
  ASSERT_TRUE(func("store")->call(args));
  EXPECT_EQ(memory->data()[100], 0x5a);
  auto grown = memory->grow(1);
  ASSERT_TRUE(grown);
  EXPECT_EQ(*grown, 1u);
  EXPECT_EQ(memory->data().size(), 131072u);

  auto counter = std::get<std::shared_ptr<Global>>(*instance_->get_export("counter"));
  EXPECT_EQ(counter->get()->i32, 7);
  ASSERT_TRUE(counter->set(Value::from_i32(9)));
  EXPECT_EQ(counter->get()->i32, 9);
}

TEST_F(EngineTest, MemoryViewFollowsTheGuestGrowingItsMemory) {
  auto memory = std::get<std::shared_ptr<Memory>>(*instance_->get_export("memory"));
  auto grow_store = func("grow-store");
  // Inside a held scope and without one: a view taken before the guest grew its memory is never reused.
  for (bool scoped : {false, true}) {
    SCOPED_TRACE(scoped ? "scoped" : "unscoped");
    auto scope = scoped ? grow_store->enter() : nullptr;
    const std::size_t before = memory->data().size();
    const int32_t beyond = static_cast<int32_t>(before) + 10;
    Value args[] = {Value::from_i32(beyond), Value::from_i32(0x33)};
    ASSERT_TRUE(grow_store->call(args));
    ASSERT_EQ(memory->data().size(), before + 65536);
    EXPECT_EQ(memory->data()[static_cast<std::size_t>(beyond)], 0x33);
  }
}

TEST_F(EngineTest, RejectsWrongArgumentsAndBadModules) {
  Value wrong[] = {Value::from_i64(1), Value::from_i32(2)};
  auto result = func("add")->call(wrong);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().full(), "Argument 1 is i64, the function takes i32");

  const uint8_t truncated[] = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05, 0x01};
  auto module = engine_->compile(truncated);
  ASSERT_FALSE(module);
  EXPECT_EQ(module.error().full(), "Invalid core module: Unexpected end of input at offset 10");
}

TEST_F(EngineTest, MissingImportsFailInstantiation) {
  auto module = engine_->compile(testing::fixture_bytes("core_calls.wasm"));
  ASSERT_TRUE(module);
  auto instance = engine_->instantiate(**module, {});
  ASSERT_FALSE(instance);
  EXPECT_TRUE(instance.error().full().starts_with("Instantiating a core module failed: TypeError")) << instance.error().full();
}

// Rights to V8's code pages can be held per thread: a guest's first call must work from a thread that
// neither started the engine nor was created by the one that did, as a program's per-run threads are.
// In a fresh process (a death test re-runs the binary), so that the engine starts on a thread of this
// test's choosing rather than on one an earlier test used.
TEST(EngineThreads, AGuestRunsOnAThreadTheEngineDidNotStartOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::shared_ptr<Instance> instance;
        std::thread([&] {
          auto engine = v8_engine();
          if (!engine) return;
          auto module = (*engine)->compile(testing::fixture_bytes("core_calls.wasm"));
          if (!module) return;
          auto twice = (*engine)->host_function({{ValType::kI64}, {ValType::kI64}}, [](std::span<const Value> args) {
            return Result<std::vector<Value>>(std::vector{Value::from_i64(args[0].i64 * 2)});
          });
          std::vector<Import> imports{{"host", "twice", twice}};
          if (auto made = (*engine)->instantiate(**module, imports)) instance = *made;
        }).join();
        if (!instance) std::_Exit(2);
        // Each function is compiled on its first call, which here comes from a new thread.
        int status = 3;
        std::thread([&] {
          Value args[] = {Value::from_i32(40), Value::from_i32(2)};
          auto sum = std::get<std::shared_ptr<Function>>(*instance->get_export("add"))->call(args);
          if (!sum) std::fprintf(stderr, "%s\n", sum.error().full().c_str());
          status = sum && (*sum)[0].i32 == 42 ? 0 : 4;
        }).join();
        std::_Exit(status);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tamso::wasm::engine
