// The canonical ABI on a fake guest memory: every type survives lowering and lifting, flat and in
// memory, and malformed guest values are errors.

#include "wasm/component/abi.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <array>
#include <cstring>

#include "support/try.h"
#include "wasm/component/type_print.h"

namespace tamso::wasm::component::abi {
namespace {

// One zeroed 64 KiB page backed by a vector. Since grow always refuses, a span from data() stays
// valid until a test resizes bytes itself, as some do to shrink it into a small request area.
class FakeMemory final : public engine::Memory {
 public:
  // 65536 is one WebAssembly page. The expected out-of-bounds messages below quote this size, so
  // changing it means changing them.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(65536);
  std::span<uint8_t> data() override { return bytes; }
  Result<uint32_t> grow(uint32_t) override { return fail("fixed size"); }
};

// cabi_realloc as a bump allocator that resizes in place; it records its calls.
class FakeRealloc final : public engine::Function {
 public:
  // Allocation starts well above zero, so a fresh pointer is never mistaken for the null old
  // pointer that means "new block". Tests that compare exact pointers set it back to 1024 first.
  uint32_t next = 1024;
  // Each entry holds the arguments in cabi_realloc's order: old pointer, old size, alignment, new
  // size.
  std::vector<std::array<int32_t, 4>> calls;
  bool traps = false;
  const std::optional<engine::FuncType>& type() const override { return type_; }
  Result<std::vector<engine::Value>> call(std::span<const engine::Value> args) override {
    // The call is recorded before the trap check, so a call that traps still shows up in the list.
    calls.push_back({args[0].i32, args[1].i32, args[2].i32, args[3].i32});
    if (traps) return fail("WebAssembly trap: unreachable");
    // A nonzero old pointer means a resize, which keeps the block where it is. next does not move,
    // so a block that grows must not be followed by another allocation that has to stay intact.
    if (args[0].i32 != 0) return std::vector{args[0]};
    auto align = static_cast<uint32_t>(args[2].i32);
    // Rounds next up to a multiple of align, which must not be zero: with next at 1029 and align
    // 8, (1029 + 7) / 8 * 8 gives 1032. The end of the memory is not checked here; a test below
    // relies on that to get an answer that lies outside it.
    next = (next + align - 1) / align * align;
    uint32_t ptr = next;
    next += static_cast<uint32_t>(args[3].i32);
    return std::vector{engine::Value::from_i32(static_cast<int32_t>(ptr))};
  }

