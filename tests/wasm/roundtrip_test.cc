// Values of every type of the plug-in world travel host -> guest -> host through a real component, and
// files that the host lends to a guest are checked for the whole life of their handles.

#include <gtest/gtest.h>

#include "plugin_fixture.h"
#include "wasm/component/type_print.h"
#include "wasm/engine/v8_engine.h"

namespace tamso::wasm::component {
namespace {

ValTypePtr prim(TypeKind k) { return ValType::primitive(k); }

// The world's types, built by the host as its own declarations.
struct WorldTypes {
  // The initialisers below use this member, and members are initialised in order of declaration,
  // so string_value, inner and data_value must keep their order.
  ValTypePtr string_value = ValType::record({{"encoding", ValType::option(prim(TypeKind::kString))},
                                             {"data", ValType::list(prim(TypeKind::kU8))}});
  // The position of a case is its index in values: node(1) is str, node(8) is list and node(9) is
  // map. Component types cannot be recursive, so list and map hold u16 indices into a separate
  // node list instead of nested values. A null type marks a case without payload.
  ValTypePtr inner = ValType::variant({
      {"null", nullptr},
      {"str", string_value},
      {"int", prim(TypeKind::kS64)},
      {"uint", prim(TypeKind::kU64)},
      {"double", prim(TypeKind::kF64)},
      {"boolean", prim(TypeKind::kBool)},
      {"bytes", ValType::list(prim(TypeKind::kU8))},
      {"error", string_value},
      {"list", ValType::list(prim(TypeKind::kU16))},
      {"map", ValType::list(ValType::tuple({string_value, prim(TypeKind::kU16)}))},
  });
  ValTypePtr data_value = ValType::record({{"value", inner}, {"nodes", ValType::option(ValType::list(inner))}});

