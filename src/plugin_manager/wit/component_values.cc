/*
 * Converts plug-in data between the host's C++ structures and the component model, in both
 * directions and by two routes. The general route builds or reads trees of Value objects (lower_
 * and lift_ functions) and addresses cases and fields by number. The direct route writes a
 * data-value's lists into guest memory from the C++ nodes (pass_data_value with the ListLowering
 * classes) and reads a task result out of it (TaskResultLifting). It first checks that the
 * declared type has the expected shape, because it relies on fixed positions; a type of another
 * shape takes the general route.
 */
#include "plugin_manager/wit/component_values.h"

#include <bit>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "support/try.h"
#include "wasm/component/abi.h"

namespace tamso::plugin_manager::wit {

using cm::TypeKind;
using cm::Value;

namespace {

// Callers index items straight after this check, so the count must be confirmed before the first
// access.
Result<void> expect_items(const Value& value, TypeKind kind, std::size_t count, std::string_view what) {
  if (value.kind != kind || value.items.size() != count) return fail("A plug-in value is not a well-formed {}", what);
  return {};
}

// Answers null for a case without a payload and leaves it to the caller to decide whether that is
// allowed. The pointer leads into `value`, which must outlive it.
Result<const Value*> case_payload(const Value& value, TypeKind kind, std::string_view what) {
  if (value.kind != kind || value.items.size() > 1) return fail("A plug-in value is not a well-formed {}", what);
  return value.items.empty() ? nullptr : &value.items[0];
}

// The kind's number becomes the case index, so DataValueInner::Case and data_value_inner_type()
// must list the cases in the same order. Lists and maps are lowered as node positions; the nodes
// they refer to travel separately in the data-value's nodes list.
Value lower_inner(const DataValueInner& node) {
  auto index = static_cast<std::uint32_t>(node.kind());
  auto with = [&](Value payload) {
    return Value::from_case(TypeKind::kVariant, index, cm::value_list(std::move(payload)));
  };
  switch (node.kind()) {
    case DataValueInner::Case::Null:
      return Value::from_case(TypeKind::kVariant, index);
    case DataValueInner::Case::Str:
      return with(lower_string_value(*node.get_if<DataValueInner::Case::Str>()));
    case DataValueInner::Case::Int:
      return with(Value::from_signed(TypeKind::kS64, *node.get_if<DataValueInner::Case::Int>()));
    case DataValueInner::Case::Uint:
      return with(Value::from_unsigned(TypeKind::kU64, *node.get_if<DataValueInner::Case::Uint>()));
    case DataValueInner::Case::Double:
      return with(Value::from_f64(*node.get_if<DataValueInner::Case::Double>()));
    case DataValueInner::Case::Boolean:
      return with(Value::from_bool(*node.get_if<DataValueInner::Case::Boolean>()));
    case DataValueInner::Case::Bytes:
      return with(lower_bytes(*node.get_if<DataValueInner::Case::Bytes>()));
    case DataValueInner::Case::Error:
      return with(lower_string_value(*node.get_if<DataValueInner::Case::Error>()));
    case DataValueInner::Case::List: {
      std::vector<Value> items;
      for (NodeIndex i : *node.get_if<DataValueInner::Case::List>())
        items.push_back(Value::from_unsigned(TypeKind::kU16, i));
      return with(Value::from_items(TypeKind::kList, std::move(items)));
    }
    case DataValueInner::Case::Map: {
      std::vector<Value> items;
      for (const auto& [key, i] : *node.get_if<DataValueInner::Case::Map>())
        items.push_back(Value::from_items(
            TypeKind::kTuple, cm::value_list(lower_string_value(key), Value::from_unsigned(TypeKind::kU16, i))));
      return with(Value::from_items(TypeKind::kList, std::move(items)));
    }
  }
  return Value::from_case(TypeKind::kVariant, 0);
}

// ---- lowering straight from a tree ----

namespace abi = wasm::component::abi;
using cm::ValType;

// A null type stands for a case or result side without a payload, so it counts as a mismatch here
// and callers need no null check of their own.
bool is_kind(const cm::ValTypePtr& t, TypeKind kind) { return t && t->kind == kind; }

// A list type with a length set is refused, because the direct route stores and reads a list as a
// pointer and a length.
bool is_list_of(const ValType& t, TypeKind element) {
  return t.kind == TypeKind::kList && !t.length && is_kind(t.element, element);
}

// record { encoding: option<string>, data: list<u8> }
bool is_string_value(const ValType& t) {
  // Later code dereferences the option and the data list without looking again, so the null checks
  // here are what permits that.
  return t.kind == TypeKind::kRecord && t.fields.size() == 2 && is_kind(t.fields[0].type, TypeKind::kOption) &&
         is_kind(t.fields[0].type->element, TypeKind::kString) && t.fields[1].type &&
         is_list_of(*t.fields[1].type, TypeKind::kU8);
}

// list<tuple<string-value, u16>>
bool is_entry_list(const ValType& t) {
  // is_list_of has proved the element non-null, so it can be dereferenced on the next line.
  if (!is_list_of(t, TypeKind::kTuple)) return false;
  const auto& entry = *t.element;
  return entry.types.size() == 2 && entry.types[0] && is_string_value(*entry.types[0]) &&
         is_kind(entry.types[1], TypeKind::kU16);
}

// The variant data-value-inner, case by case.
bool is_inner(const ValType& t) {
  // Both the number of cases and their positions matter: store_inner and load_inner go by the case
  // number, and a reordered variant would have its payloads read as the wrong type.
  if (t.kind != TypeKind::kVariant || t.cases.size() != 10) return false;
  const auto& c = t.cases;
  return !c[0].type && c[1].type && is_string_value(*c[1].type) && is_kind(c[2].type, TypeKind::kS64) &&
         is_kind(c[3].type, TypeKind::kU64) && is_kind(c[4].type, TypeKind::kF64) &&
         is_kind(c[5].type, TypeKind::kBool) && c[6].type && is_list_of(*c[6].type, TypeKind::kU8) && c[7].type &&
         is_string_value(*c[7].type) && c[8].type && is_list_of(*c[8].type, TypeKind::kU16) && c[9].type &&
         is_entry_list(*c[9].type);
}

using Span = std::pair<uint32_t, uint32_t>;  // a guest pointer and a length

// A guest pointer and length, as a list is stored.
Result<void> write_pair(abi::Guest& g, uint32_t ptr, Span span) {
  // The pointer takes the four bytes at `ptr` and the length the four after it, eight bytes
  // together.
  TRY(abi::write_int(g, ptr, span.first, 4));
  return abi::write_int(g, ptr + 4, span.second, 4);
}

// Where a tree's allocations come from. Directly, each is made when the tree needs it. With a
// UTF-8 guest that can make many at once, a first pass only notes them, in the same order, all
// are made with one call into the guest, and a second pass writes the tree into them.
class Writer {
 public:
  // kDirect allocates and writes in one go. kPlan records sizes, gives out pointer 0 and touches
  // no guest memory. kWrite takes the recorded allocations one after the other, so a layout
  // function must request the same sizes in the same order in both passes.
  enum class Pass { kDirect, kPlan, kWrite };