 private:
  std::optional<engine::FuncType> type_;
};

ValTypePtr prim(TypeKind k) { return ValType::primitive(k); }
Value s32(int64_t v) { return Value::from_signed(TypeKind::kS32, v); }
// The number is not narrowed to eight bits here, so a test can build a u8 value holding 256 and
// see lowering refuse it.
Value u8(uint64_t v) { return Value::from_unsigned(TypeKind::kU8, v); }
Value str(std::string v) { return Value::from_string(std::move(v)); }
// Without a length this is an ordinary list<u8>; with one it is a list of exactly that many bytes.
// The list type is copied into a new object so that its length can be set before it is handed out.
ValTypePtr bytes_type(std::optional<uint32_t> length = std::nullopt) {
  auto t = std::make_shared<ValType>(*ValType::list(ValType::primitive(TypeKind::kU8)));
  t->length = length;
  return t;
}

// One case of the round-trip test: the value must come back equal to itself, and what names the
// case in failure messages.
struct RoundTrip {
  const char* what;
  ValTypePtr type;
  Value value;
};

class AbiTest : public ::testing::Test {
 protected:
  FakeMemory memory_;
  FakeRealloc realloc_;
  // Holds the addresses of the two fakes above, so it is declared after them. Each test gets a new
  // fixture, and with it blank memory and an allocator back at 1024.
  Guest guest_{&memory_, &realloc_, StringEncoding::kUtf8, nullptr};
};

// Sends each value across twice, once as core values and once through linear memory. The cases
// share one guest without a reset, so their allocations pile up from 1024 and must together stay
// below the 8192 used for the stored values.
TEST_F(AbiTest, EveryTypeRoundTripsFlatAndThroughMemory) {
  auto point = ValType::record({{"x", prim(TypeKind::kS32)}, {"label", prim(TypeKind::kString)}});
  // The payloads share flat slots, so the first slot has to hold an i32 (the record's x or the
  // list's pointer), an i64 or an f64, and is joined to i64. With the discriminant the variant
  // takes four slots: i32, i64, i32, i32. The case with a null type carries no payload.
  auto inner = ValType::variant({{"null", nullptr}, {"str", point}, {"int", prim(TypeKind::kS64)},
                                 {"double", prim(TypeKind::kF64)}, {"bytes", ValType::list(prim(TypeKind::kU8))}});
  // Numeric cases sit at the edges of their types, where a wrong sign extension or width would
  // show. Byte lists appear in both host forms, one value per element and compact; lifting gives
  // the compact form, so the first kind passes because equality treats the two forms as the same
  // list.
  const RoundTrip cases[] = {
      {"bool", prim(TypeKind::kBool), Value::from_bool(true)},
      {"s8", prim(TypeKind::kS8), Value::from_signed(TypeKind::kS8, -128)},
      {"u16", prim(TypeKind::kU16), Value::from_unsigned(TypeKind::kU16, 65535)},
      {"s64", prim(TypeKind::kS64), Value::from_signed(TypeKind::kS64, INT64_MIN)},
      {"u64", prim(TypeKind::kU64), Value::from_unsigned(TypeKind::kU64, UINT64_MAX)},
      {"f32", prim(TypeKind::kF32), Value::from_f32(-1.5f)},
      {"f64", prim(TypeKind::kF64), Value::from_f64(3.25)},
      {"char", prim(TypeKind::kChar), Value::from_char(U'😀')},
      {"string", prim(TypeKind::kString), str("grüße, 世界")},
      {"list", ValType::list(prim(TypeKind::kU16)), Value::from_items(TypeKind::kList, {Value::from_unsigned(TypeKind::kU16, 9)})},
      {"bytes, one value each", bytes_type(), Value::from_items(TypeKind::kList, {u8(1), u8(2), u8(255)})},
      {"bytes, compact", bytes_type(), Value::from_bytes(std::string_view("\0\x01\xff", 3))},
      {"bytes, empty", bytes_type(), Value::from_bytes(std::string_view())},
      {"bytes of a fixed length, one value each", bytes_type(3), Value::from_items(TypeKind::kList, {u8(1), u8(0), u8(255)})},
      {"bytes of a fixed length, compact", bytes_type(3), Value::from_bytes(std::string_view("abc"))},
      {"record", point, Value::from_items(TypeKind::kRecord, {s32(-7), str("p")})},
      {"tuple", ValType::tuple({prim(TypeKind::kU8), prim(TypeKind::kString)}), Value::from_items(TypeKind::kTuple, {u8(9), str("t")})},
      {"variant f64 case", inner, Value::from_case(TypeKind::kVariant, 3, {Value::from_f64(-0.5)})},
      {"variant s64 case", inner, Value::from_case(TypeKind::kVariant, 2, {Value::from_signed(TypeKind::kS64, -3)})},
      {"variant record case", inner, Value::from_case(TypeKind::kVariant, 1, {Value::from_items(TypeKind::kRecord, {s32(4), str("q")})})},
      {"variant empty case", inner, Value::from_case(TypeKind::kVariant, 0)},
      {"list of variants", ValType::list(inner), Value::from_items(TypeKind::kList, {Value::from_case(TypeKind::kVariant, 0), Value::from_case(TypeKind::kVariant, 4, {Value::from_items(TypeKind::kList, {u8(7)})})})},
      {"enum", ValType::enumeration({"a", "b", "c"}), Value::from_case(TypeKind::kEnum, 2)},
      {"flags", ValType::flags({"r", "w", "x"}), Value::from_flags(5)},
      {"option some", ValType::option(prim(TypeKind::kString)), Value::from_case(TypeKind::kOption, 1, {str("s")})},
      {"option none", ValType::option(prim(TypeKind::kString)), Value::from_case(TypeKind::kOption, 0)},
      {"result ok tuple", ValType::result(ValType::tuple({point}), prim(TypeKind::kString)),
       Value::from_case(TypeKind::kResult, 0, {Value::from_items(TypeKind::kTuple, {Value::from_items(TypeKind::kRecord, {s32(1), str("")})})})},
      {"result error", ValType::result(nullptr, prim(TypeKind::kString)), Value::from_case(TypeKind::kResult, 1, {str("bad")})},
  };
  for (const auto& c : cases) {
    std::vector<engine::Value> flat;
    ASSERT_TRUE(lower_flat(guest_, *c.type, c.value, flat)) << c.what;
    // A variant case with a small payload must still fill all the slots of its type: the empty
    // case of inner lowers to four values, not one.
    EXPECT_EQ(flat.size(), flatten(*c.type).size()) << c.what;
    // The index at which lifting starts to read flat, so it begins at zero for each new list of
    // core values.
    size_t pos = 0;
    auto lifted = lift_flat(guest_, *c.type, flat, pos);
    ASSERT_TRUE(lifted) << c.what << ": " << lifted.error().full();
    EXPECT_EQ(*lifted, c.value) << c.what;

    // A multiple of 8, which suits the strictest alignment among these types, and above the
    // allocator's blocks. Only the fixed-size part of the value goes here; the contents of strings
    // and lists go to blocks from cabi_realloc.
    uint32_t ptr = 8192;
    ASSERT_TRUE(store(guest_, *c.type, c.value, ptr)) << c.what;
    auto loaded = load(guest_, *c.type, ptr);
    ASSERT_TRUE(loaded) << c.what << ": " << loaded.error().full();
    EXPECT_EQ(*loaded, c.value) << c.what;
  }
}

// Lowers the same 40000 bytes from both host forms and expects the same single allocation and the
// same guest bytes, so neither form may fall back to an allocation per element.
TEST_F(AbiTest, ByteListsCrossWithOneAllocationAndLiftCompact) {
  std::vector<uint8_t> data(40000);
  // 31 is odd, so the pattern runs through all 256 byte values before it repeats, and a copy that
  // is shifted by a few bytes does not compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31);
  std::vector<Value> per_byte;
  for (uint8_t b : data) per_byte.push_back(u8(b));
  for (const Value& given : {Value::from_bytes(data), Value::from_items(TypeKind::kList, per_byte)}) {
    // Both rounds must start at 1024 with an empty record, because the checks below expect the
    // block at that address and exactly one call. The block ends at 41024, inside the 65536-byte
    // memory.
    realloc_.next = 1024;
    realloc_.calls.clear();
    std::vector<engine::Value> flat;
    ASSERT_TRUE(lower_flat(guest_, *bytes_type(), given, flat));
    // A new block: no old pointer, old size 0, alignment 1 and 40000 bytes.
    EXPECT_EQ(realloc_.calls, (std::vector<std::array<int32_t, 4>>{{0, 0, 1, 40000}}));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), memory_.bytes.begin() + 1024));
    size_t pos = 0;
    auto lifted = lift_flat(guest_, *bytes_type(), flat, pos);
    ASSERT_TRUE(lifted) << lifted.error().full();
    // The lifted list keeps its data in bytes and leaves items empty, so no Value is built for
    // each byte.
    EXPECT_TRUE(lifted->items.empty());
    EXPECT_TRUE(lifted->bytes == data);
  }
}

