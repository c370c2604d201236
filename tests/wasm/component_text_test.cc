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

// Binary mode leaves line ends untouched, so the parser sees the bytes of the file. A missing file
// is reported but does not stop the test: the result is empty, and reading it then fails as well.
Bytes source_fixture(const std::string& file) {
  std::ifstream in(std::string(TAMSO_SOURCE_DIR) + "/tests/fixtures/plugins/" + file, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture source " << file;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A failure becomes text too, so callers can compare two results with one string check. Two inputs
// that fail with the same message would compare equal, which is why callers also look for
// `error:`.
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

// Takes a component from its text to a running instance. Tests keep the instance in a local
// variable, so it is released before the store and the engine held here.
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
    // Each step passes its error on unchanged, so a test sees the message of the first step that
    // failed.
    auto binary = component_binary(source_fixture(file));
    if (!binary) return std::unexpected(binary.error());
    auto compiled = compile_component(*engine_, std::move(*binary));
    if (!compiled) return std::unexpected(compiled.error());
    compiled_ = std::move(*compiled);
    Linker linker;
    // `define` gets the decoded component so that it can look up import types with `import_func`
    // instead of spelling them out. A failing ASSERT inside it leaves only the callback, and
    // instantiation is still attempted afterwards.
    define(linker, *compiled_.component);
    return linker.instantiate(*store_, compiled_);
  }

  // An empty `name` asks for a function imported on its own, any other for a function inside the
  // imported instance. If nothing matches, the test is marked as failed and the caller gets null.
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
  // One pass through the host's `twice` gives only 10, so 20 needs the guest to go on working with
  // the value it got back.
  EXPECT_EQ((*quadruple)[0].u, 20u);

  // The text has 9 characters but 11 bytes in UTF-8, since ü and ß take two each, so mixing up the
  // two lengths would cut it short.
  Value text[] = {Value::from_string("grüß dich")};
  auto echo = (*(*instance)->func("", "echo"))->call(text);
  ASSERT_TRUE(echo) << echo.error().full();
  EXPECT_EQ((*echo)[0].text, "grüß dich");
  EXPECT_EQ(logged_, std::vector<std::string>{"grüß dich"});

  // Comes last because a trap leaves the instance unusable for further calls.
  auto failed = (*(*instance)->func("", "fail"))->call({});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().full(), "WebAssembly trap: unreachable");
}