  // The ok payload is a parameter so that a test can build both the real type, a tuple of one data
  // value, and a look-alike with the bare data value.
  ValTypePtr task_result(ValTypePtr completed_ok) const {
    auto str = prim(TypeKind::kString);
    std::vector<Field> forward{{"capability", str}, {"key", str}, {"operation", str}, {"data", data_value}};
    // Copied before forward is used, because yield has the same four fields followed by one more.
    std::vector<Field> yield = forward;
    yield.push_back({"reference-data", data_value});
    return ValType::variant({{"completed", ValType::result(std::move(completed_ok), data_value)},
                             {"forward", ValType::record(forward)},
                             {"yield", ValType::record(yield)}});
  }
  ValTypePtr log_level(std::vector<std::string> labels = {"FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"}) const {
    return ValType::enumeration(std::move(labels));
  }
};

// ---- values ----

Value bytes(std::string_view text) { return Value::from_bytes(text); }
// The case index decides: for options 0 is none and 1 is some, and for results, below, 0 is ok and
// 1 is err.
Value none() { return Value::from_case(TypeKind::kOption, 0); }
Value some(Value v) { return Value::from_case(TypeKind::kOption, 1, {std::move(v)}); }
Value ok(Value v) { return Value::from_case(TypeKind::kResult, 0, {std::move(v)}); }
Value err(Value v) { return Value::from_case(TypeKind::kResult, 1, {std::move(v)}); }
Value tuple(std::vector<Value> items) { return Value::from_items(TypeKind::kTuple, std::move(items)); }
Value record(std::vector<Value> items) { return Value::from_items(TypeKind::kRecord, std::move(items)); }
Value list(std::vector<Value> items) { return Value::from_items(TypeKind::kList, std::move(items)); }
Value str(std::string text) { return Value::from_string(std::move(text)); }
Value u16(uint64_t v) { return Value::from_unsigned(TypeKind::kU16, v); }
// The items follow the field order of string_value, encoding first and then data. Without an
// encoding the first item is none, which differs from an empty encoding string.
Value sv(std::string_view text, std::optional<std::string> encoding = std::nullopt) {
  return record({encoding ? some(str(*encoding)) : none(), bytes(text)});
}
// kind is the position of the case in its variant, so its meaning depends on where the value is
// used: node(0) is null in a data value but completed in a task result.
Value node(uint32_t kind, std::vector<Value> payload = {}) {
  return Value::from_case(TypeKind::kVariant, kind, std::move(payload));
}
// Leaving out nodes gives none, while an empty vector gives some of an empty list. The two are
// different values and must stay different on the round trip.
Value dv(Value root, std::optional<std::vector<Value>> nodes = std::nullopt) {
  return record({std::move(root), nodes ? some(list(std::move(*nodes))) : none()});
}

// A map holding one node of every kind; the u16 indices point into the node list.
Value tree() {
  // The position in this vector is the index that the map entries use. The byte node passes an
  // explicit length of 2, since its text starts with a NUL and would otherwise be taken as empty.
  // The integers sit at the ends of their ranges, to show truncation or a lost sign.
  std::vector<Value> nodes = {
      node(1, {sv("text")}),
      node(2, {Value::from_signed(TypeKind::kS64, INT64_MIN)}),
      node(3, {Value::from_unsigned(TypeKind::kU64, UINT64_MAX)}),
      node(4, {Value::from_f64(-2.5e300)}),
      node(5, {Value::from_bool(true)}),
      node(6, {bytes(std::string("\0\xff", 2))}),
      node(7, {sv("f\0r", "UTF-16LE")}),
      node(8, {list({u16(0), u16(65535)})}),
      node(0),
  };
  std::vector<Value> entries;
  // Entry i pairs the key "k" plus i with index i, so k0 points to the str node and k8 to the null
  // node at the end. The loop needs nodes.size(), so it must run before nodes is moved away.
  for (uint16_t i = 0; i < nodes.size(); ++i) entries.push_back(tuple({sv("k" + std::to_string(i)), u16(i)}));
  return dv(node(9, {list(std::move(entries))}), std::move(nodes));
}

Value borrowed(uint32_t rep) { return Value::from_handle(TypeKind::kBorrow, rep); }
Value owned(uint32_t rep) { return Value::from_handle(TypeKind::kOwn, rep); }

Value scalar_tree() { return dv(node(3, {Value::from_unsigned(TypeKind::kU64, 7)})); }

// The items must follow the field order of the forward record: capability, key, operation, data.
Value forward_params(Value data) { return record({str("data-format"), str("application/json"), str("parse"), std::move(data)}); }

Value manifest() {
  // The key "schema" appears twice on purpose of coverage: the metadata is a list of pairs, so
  // both entries have to survive in order.
  Value metadata = list({tuple({sv("schema"), tree()}), tuple({sv("schema"), scalar_tree()})});
  Value entry = record({sv("application/json"), u16(8), std::move(metadata)});
  return record({sv("json"), sv("1.0.0"), sv("Reads JSON"), u16(0), list({std::move(entry), record({sv("x"), u16(65535), list({})})}),
                 list({sv("file:*"), sv("")})});
}

// ---- the host ----

struct OpenFile {
  std::string name;
  std::string contents;
};

// Sets up a new store, linker and instance for each test, so representations and kept handles
// never carry over. The relay and file functions are defined on the linker first, since
// instantiation resolves the component's imports against them. Both capture this, so they can
// reach relayed_ and file_handle_.
class RoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto engine = engine::v8_engine();
    ASSERT_TRUE(engine);
    auto compiled = compile_component(**engine, testing::fixture_bytes("roundtrip.wasm"));
    ASSERT_TRUE(compiled) << compiled.error().full();
    // Stored in the member before define_relay runs, because that method reads the imports from
    // compiled_.
    compiled_ = std::move(*compiled);
    store_ = std::make_unique<Store>(*engine);
    define_relay();
    define_files();
    auto instance = linker_.instantiate(*store_, compiled_);
    ASSERT_TRUE(instance) << instance.error().full();
    instance_ = *instance;
  }