// Lowering checks a host value against its type and reports the mismatch as an error. The compact
// form is accepted for u8 elements but not for s8, although both are one byte wide.
TEST_F(AbiTest, HostValuesOfTheWrongShapeAreErrors) {
  struct Bad {
    const char* what;
    ValTypePtr type;
    Value value;
    const char* error;
  };
  const Bad cases[] = {
      {"bytes for other elements", ValType::list(prim(TypeKind::kU16)), Value::from_bytes(std::string_view("ab")),
       "A byte list was given for the type list<u16>"},
      {"bytes inside a record", ValType::record({{"data", ValType::list(prim(TypeKind::kS8))}}),
       Value::from_items(TypeKind::kRecord, {Value::from_bytes(std::string_view("a"))}), "A byte list was given for the type list<s8>"},
      {"too few bytes for a fixed length", bytes_type(3), Value::from_bytes(std::string_view("ab")),
       "A list of 2 elements was given for list<u8, 3>"},
      {"an element too large for a byte", bytes_type(), Value::from_items(TypeKind::kList, {u8(256)}),
       "The value 256 does not fit into u8"},
  };
  for (const auto& c : cases) {
    std::vector<engine::Value> flat;
    auto lowered = lower_flat(guest_, *c.type, c.value, flat);
    ASSERT_FALSE(lowered) << c.what;
    // The whole text is compared. In the record case the message names the list type alone,
    // without the path to the field.
    EXPECT_EQ(lowered.error().full(), c.error) << c.what;
  }
}

TEST_F(AbiTest, LayoutFollowsTheCanonicalSizesAndAlignments) {
  // a sits at 0, b is moved up to 8 by its alignment, and c follows at 16 and ends at 18. The size
  // is then rounded up to the record's alignment of 8, which gives 24.
  auto rec = ValType::record({{"a", prim(TypeKind::kU8)}, {"b", prim(TypeKind::kU64)}, {"c", prim(TypeKind::kU16)}});
  EXPECT_EQ(size_of(*rec), 24u);
  EXPECT_EQ(alignment_of(*rec), 8u);
  auto opt = ValType::option(prim(TypeKind::kString));
  // The one-byte discriminant is padded to 4 for the string's alignment, and the pointer and
  // length take 8 more bytes: 4 + 8 = 12.
  EXPECT_EQ(size_of(*opt), 12u);
  // The leading i32 is the discriminant. The three payloads share one slot: i32 and f32 join to
  // i32, and joining that with i64 gives i64.
  EXPECT_EQ(flatten(*ValType::variant({{"i", prim(TypeKind::kS32)}, {"f", prim(TypeKind::kF32)}, {"l", prim(TypeKind::kU64)}})),
            (std::vector{engine::ValType::kI32, engine::ValType::kI64}));
  FuncType many;
  // The canonical ABI passes at most 16 flat parameters. The seventeenth moves them all into
  // memory, leaving one pointer.
  for (int i = 0; i < 17; ++i) many.params.push_back({"p", prim(TypeKind::kU32)});
  // Two flat results are more than the one allowed, so they go through memory too. A lifted
  // function returns the pointer to them, while a lowered one takes it as an extra last parameter,
  // hence the two different signatures below.
  many.result = ValType::tuple({prim(TypeKind::kU32), prim(TypeKind::kU32)});
  EXPECT_EQ(lifted_signature(many).to_string(), "(i32) -> (i32)");
  EXPECT_EQ(lowered_signature(many).to_string(), "(i32, i32) -> ()");
}

// Feeds lifting core values as a broken guest might produce them. Each case must come back as an
// error with its exact text, without a read outside the memory.
TEST_F(AbiTest, MalformedGuestValuesAreErrors) {
  auto at = [](std::initializer_list<int32_t> values) {
    std::vector<engine::Value> out;
    for (int32_t v : values) out.push_back(engine::Value::from_i32(v));
    return out;
  };
  // 0xff cannot start a UTF-8 sequence, so decoding stops at byte 0 of the string.
  std::memcpy(memory_.bytes.data() + 100, "\xff\xfe", 2);
  struct Bad {
    const char* what;
    ValTypePtr type;
    std::vector<engine::Value> flat;
    const char* error;
  };
  // The sizes need 64-bit arithmetic: 0x7fffffff elements of 8 bytes are 17179869176 bytes, which
  // would wrap to 4294967288 in 32 bits. 0x10000 elements are 524288 bytes, under the length
  // limit, so that case reaches the bounds check instead. 0xd800 is a surrogate, which no char may
  // be.
  const Bad cases[] = {
      {"bad UTF-8", prim(TypeKind::kString), at({100, 2}), "The string is not valid UTF-8 at byte 0"},
      {"out of bounds", prim(TypeKind::kString), at({65530, 10}), "The guest pointer 65530 with length 10 is outside its memory of 65536 bytes"},
      {"bad discriminant", ValType::option(prim(TypeKind::kU8)), at({2, 0}), "The discriminant 2 is out of range for option<u8>"},
      {"bad char", prim(TypeKind::kChar), at({0xd800}), "The value 55296 is not a Unicode scalar value"},
      {"misaligned list", ValType::list(prim(TypeKind::kU32)), at({2, 1}), "A list pointer 2 is not aligned to 4"},
      {"huge list", ValType::list(prim(TypeKind::kU64)), at({0, 0x7fffffff}), "A list of 17179869176 bytes is longer than the 268435455 bytes a call may pass"},
      {"list past the memory", ValType::list(prim(TypeKind::kU64)), at({0, 0x10000}), "The guest pointer 0 with length 524288 is outside its memory of 65536 bytes"},
  };
  for (const auto& c : cases) {
    size_t pos = 0;
    auto lifted = lift_flat(guest_, *c.type, c.flat, pos);
    ASSERT_FALSE(lifted) << c.what;
    EXPECT_EQ(lifted.error().full(), c.error) << c.what;
  }
}

