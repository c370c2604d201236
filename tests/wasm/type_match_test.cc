// Structural type equality: what is compared and what is not.

#include "wasm/component/type_match.h"
#include "wasm/component/linker.h"

#include <gtest/gtest.h>

namespace tamso::wasm::component {
namespace {

// Compares component types by structure. `match` takes an actual type, an expected type and a set
// of resource bindings, and either succeeds or answers an error naming the place of the
// difference. One table runs value types through it; separate tests give it function types and
// resource handles, where the bindings say which host resource a guest resource stands for. A last
// table checks which versions of an interface may replace one another. Error texts are compared
// whole, so rewording a message in the matcher breaks these tests.
ValTypePtr prim(TypeKind k) { return ValType::primitive(k); }

struct MatchCase {
  const char* what;
  ValTypePtr actual;
  ValTypePtr expected;
  const char* error;  // empty when the types are equal
};

TEST(TypeMatchTest, ComparesStructureNotNames) {
  auto s64 = prim(TypeKind::kS64), str = prim(TypeKind::kString), u8 = prim(TypeKind::kU8);
  auto levels = ValType::enumeration({"FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"});
  auto dv = ValType::record({{"value", s64}, {"nodes", ValType::option(ValType::list(s64))}});
  // Fields in a message are counted from 1: 'c' at index 1 is reported as field 2. Enum cases
  // count by spelling and by position, so swapping FATAL and ERROR is enough to differ.
  const MatchCase cases[] = {
      {"same record", ValType::record({{"a", u8}, {"b", str}}), ValType::record({{"a", u8}, {"b", str}}), ""},
      {"renamed field", ValType::record({{"a", u8}, {"c", str}}), ValType::record({{"a", u8}, {"b", str}}),
       "field 2 is named 'c', expected 'b'"},
      {"field types", ValType::record({{"a", u8}, {"b", u8}}), ValType::record({{"a", u8}, {"b", str}}),
       "field 'b': expected string, found u8"},
      {"enum order", ValType::enumeration({"ERROR", "FATAL", "WARN", "INFO", "DEBUG", "TRACE"}), levels,
       "expected enum { FATAL, ERROR, WARN, INFO, DEBUG, TRACE }, found enum { ERROR, FATAL, WARN, INFO, DEBUG, TRACE }"},
      {"enum case", ValType::enumeration({"fatal", "error", "warn", "info", "debug", "trace"}), levels,
       "expected enum { FATAL, ERROR, WARN, INFO, DEBUG, TRACE }, found enum { fatal, error, warn, info, debug, trace }"},
      {"bare value for a one-element tuple", ValType::result(dv, dv), ValType::result(ValType::tuple({dv}), dv),
       "ok payload: expected tuple<record { value: s64, nodes: option<list<s64>> }>, found record { value: s64, nodes: "
       "option<list<s64>> }"},
      {"variant payload missing", ValType::variant({{"a", nullptr}}), ValType::variant({{"a", u8}}),
       "case 'a': expected u8, found no payload"},
      {"flags", ValType::flags({"read", "write"}), ValType::flags({"read", "write"}), ""},
      {"list shape", ValType::option(u8), ValType::list(u8), "expected list<u8>, found option<u8>"},
  };
  for (const auto& c : cases) {
    ResourceBindings bindings;
    auto matched = match(*c.actual, *c.expected, bindings);
    if (*c.error == 0) {
      // The error is read only if the expectation fails, since gtest evaluates the streamed part
      // only then.
      EXPECT_TRUE(matched) << c.what << ": " << matched.error().full();
    } else {
      ASSERT_FALSE(matched) << c.what;
      EXPECT_EQ(matched.error().full(), c.error) << c.what;
    }
  }
}

TEST(TypeMatchTest, ParameterNamesAreFreeButCountsAreNot) {
  auto u8 = prim(TypeKind::kU8);
  FuncType host{{{"message", u8}}, nullptr};
  FuncType guest{{{"text", u8}}, nullptr};
  ResourceBindings bindings;
  // The guest's type is the actual one and the host's the expected one; swapped arguments would
  // swap the two numbers in the message below.
  EXPECT_TRUE(match(guest, host, bindings));
  FuncType more{{{"text", u8}, {"level", u8}}, nullptr};
  auto matched = match(more, host, bindings);
  ASSERT_FALSE(matched);
  EXPECT_EQ(matched.error().full(), "expected 1 parameters, found 2");
}

TEST(TypeMatchTest, ResourcesMatchByIdentity) {
  auto host_file = std::make_shared<ResourceType>(ResourceType{"file-handle", ResourceType::Origin::kHost, {}});
  auto other = std::make_shared<ResourceType>(ResourceType{"socket", ResourceType::Origin::kHost, {}});
  auto guest_file = std::make_shared<ResourceType>(ResourceType{"file", ResourceType::Origin::kAbstract, {}});
  ResourceBindings bindings;
  // From here `guest_file` stands for `host_file`, which is why the message below names
  // 'file-handle' and not the guest's own 'file'.
  ASSERT_TRUE(bindings.bind(guest_file, host_file));
  EXPECT_TRUE(match(*ValType::borrow(guest_file), *ValType::borrow(host_file), bindings));
  auto wrong = match(*ValType::own(guest_file), *ValType::own(other), bindings);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().full(), "expected own of the host's resource 'socket', found one of another resource 'file-handle'");
  // A bound resource keeps its first binding; a second one to a different host resource is
  // refused.
  EXPECT_FALSE(bindings.bind(guest_file, other));

  // The host lends some resources: either handle kind passes as a parameter when asked for.
  FuncType host_fn{{{"file", ValType::borrow(host_file)}}, nullptr};
  FuncType guest_fn{{{"f", ValType::own(guest_file)}}, nullptr};
  // By default an own handle does not match an expected borrow; the option relaxes this for
  // parameters.
  EXPECT_FALSE(match(guest_fn, host_fn, bindings));
  EXPECT_TRUE(match(guest_fn, host_fn, bindings, {.own_or_borrow_parameters = true}));
}

TEST(VersionTest, MatchesSemverCompatibleInterfaces) {
  struct Case {
    const char* a;
    const char* b;
    bool compatible;
  };
  // The leftmost nonzero number must agree: 0.2.12 goes with 0.2.6 but 0.3.0 does not, and 1.2.0
  // goes with 1.9.3. By the same rule 0.0.1 and 0.0.2 differ. A pre-release does not match its
  // release.
  const Case cases[] = {
      {"wasi:io/streams@0.2.12", "wasi:io/streams@0.2.6", true},
      {"wasi:io/streams@0.2.0", "wasi:io/streams@0.2.6", true},
      {"wasi:io/streams@0.3.0", "wasi:io/streams@0.2.6", false},
      {"wasi:io/poll@0.2.6", "wasi:io/streams@0.2.6", false},
      {"a:b/c@1.2.0", "a:b/c@1.9.3", true},
      {"a:b/c@2.0.0", "a:b/c@1.9.3", false},
      {"a:b/c@0.0.1", "a:b/c@0.0.2", false},
      {"a:b/c@0.2.0-rc", "a:b/c@0.2.0", false},
      {"tamso:plugins/logger", "tamso:plugins/logger", true},
  };
  for (const auto& c : cases) EXPECT_EQ(versions_compatible(c.a, c.b), c.compatible) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace tamso::wasm::component