  // Every relay function answers its arguments: one as itself, several as a tuple.
  void define_relay() {
    for (const auto& import : compiled_.component->type.imports) {
      if (import.name != "test:fixtures/relay") continue;
      for (const auto& e : import.type.instance->exports) {
        if (e.type.kind != ExternType::Kind::kFunc) continue;
        // Registers each function under the type that the component itself declares, so the relay
        // fits whatever types the world uses and needs no list of them.
        ASSERT_TRUE(linker_.define_func(import.name, e.name, e.type.func,
                                        [this](CallContext&, std::span<const Value> args) -> Result<std::vector<Value>> {
                                          // Overwritten by each call, so it holds the arguments of
                                          // the latest relay call only.
                                          relayed_.assign(args.begin(), args.end());
                                          if (args.size() == 1) return std::vector{args[0]};
                                          return std::vector{tuple({args.begin(), args.end()})};
                                        }));
      }
    }
  }

  void define_files() {
    // The borrow type, the defined resource and the table lookups below all use the same
    // file_handle_ object, which is what ties a guest's handle to the files that open inserts.
    auto self = ValType::borrow(file_handle_);
    auto read_type = std::make_shared<FuncType>(
        FuncType{{{"self", self}}, ValType::result(ValType::list(prim(TypeKind::kU8)), prim(TypeKind::kString))});
    auto name_type = std::make_shared<FuncType>(FuncType{{{"self", self}}, ValType::option(prim(TypeKind::kString))});
    ASSERT_TRUE(linker_.define_resource("test:fixtures/files", "file-handle", file_handle_));
    ASSERT_TRUE(linker_.define_func("test:fixtures/files", "[method]file-handle.read-all-bytes", read_type,
                                    [this](CallContext& context, std::span<const Value> args) -> Result<std::vector<Value>> {
                                      // The handle arrives here as the host's representation, not
                                      // as the guest's number. If the file was removed in the
                                      // meantime, TRY hands the lookup error back as the result of
                                      // the call.
                                      OpenFile* file = TRY(context.store.resources().get<OpenFile>(*file_handle_, args[0].handle));
                                      // Reading empties the file, so its contents are answered
                                      // once and a second read of the same file gives an empty
                                      // list.
                                      return std::vector{ok(bytes(std::exchange(file->contents, "")))};
                                    }));
    ASSERT_TRUE(linker_.define_func("test:fixtures/files", "[method]file-handle.file-name", name_type,
                                    [this](CallContext& context, std::span<const Value> args) -> Result<std::vector<Value>> {
                                      OpenFile* file = TRY(context.store.resources().get<OpenFile>(*file_handle_, args[0].handle));
                                      return std::vector{some(str(file->name))};
                                    }));
  }

  // A failed lookup and a failed call come back through the same result, so tests must compare the
  // message to tell them apart.
  Result<std::vector<Value>> call(const char* interface, const char* name, std::vector<Value> args) {
    FuncPtr func = TRY(instance_->func(interface, name));
    return func->call(args);
  }

  // Answers the representation under which the store holds the file. A failed insertion is
  // reported as a test failure and gives 0, so the caller can go on without a fatal assertion.
  uint32_t open(std::string name, std::string contents) {
    auto rep = store_->resources().insert(file_handle_, OpenFile{std::move(name), std::move(contents)});
    EXPECT_TRUE(rep);
    return rep.value_or(0);
  }

  WorldTypes world_;
  ResourceTypePtr file_handle_ = std::make_shared<ResourceType>(ResourceType{"file-handle", ResourceType::Origin::kHost, {}});
  CompiledComponent compiled_;
  std::unique_ptr<Store> store_;
  Linker linker_;
  InstancePtr instance_;
  std::vector<Value> relayed_;
};

