// The world's values as component values: what lowering writes, lifting reads back, and lifting
// refuses shapes that are not the world's.

#include "plugin_manager/wit/component_values.h"

#include <gtest/gtest.h>

#include "fake_plugin.h"

namespace tamso::plugin_manager::wit {
namespace {

using models::DataValue;
using tamso::plugin_manager::testing::completed_err;
using tamso::plugin_manager::testing::completed_ok;
using tamso::plugin_manager::testing::forward_to;
using tamso::plugin_manager::testing::yield_to;

TEST(ComponentValuesTest, TaskResultsRoundTrip) {
  // Nests a list in a map and mixes numbers of three types with bytes, an error and a boolean, so
  // a conversion that confuses two value cases breaks the comparison.
  DataValue tree = DataValue::map({{"list", DataValue::list({DataValue::integer(-1), DataValue::real(0.5)})},
                                   {"bytes", DataValue::bytes(models::Bytes(std::vector<std::uint8_t>{1, 2}))},
                                   {"error", DataValue::error("bad")},
                                   {"u", DataValue::uinteger(7)},
                                   {"b", DataValue::boolean(true)}});
  // Covers a finished task, a failed one, a forward and a yield. The yield carries a null next to
  // the full tree, so swapping its two values would be noticed.
  for (const TaskResult& task : {completed_ok(tree), completed_err(DataValue::string("no")),
                                 forward_to("data-format", "application/json", "parse", tree),
                                 yield_to("data-format", "text/plain", "construct", DataValue(), tree)}) {
    auto lifted = lift_task_result(lower_task_result(task));
    ASSERT_TRUE(lifted) << lifted.error().full();
    EXPECT_EQ(*lifted, task);
  }
}

TEST(ComponentValuesTest, ManifestsRoundTripWithEncodingsAndMetadata) {
  auto manifest = tamso::plugin_manager::testing::manifest(
      "oas", "1.0.0",
      {tamso::plugin_manager::testing::capability(2, "openapi", {{"content-type", DataValue::string("yaml")}})});
  // The two bytes are "h" in UTF-16LE. Encoding and bytes must come back as they were, without
  // being decoded on the way; the event below has no encoding, and that must stay distinct from a
  // named one.
  manifest.description = StringValue{"UTF-16LE", {'h', 0}};
  manifest.events = {StringValue{std::nullopt, {'a', ':', '*'}}};
  // The largest number 16 bits can hold, so a narrower or signed conversion would change it.
  manifest.interface_version = 65535;
  auto lifted = lift_manifest(lower_manifest(manifest));
  ASSERT_TRUE(lifted) << lifted.error().full();
  EXPECT_EQ(*lifted, manifest);
}

TEST(ComponentValuesTest, ShapesThatAreNotTheWorldsAreRefused) {
  using cm::TypeKind;
  using cm::Value;
  // The bad values start from this sound one and differ in a single point, so each error can be
  // traced to that change: a case index out of range, or a valid case without its payload.
  Value tree = lower_data_value(*pack_data_value(DataValue::integer(1)));
  Value unknown_case = tree;
  unknown_case.items[0].index = 10;
  Value missing_payload = tree;
  missing_payload.items[0].items.clear();
  struct Case {
    Value value;
    std::string error;
  };
  for (const auto& [value, error] : std::vector<Case>{
           {unknown_case, "A plug-in value has the unknown data-value-inner case 10"},
           {missing_payload, "A plug-in value is not a well-formed data-value-inner"},
           {Value::from_string("x"), "A plug-in value is not a well-formed data-value"},
       }) {
    auto lifted = lift_data_value(value);
    ASSERT_FALSE(lifted);
    EXPECT_EQ(lifted.error().full(), error);
  }
  // Here the payload is sound and only the outer case index is unknown, so the error has to name
  // task-result and not the value inside it.
  EXPECT_EQ(lift_task_result(Value::from_case(TypeKind::kVariant, 3, {tree})).error().full(),
            "A plug-in value has the unknown task-result case 3");
}

}  // namespace
}  // namespace tamso::plugin_manager::wit
