/*
 * Checks how evaluate_data_expression follows a path of keys and "*" steps through nested
 * DataValues, and which paths it refuses. The table tests pair a value and a path with either the
 * expected result or the exact error message. The last two tests look at the walk itself: one runs
 * a million steps, the other attaches a collecting sink to the log and compares the trace records
 * of a single expression.
 */
#include "models/data_path.h"

#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "support/logger.h"

namespace tamso::models {
namespace {

using V = DataValue;
using Path = std::vector<std::string_view>;

V uints(std::initializer_list<std::uint64_t> values) {
  DataList items;
  for (auto n : values) items.push_back(V::uinteger(n));
  return V::list(std::move(items));
}

TEST(DataPath, Selects) {
  const V nested = V::map({{"a", V::map({{"b", V::uinteger(1)}})}});
  const V items = V::map({{"items", V::list({V::map({{"id", V::uinteger(1)}}), V::map({{"id", V::uinteger(2)}})})}});
  const V keyed_list = V::map({{"l", V::list({V::map({{"0", V::string("z")}})})}});
  const V lists_of_lists =
      V::list({V::list({V::map({{"a", V::uinteger(1)}})}), V::list({V::map({{"a", V::uinteger(2)}})})});
  const V scalars = V::map({{"n", V::uinteger(5)}, {"s", V::string("text")}, {"e", V::map()}, {"l", V::list()}});
  // A key step on a list is applied to its elements, so {"items", "id"} gives [1, 2], and on an
  // empty list it gives an empty list. A key step on a scalar gives Null instead of an error. "*"
  // turns a map into the list of its values, leaves a list as it is and wraps a scalar. Hence
  // {"*", "*", "id"} gives [[1, 2]]: the first "*" wraps the inner list, the second changes
  // nothing, and "id" reaches through both lists.
  struct Case {
    // Temporaries such as uints({1, 2}) may be bound here: brace initialization of an aggregate
    // extends their life to that of the array.
    const V& value;
    Path path;
    V expected;
  } cases[] = {
      {nested, {}, nested},
      {scalars, {"s"}, V::string("text")},
      {nested, {"a", "b"}, V::uinteger(1)},
      {nested, {"a"}, V::map({{"b", V::uinteger(1)}})},
      {nested, {"a", "b", "c"}, V::null()},
      {items, {"items", "id"}, uints({1, 2})},
      {items, {"items", "*", "id"}, uints({1, 2})},
      {items, {"*", "*", "id"}, V::list({uints({1, 2})})},
      {scalars, {"n", "*"}, uints({5})},
      {scalars, {"n", "*", "*"}, uints({5})},
      {scalars, {"s", "length"}, V::null()},
      {scalars, {"e", "*"}, V::list()},
      {scalars, {"l", "*"}, V::list()},
      {scalars, {"l", "x"}, V::list()},
      {lists_of_lists, {"a"}, V::list({uints({1}), uints({2})})},
      {uints({1, 2}), {"x"}, V::list({V::null(), V::null()})},
      {keyed_list, {"l", "0"}, V::list({V::string("z")})},
  };
  // The streamed text is evaluated only when an assertion fails, so error() is not called on a
  // result that holds a value.
  for (const auto& c : cases) {
    auto result = evaluate_data_expression(c.value, c.path);
    ASSERT_TRUE(result.has_value()) << c.value.to_debug_string() << ": " << result.error().message();
    EXPECT_EQ(*result, c.expected) << c.value.to_debug_string() << " gave " << result->to_debug_string();
  }
}

TEST(DataPath, WildcardOnMapTakesItsValues) {
  const V m = V::map({{"m", V::map({{"x", V::uinteger(1)}, {"y", V::uinteger(2)}})}});
  // The second "*" meets the list made by the first and must leave it alone, so both paths give
  // the same two values.
  for (const Path& path : {Path{"m", "*"}, Path{"m", "*", "*"}}) {
    auto result = evaluate_data_expression(m, path);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->if_list()->size(), 2u);
    // The map's order is not defined; the values are.
    const bool in_order = *result == uints({1, 2});
    EXPECT_TRUE(in_order || *result == uints({2, 1})) << result->to_debug_string();
  }
}

// Only a map can miss a key. One element without the key fails the whole expression: the second
// item has no "id", so no partial list [1] comes back. The empty string and "**" are ordinary
// keys, not wildcards.
TEST(DataPath, MissingKeysFail) {
  const V nested = V::map({{"a", V::map({{"b", V::uinteger(1)}})}});
  const V items = V::map({{"items", V::list({V::map({{"id", V::uinteger(1)}}), V::map({{"name", V::string("n")}})})}});
  struct Case {
    const V& value;
    Path path;
    std::string message;
  } cases[] = {
      {nested, {"a", "c"}, "There is no entry with key 'c'"},
      {nested, {""}, "There is no entry with key ''"},
      {items, {"items", "name"}, "There is no entry with key 'name'"},
      {items, {"items", "id"}, "There is no entry with key 'id'"},
      {V::map(), {"**"}, "There is no entry with key '**'"},
  };
  for (const auto& c : cases) {
    auto result = evaluate_data_expression(c.value, c.path);
    ASSERT_FALSE(result.has_value()) << result->to_debug_string();
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_TRUE(result.error().causes().empty());
  }
}

// The first step turns 7 into [7] and the other 999,999 keep that list. An evaluation that
// recursed once for each step could exhaust the stack here.
TEST(DataPath, LongPathsUseNoStack) {
  const std::vector<std::string_view> wildcards(1'000'000, "*");
  EXPECT_EQ(*evaluate_data_expression(V::uinteger(7), wildcards), uints({7}));
}

class Collect final : public log::Sink {
 public:
  void write(const log::Record& record) override {
    std::lock_guard lock(mutex);
    lines.push_back(record.target + ": " + record.message);
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Every step, also each one into a list element, writes its own record.
TEST(DataPath, TracesEachStep) {
  // Trace is switched on for this one target only, while the rest stays at Info. The filter is
  // global to the process, so it is set back to Info before the comparison below.
  log::Filter filter(log::Level::Info);
  ASSERT_TRUE(filter.add_directive("tamso_models::testcases::data=trace"));
  log::set_filter(filter);
  auto sink = std::make_shared<Collect>();
  {
    log::SinkHandle handle = log::add_sink(sink);
    // Two keys give three records: "l" is consumed by the map, but entering the list consumes
    // nothing, so the list and its element are both evaluated with ["k"].
    ASSERT_TRUE(evaluate_data_expression(V::map({{"l", V::list({V::map({{"k", V::boolean(true)}})})}}),
                                         Path{"l", "k"}).has_value());
  }
  log::set_filter(log::Filter(log::Level::Info));
  const std::string target = "tamso_models::testcases::data: ";
  EXPECT_EQ(sink->lines,
            (std::vector<std::string>{
                target + ">>> evaluate_data_expression(Map({\"l\": List([Map({\"k\": Boolean(true)})])}), [\"l\", \"k\"])",
                target + ">>> evaluate_data_expression(List([Map({\"k\": Boolean(true)})]), [\"k\"])",
                target + ">>> evaluate_data_expression(Map({\"k\": Boolean(true)}), [\"k\"])",
            }));
}

}  // namespace
}  // namespace tamso::models