TEST_F(RoundTripTest, EveryWorldTypeComesBackUnchanged) {
  struct Case {
    const char* function;
    std::vector<Value> args;
  };
  // In the task rows the outer node index picks completed, forward or yield. The completed row
  // with an ok payload wraps the tree in a tuple of one, as the world's type demands. Enum value 5
  // is TRACE, the last label, and the flags 0b101 set two bits with a gap between them.
  const Case cases[] = {
      {"data", {tree()}},
      {"data", {scalar_tree()}},
      {"data", {dv(node(0), std::vector<Value>{})}},
      {"task", {node(0, {ok(tuple({tree()}))})}},
      {"task", {node(0, {err(scalar_tree())})}},
      {"task", {node(1, {forward_params(tree())})}},
      {"task", {node(2, {record({str("a"), str(""), str("validate"), tree(), scalar_tree()})})}},
      {"info", {manifest()}},
      {"outcome", {none()}},
      {"outcome", {some(ok(tree()))}},
      {"outcome", {some(err(sv("not found")))}},
      {"names", {ok(list({sv("users"), sv("ö", "UTF-16BE")}))}},
      {"names", {err(sv("broken"))}},
      {"scalars",
       {Value::from_bool(true), Value::from_signed(TypeKind::kS64, INT64_MIN), Value::from_unsigned(TypeKind::kU64, UINT64_MAX),
        Value::from_f64(-0.125), u16(65535), Value::from_char(U'😀'), Value::from_f32(1.5f),
        Value::from_signed(TypeKind::kS8, -128)}},
      {"level", {Value::from_case(TypeKind::kEnum, 5)}},
      {"levels", {some(Value::from_case(TypeKind::kEnum, 0)), Value::from_flags(0b101)}},
      {"levels", {none(), Value::from_flags(0)}},
      {"text", {str("grüße, 世界")}},
      {"text", {str("")}},
  };
  for (const auto& c : cases) {
    // Cleared so that arguments left over from the previous case cannot satisfy the comparison
    // below.
    relayed_.clear();
    auto result = call("test:fixtures/roundtrip", c.function, c.args);
    ASSERT_TRUE(result) << c.function << ": " << result.error().full();
    ASSERT_EQ(result->size(), 1u) << c.function;
    // Checks the way out, host to guest and back to the host's relay; the next line checks the
    // answer's way back. A value damaged in both directions could otherwise look unchanged.
    EXPECT_EQ(relayed_, c.args) << c.function;
    // The relay answers several arguments as one tuple, so the scalars and levels rows are
    // compared with a tuple of their arguments.
    EXPECT_EQ((*result)[0], c.args.size() == 1 ? c.args[0] : tuple(c.args)) << c.function;
  }
}

TEST_F(RoundTripTest, TheGuestAnswersADataValueWithoutTheHost) {
  for (const Value& v : {tree(), scalar_tree(), dv(node(1, {sv("")}))}) {
    auto result = call("test:fixtures/roundtrip", "echo-data", {v});
    ASSERT_TRUE(result) << result.error().full();
    EXPECT_EQ((*result)[0], v);
  }
  // echo-data must be answered inside the guest. An empty record shows that no relay call took
  // part.
  EXPECT_TRUE(relayed_.empty());
}

// Documents of several megabytes cross as string-values and byte nodes; compared without printing them.
TEST_F(RoundTripTest, MegabytesOfBytesComeBackUnchanged) {
  std::string big(6 * 1024 * 1024 + 5, '\0');
  // i * 13 alone repeats every 256 bytes once cut to a char. Adding i / 1000 shifts the pattern
  // every 1000 bytes, so a block copied to the wrong place is likely to show.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + i / 1000);
  // The map points document at node 0, the string value, and raw at node 1, the byte node. The
  // byte node starts 7 bytes in, so the two payloads differ in both length and content.
  Value value = dv(node(9, {list({tuple({sv("document"), u16(0)}), tuple({sv("raw"), u16(1)})})}),
                   std::vector<Value>{node(1, {sv(big, "UTF-8")}), node(6, {bytes(std::string_view(big).substr(7))})});
  for (const char* function : {"data", "echo-data"}) {
    auto result = call("test:fixtures/roundtrip", function, {value});
    ASSERT_TRUE(result) << function << ": " << result.error().full();
    EXPECT_TRUE((*result)[0] == value) << function;
  }
  // Follows the relayed argument down: the data value, its nodes option, the list, node 0, its
  // string value and that record's data field. relayed_ still holds the data call, since echo-data
  // does not reach the relay.
  const Value& lifted = relayed_.at(0).items[1].items[0].items[0].items[0].items[1];
  // A list of u8 is kept as one byte string and not as a value per element, which would cost
  // millions of values here.
  EXPECT_TRUE(lifted.items.empty());
  EXPECT_EQ(lifted.bytes.size(), big.size());

  uint32_t rep = open("openapi.json", big);
  auto read = call("test:fixtures/loader", "read-borrowed", {borrowed(rep)});
  ASSERT_TRUE(read) << read.error().full();
  // Index 0 is the ok case. The assertion is fatal because an error payload would make the byte
  // comparison below meaningless.
  ASSERT_EQ((*read)[0].index, 0u);
  EXPECT_TRUE((*read)[0].items[0].to_byte_string() == big);
}

