// Components with several instances inside them, and components that must be refused at load time, each
// written as a small text component: one row per behaviour that once went wrong.

#include <gtest/gtest.h>

#include "wasm/component/linker.h"
#include "wasm/engine/v8_engine.h"
#include "wasm/text/component_file.h"

namespace tamso::wasm::component {
namespace {

struct Call {
  const char* name;
  uint32_t result;
};

struct Row {
  const char* what;
  const char* text;
  std::vector<Call> calls;  // exports called in order, each answering a u32
  const char* error = nullptr;  // a part of the load error, when the component must be refused
};

// The core module of a nested component that lifts one constant function "v".
#define CONSTANT_MODULE(n) "(core module $m (func (export \"v\") (result i32) i32.const " #n "))"

const Row kRows[] = {
    {"a nested component calls its sibling without counting as re-entry",
     R"((component
          (component $C1
            (core module $m (func (export "f") (result i32) i32.const 42))
            (core instance $i (instantiate $m))
            (func (export "f") (result u32) (canon lift (core func $i "f"))))
          (component $C2
            (import "f" (func $f (result u32)))
            (core func $lf (canon lower (func $f)))
            (core module $m (import "host" "f" (func $f (result i32)))
              (func (export "g") (result i32) call $f i32.const 1 i32.add))
            (core instance $h (export "f" (func $lf)))
            (core instance $i (instantiate $m (with "host" (instance $h))))
            (func (export "g") (result u32) (canon lift (core func $i "g"))))
          (instance $c1 (instantiate $C1))
          (instance $c2 (instantiate $C2 (with "f" (func $c1 "f"))))
          (export "g" (func $c2 "g"))))",
     {{"g", 43}, {"g", 43}}},
    {"each instance numbers its own handles from 1",
     R"((component
          (component $C
            (type $r (resource (rep i32)))
            (core func $new (canon resource.new $r))
            (core module $m (import "host" "new" (func $new (param i32) (result i32)))
              (func (export "make") (result i32) i32.const 7 call $new))
            (core instance $h (export "new" (func $new)))
            (core instance $i (instantiate $m (with "host" (instance $h))))
            (func (export "make") (result u32) (canon lift (core func $i "make"))))
          (instance $a (instantiate $C))
          (instance $b (instantiate $C))
          (export "make-a" (func $a "make"))
          (export "make-b" (func $b "make"))))",
     {{"make-a", 1}, {"make-b", 1}, {"make-a", 2}}},
    {"an outer alias reaches the component that defines it, not the one that instantiates it",
     R"((component
          (core module $one (func (export "v") (result i32) i32.const 1))
          (component $Inner
            (core module $m (alias outer 1 0))
            (core instance $i (instantiate $m))
            (func (export "v") (result u32) (canon lift (core func $i "v"))))
          (component $Host
            (import "inner" (component $c (export "v" (func (result u32)))))
            (core module $two (func (export "v") (result i32) i32.const 2))
            (instance $x (instantiate $c))
            (export "v" (func $x "v")))
          (instance $h (instantiate $Host (with "inner" (component $Inner))))
          (export "v" (func $h "v"))))",
     {{"v", 1}}},
    {"(core module $i \"m\") aliases a core module export of component instance $i",
     R"((component
          (component $C
            )" CONSTANT_MODULE(5) R"(
            (export "m" (core module $m)))
          (instance $i (instantiate $C))
          (core instance $x (instantiate (core module $i "m")))
          (func (export "v") (result u32) (canon lift (core func $x "v")))))",
     {{"v", 5}}},
    {"(alias outer 1 0 (type $u)) aliases the enclosing component's type",
     R"((component
          (type $t u32)
          (component $C
            (alias outer 1 0 (type $u))
            )" CONSTANT_MODULE(9) R"(
            (core instance $i (instantiate $m))
            (func (export "v") (result $u) (canon lift (core func $i "v"))))
          (instance $c (instantiate $C))
          (export "v" (func $c "v"))))",
     {{"v", 9}}},

    {"an import name that is not kebab case",
     R"((component (import "Foo-bar" (func))))", {}, "'Foo-bar' is not in kebab case"},
    {"an interface name with a version that is not semver",
     R"((component (import "wasi:http/types@1." (func))))", {}, "is not a valid semver"},
    {"record labels that differ only in case",
     R"((component (type (record (field "a-b" u32) (field "A-B" u32)))))", {}, "conflicts with the previous name"},
    {"export names that differ only in case",
     R"((component (import "f" (func $f)) (export "x-y" (func $f)) (export "X-Y" (func $f))))", {},
     "conflicts with the previous name"},
    {"an imported function using a record no earlier import names",
     R"((component
          (type $r (record (field "a" u32)))
          (import "f" (func $f (param "r" $r)))))",
     {}, "record type that no earlier import names"},
    {"a lift of a string result without a memory",
     R"((component
          (core module $m (func (export "v") (result i32) i32.const 0))
          (core instance $i (instantiate $m))
          (func (export "v") (result string) (canon lift (core func $i "v")))))",
     {}, "needs the option 'memory'"},
    {"a lifted core function whose signature does not match the function type",
     R"((component
          (core module $m (func (export "v") (result i64) i64.const 0))
          (core instance $i (instantiate $m))
          (func (export "v") (result u32) (canon lift (core func $i "v")))))",
     {}, "The lifted core function has type"},
    {"an instantiation argument of another type than the import",
     R"((component
          (component $C (import "f" (func (param "x" u32))))
          (import "g" (func $g (param "x" string)))
          (instance (instantiate $C (with "f" (func $g))))))",
     {}, "type mismatch for import 'f'"},
    {"a missing instantiation argument",
     R"((component
          (component $C (import "f" (func)))
          (instance (instantiate $C))))",
     {}, "missing import named 'f'"},
    {"resource.new of an imported resource",
     R"((component
          (import "r" (type $r (sub resource)))
          (core func (canon resource.new $r))))",
     {}, "not a local resource"},
    {"a [method] function whose first parameter is not self",
     R"((component
          (import "r" (type $r (sub resource)))
          (import "[method]r.m" (func (param "x" (borrow $r))))))",
     {}, "first argument called 'self'"},
    {"a borrow in a function result",
     R"((component
          (import "r" (type $r (sub resource)))
          (import "f" (func (result (borrow $r))))))",
     {}, "cannot contain a borrow"},
    {"refused before any core code runs: a start function that traps, then a bad export name",
     R"((component
          (core module $m (func $s unreachable) (start $s))
          (core instance $i (instantiate $m))
          (import "f" (func $f))
          (export "Bad-Name" (func $f))))",
     {}, "'Bad-Name' is not in kebab case"},
};