// A guest memory of 2 GiB that is reserved but never touched: a length near 2^31 lies inside it, so only
// the length limit stops a copy of that size.
class HugeMemory final : public engine::Memory {
 public:
  static constexpr size_t kSize = size_t{1} << 31;
  HugeMemory() {
    // MAP_NORESERVE asks for address space without setting swap aside, and pages that are touched
    // read as zero. MAP_FAILED is not a null pointer, so it is turned into one for ok() and the
    // destructor to test.
    void* p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  ~HugeMemory() override {
    if (base_) munmap(base_, kSize);
  }
  // Must be checked before data(), which would otherwise describe 2 GiB starting at a null
  // pointer.
  bool ok() const { return base_ != nullptr; }
  std::span<uint8_t> data() override { return {base_, kSize}; }
  Result<uint32_t> grow(uint32_t) override { return fail("fixed size"); }

 private:
  uint8_t* base_ = nullptr;
};

// Lengths near 2^31 fail before any copy; values that all point at one guest buffer are each copied, and
// one call's lifting fails once those copies come to more than its limit.
TEST(AbiLimitTest, LengthsNearTwoGigabytesAndSharedBuffersPastTheCallLimitFail) {
  HugeMemory memory;
  if (!memory.ok()) GTEST_SKIP() << "no address space for a 2 GiB reservation";
  // Builds the flat form of a string or list. The length is unsigned so that a case can set its
  // top bit, and the cast keeps the bits as they are.
  auto at = [](int32_t ptr, uint32_t length) {
    return std::vector{engine::Value::from_i32(ptr), engine::Value::from_i32(static_cast<int32_t>(length))};
  };
  // Five (pointer, length) pairs at each of kShared (bytes), kSharedUnits (UTF-16 units) and kSharedWords
  // (u32s), each naming the same 16 MiB buffer at kBuffer: 80 MiB in all.
  constexpr int32_t kShared = 1 << 20, kSharedUnits = 2 << 20, kSharedWords = 3 << 20, kBuffer = 1 << 24;
  constexpr uint32_t kSixteenMiB = 1u << 24;
  for (uint32_t i = 0; i < 5; ++i) {
    // Lengths count elements, not bytes: half as many UTF-16 units and a quarter as many u32s
    // cover the same 16 MiB.
    const std::pair<int32_t, uint32_t> pairs[] = {{kShared, kSixteenMiB}, {kSharedUnits, kSixteenMiB / 2},
                                                  {kSharedWords, kSixteenMiB / 4}};
    for (auto [at_, length] : pairs) {
      // A string or list in memory is its pointer followed by its length, 8 bytes in all, which is
      // also the distance between neighbours. The copy uses the host's byte order and so relies on
      // a little-endian host to match WebAssembly memory.
      const uint32_t pair[2] = {kBuffer, length};
      std::memcpy(memory.data().data() + at_ + 8 * i, pair, 8);
    }
  }
  const std::string past_limit =
      "The values lifted from one call come to more than the 67108864 bytes (64 MiB) of strings and lists one "
      "call may bring to the host";
  struct Case {
    const char* what;
    StringEncoding encoding;
    ValTypePtr type;
    std::vector<engine::Value> flat;
    std::string error;
  };
  // The limit applies to bytes, after the length is scaled: 1 << 28 UTF-16 units are 536870912
  // bytes. The tagged case drops the top bit and has 1 << 27 units, or 268435456 bytes, one more
  // than allowed, as do 1 << 26 u32s. In the shared cases the outer length is 5 and each inner
  // length is under this limit, so it is their sum that fails.
  const Case cases[] = {
      {"UTF-8 string", StringEncoding::kUtf8, prim(TypeKind::kString), at(0, 0x7fff0000),
       "A string of 2147418112 bytes is longer than the 268435455 bytes a call may pass"},
      {"UTF-16 string", StringEncoding::kUtf16, prim(TypeKind::kString), at(0, 1u << 28),
       "A string of 536870912 bytes is longer than the 268435455 bytes a call may pass"},
      {"tagged UTF-16 string", StringEncoding::kLatin1Utf16, prim(TypeKind::kString), at(0, 0x80000000u | (1u << 27)),
       "A string of 268435456 bytes is longer than the 268435455 bytes a call may pass"},
      {"byte list", StringEncoding::kUtf8, bytes_type(), at(0, 0x7fffffff),
       "A list of 2147483647 bytes is longer than the 268435455 bytes a call may pass"},
      {"list of u32", StringEncoding::kUtf8, ValType::list(prim(TypeKind::kU32)), at(0, 1u << 26),
       "A list of 268435456 bytes is longer than the 268435455 bytes a call may pass"},
      {"strings sharing one buffer", StringEncoding::kUtf8, ValType::list(prim(TypeKind::kString)), at(kShared, 5),
       past_limit},
      {"UTF-16 strings sharing one buffer", StringEncoding::kUtf16, ValType::list(prim(TypeKind::kString)),
       at(kSharedUnits, 5), past_limit},
      {"byte lists sharing one buffer", StringEncoding::kUtf8, ValType::list(bytes_type()), at(kShared, 5), past_limit},
      {"lists of u32 sharing one buffer", StringEncoding::kUtf8, ValType::list(ValType::list(prim(TypeKind::kU32))),
       at(kSharedWords, 5), past_limit},
  };
  for (const auto& c : cases) {
    // Lifting only reads the guest, so there is no realloc to give. A new guest for each case also
    // carries the encoding under test.
    Guest guest{&memory, nullptr, c.encoding, nullptr};
    size_t pos = 0;
    auto lifted = lift_flat(guest, *c.type, c.flat, pos);
    ASSERT_FALSE(lifted) << c.what;
    EXPECT_EQ(lifted.error().full(), c.error) << c.what;
  }
}

// A guest function that answers a fixed result pointer.
class AnswersPointer final : public engine::Function {
 public:
  explicit AnswersPointer(int32_t ptr) : ptr_(ptr) {}
  const std::optional<engine::FuncType>& type() const override { return type_; }
  Result<std::vector<engine::Value>> call(std::span<const engine::Value>) override {
    return std::vector{engine::Value::from_i32(ptr_)};
  }