// A guest calling host functions with bad values: the failure names the import called, from an
// interface ("host.log") or alone ("greet"); a failure of the host function itself is left as it is.
TEST_F(TextCallsTest, BadValuesGivenToAnImportNameTheImport) {
  // The memory has a module of its own, `$Libc`, because lowering `log` and `greet` needs a memory
  // and `$Main` can only be instantiated with the lowered functions. It is one page, 65536 bytes.
  // `log-past-memory` passes 10 bytes at 65530, which would end at 65540, and `greet-past-memory`
  // starts at 70000. `greet-bad-result` passes a valid empty name, but a result area at 65534,
  // where the 8 bytes of a string's pointer and length do not fit. The closing `i32.const 0` only
  // gives each export its result.
  const std::string text = R"((component
    (import "host" (instance $host (export "log" (func (param "message" string)))))
    (import "greet" (func $greet (param "name" string) (result string)))
    (core module $Libc
      (memory (export "memory") 1)
      (func (export "realloc") (param i32 i32 i32 i32) (result i32) i32.const 1024))
    (core instance $libc (instantiate $Libc))
    (core func $log (canon lower (func $host "log") (memory (core memory $libc "memory"))))
    (core func $greet (canon lower (func $greet) (memory (core memory $libc "memory"))
      (realloc (core func $libc "realloc"))))
    (core module $Main
      (import "host" "log" (func $log (param i32 i32)))
      (import "host" "greet" (func $greet (param i32 i32 i32)))
      (func (export "log-past-memory") (result i32) i32.const 65530 i32.const 10 call $log i32.const 0)
      (func (export "log-refused") (result i32) i32.const 0 i32.const 0 call $log i32.const 0)
      (func (export "greet-past-memory") (result i32) i32.const 70000 i32.const 1 i32.const 16 call $greet i32.const 0)
      (func (export "greet-bad-result") (result i32) i32.const 0 i32.const 0 i32.const 65534 call $greet i32.const 0))
    (core instance $main (instantiate $Main
      (with "host" (instance (export "log" (func $log)) (export "greet" (func $greet))))))
    (func (export "log-past-memory") (result u32) (canon lift (core func $main "log-past-memory")))
    (func (export "log-refused") (result u32) (canon lift (core func $main "log-refused")))
    (func (export "greet-past-memory") (result u32) (canon lift (core func $main "greet-past-memory")))
    (func (export "greet-bad-result") (result u32) (canon lift (core func $main "greet-bad-result")))))";
  struct Case {
    const char* what;
    const char* export_name;
    const char* error;  // a part of the call's error
    // True when the fault lies in what the guest handed over, false when the host function ran and
    // failed by itself.
    bool names_import;
  };
  // Errors are matched in part, so the result area case can stop after `The result: `. Its address
  // 65534 leaves too little room and is not a multiple of 4 either, and the test leaves open which
  // of the two is reported.
  const Case cases[] = {
      {"a string past the memory for an interface's function", "log-past-memory",
       "The guest passed a bad value in the import 'host.log': Argument 1 ('message'): The guest pointer 65530 with "
       "length 10 is outside its memory of 65536 bytes",
       true},
      {"a string past the memory for a function imported alone", "greet-past-memory",
       "The guest passed a bad value in the import 'greet': Argument 1 ('name'): The guest pointer 70000 with length "
       "1 is outside its memory of 65536 bytes",
       true},
      {"a result area past the memory", "greet-bad-result",
       "The guest passed a bad value in the import 'greet': The result: ", true},
      {"a failure of the host function itself", "log-refused", "The host refused the message", false},
  };
  // Each case builds a new instance, because the failed call leaves the one before it unusable.
  // Only the engine and the store are shared.
  for (const auto& c : cases) {
    auto binary = component_binary(bytes_of(text));
    ASSERT_TRUE(binary) << binary.error().full();
    auto compiled = compile_component(*engine_, std::move(*binary));
    ASSERT_TRUE(compiled) << compiled.error().full();
    Linker linker;
    const Component& component = *compiled->component;
    // This handler refuses every message. `log-refused` passes a valid empty string and so fails
    // here, while `log-past-memory` must fail before the handler is reached.
    ASSERT_TRUE(linker.define_func("host", "log", import_func(component, "host", "log"),
                                   [](CallContext&, std::span<const Value>) -> Result<std::vector<Value>> {
                                     return fail("The host refused the message");
                                   }));
    ASSERT_TRUE(linker.define_func("", "greet", import_func(component, "greet", ""),
                                   [](CallContext&, std::span<const Value> args) -> Result<std::vector<Value>> {
                                     return std::vector{Value::from_string("hello " + args[0].text)};
                                   }));
    auto instance = linker.instantiate(*store_, *compiled);
    ASSERT_TRUE(instance) << instance.error().full();
    auto called = (*(*instance)->func("", c.export_name))->call({});
    ASSERT_FALSE(called) << c.what;
    const std::string error = called.error().full();
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    // Checked in both directions: the wording has to appear for bad values and must be absent when
    // the host function failed, since the guest's values were fine then.
    EXPECT_EQ(error.find("in the import") != std::string::npos, c.names_import) << c.what << ": " << error;
  }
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
  // `greet-again` is looked up in the exported instance `bundle`, not at the top level. The `hello
  // ` in its answer comes from the host, so the call went all the way out of the component and
  // back.
  auto greeting = (*(*instance)->func("bundle", "greet-again"))->call(name);
  ASSERT_TRUE(greeting) << greeting.error().full();
  EXPECT_EQ((*greeting)[0].text, "hello you");
}

}  // namespace
}  // namespace tamso::wasm::text

