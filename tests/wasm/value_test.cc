// A byte list reads the same whichever of its two forms holds it.

#include "wasm/component/value.h"

#include <gtest/gtest.h>

namespace tamso::wasm::component {
namespace {

// Builds byte lists in two ways, as one u8 `Value` per byte and through `from_bytes`, and checks
// that size, contents, copies and equality do not depend on the form. Pairs that differ in a byte,
// in length or in element type must stay unequal across the forms.
Value per_byte(std::string_view text) {
  std::vector<Value> items;
  // Reading as unsigned turns 0xff into 255; a signed `char` would give -1.
  for (unsigned char c : text) items.push_back(Value::from_unsigned(TypeKind::kU8, c));
  return Value::from_items(TypeKind::kList, std::move(items));
}

TEST(ValueTest, BothFormsOfAByteListReadAndCompareAlike) {
  // The explicit length keeps the embedded zero, where a bare pointer would end the view after
  // 'a'.
  const std::string_view text("a\0\xff", 3);
  for (const Value& v : {per_byte(text), Value::from_bytes(text)}) {
    EXPECT_EQ(v.list_size(), 3u);
    EXPECT_EQ(v.to_byte_string(), text);
    EXPECT_EQ(v.to_bytes(), (std::vector<uint8_t>{'a', 0, 0xff}));
    EXPECT_EQ(Value(v).to_bytes(), (std::vector<uint8_t>{'a', 0, 0xff}));
  }
  EXPECT_EQ(per_byte(text), Value::from_bytes(text));
  EXPECT_EQ(Value::from_bytes(text), per_byte(text));
  EXPECT_EQ(Value::from_bytes(std::string_view()), per_byte(""));

  struct Unequal {
    const char* what;
    Value a, b;
  };
  const Unequal cases[] = {
      {"another byte", per_byte("ab"), Value::from_bytes(std::string_view("ac"))},
      {"a shorter list", per_byte("a"), Value::from_bytes(std::string_view("ab"))},
      {"an empty list", per_byte(""), Value::from_bytes(std::string_view("a"))},
      {"elements that are not bytes", Value::from_items(TypeKind::kList, {Value::from_unsigned(TypeKind::kU16, 'a')}),
       Value::from_bytes(std::string_view("a"))},
  };
  for (const auto& c : cases) {
    // Both orders are tried so that either form stands on the left.
    EXPECT_NE(c.a, c.b) << c.what;
    EXPECT_NE(c.b, c.a) << c.what;
  }
}

}  // namespace
}  // namespace tamso::wasm::component