 private:
  int32_t ptr_;
  std::optional<engine::FuncType> type_;
};

// The limit is for each call: one guest that answers 48 MiB (three strings sharing one 16 MiB buffer)
// call after call, or passes as much to a host function call after call, is never refused.
TEST(AbiLimitTest, EveryCallLiftsUpToTheLimitAfresh) {
  HugeMemory memory;
  if (!memory.ok()) GTEST_SKIP() << "no address space for a 2 GiB reservation";
  // The result pair is at 1 MiB, the three string pairs at 2 MiB and the text they share from 16
  // to 32 MiB, so none of them overlap.
  constexpr uint32_t kResult = 1 << 20, kShared = 2 << 20, kBuffer = 1 << 24, kSixteenMiB = 1u << 24;
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t pair[2] = {kBuffer, kSixteenMiB};
    std::memcpy(memory.data().data() + kShared + 8 * i, pair, 8);
  }
  // A list flattens to two values, too many for a direct result, so the callee answers a pointer
  // to this pair: where the strings are and that there are three.
  const uint32_t result[2] = {kShared, 3};
  std::memcpy(memory.data().data() + kResult, result, 8);
  const FuncType answers{{}, ValType::list(prim(TypeKind::kString))};
  const FuncType takes{{{"texts", ValType::list(prim(TypeKind::kString))}}, nullptr};
  AnswersPointer callee(kResult);
  Guest guest{&memory, nullptr, StringEncoding::kUtf8, nullptr};
  // As a parameter the same list fits in flat form, so its pointer and length are passed directly.
  const std::vector<engine::Value> passed = {engine::Value::from_i32(kShared), engine::Value::from_i32(3)};
  // Each round lifts 48 MiB from a result and 48 MiB from arguments. If the count carried over,
  // the second lift would already reach 96 MiB, past the 64 MiB limit; repeating the round checks
  // each direction against itself as well.
  for (int call = 1; call <= 3; ++call) {
    auto lifted = call_lifted(guest, answers, callee, nullptr, {});
    ASSERT_TRUE(lifted) << "call " << call << ": " << lifted.error().full();
    EXPECT_EQ((*lifted)[0].items.size(), 3u);
    size_t texts = 0;
    // The host function sees arguments that are already lifted. It returns no values because the
    // type has no result.
    auto lowered = call_lowered(guest, takes, passed, [&](std::vector<Value> args) -> Result<std::vector<Value>> {
      texts = args[0].items.size();
      return std::vector<Value>{};
    });
    ASSERT_TRUE(lowered) << "call " << call << ": " << lowered.error().full();
    EXPECT_EQ(texts, 3u);
  }
}

TEST_F(AbiTest, OtherStringEncodingsDecodeToUtf8) {
  // "é😀" in UTF-16LE, then "é" in Latin-1.
  const uint8_t utf16[] = {0xe9, 0x00, 0x3d, 0xd8, 0x00, 0xde};
  std::memcpy(memory_.bytes.data() + 200, utf16, sizeof utf16);
  memory_.bytes[300] = 0xe9;
  guest_.encoding = StringEncoding::kUtf16;
  size_t pos = 0;
  // The length of a UTF-16 string counts code units, so 3 here and not 6.
  auto flat16 = std::vector{engine::Value::from_i32(200), engine::Value::from_i32(3)};
  EXPECT_EQ(lift_flat(guest_, *prim(TypeKind::kString), flat16, pos)->text, "é😀");
  // In this encoding the top bit of the length selects the form. Here it is clear, so the single
  // byte at 300 is read as Latin-1.
  guest_.encoding = StringEncoding::kLatin1Utf16;
  pos = 0;
  auto flat_latin1 = std::vector{engine::Value::from_i32(300), engine::Value::from_i32(1)};
  EXPECT_EQ(lift_flat(guest_, *prim(TypeKind::kString), flat_latin1, pos)->text, "é");
  pos = 0;
  // With the top bit set, the remaining bits are a count of UTF-16 units, and the same three units
  // at 200 decode as before.
  auto tagged = std::vector{engine::Value::from_i32(200), engine::Value::from_i32(static_cast<int32_t>(3u | (1u << 31)))};
  EXPECT_EQ(lift_flat(guest_, *prim(TypeKind::kString), tagged, pos)->text, "é😀");
  // Lowering picks Latin-1 when every character fits, and round-trips either way.
  for (const char* text : {"é", "é😀"}) {
    std::vector<engine::Value> out;
    ASSERT_TRUE(lower_flat(guest_, *prim(TypeKind::kString), str(text), out));
    pos = 0;
    EXPECT_EQ(lift_flat(guest_, *prim(TypeKind::kString), out, pos)->text, text);
  }
}