  Writer(abi::Guest& g, Pass pass) : g_(g), pass_(pass) {}
  // The write pass over allocations already made.
  Writer(abi::Guest& g, std::span<const uint32_t> made) : g_(g), pass_(Pass::kWrite), made_(made.begin(), made.end()) {}

  // What a plan pass noted.
  std::span<const std::pair<uint32_t, std::uint64_t>> wanted() const { return wanted_; }

  // Runs `lay_out` (a function of a Writer&) in one or two passes, as the guest allows.
  template <typename F>
  static auto run(abi::Guest& g, F&& lay_out) -> decltype(lay_out(std::declval<Writer&>())) {
    // Two passes need sizes that are known beforehand. In UTF-8 a text takes exactly text.size()
    // bytes, which is what the plan records; for another encoding the size is left to store_text.
    if (!g.allocate_many || g.encoding != cm::StringEncoding::kUtf8) {
      Writer direct(g, Pass::kDirect);
      return lay_out(direct);
    }
    Writer plan(g, Pass::kPlan);
    // Only the requests and a possible error matter here; the pointers in the answer are zeros. A
    // text that fails its check stops the run before the guest has allocated anything.
    TRY(lay_out(plan));
    Writer write(g, Pass::kWrite);
    // The pointers must come back in the order of the requests, since allocate hands them out by
    // position.
    write.made_ = TRY(abi::allocate_all(g, plan.wanted_));
    return lay_out(write);
  }

  // Zero-sized requests are recorded and handed out like others, which keeps the two passes in
  // step for empty lists and texts.
  Result<uint32_t> allocate(uint32_t alignment, std::uint64_t size) {
    switch (pass_) {
      case Pass::kDirect:
        return abi::new_allocation(g_, alignment, size);
      case Pass::kPlan:
        wanted_.emplace_back(alignment, size);
        return 0;
      case Pass::kWrite:
        break;
    }
    // Keeps a layout that asks for more in the write pass than in the plan from reading past the
    // end of made_.
    if (next_ >= made_.size()) return fail("The value asked for more allocations than it planned");
    return made_[next_++];
  }
  Result<void> write_int(uint32_t ptr, std::uint64_t value, uint32_t size) {
    // Pointers are zeros and offsets from zero during planning, so a write would land at the
    // bottom of the guest's memory.
    if (pass_ == Pass::kPlan) return {};
    return abi::write_int(g_, ptr, value, size);
  }
  Result<void> write_pair(uint32_t ptr, Span span) {
    if (pass_ == Pass::kPlan) return {};
    return wit::write_pair(g_, ptr, span);
  }
  // Outside the direct pass, allocation and copying are separate steps. The plan answers pointer 0
  // but the true length, and defer relies on that length before any memory exists.
  Result<Span> bytes(std::span<const std::uint8_t> bytes) {
    if (pass_ == Pass::kDirect) return abi::store_bytes(g_, bytes);
    uint32_t ptr = TRY(allocate(1, bytes.size()));
    if (pass_ == Pass::kWrite) TRY(abi::write_bytes(g_, ptr, bytes));
    return Span{ptr, static_cast<uint32_t>(bytes.size())};
  }
  Result<Span> text(std::string_view text) {
    if (pass_ == Pass::kDirect) return abi::store_text(g_, text);
    // The text is checked while planning; the write pass repeats the same layout over the same
    // data, so it does not check again.
    if (pass_ == Pass::kPlan) TRY(abi::check_text(text));
    return bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

 private:
  abi::Guest& g_;
  Pass pass_;
  // Filled in the plan pass with alignment and size, in the order of the requests.
  std::vector<std::pair<uint32_t, std::uint64_t>> wanted_;
  std::vector<uint32_t> made_;
  // The position in made_ of the next allocation to hand out.
  std::size_t next_ = 0;
};

// Where the parts of the nodes of a data-value-inner type lie, taken once per list of nodes: both
// discriminants (ten cases, and an option) are one byte.
struct Shape {
  // With 4-byte pointers, a string-value has its encoding flag at 0, the encoding's pointer and
  // length at 4 and the data's pointer and length at 12, 20 bytes in all. The 64-bit cases align
  // the variant to 8, so its payload starts at 8 and a node takes 8 + 20 = 28 bytes, rounded up to
  // 32. That gives payload 8, text 4 and data 12.
  uint32_t payload;  ///< a node's payload
  uint32_t text;     ///< a string-value's encoding text, the option's payload
  uint32_t data;     ///< a string-value's data