namespace tamso::wasm::text {
namespace {

struct Equivalence {
  const char* what;
  const char* sugared;
  const char* expanded;
};

// Every abbreviation decodes exactly as the definitions it stands for.
TEST(ComponentTextTest, AbbreviationsMatchTheirExpansion) {
  // Starts both spellings and fixes the indices they build on: `$M` is core module 0, `$i` core
  // instance 0 and `$t` type 0, so `(type 0)` and `(type 0x0)` below mean `$t`.
  const std::string core = R"(
    (core module $M (func (export "f")) (func (export "g") (param i32)))
    (core instance $i (instantiate $M))
    (type $t (func)))";
  // The expanded side must define things in the order the abbreviation produces them, because the
  // dump lists definitions in order and names functions and instances by index. For inline value
  // types that order is inside out: after `$t` at 0, the tuple is type 1, the list 2, the option 3
  // and the function type 4. The modules with table instructions have no imports or exports to
  // dump, so that pair shows that both spellings are accepted, even with `table.get` inside a
  // comment.
  const Equivalence cases[] = {
      {"inline import", R"((func $f (import "f") (param "x" u32)) (export "e" (func $f)))",
       R"((import "f" (func $f (param "x" u32))) (export "e" (func $f)))"},
      {"lift with inline export and alias", R"((func $g (export "g") (type $t) (canon lift (core func $i "f"))))",
       R"((alias core export $i "f" (core func $cf)) (canon lift (core func $cf) (func $g (type $t))) (export "g" (func $g)))"},
      {"inverted aliases", R"((import "in" (instance $in (export "h" (func)))) (func $h (alias export $in "h"))
                              (core func $cf (alias core export $i "f")) (export "h" (func $h)))",
       R"((import "in" (instance $in (export "h" (func)))) (alias export $in "h" (func $h))
          (alias core export $i "f" (core func $cf)) (export "h" (func $h)))"},
      {"lower written with the sort first", R"((import "f" (func $f)) (core func $x (canon lower (func $f))))",
       R"((import "f" (func $f)) (canon lower (func $f) (core func $x)))"},
      {"inline core instance argument",
       R"((core instance (instantiate $M (with "a" (instance (export "f" (func $i "f")))))))",
       R"((alias core export $i "f" (core func $f)) (core instance $a (export "f" (func $f)))
          (core instance (instantiate $M (with "a" (instance $a)))))"},
      {"inline instance argument",
       R"((import "f" (func $f)) (component $C (import "a" (instance (export "f" (func)))))
          (instance (instantiate $C (with "a" (instance (export "f" (func $f)))))))",
       R"((import "f" (func $f)) (component $C (import "a" (instance (export "f" (func)))))
          (instance $a (export "f" (func $f))) (instance (instantiate $C (with "a" (instance $a)))))"},
      {"outer alias by identifier", R"((component (import "f" (func (type $t)))))",
       R"((component (alias outer 1 0 (type $outer-t)) (import "f" (func (type $outer-t)))))"},
      {"inline value types", R"((import "f" (func (param "x" (list (tuple u8 string))) (result (option u8)))))",
       R"((type $tu (tuple u8 string)) (type $l (list $tu)) (type $o (option u8))
          (type $ft (func (param "x" $l) (result $o))) (import "f" (func (type $ft))))"},
      {"indices instead of identifiers", R"((import "f" (func (type $t))) (export "f" (func 0)))",
       R"((import "f" (func (type 0))) (export "f" (func 0)))"},
      {"inline export alias chain", R"((import "i" (instance $i2 (export "in" (instance (export "f" (func))))))
                                        (export "x" (func $i2 "in" "f")))",
       R"((import "i" (instance $i2 (export "in" (instance (export "f" (func))))))
          (alias export $i2 "in" (instance $in)) (alias export $in "f" (func $x)) (export "x" (func $x)))"},
      {"inline export of an instance", R"((import "f" (func $f)) (instance $x (export "i") (export "f" (func $f))))",
       R"((import "f" (func $f)) (instance $x (export "f" (func $f))) (export "i" (instance $x)))"},
      {"name attributes", R"((import "wasi:io/poll@0.2" (versionsuffix ".6") (instance)))",
       R"((import "wasi:io/poll@0.2" (instance)))"},
      {"nested component whose only field is an alias",
       R"((component (alias outer 1 0 (type $parent))))",
       R"((component (alias outer 1 0 (type))))"},
      {"table instructions without a table index",
       "(core module (table 2 funcref) (func (result i32) (table.size)) ;; table.get\n"
       "  (func (table.set (i32.const 0) (table.get (i32.const 1))) (drop (table.grow (ref.null func) (i32.const 1)))))",
       "(core module (table 2 funcref) (func (result i32) (table.size 0)) ;; table.get\n"
       "  (func (table.set 0 (i32.const 0) (table.get 0 (i32.const 1))) (drop (table.grow 0 (ref.null func) (i32.const 1)))))"},
      {"comments and number forms", "(; block (; nested ;) ;) (import \"f\" ;; line\n (func (type 0x0)))",
       R"((import "f" (func (type 0))))"},
  };
  for (const auto& c : cases) {
    // Only this spelling names its component; identifiers are not part of the dump, so `$root`
    // must make no difference.
    std::string sugared = dump_of(bytes_of("(component $root " + core + c.sugared + ")"));
    std::string expanded = dump_of(bytes_of("(component " + core + c.expanded + ")"));
    EXPECT_EQ(sugared, expanded) << c.what;
    EXPECT_EQ(sugared.find("error:"), std::string::npos) << c.what << ": " << sugared;
  }
}