// Pins down the exact cabi_realloc calls for each encoding: the first size is guessed from the
// UTF-8 length, and a last call trims the block when the result turns out shorter.
TEST_F(AbiTest, TranscodedStringsStartFromTheWorstCaseAndShrink) {
  using Calls = std::vector<std::array<int32_t, 4>>;
  struct Case {
    const char* text;
    StringEncoding encoding;
    Calls calls;  // with the first pointer, 1024, where the bump allocator starts
    // Counted in the units of the encoding, with the tag bit added where the Latin-1 or UTF-16
    // choice fell on UTF-16.
    uint32_t length;
  };
  const uint32_t tag = 1u << 31;
  // For "é😀", 6 bytes of UTF-8, UTF-16 starts at 2 bytes for each, 12, and is trimmed to its 6.
  // Latin-1 starts at 6, grows to 12 when the emoji does not fit, then shrinks to 6. The alignment
  // is 2 even for text that stays Latin-1, since the block may have to hold UTF-16. UTF-8 needs no
  // guess, and "ab" in UTF-16 fills its block, so neither is resized.
  const Case cases[] = {
      {"é", StringEncoding::kUtf8, {{0, 0, 1, 2}}, 2},
      {"é😀", StringEncoding::kUtf16, {{0, 0, 2, 12}, {1024, 12, 2, 6}}, 3},
      {"ab", StringEncoding::kUtf16, {{0, 0, 2, 4}}, 2},
      {"ab", StringEncoding::kLatin1Utf16, {{0, 0, 2, 2}}, 2},
      {"é", StringEncoding::kLatin1Utf16, {{0, 0, 2, 2}, {1024, 2, 2, 1}}, 1},
      {"é😀", StringEncoding::kLatin1Utf16, {{0, 0, 2, 6}, {1024, 6, 2, 12}, {1024, 12, 2, 6}}, 3 | tag},
      {"€", StringEncoding::kLatin1Utf16, {{0, 0, 2, 3}, {1024, 3, 2, 6}, {1024, 6, 2, 2}}, 1 | tag},
  };
  for (const auto& c : cases) {
    realloc_.next = 1024;
    realloc_.calls.clear();
    guest_.encoding = c.encoding;
    std::vector<engine::Value> out;
    ASSERT_TRUE(lower_flat(guest_, *prim(TypeKind::kString), str(c.text), out)) << c.text;
    EXPECT_EQ(realloc_.calls, c.calls) << c.text;
    // The tag is the sign bit of the i32, so the length is compared as unsigned.
    EXPECT_EQ(static_cast<uint32_t>(out[1].i32), c.length) << c.text;
    size_t pos = 0;
    EXPECT_EQ(lift_flat(guest_, *prim(TypeKind::kString), out, pos)->text, c.text);
  }
}

// A function that must never be reached.
class Unreachable final : public engine::Function {
 public:
  const std::optional<engine::FuncType>& type() const override { return type_; }
  Result<std::vector<engine::Value>> call(std::span<const engine::Value>) override {
    // ADD_FAILURE marks the test as failed but does not stop it, so an empty answer still has to
    // be returned.
    ADD_FAILURE() << "the guest function was called";
    return std::vector<engine::Value>{};
  }

 private:
  std::optional<engine::FuncType> type_;
};

// Both cases fail before the guest function is entered, but they differ in what they leave behind:
// a trap inside cabi_realloc may leave the guest half changed, while a host value of the wrong
// kind says nothing about the guest.
TEST_F(AbiTest, OnlyAGuestFailureWhileLoweringArgumentsMakesTheInstanceUnusable) {
  FuncType type{{{"name", prim(TypeKind::kString)}}, nullptr};
  Unreachable callee;
  struct Case {
    const char* what;
    Value arg;
    bool realloc_traps;
    const char* error;
    bool trapped;
  };
  const Case cases[] = {
      {"a trap in cabi_realloc", str("x"), true, "Argument 1 ('name'): cabi_realloc failed: WebAssembly trap: unreachable", true},
      {"a host value of the wrong kind", u8(1), false, "Argument 1 ('name'): A u8 value was given for the type string", false},
  };
  for (const auto& c : cases) {
    realloc_.traps = c.realloc_traps;
    // Starts as the opposite of what is expected, so the check passes only if call_lifted writes
    // the flag in both cases, also when it is false.
    bool trapped = !c.trapped;
    auto result = call_lifted(guest_, type, callee, nullptr, {&c.arg, 1}, &trapped);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().full(), c.error) << c.what;
    EXPECT_EQ(trapped, c.trapped) << c.what;
  }
}

