/*
 * Checks how ${namespace:name} bindings are found in text, split, and replaced by values from a
 * resolver. Parsing is tested alone first, then resolution within one string, then the walk over
 * nested maps and lists. The resolution tests share a fake resolver type, and each test makes its
 * own instance, so the recorded questions show which lookups that test caused and in what order.
 */
#include "models/binding.h"

#include <gtest/gtest.h>

namespace tamso::models {
namespace {

using V = DataValue;

// Answers from a table keyed "namespace|name"; records every question with its actual value.
class TableResolver final : public DataResolver {
 public:
  // An entry may also hold an error, which lets a test make one lookup fail.
  std::map<std::string, Result<std::optional<DataValue>>> answers;
  std::vector<std::string> asked;
  Result<std::optional<DataValue>> resolve_value(std::string_view ns, std::string_view name,
                                                 const std::optional<DataValue>& actual) override {
    const std::string key = std::string(ns) + "|" + std::string(name);
    // The question is recorded before the lookup, so failing ones show up too. With an actual
    // value of 7, the name z in namespace x is logged as "x|z=7".
    asked.push_back(key + (actual ? "=" + actual->to_string() : ""));
    auto it = answers.find(key);
    if (it != answers.end()) return it->second;
    // Namespaces x, env and the empty one answer any name with the name in angle brackets, so
    // tests need table entries only for special values.
    if (ns == "x" || ns == "env" || ns.empty()) return V::string("<" + std::string(name) + ">");
    // An empty optional means the namespace is unknown, which the caller turns into the "not a
    // known namespace" error.
    return std::optional<DataValue>{};
  }
};

TEST(BindingParse, OffsetsAndErrors) {
  auto b = parse_binding_expression("ab${env:HOME}cd", 2);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->expression, "env:HOME");
  // Both offsets count from the index passed in, not from the start of the text: the expression
  // begins after the two bytes of "${", and its 8 bytes put the closing brace at 10.
  EXPECT_EQ(b->start, 2u);
  EXPECT_EQ(b->end, 10u);
  // An escaped brace does not end the binding, and its backslash stays in the expression.
  EXPECT_EQ(parse_binding_expression("${a\\}b}", 0)->expression, "a\\}b");
  EXPECT_EQ(parse_binding_expression("${env:ÄÖ}", 0)->expression, "env:ÄÖ");

  struct Case {
    std::string_view text;
    std::size_t index;
    std::string message;
  } cases[] = {
      {"abc", 0, "Binding expressions must start with '${'"},
      {"$", 0, "Binding expressions must start with '${'"},
      {"${", 0, "Binding expressions must end with '}'"},
      {"${a\\}", 0, "Binding expressions must end with '}'"},
      {"${}", 0, "Empty binding expression"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_binding_expression(c.text, c.index).error().message(), c.message) << c.text;
  EXPECT_EQ(b->to_debug_string(), "Binding { expression: \"env:HOME\", start: 2, end: 10 }");
}

// Offsets count bytes, so text before the binding and inside it may hold any characters.
TEST(BindingParse, OffsetsCountBytesInMultiByteText) {
  const std::string_view text = "äö ${x:ü} ñ";
  auto b = parse_binding_expression(text, text.find("${"));
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->expression, "x:ü");
  EXPECT_EQ(b->start, 2u);
  // The expression x:ü takes 4 bytes, so the brace is at 2 + 4 = 6 from the "${", which itself
  // starts at byte 5 of the text.
  EXPECT_EQ(b->end, 6u);
  EXPECT_EQ(text.substr(text.find("${") + b->end, 1), "}");