  // After a one-byte discriminant, a payload starts at the alignment of the variant or option.
  static Shape of(const ValType& inner) {
    // Case 1 is str. Its offsets also serve the error case and the map keys, because is_inner has
    // required the same string-value shape for them.
    Shape shape = of_text(*inner.cases[1].type);
    shape.payload = abi::alignment_of(inner);
    return shape;
  }
  static Shape of_text(const ValType& text) {
    // The payload stays 0, as a caller that has only a string-value type places no whole nodes
    // with this Shape.
    return {0, abi::alignment_of(*text.fields[0].type), abi::field_offset(text, 1)};
  }
};

// Allocates the encoding's text before the data, an order that both passes follow. Without an
// encoding only the flag 0 is written and the option's eight payload bytes keep what they held, so
// a reader must look at the flag first.
Result<void> store_string_value(Writer& w, const Shape& shape, const StringValue& value, uint32_t ptr) {
  TRY(w.write_int(ptr, value.encoding ? 1 : 0, 1));
  if (value.encoding) TRY(w.write_pair(ptr + shape.text, TRY(w.text(*value.encoding))));
  return w.write_pair(ptr + shape.data, TRY(w.bytes(value.data)));
}

// The length in the answer counts elements, not bytes: three indexes take 6 bytes at offsets 0, 2
// and 4, and the length is 3.
Result<Span> store_indices(Writer& w, const std::vector<NodeIndex>& indices) {
  uint32_t base = TRY(w.allocate(2, std::uint64_t{2} * indices.size()));
  for (std::size_t i = 0; i < indices.size(); ++i) TRY(w.write_int(base + 2 * static_cast<uint32_t>(i), indices[i], 2));
  return Span{base, static_cast<uint32_t>(indices.size())};
}

// The entry array is allocated first, then the texts of the keys one by one. An entry is a 20-byte
// string-value with the index at 20, so 22 bytes rounded up to 24; entry 2 therefore starts at
// base + 48 and has its index at base + 68.
Result<Span> store_entries(Writer& w, const ValType& list, const Shape& shape, const std::vector<MapEntry>& entries) {
  const ValType& entry = *list.element;
  const uint32_t size = abi::size_of(entry);
  const uint32_t key_at = abi::field_offset(entry, 0);
  const uint32_t index_at = abi::field_offset(entry, 1);
  uint32_t base = TRY(w.allocate(abi::alignment_of(entry), std::uint64_t{size} * entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const uint32_t at = base + static_cast<uint32_t>(i) * size;
    TRY(store_string_value(w, shape, entries[i].first, at + key_at));
    TRY(w.write_int(at + index_at, entries[i].second, 2));
  }
  return Span{base, static_cast<uint32_t>(entries.size())};
}

// The list payload of a list or map node, in a new allocation.
Result<Span> store_container(Writer& w, const ValType& list, const Shape& shape, const DataValueInner& node) {
  // The node must be a list or a map, since whatever is not a list is dereferenced as a map.
  if (const auto* indices = node.get_if<DataValueInner::Case::List>()) return store_indices(w, *indices);
  return store_entries(w, list, shape, *node.get_if<DataValueInner::Case::Map>());
}

// Writes the one-byte case number and then the payload at the shape's offset. Bytes between the
// two and after a short payload are left untouched. `t` is needed for container nodes, to find the
// list type of their case.
Result<void> store_inner(Writer& w, const ValType& t, const Shape& shape, const DataValueInner& node, uint32_t ptr) {
  using C = DataValueInner::Case;
  const auto index = static_cast<uint32_t>(node.kind());
  TRY(w.write_int(ptr, index, 1));
  const uint32_t payload = ptr + shape.payload;
  switch (node.kind()) {
    case C::Null:
      return {};
    case C::Str:
      return store_string_value(w, shape, *node.get_if<C::Str>(), payload);
    case C::Error:
      return store_string_value(w, shape, *node.get_if<C::Error>(), payload);
    case C::Int:
      // The cast keeps the two's complement bits, so -1 is written as eight 0xff bytes and
      // load_inner casts it back to -1.
      return w.write_int(payload, static_cast<std::uint64_t>(*node.get_if<C::Int>()), 8);
    case C::Uint:
      return w.write_int(payload, *node.get_if<C::Uint>(), 8);
    case C::Double:
      // Writes the bit pattern of the double, not its value converted to an integer.
      return w.write_int(payload, std::bit_cast<std::uint64_t>(*node.get_if<C::Double>()), 8);
    case C::Boolean:
      return w.write_int(payload, *node.get_if<C::Boolean>() ? 1 : 0, 1);
    case C::Bytes:
      return w.write_pair(payload, TRY(w.bytes(*node.get_if<C::Bytes>())));
    case C::List:
    case C::Map:
      return w.write_pair(payload, TRY(store_container(w, *t.cases[index].type, shape, node)));
  }
  return {};
}

// Lowers a list through the component value path: for a type of another shape, whose errors it reports.
class ListLowering : public cm::Lowering {
 public:
  // Adds the two flat values of a list, its pointer and its length. If the list is deferred, a 0
  // holds the pointer's place while the length from the plan is already final.
  Result<void> lower_flat(abi::Guest& g, const ValType& t, std::vector<wasm::engine::Value>& out) const override {
    if (!fits(t)) return abi::lower_flat(g, t, as_values(), out);
    // Must be taken before the pushes, so that it names the pointer's slot: with two values
    // already in `out` it is 2, and the length follows in slot 3.
    const auto where = static_cast<uint32_t>(out.size());
    // The test is for the presence of a length, not for its value: an empty list that was deferred
    // answers 0 and still takes this branch.
    if (auto length = TRY(defer(g, t, true, where))) {
      out.push_back(wasm::engine::Value::from_i32(0));
      out.push_back(wasm::engine::Value::from_i32(static_cast<std::int32_t>(*length)));
      return {};
    }
    auto [ptr, length] = TRY(store_list(g, t));
    out.push_back(wasm::engine::Value::from_i32(static_cast<std::int32_t>(ptr)));
    out.push_back(wasm::engine::Value::from_i32(static_cast<std::int32_t>(length)));
    return {};
  }
  // Like lower_flat, but the pair goes to guest memory at `ptr`, and that address is what defer
  // passes on as the place of the pointer.
  Result<void> store(abi::Guest& g, const ValType& t, uint32_t ptr) const override {
    if (!fits(t)) return abi::store(g, t, as_values(), ptr);
    if (auto length = TRY(defer(g, t, false, ptr))) return write_pair(g, ptr, Span{0, *length});
    return write_pair(g, ptr, TRY(store_list(g, t)));
  }

 protected:
  // Guards lay_out, which dereferences parts of `t` unchecked; both lowering functions ask this
  // first and turn to as_values when the answer is false.
  virtual bool fits(const ValType& t) const = 0;
  virtual Value as_values() const = 0;
  // Lays the list out through `w`; answers its pointer and length.
  virtual Result<Span> lay_out(Writer& w, const ValType& t) const = 0;

 private:
  Result<Span> store_list(abi::Guest& g, const ValType& t) const {
    return Writer::run(g, [&](Writer& w) { return lay_out(w, t); });
  }
  // With the call's allocations deferred: plans the list's, to be made with the others, and answers its
  // length; nothing when the list is to be stored now.
  Result<std::optional<uint32_t>> defer(abi::Guest& g, const ValType& t, bool flat, uint32_t where) const {
    // Needs UTF-8 for the same reason as Writer::run: the plan has to know the byte size of the
    // texts.
    if (!g.deferred || g.encoding != cm::StringEncoding::kUtf8) return std::nullopt;
    Writer plan(g, Writer::Pass::kPlan);
    const Span span = TRY(lay_out(plan, t));
    // The callback holds this object, the guest and the type by reference, so they must still
    // exist when it runs. It repeats lay_out with the pointers made, in the order of
    // plan.wanted().
    const bool deferred = TRY(abi::defer_allocations(g, plan.wanted(), flat, where,
                                                     [this, &g, &t](std::span<const uint32_t> made) -> Result<void> {
                                                       Writer write(g, made);
                                                       TRY(lay_out(write, t));
                                                       return {};
                                                     }));
    // The request was not taken up. The plan wrote nothing to the guest, so the caller can start
    // over with store_list.
    if (!deferred) return std::nullopt;
    return span.second;
  }
};

// The nodes of a tree: list<data-value-inner>.
class NodesLowering final : public ListLowering {
 public:
  // Owns its nodes, because the Value that refers to this object is lowered after pass_data_value
  // has returned.
  explicit NodesLowering(std::vector<DataValueInner> nodes) : nodes_(std::move(nodes)) {}

 private:
  bool fits(const ValType& t) const override {
    return t.kind == TypeKind::kList && !t.length && t.element && is_inner(*t.element);
  }
  Value as_values() const override;
  // Allocates one block for the nodes and then, node by node, what their payloads need. Three
  // nodes of 32 bytes take 96 bytes aligned to 8, and node 2 is written at base + 64.
  Result<Span> lay_out(Writer& w, const ValType& t) const override {
    const ValType& inner = *t.element;
    const uint32_t size = abi::size_of(inner);
    const Shape shape = Shape::of(inner);
    uint32_t base = TRY(w.allocate(abi::alignment_of(inner), std::uint64_t{size} * nodes_.size()));
    for (std::size_t i = 0; i < nodes_.size(); ++i)
      TRY(store_inner(w, inner, shape, nodes_[i], base + static_cast<uint32_t>(i) * size));
    return Span{base, static_cast<uint32_t>(nodes_.size())};
  }

  std::vector<DataValueInner> nodes_;
};

// The payload of a list or map root: list<u16> or list<tuple<string-value, u16>>.
class ContainerLowering final : public ListLowering {
 public:
  explicit ContainerLowering(DataValueInner node) : node_(std::move(node)) {}

 private:
  // The node's kind decides which list type is acceptable: a list root offered an entry list, or a
  // map root offered list<u16>, goes through the general route.
  bool fits(const ValType& t) const override {
    return node_.kind() == DataValueInner::Case::List ? is_list_of(t, TypeKind::kU16) : is_entry_list(t);
  }
  Value as_values() const override;
  Result<Span> lay_out(Writer& w, const ValType& t) const override {
    // Indexes contain no texts, so a list root can do with an empty Shape. For a map the offsets
    // come from the key type, the first member of the entry tuple.
    const Shape shape = node_.kind() == DataValueInner::Case::Map ? Shape::of_text(*t.element->types[0]) : Shape{};
    return store_container(w, t, shape, node_);
  }

  DataValueInner node_;
};

// ---- lifting straight into a tree ----

// variant { completed(result<tuple<data-value>, data-value>), forward(4 fields), yield(5 fields) }, the
// data-values checked by is_data_value.
bool is_data_value(const ValType& t) {
  // Root and nodes are checked against the same shape because load_data_value takes size and
  // offsets from the root's type and applies them to the nodes too.
  return t.kind == TypeKind::kRecord && t.fields.size() == 2 && t.fields[0].type && is_inner(*t.fields[0].type) &&
         is_kind(t.fields[1].type, TypeKind::kOption) && t.fields[1].type->element &&
         t.fields[1].type->element->kind == TypeKind::kList && !t.fields[1].type->element->length &&
         t.fields[1].type->element->element && is_inner(*t.fields[1].type->element->element);
}

// Three strings followed by `data_values` data-values: 1 for forward makes four fields, 2 for
// yield makes five.
bool is_params(const cm::ValTypePtr& t, std::size_t data_values) {
  if (!is_kind(t, TypeKind::kRecord) || t->fields.size() != 3 + data_values) return false;
  for (std::size_t i = 0; i < t->fields.size(); ++i) {
    const auto& field = t->fields[i].type;
    if (i < 3 ? !is_kind(field, TypeKind::kString) : !(field && is_data_value(*field))) return false;
  }
  return true;
}

// A full check of the type before any memory is read; afterwards load_task_result can dereference
// the nested types without tests.
bool is_task_result(const ValType& t) {
  if (t.kind != TypeKind::kVariant || t.cases.size() != 3) return false;
  const auto& completed = t.cases[0].type;
  return is_kind(completed, TypeKind::kResult) && is_kind(completed->ok, TypeKind::kTuple) &&
         completed->ok->types.size() == 1 && completed->ok->types[0] && is_data_value(*completed->ok->types[0]) &&
         completed->err && is_data_value(*completed->err) && is_params(t.cases[1].type, 1) &&
         is_params(t.cases[2].type, 2);
}

// The one-byte discriminant at `ptr` of a variant-like `t` with `cases` cases; one out of range fails
// with the component value path's error.
Result<uint32_t> load_discriminant(abi::Guest& g, const ValType& t, uint32_t ptr, uint32_t cases) {
  auto index = static_cast<uint32_t>(TRY(abi::read_int(g, ptr, 1)));
  // The general loader is called for its error message, which TRY passes on to the caller.
  if (index >= cases) return TRY(abi::load_case(g, t, ptr)).first;
  return index;
}

// The reading counterpart of store_string_value, with the same offsets. The encoding's pointer and
// length are read only if the flag is 1.
Result<StringValue> load_string_value(abi::Guest& g, const ValType& t, const Shape& shape, uint32_t ptr) {
  StringValue value;
  if (TRY(load_discriminant(g, *t.fields[0].type, ptr, 2))) value.encoding = TRY(abi::load_text(g, ptr + shape.text));
  value.data = TRY(abi::load_byte_list(g, ptr + shape.data));
  return value;
}

// Reads one node from the layout that store_inner writes. Child positions are returned as plain
// numbers; the nodes they refer to are read by load_data_value's loop, not by recursion.
Result<DataValueInner> load_inner(abi::Guest& g, const ValType& t, const Shape& shape, uint32_t ptr) {
  using C = DataValueInner::Case;
  const uint32_t index = TRY(load_discriminant(g, t, ptr, 10));
  const uint32_t payload = ptr + shape.payload;
  switch (static_cast<C>(index)) {
    case C::Null:
      return DataValueInner::null();
    case C::Str:
      return DataValueInner::str(TRY(load_string_value(g, *t.cases[index].type, shape, payload)));
    case C::Error:
      return DataValueInner::error(TRY(load_string_value(g, *t.cases[index].type, shape, payload)));
    case C::Int:
      return DataValueInner::integer(static_cast<std::int64_t>(TRY(abi::read_int(g, payload, 8))));
    case C::Uint:
      return DataValueInner::uinteger(TRY(abi::read_int(g, payload, 8)));
    case C::Double:
      return DataValueInner::real(std::bit_cast<double>(TRY(abi::read_int(g, payload, 8))));
    case C::Boolean:
      // Any byte other than 0 counts as true.
      return DataValueInner::boolean(TRY(abi::read_int(g, payload, 1)) != 0);
    case C::Bytes:
      return DataValueInner::bytes(TRY(abi::load_byte_list(g, payload)));
    case C::List: {
      auto [base, length] = TRY(abi::load_list(g, *t.cases[index].type, payload));
      std::vector<NodeIndex> indices;
      indices.reserve(length);
      for (uint32_t i = 0; i < length; ++i)
        indices.push_back(static_cast<NodeIndex>(TRY(abi::read_int(g, base + 2 * i, 2))));
      return DataValueInner::list(std::move(indices));
    }
    case C::Map: {
      const ValType& list = *t.cases[index].type;
      const ValType& entry = *list.element;
      auto [base, length] = TRY(abi::load_list(g, list, payload));
      // Size and offsets are the same for the whole list, so they are worked out once before the
      // loop, as in store_entries.
      const uint32_t size = abi::size_of(entry);
      const uint32_t key_at = abi::field_offset(entry, 0);
      const uint32_t index_at = abi::field_offset(entry, 1);
      std::vector<MapEntry> entries;
      entries.reserve(length);
      for (uint32_t i = 0; i < length; ++i) {
        const uint32_t at = base + i * size;
        StringValue key = TRY(load_string_value(g, *entry.types[0], shape, at + key_at));
        entries.emplace_back(std::move(key), static_cast<NodeIndex>(TRY(abi::read_int(g, at + index_at, 2))));
      }
      return DataValueInner::map(std::move(entries));
    }
  }
  return DataValueInner::null();
}

// With a 32-byte root node at 0, the nodes option has its flag at 32 and its list's pointer and
// length at 36. Root and nodes share one Shape, which is_data_value has made valid for both.
Result<WitDataValue> load_data_value(abi::Guest& g, const ValType& t, uint32_t ptr) {
  const ValType& inner = *t.fields[0].type;
  const Shape shape = Shape::of(inner);
  WitDataValue value{TRY(load_inner(g, inner, shape, ptr + abi::field_offset(t, 0))), std::nullopt};
  const ValType& nodes = *t.fields[1].type;
  auto [has, list] = TRY(abi::load_case(g, nodes, ptr + abi::field_offset(t, 1)));
  // A missing nodes list stays nullopt, while a present but empty one becomes an empty vector, so
  // the two remain distinguishable.
  if (!has) return value;
  auto [base, length] = TRY(abi::load_list(g, *nodes.element, list));
  const uint32_t size = abi::size_of(inner);
  value.nodes.emplace();
  value.nodes->reserve(length);
  for (uint32_t i = 0; i < length; ++i) value.nodes->push_back(TRY(load_inner(g, inner, shape, base + i * size)));
  return value;
}

// Expects a type that has passed is_task_result. Case 0 holds a result, and cases 1 and 2 hold
// records, which is why the field helpers are defined after case 0 has returned.
Result<TaskResult> load_task_result(abi::Guest& g, const ValType& t, uint32_t ptr) {
  auto [index, payload] = TRY(abi::load_case(g, t, ptr));
  const ValType& fields = *t.cases[index].type;
  if (index == 0) {
    auto [side, at] = TRY(abi::load_case(g, fields, payload));
    // Side 1 is the error side, with the data-value directly at `at`; the ok side has a tuple
    // around it, whose first member is located by its offset.
    if (side == 1) return TaskResult{CompletedResult(std::unexpected(TRY(load_data_value(g, *fields.err, at))))};
    const ValType& tuple = *fields.ok;
    return TaskResult{CompletedResult(
        std::tuple<WitDataValue>(TRY(load_data_value(g, *tuple.types[0], at + abi::field_offset(tuple, 0)))))};
  }
  auto text = [&](std::size_t i) { return abi::load_text(g, payload + abi::field_offset(fields, i)); };
  auto data = [&](std::size_t i) {
    return load_data_value(g, *fields.fields[i].type, payload + abi::field_offset(fields, i));
  };
  if (index == 1) return TaskResult{ForwardParams{TRY(text(0)), TRY(text(1)), TRY(text(2)), TRY(data(3))}};
  // Braced initialisation evaluates from left to right, so the fields are read in record order and
  // the first one that fails decides the error.
  return TaskResult{YieldParams{TRY(text(0)), TRY(text(1)), TRY(text(2)), TRY(data(3)), TRY(data(4))}};
}

Result<NodeIndex> lift_index(const Value& value) {
  // The range check comes before the narrowing: 65535 passes, while 65536 would otherwise turn
  // into node 0.
  if (value.kind != TypeKind::kU16 || value.u > 0xffff) return fail("A plug-in value is not a well-formed node index");
  return static_cast<NodeIndex>(value.u);
}

// The general counterpart of load_inner. The literal case numbers follow data_value_inner_type(),
// so a new or moved case has to be changed in both places, and in is_inner and store_inner as
// well.
Result<DataValueInner> lift_inner(const Value& value) {
  const Value* payload = TRY(case_payload(value, TypeKind::kVariant, "data-value-inner"));
  // The null case is the one that may come without a payload; the other cases call this before
  // they dereference it.
  auto need = [&]() -> Result<const Value*> {
    if (!payload) return fail("A plug-in value is not a well-formed data-value-inner");
    return payload;
  };
  switch (value.index) {
    case 0:
      return DataValueInner::null();
    case 1:
      return DataValueInner::str(TRY(lift_string_value(*TRY(need()))));
    case 2:
      return DataValueInner::integer(TRY(need())->s);
    case 3:
      return DataValueInner::uinteger(TRY(need())->u);
    case 4:
      return DataValueInner::real(TRY(need())->f64);
    case 5:
      return DataValueInner::boolean(TRY(need())->boolean);
    case 6:
      return DataValueInner::bytes(TRY(lift_bytes(*TRY(need()))));
    case 7:
      return DataValueInner::error(TRY(lift_string_value(*TRY(need()))));
    case 8: {
      const Value* list = TRY(need());
      std::vector<NodeIndex> indices;
      indices.reserve(list->items.size());
      for (const auto& item : list->items) indices.push_back(TRY(lift_index(item)));
      return DataValueInner::list(std::move(indices));
    }
    case 9: {
      const Value* list = TRY(need());
      std::vector<MapEntry> entries;
      entries.reserve(list->items.size());
      for (const auto& item : list->items) {
        // Confirms the pair before its two members are indexed.
        TRY(expect_items(item, TypeKind::kTuple, 2, "map entry"));
        entries.emplace_back(TRY(lift_string_value(item.items[0])), TRY(lift_index(item.items[1])));
      }
      return DataValueInner::map(std::move(entries));
    }
    default:
      return fail("A plug-in value has the unknown data-value-inner case {}", value.index);
  }
}

// Yields the first four fields of both forward and yield records, in WIT order; lower_task_result
// appends the fifth for a yield.
std::vector<Value> lower_forward_fields(const std::string& capability, const std::string& key,
                                        const std::string& operation, const WitDataValue& data) {
  return cm::value_list(lower_string(capability), lower_string(key), lower_string(operation), lower_data_value(data));
}

// One malformed metadata pair fails the whole entry, and through lift_manifest the whole manifest.
Result<CapabilityEntry> lift_capability_entry(const Value& value) {
  TRY(expect_items(value, TypeKind::kRecord, 3, "capability-entry"));
  CapabilityEntry entry;
  entry.key = TRY(lift_string_value(value.items[0]));
  entry.capability = static_cast<std::uint16_t>(value.items[1].u);
  for (const auto& pair : value.items[2].items) {
    TRY(expect_items(pair, TypeKind::kTuple, 2, "metadata entry"));
    entry.metadata.emplace_back(TRY(lift_string_value(pair.items[0])), TRY(lift_data_value(pair.items[1])));
  }
  return entry;
}

// Metadata names are plain strings here, unlike those of a capability entry, which are
// string-values with an optional encoding.
Result<OperationInfo> lift_operation_info(const Value& value) {
  TRY(expect_items(value, TypeKind::kRecord, 3, "operation-info"));
  OperationInfo info{TRY(lift_string(value.items[0])), TRY(lift_string(value.items[1])), {}};
  for (const auto& pair : value.items[2].items) {
    TRY(expect_items(pair, TypeKind::kTuple, 2, "metadata entry"));
    info.metadata.emplace_back(TRY(lift_string(pair.items[0])), TRY(lift_data_value(pair.items[1])));
  }
  return info;
}

}  // namespace

Value lower_bytes(std::span<const std::uint8_t> bytes) { return Value::from_bytes(bytes); }

// A const vector also selects this overload rather than the span one and is copied into the
// parameter; a caller that moves its vector in avoids that copy.
Value lower_bytes(std::vector<std::uint8_t> bytes) { return Value::from_bytes(std::move(bytes)); }

Value lower_string(std::string text) { return Value::from_string(std::move(text)); }

// Case 0 is none and has no payload; case 1 is some, with the value as its single item.
Value lower_option(std::optional<Value> value) {
  if (!value) return Value::from_case(TypeKind::kOption, 0);
  return Value::from_case(TypeKind::kOption, 1, cm::value_list(std::move(*value)));
}

Value lower_optional_string(const std::optional<std::string>& text) {
  return lower_option(text ? std::optional(lower_string(*text)) : std::nullopt);
}

Value lower_string_value(const StringValue& value) {
  return Value::from_items(TypeKind::kRecord,
                           cm::value_list(lower_optional_string(value.encoding), lower_bytes(value.data)));
}

// Builds the complete Value tree at once. An absent nodes list becomes none and an empty one
// becomes some with an empty list, a difference that lift_data_value preserves.
Value lower_data_value(const WitDataValue& value) {
  std::optional<Value> nodes;
  if (value.nodes) {
    std::vector<Value> items;
    items.reserve(value.nodes->size());
    for (const auto& node : *value.nodes) items.push_back(lower_inner(node));
    nodes = Value::from_items(TypeKind::kList, std::move(items));
  }
  return Value::from_items(TypeKind::kRecord, cm::value_list(lower_inner(value.value), lower_option(std::move(nodes))));
}

// Used when the declared type does not fit the direct layout; the element Values are built at that
// point and not before.
Value NodesLowering::as_values() const {
  std::vector<Value> items;
  items.reserve(nodes_.size());
  for (const auto& node : nodes_) items.push_back(lower_inner(node));
  return Value::from_items(TypeKind::kList, std::move(items));
}

// Lowers the whole node and takes the list out of the resulting variant. List and map nodes have
// exactly one payload item, so items[0] exists.
Value ContainerLowering::as_values() const { return std::move(lower_inner(node_).items[0]); }

// Gives the same data-value as lower_data_value, but leaves its lists as C++ nodes behind lowering
// objects, which write them once the guest is known. The tree is taken by value so that its nodes
// can be moved into those objects.
Value pass_data_value(WitDataValue tree) {
  std::optional<Value> nodes;
  if (tree.nodes) nodes = Value::lowered_by(TypeKind::kList, std::make_shared<NodesLowering>(std::move(*tree.nodes)));
  // ContainerLowering handles lists and maps, so a root of another kind is lowered to an ordinary
  // Value here.
  Value root = tree.value.is_container()
                   ? Value::from_case(TypeKind::kVariant, static_cast<std::uint32_t>(tree.value.kind()),
                                      cm::value_list(Value::lowered_by(
                                          TypeKind::kList, std::make_shared<ContainerLowering>(std::move(tree.value)))))
                   : lower_inner(tree.value);
  return Value::from_items(TypeKind::kRecord, cm::value_list(std::move(root), lower_option(std::move(nodes))));
}

// Fills either task_ or value_: a type of the expected shape is read directly into a TaskResult,
// another is loaded as a Value and left for result() to check and convert.
Result<void> TaskResultLifting::load(abi::Guest& g, const ValType& t, std::uint32_t ptr) {
  if (is_task_result(t))
    task_ = TRY(load_task_result(g, t, ptr));
  else
    value_ = TRY(abi::load(g, t, ptr));
  return {};
}

// Accepts a result that is already a Value; its conversion, with any error, waits until result()
// is called.
Result<void> TaskResultLifting::take(Value value) {
  value_ = std::move(value);
  return {};
}

// Prefers the directly loaded task. The stored task is moved out, hence the rvalue qualifier: the
// object is used up by this call. If neither load nor take has delivered anything, that is an
// error.
Result<TaskResult> TaskResultLifting::result() && {
  if (task_) return std::move(*task_);
  if (!value_) return fail("The plug-in function answered no value");
  return lift_task_result(*value_);
}

Value lower_log_level(WitLogLevel level) {
  return Value::from_case(TypeKind::kEnum, static_cast<std::uint32_t>(level));
}

// The task's kind is the case number: 0 completed, 1 forward, 2 yield. A successful completion is
// nested as variant case 0, result case 0, a tuple of one and then the data-value; an error is
// result case 1 with the data-value and no tuple.
Value lower_task_result(const TaskResult& task) {
  auto index = static_cast<std::uint32_t>(task.kind());
  if (const auto* completed = std::get_if<CompletedResult>(&task.payload)) {
    Value result =
        completed->has_value()
            ? Value::from_case(TypeKind::kResult, 0,
                               cm::value_list(Value::from_items(
                                   TypeKind::kTuple, cm::value_list(lower_data_value(std::get<0>(**completed))))))
            : Value::from_case(TypeKind::kResult, 1, cm::value_list(lower_data_value(completed->error())));
    return Value::from_case(TypeKind::kVariant, index, cm::value_list(std::move(result)));
  }
  if (const auto* forward = std::get_if<ForwardParams>(&task.payload))
    return Value::from_case(
        TypeKind::kVariant, index,
        cm::value_list(Value::from_items(TypeKind::kRecord, lower_forward_fields(forward->capability, forward->key,
                                                                                 forward->operation, forward->data))));
  const auto& yield = std::get<YieldParams>(task.payload);
  auto fields = lower_forward_fields(yield.capability, yield.key, yield.operation, yield.data);
  // Must come last: reference-data is the fifth field of the yield record and lift_task_result
  // reads it at index 4.
  fields.push_back(lower_data_value(yield.reference_data));
  return Value::from_case(TypeKind::kVariant, index,
                          cm::value_list(Value::from_items(TypeKind::kRecord, std::move(fields))));
}

// Puts the six fields in the order of manifest_type(), which lift_manifest then reads back by
// position.
Value lower_manifest(const Manifest& manifest) {
  std::vector<Value> capabilities;
  for (const auto& entry : manifest.capabilities) {
    std::vector<Value> metadata;
    for (const auto& [name, value] : entry.metadata)
      metadata.push_back(
          Value::from_items(TypeKind::kTuple, cm::value_list(lower_string_value(name), lower_data_value(value))));
    capabilities.push_back(Value::from_items(
        TypeKind::kRecord,
        cm::value_list(lower_string_value(entry.key), Value::from_unsigned(TypeKind::kU16, entry.capability),
                       Value::from_items(TypeKind::kList, std::move(metadata)))));
  }
  std::vector<Value> events;
  for (const auto& event : manifest.events) events.push_back(lower_string_value(event));
  return Value::from_items(TypeKind::kRecord,
                           cm::value_list(lower_string_value(manifest.name), lower_string_value(manifest.version),
                                          lower_string_value(manifest.description),
                                          Value::from_unsigned(TypeKind::kU16, manifest.interface_version),
                                          Value::from_items(TypeKind::kList, std::move(capabilities)),
                                          Value::from_items(TypeKind::kList, std::move(events))));
}

Result<std::vector<std::uint8_t>> lift_bytes(const Value& value) {
  if (value.kind != TypeKind::kList) return fail("A plug-in value is not a well-formed list<u8>");
  return value.to_bytes();
}

Result<std::string> lift_string(const Value& value) {
  if (value.kind != TypeKind::kString) return fail("A plug-in value is not a well-formed string");
  return value.text;
}

Result<bool> lift_bool(const Value& value) {
  if (value.kind != TypeKind::kBool) return fail("A plug-in value is not a well-formed bool");
  return value.boolean;
}

namespace {

// The payload of an option in place; null for none.
Result<const Value*> option_payload(const Value& value) {
  const Value* payload = TRY(case_payload(value, TypeKind::kOption, "option"));
  if (value.index == 0) return nullptr;
  if (!payload) return fail("A plug-in value is not a well-formed option");
  return payload;
}

}  // namespace

Result<std::optional<Value>> lift_option(const Value& value) {
  const Value* payload = TRY(option_payload(value));
  if (!payload) return std::optional<Value>();
  return std::optional<Value>(*payload);
}

// For a value the caller gives up: the payload is moved out instead of copied. The pointer serves
// only as the test, and when it is not null it refers to this same items[0].
Result<std::optional<Value>> lift_option(Value&& value) {
  const Value* payload = TRY(option_payload(value));
  if (!payload) return std::optional<Value>();
  return std::optional<Value>(std::move(value.items[0]));
}

Result<StringValue> lift_string_value(const Value& value) {
  TRY(expect_items(value, TypeKind::kRecord, 2, "string-value"));
  StringValue result;
  // Without an encoding the field stays nullopt, which is not the same as an encoding with an
  // empty name.
  if (const Value* encoding = TRY(option_payload(value.items[0]))) result.encoding = TRY(lift_string(*encoding));
  result.data = TRY(lift_bytes(value.items[1]));
  return result;
}

// The general counterpart of load_data_value, also used for metadata values in manifests and
// operation files.
Result<WitDataValue> lift_data_value(const Value& value) {
  TRY(expect_items(value, TypeKind::kRecord, 2, "data-value"));
  WitDataValue result{TRY(lift_inner(value.items[0])), std::nullopt};
  if (const Value* nodes = TRY(option_payload(value.items[1]))) {
    if (nodes->kind != TypeKind::kList) return fail("A plug-in value is not a well-formed data-value");
    // Created before the loop so that an empty list still counts as present.
    result.nodes.emplace();
    result.nodes->reserve(nodes->items.size());
    for (const auto& node : nodes->items) result.nodes->push_back(TRY(lift_inner(node)));
  }
  return result;
}

Result<WitLogLevel> lift_log_level(const Value& value) {
  // Trace is the upper bound of the check, so it has to remain the last enumerator for the cast
  // below to stay in range.
  if (value.kind != TypeKind::kEnum || value.index > static_cast<std::uint32_t>(WitLogLevel::Trace))
    return fail("A plug-in value is not a well-formed log-level");
  return static_cast<WitLogLevel>(value.index);
}

// Checks the number of fields before indexing them, which makes a record of the wrong size an
// error. The counts are those of task_result_type(): 4 for forward and 5 for yield.
Result<TaskResult> lift_task_result(const Value& value) {
  const Value* payload = TRY(case_payload(value, TypeKind::kVariant, "task-result"));
  // Unlike a data-value-inner, a task-result has no case without a payload, so a missing one is an
  // error whatever the case number.
  if (!payload) return fail("A plug-in value is not a well-formed task-result");
  switch (value.index) {
    case 0: {
      const Value* side = TRY(case_payload(*payload, TypeKind::kResult, "task-result"));
      if (!side) return fail("A plug-in value is not a well-formed task-result");
      // The error side leaves here, before the tuple check, because its data-value is not wrapped
      // in a tuple.
      if (payload->index == 1) return TaskResult{CompletedResult(std::unexpected(TRY(lift_data_value(*side))))};
      TRY(expect_items(*side, TypeKind::kTuple, 1, "task-result"));
      return TaskResult{CompletedResult(std::tuple<WitDataValue>(TRY(lift_data_value(side->items[0]))))};
    }
    case 1: {
      TRY(expect_items(*payload, TypeKind::kRecord, 4, "forward-params"));
      const auto& f = payload->items;
      return TaskResult{ForwardParams{TRY(lift_string(f[0])), TRY(lift_string(f[1])), TRY(lift_string(f[2])),
                                      TRY(lift_data_value(f[3]))}};
    }
    case 2: {
      TRY(expect_items(*payload, TypeKind::kRecord, 5, "yield-params"));
      const auto& f = payload->items;
      return TaskResult{YieldParams{TRY(lift_string(f[0])), TRY(lift_string(f[1])), TRY(lift_string(f[2])),
                                    TRY(lift_data_value(f[3])), TRY(lift_data_value(f[4]))}};
    }
    default:
      return fail("A plug-in value has the unknown task-result case {}", value.index);
  }
}

// Stops at the first field, capability or event that cannot be lifted and returns that error, so a
// caller gets a complete manifest or none.
Result<Manifest> lift_manifest(const Value& value) {
  TRY(expect_items(value, TypeKind::kRecord, 6, "manifest"));
  const auto& f = value.items;
  Manifest manifest;
  manifest.name = TRY(lift_string_value(f[0]));
  manifest.version = TRY(lift_string_value(f[1]));
  manifest.description = TRY(lift_string_value(f[2]));
  manifest.interface_version = static_cast<std::uint16_t>(f[3].u);
  for (const auto& entry : f[4].items) manifest.capabilities.push_back(TRY(lift_capability_entry(entry)));
  for (const auto& event : f[5].items) manifest.events.push_back(TRY(lift_string_value(event)));
  return manifest;
}

// Operations keep the order in which the plug-in listed them, and one that fails to lift fails the
// whole file.
Result<OperationsFile> lift_operations_file(const Value& value) {
  TRY(expect_items(value, TypeKind::kRecord, 2, "operations-file"));
  OperationsFile file{TRY(lift_string(value.items[0])), {}};
  for (const auto& info : value.items[1].items) file.operations.push_back(TRY(lift_operation_info(info)));
  return file;
}

}  // namespace tamso::plugin_manager::wit