TEST_F(RoundTripTest, TypedLookupAcceptsTheWorldsTypesAndRefusesLookAlikes) {
  FuncType data{{{"value", world_.data_value}}, world_.data_value};
  EXPECT_TRUE(instance_->typed_func("test:fixtures/roundtrip", "data", data));
  auto tuple_ok = world_.task_result(ValType::tuple({world_.data_value}));
  FuncType task{{{"v", tuple_ok}}, tuple_ok};
  EXPECT_TRUE(instance_->typed_func("test:fixtures/roundtrip", "task", task));
  auto level = world_.log_level();
  EXPECT_TRUE(instance_->typed_func("test:fixtures/roundtrip", "level", FuncType{{{"l", level}}, level}));

  // Differs from tuple_ok only in the ok payload, a bare data value instead of a tuple holding
  // one. The lookup below uses it for the parameter and keeps the right result type, so the error
  // must point at parameter 1.
  auto bare_ok = world_.task_result(world_.data_value);
  auto bare = instance_->typed_func("test:fixtures/roundtrip", "task", FuncType{{{"v", bare_ok}}, tuple_ok});
  ASSERT_FALSE(bare);
  // Only the start is compared, since the message goes on to print the whole record type.
  EXPECT_TRUE(bare.error().full().starts_with(
      "The export 'task' of 'test:fixtures/roundtrip' does not have the expected type: parameter 1: case 'completed': "
      "ok payload: expected record {"))
      << bare.error().full();

  // The number and order of the labels are the same as in the world, only the letter case differs,
  // so this shows that labels are compared exactly.
  auto lower = world_.log_level({"fatal", "error", "warn", "info", "debug", "trace"});
  auto lower_case = instance_->typed_func("test:fixtures/roundtrip", "level", FuncType{{{"l", lower}}, lower});
  ASSERT_FALSE(lower_case);
  EXPECT_EQ(lower_case.error().full(),
            "The export 'level' of 'test:fixtures/roundtrip' does not have the expected type: parameter 1: expected enum "
            "{ fatal, error, warn, info, debug, trace }, found enum { FATAL, ERROR, WARN, INFO, DEBUG, TRACE }");
}

// ---- files lent to the guest ----

TEST_F(RoundTripTest, AFileIsLentAsBorrowOrOwnForOneCall) {
  struct Case {
    const char* function;
    Value handle;  // the host passes either kind, whatever the guest declares
  };
  // The 0 is a placeholder: only the kind of handle matters here, and the loop puts in the
  // representation of the file it opens.
  const Case cases[] = {
      {"read-borrowed", borrowed(0)},
      {"read-borrowed", owned(0)},
      {"read-owned", borrowed(0)},
      {"read-owned", owned(0)},
  };
  for (const auto& c : cases) {
    // Each case opens its own file, because reading empties the contents and an owned file is gone
    // after the call.
    uint32_t rep = open("data.json", "{}");
    Value handle = c.handle;
    handle.handle = rep;
    auto read = call("test:fixtures/loader", c.function, {handle});
    ASSERT_TRUE(read) << c.function << ": " << read.error().full();
    EXPECT_EQ((*read)[0], ok(bytes("{}"))) << c.function;
    // The guest dropped its handle: a borrowed file is still the host's to remove, an owned one is gone
    // already, and removing it again is no error.
    EXPECT_EQ(store_->resources().remove(*file_handle_, rep), std::string_view(c.function) == "read-borrowed") << c.function;
    // Holds for both kinds: the borrowed file was removed by the host just above, the owned one
    // when the guest dropped it.
    EXPECT_EQ(store_->resources().size(), 0u);
  }
  uint32_t rep = open("tests/data.json", "");
  auto name = call("test:fixtures/loader", "name-of", {borrowed(rep)});
  ASSERT_TRUE(name) << name.error().full();
  EXPECT_EQ((*name)[0], some(str("tests/data.json")));
}

