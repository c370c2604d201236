// Components with several instances inside them, and components that must be refused at load time, each
// written as a small text component: one row per behaviour that once went wrong.

#include <gtest/gtest.h>

#include <string>

#include "wasm/component/linker.h"
#include "wasm/engine/v8_engine.h"
#include "wasm/text/component_file.h"

namespace tamso::wasm::component {
namespace {

// One export call and its expected outcome. With trap null the call must return and its value is
// compared with result. With trap set the call must fail and result is never read, so the trapping
// entries just put 0 there.
struct Call {
  const char* name;
  // Worked out by hand from the core code in the row. In the sibling row $C1 answers 42 and $C2
  // adds 1, so g answers 43. That row calls g twice, so a first call that left an instance marked
  // as entered would make the second one fail.
  uint32_t result;
  // Matched as a substring, so an entry pins the reason for the trap and not its whole wording.
  // Entries with a trap stand last in their row, because an instance that has trapped refuses
  // later calls.
  const char* trap = nullptr;  // a part of the error, when the call must trap
};

// A row goes one of two ways through check. With error set, the text must fail to load and calls
// is ignored. Otherwise it must load, instantiate without host definitions and answer its calls in
// turn. Fields are filled by position, so a refused row still writes an empty calls list before
// its error.
struct Row {
  // Shown with each failure inside the row. The assertions in check sit on the same source lines
  // for all rows, so this sentence is what tells the rows apart.
  const char* what;
  // Must stay valid until the test runs, so rows use string literals or the c_str() of constants
  // at namespace level. In a raw literal a sequence such as \08 stays a backslash and two digits
  // for the text parser to decode. The data segment in the cabi_realloc row therefore puts no NUL
  // into this C string, which would cut the text short.
  const char* text;
  // The calls share one instance, so their order carries meaning. In the row on handle numbers,
  // make-a answers 1, make-b answers 1 and the second make-a answers 2, because nothing drops the
  // first handle. One table shared by both instances would have given make-b the number 2.
  std::vector<Call> calls;  // exports called in order, each answering a u32
  // The part should name the exact spot where the text goes wrong. In the row about binding only
  // the instantiated component's resources, z takes (own $x) and (own $y) while the import wants
  // (own $x) twice. Parameter 1 agrees, so the message has to speak of parameter 2.
  const char* error = nullptr;  // a part of the load error, when the component must be refused
};

// A component defining resource `r`, exported with "make" (a new handle of rep 7), "rep" (of a borrowed
// handle) and "count" (the sum of the reps its destructor saw).
const std::string kResourceComponent = R"(
    (component $C
      (core module $state
        (global $n (mut i32) (i32.const 0))
        (func (export "dtor") (param i32) global.get $n local.get 0 i32.add global.set $n)
        (func (export "count") (result i32) global.get $n))
      (core instance $s (instantiate $state))
      (type $r' (resource (rep i32) (dtor (core func $s "dtor"))))
      (export $r "r" (type $r'))
      (core func $new (canon resource.new $r))
      (core module $m (import "host" "new" (func $new (param i32) (result i32)))
        (func (export "make") (result i32) i32.const 7 call $new)
        (func (export "rep") (param i32) (result i32) local.get 0))
      (core instance $h (export "new" (func $new)))
      (core instance $i (instantiate $m (with "host" (instance $h))))
      (func (export "make") (result (own $r)) (canon lift (core func $i "make")))
      (func (export "rep") (param "x" (borrow $r)) (result u32) (canon lift (core func $i "rep")))
      (func (export "count") (result u32) (canon lift (core func $s "count")))))";

// Wires two instances of $C into one core module. kResourceComponent must stay defined above,
// since these strings are initialised in order of definition. In same-a, make-a answers an own
// handle and rep-a lends it back; $C defines the resource, so its core code receives the
// representation and 7 comes out. drop-a runs $a's destructor with 7, which makes count-a 7 while
// count-b stays 0. a-to-b hands a handle of $a's resource to $b and must trap.
const std::string kTwoInstances = "(component" + kResourceComponent + R"(
        (instance $a (instantiate $C))
        (instance $b (instantiate $C))
        (alias export $a "r" (type $ra))
        (core func $make-a (canon lower (func $a "make")))
        (core func $make-b (canon lower (func $b "make")))
        (core func $rep-a (canon lower (func $a "rep")))
        (core func $rep-b (canon lower (func $b "rep")))
        (core func $drop-a (canon resource.drop $ra))
        (core module $m
          (import "h" "make-a" (func $make-a (result i32)))
          (import "h" "make-b" (func $make-b (result i32)))
          (import "h" "rep-a" (func $rep-a (param i32) (result i32)))
          (import "h" "rep-b" (func $rep-b (param i32) (result i32)))
          (import "h" "drop-a" (func $drop-a (param i32)))
          (func (export "same-a") (result i32) call $make-a call $rep-a)
          (func (export "same-b") (result i32) call $make-b call $rep-b)
          (func (export "drop-a") (result i32) call $make-a call $drop-a i32.const 0)
          (func (export "a-to-b") (result i32) call $make-a call $rep-b))
        (core instance $h (export "make-a" (func $make-a)) (export "make-b" (func $make-b))
          (export "rep-a" (func $rep-a)) (export "rep-b" (func $rep-b)) (export "drop-a" (func $drop-a)))
        (core instance $i (instantiate $m (with "h" (instance $h))))
        (func (export "same-a") (result u32) (canon lift (core func $i "same-a")))
        (func (export "same-b") (result u32) (canon lift (core func $i "same-b")))
        (func (export "drop-a") (result u32) (canon lift (core func $i "drop-a")))
        (export "count-a" (func $a "count"))
        (export "count-b" (func $b "count"))
        (func (export "a-to-b") (result u32) (canon lift (core func $i "a-to-b")))))";

// Takes make from $a itself but rep from $e, the same instance exported under the type $t, where r
// is known only as some resource. go passes a handle from the one to the other, so it answers 7
// only if both views lead to one resource type at run time. $t leaves out count, which an ascribed
// type may do.
const std::string kAscribedExport = "(component" + kResourceComponent + R"(
        (instance $a (instantiate $C))
        (type $t (instance
          (export "r" (type $r (sub resource)))
          (export "make" (func (result (own $r))))
          (export "rep" (func (param "x" (borrow $r)) (result u32)))))
        (export $e "e" (instance $a) (instance (type $t)))
        (core func $make (canon lower (func $a "make")))
        (core func $rep (canon lower (func $e "rep")))
        (core module $m
          (import "h" "make" (func $make (result i32)))
          (import "h" "rep" (func $rep (param i32) (result i32)))
          (func (export "go") (result i32) call $make call $rep))
        (core instance $h (export "make" (func $make)) (export "rep" (func $rep)))
        (core instance $i (instantiate $m (with "h" (instance $h))))
        (func (export "go") (result u32) (canon lift (core func $i "go")))))";