// `text` is a std::string because some inputs are put together at run time and others contain zero
// bytes, where a C string would end. `error` is compared in full, position included.
struct BadText {
  const char* what;
  std::string text;
  const char* error;
};

TEST(ComponentTextTest, MalformedTextNamesLineAndColumn) {
  const BadText cases[] = {
      {"empty", "",
       "Expected '(component', found the end of the text at line 1, column 1"},
      {"unclosed", "(component\n  (type u8)",
       "The '(' here is never closed (the text ends first) at line 1, column 1"},
      {"extra parenthesis", "(component))",
       "Unexpected ')' without a matching '(' at line 1, column 12"},
      {"unterminated string", "(component (import \"f",
       "The string here is never closed at line 1, column 20"},
      {"unterminated comment", "(component (; ...",
       "The block comment here is never closed at line 1, column 12"},
      {"bad escape", R"((component (import "\q" (func))))",
       "Unknown escape sequence in a string at line 1, column 21"},
      {"stray character", "(component [)",
       "Unexpected character '[' at line 1, column 12"},
      {"unknown form", "(component\n  (frob))",
       "Unknown definition '(frob' at line 2, column 3"},
      {"unknown type form", "(component (type (frob u8)))",
       "Unknown type '(frob' at line 1, column 18"},
      {"undefined identifier", "(component\n  (import \"f\" (func (type $nope))))",
       "Unknown type '$nope' at line 2, column 27"},
      {"duplicate identifier", "(component (type $t u8) (type $t u16))",
       "The identifier '$t' is already bound to a type at line 1, column 25"},
      {"outer function", "(component (import \"f\" (func $f)) (component (export \"f\" (func $f))))",
       "The func '$f' belongs to an enclosing scope; only types, components, core modules and core types can be used across scopes at line 1, column 64"},
      {"missing name", "(component (import (func)))",
       "Expected an import or export name, found '(func' at line 1, column 20"},
      {"trailing form", "(component) (component)",
       "Unexpected '(component' after the component at line 1, column 13"},
      {"value definition", "(component (value $v u32 5))",
       "Value definitions are not supported at line 1, column 12"},
      {"unsupported built-in", "(component (canon task.cancel (core func)))",
       "The canonical built-in 'task.cancel' is not supported at line 1, column 19"},
      {"unknown canon option", "(component (import \"f\" (func $f)) (canon lower (func $f) utf8 (core func)))",
       "Unknown canonical option 'utf8' at line 1, column 58"},
      {"canon in a type", "(component (type (component (canon lift (core func 0) (func)))))",
       "Expected a type, alias, import or export declaration, found '(canon' at line 1, column 29"},
      {"core module syntax", "(component\n  (core module\n    (func (bogus))))",
       "Invalid core module text: unexpected token \"bogus\", expected an instr. at line 3, column 12"},
      {"core module validation", "(component\n  (core module (func (result i32) i64.const 1)))",
       "Invalid core module text: type mismatch in implicit return, expected [i32] but got [i64] at line 2, column 35"},
      {"core module undefined name", "(component (core module (func call $nowhere)))",
       "Invalid core module text: undefined function variable \"$nowhere\" at line 1, column 36"},
      {"export of a missing name", "(component\n  (import \"i\" (instance $i))\n  (alias export $i \"gone\" (func)))",
       "Instance 0 has no export 'gone' at line 3, column 3"},
      {"function type expected", "(component\n  (type $t u32)\n  (import \"f\" (func (type $t))))",
       "Type 0 of 'f' is not a function type at line 3, column 3"},
      {"empty record", "(component (type (record)))",
       "A record type has no fields at line 1, column 12"},
      {"wrong form in a record", "(component (type (record (fild \"a\" u8))))",
       "Expected '(field', found '(fild' at line 1, column 26"},
      {"wrong form in an instantiation", "(component (component $c) (instance (instantiate $c (export \"x\"))))",
       "Expected '(with', found '(export' at line 1, column 53"},
      {"outer alias of a handle type into a nested component",
       "(component $C (type $R (resource (rep i32))) (type $h (own $R))\n  (component (alias outer $C $h (type))))",
       "Type 1 of an enclosing component transitively refers to resources and cannot be aliased here at line 2, column 14"},
      {"outer alias of a component type naming an outer resource",
       "(component $C (type $R (resource (rep i32))) (type $U (component (import \"a\" (type (eq $R)))))\n"
       "  (component (type (component (alias outer 2 $U (type))))))",
       "Type 1 of an enclosing component transitively refers to resources and cannot be aliased here at line 2, column 31"},
      {"outer alias of a component inside a type",
       "(component $C (component $D)\n  (type (component (alias outer $C $D (component)))))",
       "Outer aliases in a component or instance type may only refer to types or instances at line 2, column 20"},
      {"outer alias of a core module inside a type",
       "(component $C (core module $M)\n  (type (instance (alias outer $C $M (core module)))))",
       "Outer aliases in a component or instance type may only refer to types or instances at line 2, column 19"},
      {"nested error", "(component\n  (component\n    (type (own 0))))",
       "type index 0 is out of range (there are 0) at line 3, column 5"},
  };
  for (const auto& c : cases) {
    auto component = read_component(bytes_of(c.text));
    ASSERT_FALSE(component) << c.what;
    EXPECT_EQ(component.error().full(), c.error) << c.what;
  }
}

