/*
 * Reads built plug-ins from disk and gives a linker a host answer for the functions and abstract
 * resources that a component's imported instances declare. define_stand_ins walks the component's
 * type and asks stand_in for a callback chosen by function name, so it has to run before the
 * linker instantiates that component. The callbacks that record output keep a reference to the
 * caller's HostRecord, which must outlive every call made through the linker.
 */
#include "plugin_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

namespace tamso::wasm::testing {

using namespace component;

std::vector<uint8_t> fixture_bytes(const std::string& file) {
  std::ifstream in(std::string(TAMSO_PLUGIN_FIXTURE_DIR) + "/" + file, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << file;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

std::string with_version(const std::string& name, const std::string& version) {
  auto at = name.find('@');
  return at == std::string::npos ? name : name.substr(0, at + 1) + version;
}

// Looks at the function name alone, not at its interface, so equal names in two interfaces get the
// same answer.
HostFunc stand_in(const std::string& name, HostRecord& record) {
  if (name == "log")
    return [&record](CallContext&, std::span<const Value> args) -> Result<std::vector<Value>> {
      record.lines.push_back("log: " + args[0].text);
      return std::vector<Value>{};
    };
  if (name == "origin")
    return [](CallContext&, std::span<const Value>) -> Result<std::vector<Value>> {
      return std::vector{Value::from_items(TypeKind::kRecord, {Value::from_signed(TypeKind::kS32, 1),
                                                                Value::from_signed(TypeKind::kS32, 2)})};
    };
  if (name == "get-directories")
    return [](CallContext&, std::span<const Value>) -> Result<std::vector<Value>> {
      return std::vector{Value::from_items(TypeKind::kList, {})};
    };
  if (name.starts_with("get-terminal-"))
    return [](CallContext&, std::span<const Value>) -> Result<std::vector<Value>> {
      return std::vector{Value::from_case(TypeKind::kOption, 0)};
    };
  if (name == "get-stdin" || name == "get-stdout" || name == "get-stderr")
    return [](CallContext&, std::span<const Value>) -> Result<std::vector<Value>> {
      return std::vector{Value::from_handle(TypeKind::kOwn, 1)};
    };
  if (name == "[method]output-stream.check-write")
    return [](CallContext&, std::span<const Value>) -> Result<std::vector<Value>> {
      // Case 0 is ok, and its payload tells the guest how many bytes it may write next.
      return std::vector{Value::from_case(TypeKind::kResult, 0, {Value::from_unsigned(TypeKind::kU64, 4096)})};
    };
  if (name == "[method]output-stream.blocking-write-and-flush" || name == "[method]output-stream.write")
    return [&record](CallContext&, std::span<const Value> args) -> Result<std::vector<Value>> {
      // Argument 0 is the stream itself, so the bytes are in argument 1.
      record.lines.push_back("stdout: " + args[1].to_byte_string());
      return std::vector{Value::from_case(TypeKind::kResult, 0)};
    };
  if (name == "[method]output-stream.blocking-flush")
    return [](CallContext&, std::span<const Value>) -> Result<std::vector<Value>> {
      return std::vector{Value::from_case(TypeKind::kResult, 0)};
    };
  // The name is captured by value, because the callback outlives this call.
  return [name](CallContext&, std::span<const Value>) -> Result<std::vector<Value>> {
    return fail("{} is not available in tests", name);
  };
}

}  // namespace

void define_stand_ins(Linker& linker, const Component& component, HostRecord& record,
                      const std::vector<std::string>& skip, const std::string& version) {
  std::map<const ResourceType*, ResourceTypePtr> host_resources;
  for (const auto& import : component.type.imports) {
    if (import.type.kind != ExternType::Kind::kInstance) continue;
    if (std::find(skip.begin(), skip.end(), import.name) != skip.end()) continue;
    std::string name = with_version(import.name, version);
    for (const auto& e : import.type.instance->exports) {
      if (e.type.kind == ExternType::Kind::kType && e.type.type->kind == DefType::Kind::kResource &&
          e.type.type->resource->origin == ResourceType::Origin::kAbstract) {
        // The host's resource stands apart from the component's abstract one: instantiation binds them.
        auto& resource = host_resources[e.type.type->resource.get()];
        // The map is keyed by the address of the abstract type, so a resource that several
        // interfaces export gets one host type. With one host type per export, a handle from one
        // interface would not fit another.
        if (!resource) resource = std::make_shared<ResourceType>(ResourceType{e.name, ResourceType::Origin::kHost, {}});
        ASSERT_TRUE(linker.define_resource(name, e.name, resource));
      } else if (e.type.kind == ExternType::Kind::kFunc) {
        ASSERT_TRUE(linker.define_func(name, e.name, e.type.func, stand_in(e.name, record)));
      }
    }
  }
}

}  // namespace tamso::wasm::testing