  TableResolver resolver;
  resolver.answers["x|ü"] = V::string("ÿ");
  EXPECT_EQ(*resolve_expressions_in_str("é${x:ü}ñ${x:y}€", std::nullopt, resolver), V::string("éÿñ<y>€"));
  EXPECT_EQ(*resolve_expressions_in_str("${x:ü}ñ", std::nullopt, resolver), V::string("ÿñ"));
}

TEST(BindingResolve, StringForms) {
  TableResolver resolver;
  resolver.answers["env|HOME"] = V::string("/home/u");
  resolver.answers["|n"] = V::integer(5);
  resolver.answers["m|m"] = V::map({{"k", V::integer(1)}});
  // A binding that fills the whole trimmed text keeps the type of its value, so ${n} gives the
  // integer 5 and ${m:m} a map. With other text around it the value is turned into text, as in
  // "5px". A name without a colon is looked up in the empty namespace, just like ${:n}.
  struct Case {
    std::string text;
    V expected;
  } cases[] = {
      {"${env:HOME}", V::string("/home/u")},
      {"  ${env:HOME}  ", V::string("/home/u")},
      {"${n}", V::integer(5)},
      {"${n}px", V::string("5px")},
      {"id-${n}", V::string("id-5")},
      {"${m:m}", V::map({{"k", V::integer(1)}})},
      {"  plain  ", V::string("plain")},
      {"one ${x:y} two ${x:z} three", V::string("one <y> two <z> three")},
      {"${:n}", V::integer(5)},
  };
  for (const auto& c : cases) {
    auto result = resolve_expressions_in_str(c.text, std::nullopt, resolver);
    ASSERT_TRUE(result.has_value()) << c.text << ": " << result.error().full();
    EXPECT_EQ(*result, c.expected) << c.text;
  }
}

TEST(BindingResolve, NamespacesAreSplitAndTrimmed) {
  TableResolver resolver;
  ASSERT_TRUE(resolve_expressions_in_str("${ x : HOME }", std::nullopt, resolver).has_value());
  ASSERT_TRUE(resolve_expressions_in_str("${x:b:c}", std::nullopt, resolver).has_value());
  // The first colon separates namespace from name, and later colons belong to the name. Both parts
  // are trimmed before the lookup, though the error below quotes the namespace with its spaces.
  EXPECT_EQ(resolver.asked, (std::vector<std::string>{"x|HOME", "x|b:c"}));
  EXPECT_EQ(resolve_expressions_in_str("${ nope : HOME }", std::nullopt, resolver).error().message(),
            "' nope ' is not a known namespace");
}

TEST(BindingResolve, FirstErrorStopsResolution) {
  TableResolver resolver;
  resolver.answers["x|bad"] = fail("lookup failed");
  auto result = resolve_expressions_in_str("${x:a} ${x:bad} ${x:c}", std::nullopt, resolver);
  EXPECT_EQ(result.error().full(), "lookup failed");
  // Bindings are resolved from left to right, and c is not asked for once bad has failed.
  EXPECT_EQ(resolver.asked, (std::vector<std::string>{"x|a", "x|bad"}));
  EXPECT_EQ(resolve_expressions_in_str("x ${a", std::nullopt, resolver).error().message(),
            "Binding expressions must end with '}'");
}

TEST(BindingWalk, ResolvesTextsKeepsKeysAndPassesActualValues) {
  TableResolver resolver;
  const V value = V::map({{"a", V::string("${x:y}")},
                          {"b", V::list({V::string("${x:z}"), V::string("${x:w}")})},
                          {"${k:k}", V::boolean(true)}});
  // The actual list has one element for two expected ones, so ${x:w} is resolved without an actual
  // value.
  const V actual = V::map({{"a", V::integer(1)}, {"b", V::list({V::integer(7)})}});
  auto result = resolve_data_value(value, actual, resolver);
  ASSERT_TRUE(result.has_value()) << result.error().full();
  EXPECT_EQ(*result, V::map({{"a", V::string("<y>")},
                             {"b", V::list({V::string("<z>"), V::string("<w>")})},
                             {"${k:k}", V::boolean(true)}}));
  // Sorting keeps the check independent of the order in which the map's entries are visited. No
  // question for k appears, since keys are not resolved.
  std::sort(resolver.asked.begin(), resolver.asked.end());
  EXPECT_EQ(resolver.asked, (std::vector<std::string>{"x|w", "x|y=1", "x|z=7"}));

  const V untouched = V::string("  no binding  ");
  // Text without a binding keeps its outer spaces here, whereas resolve_expressions_in_str trims
  // them.
  EXPECT_EQ(*resolve_data_value(untouched, std::nullopt, resolver), untouched);

  auto failed = resolve_data_value(V::list({V::string("${q:r}")}), std::nullopt, resolver);
  // The walk puts the text it was resolving in front of the underlying error.
  EXPECT_EQ(failed.error().full(), "Resolving '${q:r}': 'q' is not a known namespace");
}

}  // namespace
}  // namespace tamso::models