std::string repeated(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(ComponentTextTest, DeepNestingIsRefusedBeforeItExhaustsTheStack) {
  // The column tells which level was refused. In the first input it is the 501st parenthesis. In
  // the second, the lists start at column 18 and take 6 characters each, so column 612 is the
  // hundredth list (18 + 99 * 6), or level 101 with the type definition around them. In the third,
  // each opening takes 11 characters, so column 1112 is the 102nd component (1 + 101 * 11), again
  // level 101 when the outermost one is not counted.
  const BadText cases[] = {
      {"lists", repeated("(", 100000), "Lists nest deeper than 500 levels at line 1, column 501"},
      {"types", "(component (type " + repeated("(list ", 150) + "u8" + repeated(")", 150) + "))",
       "Definitions and types nest deeper than 100 levels at line 1, column 612"},
      {"components", repeated("(component ", 120) + repeated(")", 120),
       "Definitions and types nest deeper than 100 levels at line 1, column 1112"},
  };
  // The second and third inputs stay well below 500 nested lists, so the limit on definitions and
  // types is the one that answers. The first is also unclosed, but its depth is reported before
  // the end of the text is reached.
  for (const auto& c : cases) {
    auto component = read_component(bytes_of(c.text));
    ASSERT_FALSE(component) << c.what;
    EXPECT_EQ(component.error().full(), c.error) << c.what;
  }
}

// Core modules passed between components and core instances must have the types their users name, and
// ascribed export types must fit what is exported; the refusal names the import or export at fault.
TEST(ComponentTextTest, MismatchedCoreModulesAndExportTypesAreRefused) {
  // A component taking a core module of type `wanted`, given an imported module of type `given`.
  auto module_arg = [](std::string_view wanted, std::string_view given) {
    return fmt::format(
        "(component\n(import \"a\" (component $c (import \"m\" (core module {}))))\n"
        "(import \"b\" (core module $m {}))\n(instance (instantiate $c (with \"m\" (core module $m)))))",
        wanted, given);
  };
  // A module importing `wanted` instantiated with an instance of a module exporting `given`.
  auto core_arg = [](std::string_view wanted, std::string_view given) {
    return fmt::format(
        "(component\n(import \"m1\" (core module $m1 (import \"\" \"x\" {})))\n"
        "(import \"m2\" (core module $m2 (export \"x\" {})))\n(core instance $i (instantiate $m2))\n"
        "(core instance (instantiate $m1 (with \"\" (instance $i)))))",
        wanted, given);
  };
  // A module given as an argument is checked in opposite directions for imports and exports. It
  // may export more than wanted, but must not import more, because `$c` supplies only the imports
  // it named. So for the import `f` the given module's global is the expected kind and the wanted
  // type's function the one found, while for the export `g` the wanted global is expected and the
  // given function found.
  const BadText cases[] = {
      {"module import of another kind", module_arg("(import \"\" \"f\" (func))", "(import \"\" \"f\" (global i32))"),
       "Instantiating component 0: type mismatch for import 'm': type mismatch in import ':f': expected global, "
       "found func at line 4, column 1"},
      {"module importing more", module_arg("", "(import \"env\" \"g\" (global i32))"),
       "Instantiating component 0: type mismatch for import 'm': missing expected import 'env:g' at line 4, column 1"},
      {"module export of another kind", module_arg("(export \"g\" (global i32))", "(export \"g\" (func))"),
       "Instantiating component 0: type mismatch for import 'm': type mismatch in export 'g': expected global, "
       "found func at line 4, column 1"},
      {"table element type", core_arg("(table 1 funcref)", "(table 2 externref)"),
       "Module instantiation argument '': type mismatch for import ':x': expected table element type funcref, "
       "found externref at line 5, column 1"},
      {"table without the wanted maximum", core_arg("(table 1 2 funcref)", "(table 2 funcref)"),
       "Module instantiation argument '': type mismatch for import ':x': mismatch in table limits: expected 1 2, "
       "found 2 at line 5, column 1"},
      {"table maximum too large", core_arg("(table 2 2 funcref)", "(table 2 3 funcref)"),
       "Module instantiation argument '': type mismatch for import ':x': mismatch in table limits: expected 2 2, "
       "found 2 3 at line 5, column 1"},
      {"memory too small", core_arg("(memory 1)", "(memory 0)"),
       "Module instantiation argument '': type mismatch for import ':x': mismatch in memory limits: expected 1, "
       "found 0 at line 5, column 1"},
      {"global mutability", core_arg("(global (mut i32))", "(global i32)"),
       "Module instantiation argument '': type mismatch for import ':x': expected a mutable global, found an "
       "immutable one at line 5, column 1"},
      {"global type", core_arg("(global i32)", "(global i64)"),
       "Module instantiation argument '': type mismatch for import ':x': expected global type i32, found i64 at "
       "line 5, column 1"},
      {"function signature", core_arg("(func)", "(func (param i32))"),
       "Module instantiation argument '': type mismatch for import ':x': expected func type () -> (), found (i32) "
       "-> () at line 5, column 1"},
      {"table of a defined module",
       "(component\n(core module $a (table (export \"t\") 1 externref))\n"
       "(core module $b (import \"\" \"t\" (table 1 funcref)))\n(core instance $i (instantiate $a))\n"
       "(core instance (instantiate $b (with \"\" (instance $i)))))",
       "Module instantiation argument '': type mismatch for import ':t': expected table element type funcref, "
       "found externref at line 5, column 1"},
      {"memory passed on by an instance of exports",
       "(component\n(core module $a (memory (export \"m\") 1))\n(core module $b (import \"\" \"m\" (memory 2)))\n"
       "(core instance $i (instantiate $a))\n(core instance $j (export \"m\" (memory $i \"m\")))\n"
       "(core instance (instantiate $b (with \"\" (instance $j)))))",
       "Module instantiation argument '': type mismatch for import ':m': mismatch in memory limits: expected 2, "
       "found 1 at line 6, column 1"},
      {"duplicate import of a core module",
       "(component (core module (import \"\" \"a\" (func)) (import \"\" \"a\" (func))))",
       "Duplicate import name ':a' in a core module at line 1, column 12"},
      {"ascription wider than the item",
       "(component\n(import \"f\" (instance $i))\n(export \"f2\" (instance $i) (instance (export \"f\" (func)))))",
       "The ascribed type of export 'f2' is not compatible with the exported item: missing expected export 'f' at "
       "line 3, column 1"},
      {"ascription of another function type",
       "(component\n(import \"f\" (func $f (param \"x\" u32)))\n(export \"g\" (func $f) (func (param \"x\" u64))))",
       "The ascribed type of export 'g' is not compatible with the exported item: parameter 1: expected u32, found "
       "u64 at line 3, column 1"},
      {"implements on a function", "(component (import \"a\" (implements \"a:b/c\") (external-id \"x\") (func)))",
       "'a': only instances can have an `implements` attribute at line 1, column 12"},
      {"implements naming no interface", "(component (import \"a\" (implements \"a\") (instance)))", "The `implements` value 'a' of 'a' must be an interface name at line 1, column 12"},
      {"implements on an interface name", "(component (import \"a:b/d\" (implements \"a:b/c\") (instance)))", "The name `a:b/d` is not valid with `implements`: it must be a plain name at line 1, column 12"},
  };
  // Limits have to lie within those of the import: at least its minimum and, if it has a maximum,
  // one that is no larger. `2` without a maximum fails against `1 2` because the table could grow
  // past 2, `2 3` fails against `2 2`, and a memory of 0 pages is below 1. Passing a memory on
  // through `$j`, an instance made only of exports, keeps its type, so the 1 page of `$a` is still
  // held against the wanted 2.
  for (const auto& c : cases) {
    // An ascribed type may leave exports out but cannot add any: `f2` claims an export `f` that
    // `$i` does not have.
    auto component = read_component(bytes_of(c.text));
    ASSERT_FALSE(component) << c.what;
    EXPECT_EQ(component.error().full(), c.error) << c.what;
  }
  // What fits: fewer imports and more exports, limits within the wanted ones, a narrower ascription.
  const std::pair<const char*, std::string> fitting[] = {
      {"module subset", module_arg("(import \"\" \"f\" (func)) (export \"g\" (func))",
                                   "(export \"g\" (func)) (export \"h\" (global i32))")},
      {"table within limits", core_arg("(table 1 10 funcref)", "(table 2 5 funcref)")},
      {"memory within limits", core_arg("(memory 1)", "(memory 2 3)")},
      {"name attributes on an instance",
       "(component (import \"a\" (implements \"a:b/c\") (external-id \"x\") (instance)) (export \"b\" (external-id \"\") (instance 0)))"},
      {"narrower ascription",
       "(component (import \"f\" (instance $i (export \"f\" (func)))) (export \"f2\" (instance $i) (instance)))"},
  };
  // In the module case the given module does without the import `f` and adds the export `h`. A
  // table of `2 5` lies within `1 10`, and `2 3` pages satisfy a minimum of 1. Ascribing an empty
  // instance type to `$i` merely hides its export `f`.
  for (const auto& [what, text] : fitting) {
    auto component = read_component(bytes_of(text));
    // gtest evaluates the streamed part only when the expectation fails, so `error()` is not
    // called on a component that was read successfully.
    EXPECT_TRUE(component) << what << ": " << component.error().full();
  }
}

}  // namespace
}  // namespace tamso::wasm::text