TEST_F(RoundTripTest, AGuestKeepingABorrowedFileTraps) {
  uint32_t rep = open("data.json", "{}");
  // With false the guest returns while its borrowed handle is still open, which breaks the rule
  // that a borrow ends with its call. The next test passes true, and there the call succeeds.
  auto kept = call("test:fixtures/loader", "keep-borrowed", {borrowed(rep), Value::from_bool(false)});
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().full(), "The component returned without dropping 1 borrowed resource handle lent to it for the call");
  // The trap marks the instance for good, so even an unrelated export is refused before any guest
  // code could use the leftover handle.
  auto after = call("test:fixtures/loader", "read-kept", {});
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().full(), "The component instance trapped earlier and cannot be called again");
}

TEST_F(RoundTripTest, ABorrowedHandleUsedInALaterCallIsAnError) {
  uint32_t rep = open("data.json", "{}");
  // Success here means that the guest closed its borrow before returning, otherwise this call
  // would trap as in the test above. It keeps only the number.
  ASSERT_TRUE(call("test:fixtures/loader", "keep-borrowed", {borrowed(rep), Value::from_bool(true)}));
  auto later = call("test:fixtures/loader", "read-kept", {});
  ASSERT_FALSE(later);
  // The number is looked up in the guest's handle table, where it no longer exists, so the import
  // fails on its argument and the host function does not see the call.
  EXPECT_EQ(later.error().full(),
            "The guest passed a bad value in the import 'files.[method]file-handle.read-all-bytes': Argument 1 "
            "('self'): The guest used the unknown resource handle 1");
}

TEST_F(RoundTripTest, AnOwnedFileKeptPastItsCallIsGoneForTheGuest) {
  uint32_t rep = open("data.json", "{}");
  ASSERT_TRUE(call("test:fixtures/loader", "keep-owned", {owned(rep)}));
  // The call is over: the host removes the file, while the guest still holds its handle.
  EXPECT_TRUE(store_->resources().remove(*file_handle_, rep));
  // The guest's own handle is still valid, so the call gets as far as the host function. There the
  // lookup of representation 1 in the store fails, which gives another message than the unknown
  // handle above.
  auto read = call("test:fixtures/loader", "read-kept", {});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().full(), "The 'file-handle' resource 1 does not exist or is no longer available");
}

TEST_F(RoundTripTest, AGuestDroppingAnOwnedFileTheHostRemovedIsNoError) {
  uint32_t rep = open("data.json", "{}");
  ASSERT_TRUE(call("test:fixtures/loader", "keep-owned", {owned(rep)}));
  EXPECT_TRUE(store_->resources().remove(*file_handle_, rep));
  // A newer file never answers to the stale representation.
  uint32_t newer = open("other.json", "[]");
  // If the removed file's number were given out again, the guest's stale handle would reach the
  // new file.
  EXPECT_NE(newer, rep);
  auto dropped = call("test:fixtures/loader", "drop-kept", {});
  ASSERT_TRUE(dropped) << dropped.error().full();
  // The one resource left is the newer file, so dropping the stale handle removed nothing else.
  EXPECT_EQ(store_->resources().size(), 1u);
}

}  // namespace
}  // namespace tamso::wasm::component