// The core module of a nested component that lifts one constant function "v".
#define CONSTANT_MODULE(n) "(core module $m (func (export \"v\") (result i32) i32.const " #n "))"

// Several accepted rows are built so that a mix-up shows as another number. In the outer alias
// row, core module 0 one level out of $Inner is $one, which answers 1, while $Host, which
// instantiates $Inner, has a core module 0 of its own that answers 2. In the borrow row, after
// lends a handle while giving away a fresh one, and gives the lent one away only in the next call.
// same uses one handle for both roles in a single call and must trap.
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

    {"each instance of a component defines its own resource type: a handle of one is refused by the other, "
     "borrows of its own reach each as the representation, and dropping runs the defining instance's destructor",
     kTwoInstances.c_str(),
     {{"same-a", 7}, {"same-b", 7}, {"drop-a", 0}, {"count-a", 7}, {"count-b", 0}, {"a-to-b", 0, "was expected"}}},
    {"a handle borrowed for a call cannot also be given away in it, but can be once the call returned",
     R"((component
        (component $C
          (type $r' (resource (rep i32)))
          (export $r "r" (type $r'))
          (core func $new (canon resource.new $r))
          (core module $m (import "h" "new" (func $new (param i32) (result i32)))
            (func (export "make") (result i32) i32.const 7 call $new)
            (func (export "take") (param i32 i32) (result i32) local.get 0))
          (core instance $h (export "new" (func $new)))
          (core instance $i (instantiate $m (with "h" (instance $h))))
          (func (export "make") (result (own $r)) (canon lift (core func $i "make")))
          (func (export "take") (param "b" (borrow $r)) (param "o" (own $r)) (result u32)
            (canon lift (core func $i "take"))))
        (instance $a (instantiate $C))
        (core func $make (canon lower (func $a "make")))
        (core func $take (canon lower (func $a "take")))
        (core module $m
          (import "h" "make" (func $make (result i32)))
          (import "h" "take" (func $take (param i32 i32) (result i32)))
          (func (export "after") (result i32) (local $h i32)
            call $make local.set $h
            local.get $h call $make call $take drop
            call $make local.get $h call $take)
          (func (export "same") (result i32) (local $h i32)
            call $make local.set $h local.get $h local.get $h call $take))
        (core instance $hh (export "make" (func $make)) (export "take" (func $take)))
        (core instance $i (instantiate $m (with "h" (instance $hh))))
        (func (export "after") (result u32) (canon lift (core func $i "after")))
        (func (export "same") (result u32) (canon lift (core func $i "same")))))",
     {{"after", 7}, {"same", 0, "while it is borrowed"}}},
    {"a cabi_realloc that calls an import while a value is lowered into its instance traps",
     R"((component
        (component $C
          (core module $m (memory (export "mem") 1)
            (data (i32.const 0) "\08\00\00\00\02\00\00\00hi\00\00\00\00\00\00\18\00\00\00\03\00\00\00abc")
            (func (export "two") (result i32) i32.const 0)
            (func (export "three") (result i32) i32.const 16)
            (func (export "f") (result i32) i32.const 1))
          (core instance $i (instantiate $m))
          (core memory $cm (alias core export $i "mem"))
          (func (export "two") (result string) (canon lift (core func $i "two") (memory $cm)))
          (func (export "three") (result string) (canon lift (core func $i "three") (memory $cm)))
          (func (export "f") (result u32) (canon lift (core func $i "f"))))
        (instance $c (instantiate $C))
        (core func $f (canon lower (func $c "f")))
        (core module $libc
          (import "h" "f" (func $f (result i32)))
          (memory (export "mem") 1)
          ;; calls out for a two-byte allocation only
          (func (export "realloc") (param i32 i32 i32 i32) (result i32)
            (if (i32.eq (local.get 3) (i32.const 2)) (then (drop (call $f))))
            i32.const 100))
        (core instance $libc (instantiate $libc (with "h" (instance (export "f" (func $f))))))
        (core memory $lm (alias core export $libc "mem"))
        (core func $realloc (alias core export $libc "realloc"))
        (core func $two (canon lower (func $c "two") (memory $lm) (realloc $realloc)))
        (core func $three (canon lower (func $c "three") (memory $lm) (realloc $realloc)))
        (core module $main
          (import "libc" "mem" (memory 1))
          (import "h" "two" (func $two (param i32)))
          (import "h" "three" (func $three (param i32)))
          (func (export "two") (result i32) i32.const 8 call $two i32.const 12 i32.load)
          (func (export "three") (result i32) i32.const 8 call $three i32.const 12 i32.load))
        (core instance $main (instantiate $main (with "libc" (instance $libc))
          (with "h" (instance (export "two" (func $two)) (export "three" (func $three))))))
        (func (export "three") (result u32) (canon lift (core func $main "three")))
        (func (export "two") (result u32) (canon lift (core func $main "two")))))",
     {{"three", 3}, {"two", 0, "cabi_realloc called an import while values were being lowered"}}},
    {"a resource reached through an export's ascribed instance type is the exported instance's own",
     kAscribedExport.c_str(), {{"go", 7}}},

    {"two instances of one component export distinct resource types",
     R"((component
        (component $C (type $r (resource (rep i32))) (export "r" (type $r)))
        (instance $a (instantiate $C))
        (instance $b (instantiate $C))
        (component $T
          (import "x" (type $x (sub resource)))
          (import "y" (type (eq $x))))
        (instance (instantiate $T (with "x" (type $a "r")) (with "y" (type $b "r"))))))",
     {}, "type mismatch for import 'y': resource types are not the same"},
    {"an export of a resource ascribed (sub resource) is a type of its own beside another export of it",
     R"((component
        (component $C
          (type $r (resource (rep i32)))
          (export "r1" (type $r))
          (export "r2" (type $r) (type (sub resource))))
        (instance $c (instantiate $C))
        (component $T
          (import "a" (type $a (sub resource)))
          (import "b" (type (eq $a))))
        (instance (instantiate $T (with "a" (type $c "r1")) (with "b" (type $c "r2"))))))",
     {}, "type mismatch for import 'b': resource types are not the same"},
    {"resource.rep of a resource that a nested instance defines",
     R"((component
        (component $C (type $r (resource (rep i32))) (export "r" (type $r)))
        (instance $a (instantiate $C))
        (alias export $a "r" (type $r))
        (core func (canon resource.rep $r))))",
     {}, "not a local resource"},
    {"instantiating binds only the instantiated component's resources, never the instantiating one's",
     R"((component
          (import "x" (type $x (sub resource)))
          (import "y" (type $y (sub resource)))
          (import "z" (func $z (param "x" (own $x)) (param "y" (own $y))))
          (component $c
            (import "x" (type $x (sub resource)))
            (import "z" (func (param "x" (own $x)) (param "y" (own $x)))))
          (instance (instantiate $c (with "x" (type $x)) (with "z" (func $z))))))",
     {}, "type mismatch for import 'z': parameter 2: resource types are not the same"},
    {"two imports of one instance type have distinct resource types",
     R"((component
          (type $i (instance
            (export "r" (type $r (sub resource)))
            (export "f" (func (result (own $r))))))
          (import "i1" (instance $i1 (type $i)))
          (import "i2" (instance $i2 (type $i)))
          (component $c
            (import "r" (type $t (sub resource)))
            (import "f" (func (result (own $t)))))
          (instance (instantiate $c (with "r" (type $i1 "r")) (with "f" (func $i2 "f"))))))",
     {}, "type mismatch for import 'f': result: resource types are not the same"},
    {"a [constructor] in a bag of exports, which names no resource",
     R"((component
          (type $T (resource (rep i32)))
          (core module $m (func (export "a") (result i32) unreachable))
          (core instance $i (instantiate $m))
          (func $f (result (own $T)) (canon lift (core func $i "a")))
          (instance (export "a" (type $T)) (export "[constructor]a" (func $f)))))",
     {}, "not known in this context"},
    {"an exported type using a resource through its definition rather than its export",
     R"((component
          (type $t (resource (rep i32)))
          (export "t" (type $t))
          (type $f (list (own $t)))
          (export "f" (type $f))))",
     {}, "has no name in this context"},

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
  // The string supplies the begin and end of the byte range for the next step, without the
  // terminating NUL of the literal.
  std::string text = row.text;
  // A parse failure is not asserted here but carried on, because a row that expects an error may
  // be refused at this stage already.
  auto binary = text::component_binary(std::vector<uint8_t>(text.begin(), text.end()));
  // Joins text parsing and compilation into one result, so the checks below need not know which
  // stage refused the component. Both arms of the conditional must have the same type, hence the
  // explicit wrapping of the text error. The binary is moved into the compiler and must not be
  // read afterwards.
  Result<CompiledComponent> compiled =
      binary ? compile_component(engine, std::move(*binary)) : Result<CompiledComponent>(std::unexpected(binary.error()));
  // Rows with an expected error end in this branch, before a store or an instance exists. The last
  // row depends on that order: its start function would trap if it ran, yet the error must be
  // about the export name.
  if (row.error) {
    // This has to be a fatal assertion, because the next line reads error(), which exists only on
    // a failed result. Fatal assertions return from the enclosing function, so check must keep its
    // void return type.
    ASSERT_FALSE(compiled) << "loaded, expected: " << row.error;
    // Searches the full message, so context added around the expected part does not break the row.
    // The whole text is printed on a mismatch, to show which other rule refused the component.
    EXPECT_NE(compiled.error().full().find(row.error), std::string::npos) << compiled.error().full();
    return;
  }
  // Guards the dereference of compiled below. The message carries the load error, which for an
  // accepted row is the most useful hint at what broke.
  ASSERT_TRUE(compiled) << compiled.error().full();
  // Each row gets a store of its own, so handles count from 1 again and an instance that trapped
  // in one row cannot disturb the next.
  Store store(shared);
  // The linker is empty, so a component that is meant to run must have no unmet imports at its top
  // level. The imports inside nested components are filled by the with clauses in the text.
  auto instance = Linker().instantiate(store, *compiled);
  ASSERT_TRUE(instance) << instance.error().full();
  // Runs on the single instance made above, so state left by one call is visible to the next.
  // count-a can answer 7 only because drop-a ran before it.
  for (const Call& call : row.calls) {
    // Lookup and call are asserted separately. A misspelt export name thus fails as a lookup error
    // and cannot pass for the trap that an entry expects.
    auto func = (*instance)->func("", call.name);
    ASSERT_TRUE(func) << func.error().full();
    // The argument list is always empty, so an export named in calls must take no parameters.
    // Where a behaviour needs an argument, the row's own core code supplies it.
    auto result = (*func)->call({});
    // Decided by the pointer alone: an entry without a trap text leaves it null and goes on to the
    // value check.
    if (call.trap) {
      // The cabi_realloc row shows why a trap entry wants a working neighbour. Lowering "abc" asks
      // for three bytes, so realloc does not call out and the call returns. Lowering "hi" asks for
      // two bytes, realloc then calls $f, and this branch expects the trap.
      ASSERT_FALSE(result) << call.name << " returned, expected a trap: " << call.trap;
      EXPECT_NE(result.error().full().find(call.trap), std::string::npos) << result.error().full();
      // A failed result holds no value, so the checks below must be skipped for this call.
      continue;
    }
    ASSERT_TRUE(result) << call.name << ": " << result.error().full();
    // Fatal, because the next line indexes element 0, which an empty result would not have.
    ASSERT_EQ(result->size(), 1u);
    // Reads the unsigned member of the value, so exports listed in calls must be lifted with a u32
    // result. In the cabi_realloc row, the string's pointer and length are stored from address 8
    // on, so the load at 12 answers the length, 3 for "abc".
    EXPECT_EQ((*result)[0].u, call.result) << call.name;
  }
}

// Runs the whole table on one engine. Only the engine is shared between rows; the compiled
// component, store and instance are made anew inside check.
TEST(InstanceStateTest, TableOfComponents) {
  // The result wraps a shared pointer, so one dereference below gives the pointer that the store
  // takes and two give the engine that the compiler takes.
  auto engine = engine::v8_engine();
  ASSERT_TRUE(engine) << engine.error().full();
  for (const Row& row : kRows) {
    // The trace lasts until the end of the loop body, so it also covers assertions that fail
    // inside check.
    SCOPED_TRACE(row.what);
    // A fatal failure inside returns from check and not from this test, so the loop still reaches
    // the remaining rows.
    check(**engine, *engine, row);
  }
}

}  // namespace
}  // namespace tamso::wasm::component
