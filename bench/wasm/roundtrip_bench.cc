// A data-value tree of 1,000 nodes crossing into a plug-in and back, against copying the same tree in
// the host: the component value itself, and the host's DataValue of the same shape.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include "models/data_value.h"
#include "wasm/component/linker.h"
#include "wasm/engine/v8_engine.h"

namespace {

using namespace tamso::wasm;
using component::TypeKind;
using component::Value;

constexpr int kBranches = 111;  // the root map's entries, each a list of kLeaves leaves
constexpr int kLeaves = 8;      // 1 + 111 + 111 * 8 = 1,000 nodes

Value node(uint32_t kind, std::vector<Value> payload = {}) { return Value::from_case(TypeKind::kVariant, kind, std::move(payload)); }

Value string_value(const std::string& text) {
  return Value::from_items(TypeKind::kRecord, {Value::from_case(TypeKind::kOption, 0), Value::from_bytes(text)});
}

Value leaf(int i) {
  switch (i % 4) {
    case 0: return node(1, {string_value("value " + std::to_string(i))});
    case 1: return node(2, {Value::from_signed(TypeKind::kS64, -i)});
    case 2: return node(4, {Value::from_f64(i * 0.5)});
    default: return node(5, {Value::from_bool(i % 2 == 0)});
  }
}

// The packed form of the tree: the root map, then every other node, referenced by index.
Value packed_tree() {
  std::vector<Value> nodes;
  std::vector<Value> entries;
  for (int b = 0; b < kBranches; ++b) {
    std::vector<Value> indices;
    size_t list_index = nodes.size();
    nodes.push_back(Value{});  // the list node, filled in below
    for (int l = 0; l < kLeaves; ++l) {
      indices.push_back(Value::from_unsigned(TypeKind::kU16, nodes.size()));
      nodes.push_back(leaf(b * kLeaves + l));
    }
    nodes[list_index] = node(8, {Value::from_items(TypeKind::kList, std::move(indices))});
    entries.push_back(Value::from_items(TypeKind::kTuple, {string_value("key" + std::to_string(b)),
                                                           Value::from_unsigned(TypeKind::kU16, list_index)}));
  }
  Value root = node(9, {Value::from_items(TypeKind::kList, std::move(entries))});
  return Value::from_items(TypeKind::kRecord, {std::move(root), Value::from_case(TypeKind::kOption, 1, {Value::from_items(TypeKind::kList, std::move(nodes))})});
}

tamso::models::DataValue data_tree() {
  tamso::models::DataMap root;
  for (int b = 0; b < kBranches; ++b) {
    tamso::models::DataList items;
    for (int l = 0; l < kLeaves; ++l) {
      int i = b * kLeaves + l;
      switch (i % 4) {
        case 0: items.push_back(tamso::models::DataValue::string("value " + std::to_string(i))); break;
        case 1: items.push_back(tamso::models::DataValue::integer(-i)); break;
        case 2: items.push_back(tamso::models::DataValue::real(i * 0.5)); break;
        default: items.push_back(tamso::models::DataValue::boolean(i % 2 == 0)); break;
      }
    }
    root.emplace("key" + std::to_string(b), tamso::models::DataValue::list(std::move(items)));
  }
  return tamso::models::DataValue::map(std::move(root));
}

// An instance of the round-trip fixture whose relay imports answer their arguments.
struct Plugin {
  std::unique_ptr<component::Store> store;
  component::InstancePtr instance;

  static Plugin load() {
    std::ifstream in(std::string(TAMSO_PLUGIN_FIXTURE_DIR) + "/roundtrip.wasm", std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto engine = *engine::v8_engine();
    auto compiled = *component::compile_component(*engine, std::move(bytes));
    component::Linker linker;
    for (const auto& import : compiled.component->type.imports) {
      if (import.type.kind != component::ExternType::Kind::kInstance) continue;
      for (const auto& e : import.type.instance->exports) {
        if (e.type.kind == component::ExternType::Kind::kFunc && import.name == "test:fixtures/relay")
          (void)linker.define_func(import.name, e.name, e.type.func, [](auto&, std::span<const Value> args) -> tamso::Result<std::vector<Value>> {
            return std::vector<Value>{args[0]};
          });
        else if (e.type.kind == component::ExternType::Kind::kFunc)
          (void)linker.define_func(import.name, e.name, e.type.func, [](auto&, auto) -> tamso::Result<std::vector<Value>> {
            return tamso::fail("unavailable");
          });
        else if (e.type.kind == component::ExternType::Kind::kType && e.type.type->kind == component::DefType::Kind::kResource)
          (void)linker.define_resource(import.name, e.name, std::make_shared<component::ResourceType>(
                                                               component::ResourceType{e.name, component::ResourceType::Origin::kHost, {}}));
      }
    }
    Plugin plugin{std::make_unique<component::Store>(engine), nullptr};
    plugin.instance = *linker.instantiate(*plugin.store, compiled);
    return plugin;
  }
};

void round_trip(benchmark::State& state, const char* function, const Value& tree = packed_tree()) {
  Plugin plugin = Plugin::load();
  auto func = *plugin.instance->func("test:fixtures/roundtrip", function);
  for (auto _ : state) {
    auto result = func->call({&tree, 1});
    if (!result || (*result)[0] != tree) {
      state.SkipWithError(result ? "the tree came back changed" : result.error().full().c_str());
      break;
    }
    benchmark::DoNotOptimize(result);
  }
}

// Host -> guest -> host: lowered into the guest, stored back by it, lifted, freed by post-return.
void BM_DataValueRoundTrip(benchmark::State& state) { round_trip(state, "echo-data"); }
BENCHMARK(BM_DataValueRoundTrip)->Unit(benchmark::kMicrosecond);

// Host -> guest -> host import -> guest -> host: the tree crosses the boundary four times.
void BM_DataValueRelayRoundTrip(benchmark::State& state) { round_trip(state, "data"); }
BENCHMARK(BM_DataValueRelayRoundTrip)->Unit(benchmark::kMicrosecond);

// A document of 4 MiB as the only node, host -> guest -> host.
void BM_DocumentRoundTrip(benchmark::State& state) {
  constexpr size_t kSize = 4 << 20;
  Value document = Value::from_items(
      TypeKind::kRecord, {node(1, {string_value(std::string(kSize, 'x'))}), Value::from_case(TypeKind::kOption, 0)});
  round_trip(state, "echo-data", document);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_DocumentRoundTrip)->Unit(benchmark::kMillisecond);

// The same tree copied in the host, as a component value.
void BM_DataValueNativeCopy(benchmark::State& state) {
  Value tree = packed_tree();
  for (auto _ : state) {
    Value copy = tree;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_DataValueNativeCopy)->Unit(benchmark::kMicrosecond);

// The same tree copied in the host, as a DataValue.
void BM_DataValueHostTreeCopy(benchmark::State& state) {
  auto tree = data_tree();
  for (auto _ : state) {
    auto copy = tree;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_DataValueHostTreeCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