// Loads `row` and makes its calls; a failed assertion ends this row only.
void check(engine::Engine& engine, const std::shared_ptr<engine::Engine>& shared, const Row& row) {
  std::string text = row.text;
  auto binary = text::component_binary(std::vector<uint8_t>(text.begin(), text.end()));
  Result<CompiledComponent> compiled =
      binary ? compile_component(engine, std::move(*binary)) : Result<CompiledComponent>(std::unexpected(binary.error()));
  if (row.error) {
    ASSERT_FALSE(compiled) << "loaded, expected: " << row.error;
    EXPECT_NE(compiled.error().full().find(row.error), std::string::npos) << compiled.error().full();
    return;
  }
  ASSERT_TRUE(compiled) << compiled.error().full();
  Store store(shared);
  auto instance = Linker().instantiate(store, *compiled);
  ASSERT_TRUE(instance) << instance.error().full();
  for (const Call& call : row.calls) {
    auto func = (*instance)->func("", call.name);
    ASSERT_TRUE(func) << func.error().full();
    auto result = (*func)->call({});
    ASSERT_TRUE(result) << call.name << ": " << result.error().full();
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ((*result)[0].u, call.result) << call.name;
  }
}

TEST(InstanceStateTest, TableOfComponents) {
  auto engine = engine::v8_engine();
  ASSERT_TRUE(engine) << engine.error().full();
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    check(**engine, *engine, row);
  }
}

}  // namespace
}  // namespace tamso::wasm::component
