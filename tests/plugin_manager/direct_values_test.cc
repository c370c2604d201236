// Value trees lowered straight into a real guest (pass_data_value) arrive as the component value
// path lowers them, and task results read straight from it (TaskResultLifting) are the ones sent: the
// round-trip fixture hands what it received back through the host's relay.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

#include "plugin_manager/wit/component_types.h"
#include "plugin_manager/wit/component_values.h"
#include "wasm/component/abi.h"
#include "wasm/component/linker.h"
#include "wasm/engine/v8_engine.h"
#include "wasm/plugin_fixture.h"

namespace tamso::plugin_manager::wit {
namespace {

using cm::TypeKind;
using cm::Value;

StringValue sv(std::string_view text, std::optional<std::string> encoding = std::nullopt) {
  return StringValue{std::move(encoding), std::vector<std::uint8_t>(text.begin(), text.end())};
}

// A map root with a node of every kind, a nested list and map, and an empty text.
WitDataValue every_kind() {
  std::vector<DataValueInner> nodes = {
      DataValueInner::str(sv("text")),
      DataValueInner::integer(std::numeric_limits<std::int64_t>::min()),
      DataValueInner::uinteger(std::numeric_limits<std::uint64_t>::max()),
      DataValueInner::real(-2.5e300),
      DataValueInner::boolean(true),
      DataValueInner::bytes({0, 0xff}),
      DataValueInner::error(sv(std::string("f\0r", 3), "UTF-16LE")),
      DataValueInner::list({9, 10}),
      DataValueInner::null(),
      DataValueInner::str(sv("")),
      DataValueInner::map({{sv("inner"), 0}, {sv("ö", "UTF-8"), 8}}),
  };
  std::vector<MapEntry> entries;
  for (std::uint16_t i = 0; i < 9; ++i) entries.emplace_back(sv("k" + std::to_string(i)), i);
  return WitDataValue{DataValueInner::map(std::move(entries)), std::move(nodes)};
}

class DirectValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto engine = wasm::engine::v8_engine();
    ASSERT_TRUE(engine);
    auto compiled = cm::compile_component(**engine, wasm::testing::fixture_bytes("roundtrip.wasm"));
    ASSERT_TRUE(compiled) << compiled.error().full();
    compiled_ = std::move(*compiled);
    store_ = std::make_unique<cm::Store>(*engine);
    for (const auto& import : compiled_.component->type.imports) {
      if (import.name != "test:fixtures/relay") continue;
      for (const auto& e : import.type.instance->exports) {
        if (e.type.kind != cm::ExternType::Kind::kFunc) continue;
        ASSERT_TRUE(linker_.define_func(import.name, e.name, e.type.func,
                                        [this](cm::CallContext&, std::span<const Value> args) -> Result<std::vector<Value>> {
                                          relayed_.assign(args.begin(), args.end());
                                          if (args.size() == 1) return std::vector{args[0]};
                                          return std::vector{Value::from_items(TypeKind::kTuple, {args.begin(), args.end()})};
                                        }));
      }
    }
    wasm::testing::define_stand_ins(linker_, *compiled_.component, record_, {"test:fixtures/relay"});
    auto instance = linker_.instantiate(*store_, compiled_);
    ASSERT_TRUE(instance) << instance.error().full();
    instance_ = *instance;
  }

  Result<std::vector<Value>> call(const char* name, std::vector<Value> args) {
    cm::FuncPtr func = TRY(instance_->func("test:fixtures/roundtrip", name));
    return func->call(args);
  }

  cm::CompiledComponent compiled_;
  std::unique_ptr<cm::Store> store_;
  cm::Linker linker_;
  cm::InstancePtr instance_;
  wasm::testing::HostRecord record_;
  std::vector<Value> relayed_;
};

// Flat arguments ("data") and arguments in memory ("task", whose forward-params are too many core
// values), with container, scalar and empty trees.
TEST_F(DirectValuesTest, TreesArriveAsTheValuePathLowersThem) {
  const WitDataValue trees[] = {
      every_kind(),
      WitDataValue{DataValueInner::uinteger(7), std::nullopt},
      WitDataValue{DataValueInner::str(sv("alone", "UTF-16BE")), std::nullopt},
      WitDataValue{DataValueInner::list({0}), std::vector<DataValueInner>{DataValueInner::real(0.5)}},
      WitDataValue{DataValueInner::list({}), std::vector<DataValueInner>{}},
  };
  for (const auto& tree : trees) {
    auto flat = call("data", cm::value_list(pass_data_value(tree)));
    ASSERT_TRUE(flat) << flat.error().full();
    EXPECT_EQ(relayed_, cm::value_list(lower_data_value(tree)));
    EXPECT_EQ(lift_data_value(flat->at(0)), tree);

    auto forward = [](Value data) {
      return Value::from_case(TypeKind::kVariant, 1,
                              cm::value_list(Value::from_items(
                                  TypeKind::kRecord, cm::value_list(lower_string("data-format"), lower_string("a/b"),
                                                                    lower_string("parse"), std::move(data)))));
    };
    auto in_memory = call("task", cm::value_list(forward(pass_data_value(tree))));
    ASSERT_TRUE(in_memory) << in_memory.error().full();
    EXPECT_EQ(relayed_, cm::value_list(forward(lower_data_value(tree))));
  }
}