// The allocation helper as the linker builds it: allocate(n) calls cabi_realloc for each (alignment,
// size) pair in its request memory and stores the answer over the size.
class FakeAllocateMany final : public engine::Function {
 public:
  // Keeps a reference to the vector, not a span, so it sees the current storage even after a
  // resize. Both objects must outlive the helper.
  FakeAllocateMany(FakeRealloc& realloc, std::vector<uint8_t>& requests) : realloc_(realloc), requests_(requests) {}
  // Counts entries into the helper, not allocations, which shows how requests were grouped into
  // batches.
  int calls = 0;
  const std::optional<engine::FuncType>& type() const override { return type_; }
  Result<std::vector<engine::Value>> call(std::span<const engine::Value> args) override {
    ++calls;
    for (int32_t i = 0; i < args[0].i32; ++i) {
      int32_t pair[2];
      std::memcpy(pair, requests_.data() + 8 * i, sizeof pair);
      // A null old pointer and an old size of 0 ask for a new block; the pair then gives the
      // alignment and the size, in that order.
      engine::Value realloc_args[] = {engine::Value::from_i32(0), engine::Value::from_i32(0),
                                      engine::Value::from_i32(pair[0]), engine::Value::from_i32(pair[1])};
      // A trap ends the batch at once and is passed on. Requests before it already hold pointers,
      // while those after it still hold sizes.
      auto ptr = TRY(realloc_.call(realloc_args));
      // The answer goes 4 bytes into the pair, over the size, so the caller finds each pointer in
      // the slot of its own request.
      std::memcpy(requests_.data() + 8 * i + 4, &ptr[0].i32, 4);
    }
    return std::vector<engine::Value>{};
  }

 private:
  FakeRealloc& realloc_;
  std::vector<uint8_t>& requests_;
  std::optional<engine::FuncType> type_;
};

TEST_F(AbiTest, AllocationsMadeAtOnceAreTheOnesMadeOneByOne) {
  // Pairs of alignment and size. The mix needs padding between blocks and includes an empty one,
  // so a changed order or a dropped request would shift the later pointers.
  const std::vector<std::pair<uint32_t, uint64_t>> wanted = {{1, 5}, {8, 16}, {4, 0}, {2, 3}, {1, 1}, {4, 12}, {8, 8}};
  FakeMemory one_by_one_memory;
  FakeRealloc one_by_one_realloc;
  // This guest has no allocation helper, so its pointers and recorded calls are the reference for
  // the batched run. Both allocators start at 1024, which makes them directly comparable.
  Guest one_by_one{&one_by_one_memory, &one_by_one_realloc, StringEncoding::kUtf8, nullptr};
  auto expected = allocate_all(one_by_one, wanted);
  ASSERT_TRUE(expected) << expected.error().full();

  FakeMemory requests;
  // A request takes 8 bytes, so 24 bytes hold three. The seven requests go out as 3, 3 and 1,
  // which is the three helper calls expected below.
  requests.bytes.resize(24);  // three requests per call
  FakeAllocateMany many(realloc_, requests.bytes);
  guest_.allocate_many = &many;
  guest_.requests = &requests;
  auto made = allocate_all(guest_, wanted);
  ASSERT_TRUE(made) << made.error().full();
  EXPECT_EQ(*made, *expected);
  EXPECT_EQ(realloc_.calls, one_by_one_realloc.calls);
  EXPECT_EQ(many.calls, 3);
  EXPECT_FALSE(guest_.realloc_failed);

  // A trap or an answer outside the memory leaves the guest in an unknown state.
  struct Case {
    const char* what;
    bool traps;
    uint64_t size;
    const char* error;
  };
  // The fake allocator does not check bounds, so for 70000 bytes it answers 1024 without
  // complaint. The block would end at 71024, past 65536, and it is the caller's check of the
  // answer that has to fail.
  const Case failures[] = {
      {"a trap", true, 4, "cabi_realloc failed: WebAssembly trap: unreachable"},
      {"outside the memory", false, 70000, "outside its memory of 65536 bytes"},
  };
  for (const auto& c : failures) {
    realloc_.traps = c.traps;
    realloc_.next = 1024;
    const std::pair<uint32_t, uint64_t> one[] = {{1, c.size}};
    auto failed = allocate_all(guest_, one);
    ASSERT_FALSE(failed) << c.what;
    EXPECT_NE(failed.error().full().find(c.error), std::string::npos) << c.what << ": " << failed.error().full();
    EXPECT_TRUE(guest_.realloc_failed) << c.what;
  }
}

// A guest export that echoes its first argument: it checks its core arguments' types, lifts them as a
// guest import would (flat, or from the argument tuple in memory), keeps them, and lowers the first
// back as its result.
class Echo final : public engine::Function {
 public:
  // Both are kept as references and must outlive this object. The result type must equal the first
  // parameter's type and flatten to more than one value, because call always answers through the
  // return area.
  Echo(Guest& guest, const FuncType& type) : guest_(guest), type_(type) {}
  // The arguments as they arrived on the guest's side, for the test to compare with what the host
  // passed.
  std::vector<Value> seen;
  const std::optional<engine::FuncType>& type() const override { return core_type_; }
  Result<std::vector<engine::Value>> call(std::span<const engine::Value> core_args) override {
    // As an engine would, it takes only the core types of its signature.
    std::vector<engine::ValType> given;
    for (const auto& arg : core_args) given.push_back(arg.type);
    // Catches a value lowered with the wrong core type, such as a string pointer left as i32 in a
    // slot that is joined to i64. Lifting alone might not notice that.
    if (given != lifted_signature(type_).params) return fail("The core arguments do not match the signature");
    // The result's fixed part is written here, so the test's allocations, which start at 1024,
    // must stay below it.
    constexpr uint32_t kReturnArea = 4096;
    std::vector<engine::Value> args(core_args.begin(), core_args.end());
    // A lowered function whose result goes through memory takes the address for it as its last
    // parameter, after the flat arguments or the tuple pointer.
    args.push_back(engine::Value::from_i32(kReturnArea));
    TRY(call_lowered(guest_, type_, args, [&](std::vector<Value> lifted) -> Result<std::vector<Value>> {
      seen = std::move(lifted);
      // Returns a copy, because seen must still hold all the arguments after the call. The first
      // argument has to exist, since at(0) throws on an empty list.
      return std::vector<Value>{seen.at(0)};
    }));
    return std::vector<engine::Value>{engine::Value::from_i32(kReturnArea)};
  }