namespace tamso::wasm::text {
namespace {

TEST(ComponentFileTest, TellsBinaryFromTextAndRejectsWhatIsNoComponent) {
  Bytes binary = testing::fixture_bytes("text_calls.wasm");
  auto passed = component_binary(binary);
  ASSERT_TRUE(passed);
  // A component that is already binary must come back byte for byte.
  EXPECT_EQ(*passed, binary);

  Bytes core_text = source_fixture("core_calls.wat");
  Bytes core_binary = testing::fixture_bytes("core_calls.wasm");
  // The explicit length of 10 keeps the two zero bytes at the end of the garbage, which a C string
  // would drop. Its first byte, 0x89, can only continue a character in UTF-8, so it is refused at
  // column 1 as neither binary nor text. `hello world` is valid UTF-8 and gets as far as the
  // parser, which misses the opening form. The core module binary is refused without a position,
  // since it has no lines to count.
  const BadText cases[] = {
      {"core module text", std::string(core_text.begin(), core_text.end()),
       "The text is a WebAssembly core module, not a component at line 2, column 1"},
      {"core module binary", std::string(core_binary.begin(), core_binary.end()),
       "The file is a WebAssembly core module, not a component"},
      {"garbage bytes", std::string("\x89PNG\r\n\x1a\n\0\0", 10),
       "The file is neither a WebAssembly binary nor UTF-8 text (invalid byte at line 1, column 1)"},
      {"plain words", "hello world", "Expected '(component', found 'hello' at line 1, column 1"},
  };
  for (const auto& c : cases) {
    auto component = read_component(bytes_of(c.text));
    ASSERT_FALSE(component) << c.what;
    EXPECT_EQ(component.error().full(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace tamso::wasm::text