TEST_F(DirectValuesTest, TaskResultsAreReadAsTheyWereSent) {
  const TaskResult tasks[] = {
      TaskResult{CompletedResult(std::tuple<WitDataValue>(every_kind()))},
      TaskResult{CompletedResult(std::unexpected(WitDataValue{DataValueInner::error(sv("no")), std::nullopt}))},
      TaskResult{ForwardParams{"data-format", "application/json", "parse", every_kind()}},
      TaskResult{YieldParams{"", "k", "validate", WitDataValue{DataValueInner::boolean(false), std::nullopt},
                             every_kind()}},
  };
  cm::FuncPtr func = *instance_->func("test:fixtures/roundtrip", "task");
  for (const auto& task : tasks) {
    TaskResultLifting lifting;
    ASSERT_TRUE(func->call(cm::value_list(lower_task_result(task)), lifting));
    auto read = std::move(lifting).result();
    ASSERT_TRUE(read) << read.error().full();
    EXPECT_EQ(*read, task);
  }
}

// An answer of another type takes the component value path and fails there as before.
TEST_F(DirectValuesTest, AnAnswerOfAnotherTypeIsNoTaskResult) {
  cm::FuncPtr func = *instance_->func("test:fixtures/roundtrip", "data");
  TaskResultLifting lifting;
  ASSERT_TRUE(func->call(cm::value_list(lower_data_value(every_kind())), lifting));
  auto read = std::move(lifting).result();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().full(), "A plug-in value is not a well-formed task-result");
}

class BytesMemory final : public wasm::engine::Memory {
 public:
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(4096);
  std::span<std::uint8_t> data() override { return bytes; }
  Result<std::uint32_t> grow(std::uint32_t) override { return fail("The memory cannot grow"); }
};

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// What a guest stores is untrusted: bad discriminants and pointers are errors, never reads elsewhere.
TEST(TaskResultLiftingTest, MalformedAnswersAreErrors) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> write;
    const char* error;
    std::size_t memory_size = 4096;
  };
  // completed(ok((tree))): the case at 0, the result's case at 8, the tree at 16 (root at 16, its
  // option of nodes at 48 with the list's pointer and length at 52 and 56).
  auto completed_tree = [](std::vector<std::uint8_t>& m) { m[48] = 1; };
  const Case cases[] = {
      {"task case", [](auto& m) { m[0] = 3; }, "The discriminant 3 is out of range"},
      {"root case", [](auto& m) { m[16] = 10; }, "The discriminant 10 is out of range"},
      {"nodes outside the memory",
       [&](auto& m) {
         completed_tree(m);
         put32(m, 52, 4000);
         put32(m, 56, 1000);
       },
       "The guest pointer 4000 with length 32000 is outside its memory of 4096 bytes"},
      {"nodes misaligned",
       [&](auto& m) {
         completed_tree(m);
         put32(m, 52, 1001);
         put32(m, 56, 1);
       },
       "A list pointer 1001 is not aligned to 8"},
      {"text outside the memory",
       [&](auto& m) {
         completed_tree(m);
         put32(m, 52, 1024);
         put32(m, 56, 1);
         m[1024] = 1;               // a str node
         put32(m, 1024 + 8 + 12, 4090);  // its data: pointer and length
         put32(m, 1024 + 8 + 16, 10);
       },
       "The guest pointer 4090 with length 10 is outside its memory of 4096 bytes"},
      {"text nodes sharing one buffer",
       [&](auto& m) {
         // Five str nodes of 32 bytes whose data are the same 16 MiB at 16 MiB: 80 MiB to copy.
         completed_tree(m);
         put32(m, 52, 1024);
         put32(m, 56, 5);
         for (std::size_t node = 1024; node < 1024 + 5 * 32; node += 32) {
           m[node] = 1;
           put32(m, node + 8 + 12, 16u << 20);
           put32(m, node + 8 + 16, 16u << 20);
         }
       },
       "The values lifted from one call come to more than the 67108864 bytes (64 MiB)", 32u << 20},
  };
  for (const auto& c : cases) {
    BytesMemory memory;
    memory.bytes.resize(c.memory_size);
    c.write(memory.bytes);
    cm::abi::Guest guest{&memory};
    TaskResultLifting lifting;
    auto loaded = lifting.load(guest, *task_result_type(), 0);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_NE(loaded.error().full().find(c.error), std::string::npos) << c.name << ": " << loaded.error().full();
  }
}

}  // namespace
}  // namespace tamso::plugin_manager::wit