 private:
  Guest& guest_;
  const FuncType& type_;
  std::optional<engine::FuncType> core_type_;
};

TEST_F(AbiTest, StringsAndByteListsOfACallAreAllocatedTogether) {
  auto point = ValType::record({{"x", prim(TypeKind::kS32)}, {"label", prim(TypeKind::kString)}});
  // The text's pointer shares its flat slot with an s64: it crosses as an i64.
  auto joined = ValType::variant({{"text", prim(TypeKind::kString)}, {"int", prim(TypeKind::kS64)}});
  auto text = prim(TypeKind::kString);
  struct Case {
    const char* what;
    FuncType type;
    std::vector<Value> args;
  };
  // The first case flattens to 2 + 2 + 3 + 3 + 2 = 12 values and stays flat. The second comes to 3
  // + 12 + 2 + 2 = 19, more than 16, so its arguments travel as one tuple in memory. It also has
  // strings inside a list of records, and both have an empty string.
  const Case cases[] = {
      {"flat",
       {{{"a", text}, {"b", bytes_type()}, {"c", joined}, {"d", ValType::option(text)}, {"e", text}}, text},
       {str("grüße"), Value::from_bytes(std::string_view("\0\x01\xff", 3)), Value::from_case(TypeKind::kVariant, 0, {str("v")}),
        Value::from_case(TypeKind::kOption, 1, {str("")}), str("last")}},
      {"through memory",
       {{{"a", joined}, {"b", text}, {"c", text}, {"d", text}, {"e", text}, {"f", text}, {"g", text}, {"h", bytes_type()},
         {"i", ValType::list(point)}},
        joined},
       {Value::from_case(TypeKind::kVariant, 0, {str("first")}), str("b"), str(""), str("d"), str("e"), str("f"), str("g"),
        Value::from_bytes(std::string_view("h")),
        Value::from_items(TypeKind::kList, {Value::from_items(TypeKind::kRecord, {s32(1), str("p")}),
                                            Value::from_items(TypeKind::kRecord, {s32(2), str("q")})})}},
  };
  for (const auto& c : cases) {
    // One by one, then through the allocation helper: the same values cross, with as many allocations.
    size_t one_by_one_allocations = 0;
    // The run without the helper comes first because its allocation count is what the second run
    // is measured against.
    for (bool helper : {false, true}) {
      FakeMemory memory, requests;
      requests.bytes.resize(24);  // three requests per call into the guest
      FakeRealloc realloc;
      FakeAllocateMany many(realloc, requests.bytes);
      Guest guest{&memory, &realloc, StringEncoding::kUtf8, nullptr};
      if (helper) {
        guest.allocate_many = &many;
        guest.requests = &requests;
      }
      Echo callee(guest, c.type);
      auto results = call_lifted(guest, c.type, callee, nullptr, c.args);
      ASSERT_TRUE(results) << c.what << ": " << results.error().full();
      EXPECT_EQ(callee.seen, c.args) << c.what;
      ASSERT_EQ(results->size(), 1u) << c.what;
      EXPECT_EQ(results->front(), c.args.front()) << c.what;
      if (!helper) {
        // Includes the block for the echoed result, since the callee lowers it through the same
        // guest and the same allocator.
        one_by_one_allocations = realloc.calls.size();
        continue;
      }
      EXPECT_EQ(realloc.calls.size(), one_by_one_allocations) << c.what;
      // Equal counts alone would also come out if the helper were ignored, so this checks that it
      // was really used.
      EXPECT_GT(many.calls, 0) << c.what;
      EXPECT_FALSE(guest.realloc_failed) << c.what;
    }
  }

  // A trap in the allocations names the argument they began with and makes the instance unusable.
  FakeMemory requests;
  requests.bytes.resize(24);
  FakeAllocateMany many(realloc_, requests.bytes);
  guest_.allocate_many = &many;
  guest_.requests = &requests;
  realloc_.traps = true;
  // The u8 needs no allocation, so the batch begins with the second argument and the error must
  // name that one, not the first.
  const FuncType type{{{"n", prim(TypeKind::kU8)}, {"name", text}}, nullptr};
  const Value args[] = {u8(1), str("x")};
  Unreachable callee;
  // Starts as false, so the true expected below has to come from the failed call.
  bool trapped = false;
  auto failed = call_lifted(guest_, type, callee, nullptr, args, &trapped);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().full(), "Argument 2 ('name'): cabi_realloc failed: WebAssembly trap: unreachable");
  EXPECT_TRUE(trapped);
}

}  // namespace
}  // namespace tamso::wasm::component::abi
