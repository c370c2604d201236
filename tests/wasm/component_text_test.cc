// Components in the text format: the same model as their binary form, abbreviations, runtime calls and
// errors with line and column.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "component_dump.h"
#include "plugin_fixture.h"
#include "wasm/component/linker.h"
#include "wasm/engine/v8_engine.h"
#include "wasm/text/component_file.h"

namespace tamso::wasm::text {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes source_fixture(const std::string& file) {
  std::ifstream in(std::string(TAMSO_SOURCE_DIR) + "/tests/fixtures/plugins/" + file, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture source " << file;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string dump_of(Bytes file) {
  auto component = read_component(std::move(file));
  if (!component) return "error: " + component.error().full();
  return testing::dump(**component);
}

// Each text fixture is also assembled by jco at build time; both must decode to the same component.
TEST(ComponentTextTest, FixturesDecodeAsTheirBinaryFromJco) {
  for (const char* name : {"text_types", "text_calls", "text_nested"}) {
    std::string from_text = dump_of(source_fixture(std::string(name) + ".wat"));
    std::string from_binary = dump_of(testing::fixture_bytes(std::string(name) + ".wasm"));
    EXPECT_EQ(from_text, from_binary) << name;
    EXPECT_EQ(from_text.find("error:"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace tamso::wasm::text

namespace tamso::wasm::text {
namespace {

using namespace component;

class TextCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto engine = engine::v8_engine();
    ASSERT_TRUE(engine);
    engine_ = *engine;
    store_ = std::make_unique<Store>(engine_);
  }

  // Compiles a fixture from its text and instantiates it with `define` supplying the host side.
  Result<InstancePtr> instantiate(const std::string& file, const std::function<void(Linker&, const Component&)>& define) {
    auto binary = component_binary(source_fixture(file));
    if (!binary) return std::unexpected(binary.error());
    auto compiled = compile_component(*engine_, std::move(*binary));
    if (!compiled) return std::unexpected(compiled.error());
    compiled_ = std::move(*compiled);
    Linker linker;
    define(linker, *compiled_.component);
    return linker.instantiate(*store_, compiled_);
  }

  static FuncTypePtr import_func(const Component& c, std::string_view instance, std::string_view name) {
    for (const auto& i : c.type.imports) {
      if (i.name != instance) continue;
      if (name.empty()) return i.type.func;
      if (const ExternType* e = i.type.instance->find(name)) return e->func;
    }
    ADD_FAILURE() << "no import " << instance << " " << name;
    return nullptr;
  }

  std::shared_ptr<engine::Engine> engine_;
  std::unique_ptr<Store> store_;
  CompiledComponent compiled_;
  std::vector<std::string> logged_;
};

TEST_F(TextCallsTest, LiftedExportsCallLoweredHostFunctions) {
  auto instance = instantiate("text_calls.wat", [&](Linker& linker, const Component& c) {
    ASSERT_TRUE(linker.define_func("host", "log", import_func(c, "host", "log"),
                                   [&](CallContext&, std::span<const Value> args) -> Result<std::vector<Value>> {
                                     logged_.push_back(args[0].text);
                                     return std::vector<Value>{};
                                   }));
    ASSERT_TRUE(linker.define_func("host", "twice", import_func(c, "host", "twice"),
                                   [](CallContext&, std::span<const Value> args) -> Result<std::vector<Value>> {
                                     return std::vector{Value::from_unsigned(TypeKind::kU32, args[0].u * 2)};
                                   }));
  });
  ASSERT_TRUE(instance) << instance.error().full();

  Value add_args[] = {Value::from_signed(TypeKind::kS32, -5), Value::from_signed(TypeKind::kS32, 47)};
  auto sum = (*(*instance)->func("", "add"))->call(add_args);
  ASSERT_TRUE(sum) << sum.error().full();
  EXPECT_EQ((*sum)[0].s, 42);

  Value n[] = {Value::from_unsigned(TypeKind::kU32, 5)};
  auto quadruple = (*(*instance)->func("", "quadruple"))->call(n);
  ASSERT_TRUE(quadruple) << quadruple.error().full();
  EXPECT_EQ((*quadruple)[0].u, 20u);

  Value text[] = {Value::from_string("grüß dich")};
  auto echo = (*(*instance)->func("", "echo"))->call(text);
  ASSERT_TRUE(echo) << echo.error().full();
  EXPECT_EQ((*echo)[0].text, "grüß dich");
  EXPECT_EQ(logged_, std::vector<std::string>{"grüß dich"});

  auto failed = (*(*instance)->func("", "fail"))->call({});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().full(), "WebAssembly trap: unreachable");
}

TEST_F(TextCallsTest, NestedComponentsInstantiateAndForwardCalls) {
  auto instance = instantiate("text_nested.wat", [&](Linker& linker, const Component& c) {
    ASSERT_TRUE(linker.define_func("", "greet", import_func(c, "greet", ""),
                                   [](CallContext&, std::span<const Value> args) -> Result<std::vector<Value>> {
                                     return std::vector{Value::from_string("hello " + args[0].text)};
                                   }));
  });
  ASSERT_TRUE(instance) << instance.error().full();
  auto seven = (*(*instance)->func("", "seven"))->call({});
  ASSERT_TRUE(seven) << seven.error().full();
  EXPECT_EQ((*seven)[0].u, 7u);
  Value name[] = {Value::from_string("you")};
  auto greeting = (*(*instance)->func("bundle", "greet-again"))->call(name);
  ASSERT_TRUE(greeting) << greeting.error().full();
  EXPECT_EQ((*greeting)[0].text, "hello you");
}

}  // namespace
}  // namespace tamso::wasm::text
