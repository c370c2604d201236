// Assembly of component text. Each scope (component, component type, instance type, core module type)
// keeps the index spaces of the text format and a list of emitted items; abbreviations are expanded by
// emitting the out-of-line definitions they stand for just before the item that uses them, which is where
// the binary format needs them.

#include "wasm/text/assemble.h"

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "support/try.h"
#include "wasm/text/core_module.h"

namespace tamso::wasm::text {

// Scans the spans for the shortest one holding the offset. Nested definitions leave overlapping
// spans, so shortest means innermost; on equal lengths <= keeps the later one, which is the inner
// one because push() puts an item's own span ahead of those inside it. With spans 8..20 and
// 20..30, offset 20 yields the first: the strict pass leaves out a span's begin and takes in its
// end. Returns null when no span holds the offset; the pointer it returns lives as long as the
// spans do.
const Pos* AssembledComponent::place_of(size_t offset) const {
  const SourceSpan* best = nullptr;
  auto consider = [&](bool strict) {
    for (const auto& s : spans) {
      bool inside = strict ? (s.begin < offset && offset <= s.end) : (s.begin <= offset && offset <= s.end);
      if (inside && (!best || s.end - s.begin <= best->end - best->begin)) best = &s;
    }
  };
  // The decoder reports the offset after the bytes it has read, so a definition owns its end offset.
  consider(true);
  if (!best) consider(false);
  return best ? &best->pos : nullptr;
}

namespace {

using Bytes = std::vector<uint8_t>;

// Index spaces: the component sorts, then the core sorts.
enum Space : uint8_t {
  // The order carries meaning: is_core() compares against kCoreFunc, and space_name(),
  // core_sort_byte() and put_sort() index their tables by these values. A new space needs an entry
  // at the matching position in those tables.
  kFunc, kValue, kType, kComponent, kInstance,
  kCoreFunc, kCoreTable, kCoreMemory, kCoreGlobal, kCoreTag, kCoreType, kCoreModule, kCoreInstance,
  kSpaceCount,
};

bool is_core(Space s) { return s >= kCoreFunc; }

const char* space_name(Space s) {
  static const char* names[] = {"func", "value", "type", "component", "instance", "core func", "core table",
                                "core memory", "core global", "core tag", "core type", "core module",
                                "core instance"};
  return names[s];
}

std::optional<Space> component_sort(std::string_view word) {
  if (word == "func") return kFunc;
  if (word == "value") return kValue;
  if (word == "type") return kType;
  if (word == "component") return kComponent;
  if (word == "instance") return kInstance;
  return std::nullopt;
}

std::optional<Space> core_sort(std::string_view word) {
  if (word == "func") return kCoreFunc;
  if (word == "table") return kCoreTable;
  if (word == "memory") return kCoreMemory;
  if (word == "global") return kCoreGlobal;
  if (word == "tag") return kCoreTag;
  if (word == "type") return kCoreType;
  if (word == "module") return kCoreModule;
  if (word == "instance") return kCoreInstance;
  return std::nullopt;
}

// Valid for core spaces only: the subtraction makes kCoreFunc entry 0 of the table, and a
// component space would index before its start.
uint8_t core_sort_byte(Space s) {
  static const uint8_t bytes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x10, 0x11, 0x12};
  return bytes[s - kCoreFunc];
}

// Unsigned LEB128, seven bits a byte from the lowest up, with the high bit set while more follow:
// 300 becomes 0xac 0x02. The loop tests at its end so that zero still writes one byte. The wide
// parameter also takes the size_t lengths of names and payloads.
void put_u32(Bytes& out, uint64_t v) {
  do {
    uint8_t b = v & 0x7f;
    v >>= 7;
    out.push_back(v ? (b | 0x80) : b);
  } while (v);
}

// Signed LEB128. It stops once the rest of the value equals the sign in bit 0x40 of the byte just
// made, so 63 takes one byte but 64 needs two, 0xc0 0x00: a lone 0x40 would read back as -64. The
// shift keeps the sign of a negative value, which is how v reaches -1.
void put_s64(Bytes& out, int64_t v) {
  while (true) {
    uint8_t b = v & 0x7f;
    v >>= 7;
    bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
    out.push_back(done ? b : (b | 0x80));
    if (done) return;
  }
}

void put_name(Bytes& out, std::string_view name) {
  put_u32(out, name.size());
  out.insert(out.end(), name.begin(), name.end());
}

void put_bytes(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// A vector: its length, then its items already encoded.
void put_vec(Bytes& out, uint32_t count, const Bytes& items) {
  put_u32(out, count);
  put_bytes(out, items);
}

// Writes one byte for a component sort and two for a core one, the first of them 0x00: kFunc gives
// 0x01, kCoreMemory gives 0x00 0x02. Places that admit just core sorts call core_sort_byte() and
// leave the prefix out.
void put_sort(Bytes& out, Space s) {
  if (is_core(s)) {
    out.push_back(0x00);
    out.push_back(core_sort_byte(s));
    return;
  }
  static const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  out.push_back(bytes[s]);
}

// Bytes with the source places of the definitions inside them.
struct Chunk {
  // The spans hold offsets into these bytes, so more bytes may be added at the end, but putting
  // something in front means starting a new chunk and appending this one to it.
  Bytes bytes;
  std::vector<SourceSpan> spans;

  void append(const Chunk& other) {
    // Offsets of the other chunk count from its own start, so they move up by the length held here
    // before its bytes arrive: a span 0..5 appended after 8 bytes becomes 8..13. The base has to
    // be read before put_bytes() grows the buffer.
    size_t base = bytes.size();
    put_bytes(bytes, other.bytes);
    for (auto s : other.spans) spans.push_back({s.begin + base, s.end + base, s.pos});
  }
};

// What a definition or declarator is; a scope decides its encoding.
enum class What : uint8_t { kCoreModule, kCoreInstance, kCoreType, kComponent, kInstance, kAlias, kType, kCanon,
                            kStart, kImport, kExport };

const char* what_name(What w) {
  static const char* names[] = {"core module", "core instance", "core type", "component", "instance", "alias",
                                "type", "canon", "start", "import", "export"};
  return names[static_cast<size_t>(w)];
}

// One level of the text: a component body or a type body being assembled. Each index space has its
// own counter and its own identifiers, so $a can stand for a type and a function at once. Scopes
// live on the stack of the method that assembles the body, and an inner one points to its parent,
// which stays alive until the inner body is done.
struct Scope {
  enum class Kind : uint8_t { kComponent, kComponentType, kInstanceType, kModuleType };
  Kind kind = Kind::kComponent;
  Scope* parent = nullptr;
  std::string id;  // the `$id` naming this scope in outer aliases
  // The next free index of each space. It must grow in step with the emitted items that define
  // something, because the binary holds no identifiers and a reader numbers definitions by
  // counting them.
  std::array<uint32_t, kSpaceCount> counts{};
  // Holds named definitions and the outer aliases that index() makes for names of enclosing
  // scopes; an unnamed item uses up an index but has no entry.
  std::array<std::unordered_map<std::string, uint32_t>, kSpaceCount> names;
  std::vector<std::pair<uint8_t, Chunk>> items;  // component: (section id, body); types: (0, declarator)
  // Inline exports, emitted after the last definition (where jco puts them too).
  std::vector<std::tuple<const Node*, Space, uint32_t>> inline_exports;

  const char* kind_name() const {
    switch (kind) {
      case Kind::kComponent: return "a component";
      case Kind::kComponentType: return "a component type";
      case Kind::kInstanceType: return "an instance type";
      case Kind::kModuleType: return "a core module type";
    }
    return "";
  }
};

std::string describe(const Node& node) {
  switch (node.kind) {
    case Node::Kind::kString: return "a string";
    case Node::Kind::kAtom: return fmt::format("'{}'", node.text);
    case Node::Kind::kList:
      if (node.items.empty()) return "'()'";
      if (node.items[0].kind == Node::Kind::kAtom) {
        if (node.items[0].text == "core" && node.items.size() > 1 && node.items[1].kind == Node::Kind::kAtom)
          return fmt::format("'(core {}'", node.items[1].text);
        return fmt::format("'({}'", node.items[0].text);
      }
      return "a list";
  }
  return "";
}

// Reads the elements of one list in order.
class Cursor {
 public:
  // Holds a reference to the list, so the node must outlive the cursor. The start index skips the
  // head of a form (1) or of a core form (2); it may lie past the end, which done() and
  // remaining() treat as empty.
  Cursor(const Node& list, size_t start) : list_(list), i_(start) {}

  bool done() const { return i_ >= list_.items.size(); }
  const Node* peek() const { return done() ? nullptr : &list_.items[i_]; }
  // Does not check for the end, so a caller must know that done() is false. The reference points
  // into the list and stays good after the cursor moves on.
  const Node& take() { return list_.items[i_++]; }
  size_t remaining() const { return done() ? 0 : list_.items.size() - i_; }

  Result<const Node*> next(const char* what) {
    if (done()) return fail_at(list_.close, "Expected {}, found ')'", what);
    return &take();
  }
  /// Takes the next item, which must be the form `(head ...)`; the cursor is not done.
  Result<const Node*> form(const char* head) {
    const Node& n = take();
    if (!n.is_form(head)) return fail_at(n.pos, "Expected '({}', found {}", head, describe(n));
    return &n;
  }
  Result<std::string> string(const char* what) {
    const Node* n = TRY(next(what));
    if (!n->is_string()) return fail_at(n->pos, "Expected {}, found {}", what, describe(*n));
    return n->text;
  }
  std::string optional_id() {
    if (!done() && peek()->is_id()) return take().text;
    return {};
  }
  bool optional_keyword(std::string_view word) {
    if (!done() && peek()->is_keyword(word)) {
      ++i_;
      return true;
    }
    return false;
  }
  Result<void> end() {
    if (!done()) return fail_at(peek()->pos, "Unexpected {}, expected ')'", describe(*peek()));
    return {};
  }
  const Node& list() const { return list_; }

 private:
  const Node& list_;
  size_t i_;
};

Result<void> discard(Result<uint32_t> index) {
  if (!index) return std::unexpected(std::move(index.error()));
  return {};
}

// Reads a decimal or 0x number that fits 32 bits and returns nothing otherwise, so callers such as
// limits() also use it to test whether an atom is a number at all.
std::optional<uint32_t> parse_u32(const std::string& text) {
  std::string digits;
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  for (size_t i = hex ? 2 : 0; i < text.size(); ++i) {
    char c = text[i];
    // An underscore is dropped just between digits. One at the start, at the end or before another
    // underscore is kept in digits, where the loop below rejects it: 1_000 reads as 1000, while
    // _1, 1_ and 1__0 fail.
    if (c == '_' && i > (hex ? 2u : 0u) && i + 1 < text.size() && text[i + 1] != '_') continue;
    digits += c;
  }
  if (digits.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    // Checked at each digit, so v stays below 2^32 before the next multiplication and the 64-bit
    // arithmetic cannot wrap, however long the text is.
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// The codes run from 0x64 to 0x7f: one byte with bit 0x40 set, which as signed LEB128 is a
// negative number. That keeps them apart from type indices, which valtype() writes with put_s64()
// and which are not negative.
std::optional<uint8_t> primitive_type(std::string_view word) {
  static const std::pair<std::string_view, uint8_t> table[] = {
      {"bool", 0x7f}, {"s8", 0x7e}, {"u8", 0x7d}, {"s16", 0x7c}, {"u16", 0x7b}, {"s32", 0x7a}, {"u32", 0x79},
      {"s64", 0x78}, {"u64", 0x77}, {"f32", 0x76}, {"f64", 0x75}, {"char", 0x74}, {"string", 0x73},
      {"float32", 0x76}, {"float64", 0x75}, {"error-context", 0x64}};  // float32/64: older names of f32/f64
  for (const auto& [name, code] : table)
    if (name == word) return code;
  return std::nullopt;
}

std::optional<uint8_t> core_value_type(std::string_view word) {
  static const std::pair<std::string_view, uint8_t> table[] = {
      {"i32", 0x7f}, {"i64", 0x7e}, {"f32", 0x7d}, {"f64", 0x7c}, {"v128", 0x7b}, {"funcref", 0x70},
      {"externref", 0x6f}};
  for (const auto& [name, code] : table)
    if (name == word) return code;
  return std::nullopt;
}

// An `(export "name")` or `(import "name")` abbreviation inside a definition: a name and attributes only.
bool is_inline_name(const Node& node, std::string_view head) {
  // Tells the abbreviation from the full form with the same head: (export "f") and (export "f"
  // (versionsuffix "1")) pass, while (export "f" (func 0)) fails, as 0 is not a string, and
  // (export "f" (func $i "g")) fails by its three elements.
  if (!node.is_form(head) || node.items.size() < 2 || !node.items[1].is_string()) return false;
  for (size_t i = 2; i < node.items.size(); ++i)
    if (!node.items[i].is_list() || node.items[i].items.size() != 2 || !node.items[i].items[1].is_string())
      return false;
  return true;
}

// Walks the parsed text once and builds the bytes bottom up. A method collects its item in a local
// buffer while the helpers it calls emit what that item refers to (aliases, inline types, nested
// instances) into the same scope; its own emit() comes last. A referenced definition thus lands
// before its user and has its index by the time the user is encoded. The first error ends the run.
class Assembler {
 public:
  explicit Assembler(std::string_view source) : source_(source) {}

  Result<Chunk> top(const std::vector<Node>& nodes) {
    if (nodes.empty()) return fail_at(Pos{}, "Expected '(component', found the end of the text");
    const Node& first = nodes[0];
    if (first.is_form("module"))
      return fail_at(first.pos, "The text is a WebAssembly core module, not a component");
    if (!first.is_form("component"))
      return fail_at(first.pos, "Expected '(component', found {}", describe(first));
    if (nodes.size() > 1) return fail_at(nodes[1].pos, "Unexpected {} after the component", describe(nodes[1]));
    Cursor c(first, 1);
    Scope scope;
    scope.id = c.optional_id();
    return component_body(scope, c);
  }

 private:
  // ---- scopes and items ----

  Result<Chunk> component_body(Scope& scope, Cursor& c) {
    while (!c.done()) TRY(definition(scope, c.take()));
    // Runs after the last definition. An export takes a new index in its space, so emitting it in
    // place would shift the numbers of later definitions; this way, when (func (export "a") ...)
    // is function 0, the next func is still function 1. export_inline() adds to items and not to
    // inline_exports, so the loop's iterators stay valid.
    for (const auto& [node, space, index] : scope.inline_exports) TRY(export_inline(scope, *node, space, index));
    Chunk out;
    // The fixed preamble of a component. A nested component comes from this same method and
    // carries its own copy inside its section.
    out.bytes = {0x00, 0x61, 0x73, 0x6d, 0x0d, 0x00, 0x01, 0x00};
    const auto& items = scope.items;
    for (size_t i = 0; i < items.size();) {
      uint8_t section = items[i].first;
      Chunk payload;
      size_t j = i + 1;
      // These three sections (core module, component and start) hold a single item with no count
      // in front, so two such items in a row become two sections.
      if (section == 1 || section == 4 || section == 9) {
        payload = items[i].second;
      } else {
        while (j < items.size() && items[j].first == section) ++j;
        // A run of neighbours with the same section number shares one section, which begins with
        // their count: type, type, import gives a section 7 with count 2 and a section 10 with
        // count 1. A type after that import opens another section 7, as items must keep their
        // order for indices and references to hold.
        put_u32(payload.bytes, j - i);
        for (size_t k = i; k < j; ++k) payload.append(items[k].second);
      }
      out.bytes.push_back(section);
      put_u32(out.bytes, payload.bytes.size());
      out.append(payload);
      i = j;
    }
    return out;
  }

  // The declarators of a component, instance or module type, after its opening byte.
  Chunk declarators(const Scope& scope, uint8_t opcode) {
    // In a type the declarators stay in one list under a single count, whatever their sort,
    // because push() has already put the kind of each in its first byte.
    Chunk out;
    out.bytes.push_back(opcode);
    put_u32(out.bytes, scope.items.size());
    for (const auto& item : scope.items) out.append(item.second);
    return out;
  }

  // Gives the section number in a component, or the leading byte of a declarator in a type. An
  // empty result means that the item is not allowed there, and push() turns it into the error; an
  // import in an instance type is refused this way.
  static std::optional<uint8_t> encoding(const Scope& scope, What what) {
    using K = Scope::Kind;
    switch (scope.kind) {
      case K::kComponent: {
        static const uint8_t sections[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        return sections[static_cast<size_t>(what)];
      }
      case K::kComponentType:
      case K::kInstanceType:
        switch (what) {
          case What::kCoreType: return 0x00;
          case What::kType: return 0x01;
          case What::kAlias: return 0x02;
          case What::kImport: if (scope.kind == K::kComponentType) return 0x03; return std::nullopt;
          case What::kExport: return 0x04;
          default: return std::nullopt;
        }
      case K::kModuleType:
        switch (what) {
          case What::kImport: return 0x00;
          case What::kCoreType: return 0x01;
          case What::kAlias: return 0x02;
          case What::kExport: return 0x03;
          default: return std::nullopt;
        }
    }
    return std::nullopt;
  }

  // Appends an item to `scope`, recording where it came from.
  Result<void> push(Scope& scope, What what, Chunk body, const Pos& pos) {
    auto code = encoding(scope, what);
    if (!code) return fail_at(pos, "'({}' cannot appear in {}", what_name(what), scope.kind_name());
    Chunk item;
    // A component keeps the code beside the body, as component_body() groups items by it; a type
    // writes it as the first byte of the declarator and stores 0 instead. Appending the body after
    // that byte also shifts the body's spans by one.
    if (scope.kind == Scope::Kind::kComponent) {
      item = std::move(body);
    } else {
      item.bytes.push_back(*code);
      item.append(body);
    }
    // The item's own span goes in front of the inner ones and covers the whole item; place_of()
    // relies on that order when two spans have the same length.
    item.spans.insert(item.spans.begin(), SourceSpan{0, item.bytes.size(), pos});
    scope.items.emplace_back(scope.kind == Scope::Kind::kComponent ? *code : 0, std::move(item));
    return {};
  }

  // Adds a new index to `space`, named `id` when given.
  Result<uint32_t> bind(Scope& scope, Space space, const std::string& id, const Pos& pos) {
    // An index is used up whether or not the item has a name, since a reader counts unnamed items
    // too. A name may be bound once in each space; the same name in another space is no clash.
    uint32_t index = scope.counts[space]++;
    if (!id.empty() && !scope.names[space].emplace(id, index).second)
      return fail_at(pos, "The identifier '{}' is already bound to a {}", id, space_name(space));
    return index;
  }

  // The push comes first, so an item that the scope refuses takes no index and binds no name. One
  // call defines exactly one index; items that define none, such as start, call push() alone.
  Result<uint32_t> emit(Scope& scope, What what, Chunk body, const Pos& pos, Space space, const std::string& id) {
    TRY(push(scope, what, std::move(body), pos));
    return bind(scope, space, id, pos);
  }

  static Chunk chunk(Bytes bytes) { return Chunk{std::move(bytes), {}}; }

  // ---- indices ----

  static bool outer_aliasable(Space s) { return s == kType || s == kComponent || s == kCoreModule || s == kCoreType; }

  // Turns a number or an identifier into an index of the given scope. A number is passed on as
  // written; an identifier is looked up here, then outwards. Resolving one can emit an alias, so a
  // caller must do it before it emits its own item.
  Result<uint32_t> index(Scope& scope, const Node& node, Space space) {
    if (node.kind == Node::Kind::kAtom && !node.is_id()) {
      auto n = parse_u32(node.text);
      if (!n) return fail_at(node.pos, "Expected a {} index or identifier, found {}", space_name(space), describe(node));
      return *n;
    }
    if (!node.is_id())
      return fail_at(node.pos, "Expected a {} index or identifier, found {}", space_name(space), describe(node));
    auto found = scope.names[space].find(node.text);
    if (found != scope.names[space].end()) return found->second;
    // Depth counts the scopes to climb and becomes the count in the alias, with 1 for the parent.
    // The nearest scope that has the name wins.
    uint32_t depth = 1;
    for (Scope* outer = scope.parent; outer; outer = outer->parent, ++depth) {
      auto it = outer->names[space].find(node.text);
      if (it == outer->names[space].end()) continue;
      if (!outer_aliasable(space))
        return fail_at(node.pos, "The {} '{}' belongs to an enclosing scope; only types, components, core modules "
                       "and core types can be used across scopes", space_name(space), node.text);
      // An identifier of an enclosing scope stands for an outer alias, made once and bound to that name.
      return alias_outer(scope, space, depth, it->second, node.text, node.pos);
    }
    return fail_at(node.pos, "Unknown {} '{}'", space_name(space), node.text);
  }

  // `idx`, `(sort idx)`, `(sort idx "export"...)` or the `core`-prefixed forms, for a known space. Inside
  // core instances the core sorts are written without `core`, so both spellings are taken for them.
  Result<uint32_t> ref(Scope& scope, const Node& node, Space space) {
    if (!node.is_list()) return index(scope, node, space);
    // After a leading core the sort is the second word. It must equal the wanted space exactly, so
    // (core func $f) does not pass where kFunc is wanted; an empty sort fails the same comparison.
    size_t first = node.is_form("core") ? 1 : 0;
    std::optional<Space> sort;
    if (first < node.items.size() && node.items[first].kind == Node::Kind::kAtom) {
      const std::string& word = node.items[first].text;
      sort = first == 1 || is_core(space) ? core_sort(word) : component_sort(word);
    }
    if (sort != space) return fail_at(node.pos, "Expected a reference to a {}, found {}", space_name(space), describe(node));
    return sorted_ref(scope, node, first + 1, space);
  }

  // The arguments of `(sort idx "name"*)` from `first`: a plain index or an inline export alias chain.
  Result<uint32_t> sorted_ref(Scope& scope, const Node& node, size_t first, Space space) {
    Cursor c(node, first);
    const Node* target = TRY(c.next("an index or identifier"));
    // One element is a plain reference. With names after it, the element is an instance instead:
    // (func $i "a" "b") takes the instance "a" out of $i, then the func "b" out of that, with one
    // alias emitted for each name.
    if (c.done()) return index(scope, *target, space);
    // Core modules are exported by component instances, never by core instances.
    if (is_core(space) && space != kCoreModule) {
      uint32_t instance = TRY(index(scope, *target, kCoreInstance));
      std::string name = TRY(c.string("an export name"));
      TRY(c.end());
      return alias_core_export(scope, space, instance, name, {}, node.pos);
    }
    uint32_t instance = TRY(index(scope, *target, kInstance));
    while (true) {
      std::string name = TRY(c.string("an export name"));
      if (c.done()) return alias_export(scope, space, instance, name, {}, node.pos);
      instance = TRY(alias_export(scope, kInstance, instance, name, {}, node.pos));
    }
  }

  // `(sort idx ...)` of any sort; `core_context` lets core sorts go without `core`.
  Result<std::pair<Space, uint32_t>> externidx(Scope& scope, const Node& node, bool core_context) {
    if (node.is_list() && !node.items.empty() && node.items[0].kind == Node::Kind::kAtom) {
      std::optional<Space> space;
      size_t first = 1;
      if (node.items[0].is_keyword("core") && node.items.size() > 1) {
        space = core_sort(node.items[1].text);
        first = 2;
      } else {
        space = core_context ? core_sort(node.items[0].text) : component_sort(node.items[0].text);
      }
      if (space) return std::pair{*space, TRY(sorted_ref(scope, node, first, *space))};
    }
    return fail_at(node.pos, "Expected a reference such as '(func $f)', found {}", describe(node));
  }

  // ---- aliases ----

  Result<uint32_t> alias_export(Scope& scope, Space space, uint32_t instance, const std::string& name,
                                const std::string& id, const Pos& pos) {
    Bytes b;
    put_sort(b, space);
    b.push_back(0x00);
    put_u32(b, instance);
    put_name(b, name);
    return emit(scope, What::kAlias, chunk(std::move(b)), pos, space, id);
  }

  Result<uint32_t> alias_core_export(Scope& scope, Space space, uint32_t instance, const std::string& name,
                                     const std::string& id, const Pos& pos) {
    Bytes b;
    put_sort(b, space);
    b.push_back(0x01);
    put_u32(b, instance);
    put_name(b, name);
    return emit(scope, What::kAlias, chunk(std::move(b)), pos, space, id);
  }

  Result<uint32_t> alias_outer(Scope& scope, Space space, uint32_t count, uint32_t index, const std::string& id,
                               const Pos& pos) {
    Bytes b;
    // A module type writes its aliases in a shorter way: the core type sort without the 0x00 that
    // put_sort() would put in front, then 0x01 in place of 0x02. The count and index that follow
    // are the same.
    if (scope.kind == Scope::Kind::kModuleType) {
      if (space != kCoreType) return fail_at(pos, "A core module type can only alias core types");
      b = {0x10, 0x01};
    } else {
      put_sort(b, space);
      b.push_back(0x02);
    }
    put_u32(b, count);
    put_u32(b, index);
    return emit(scope, What::kAlias, chunk(std::move(b)), pos, space, id);
  }

  // `(alias export i "n" (sort $id?))`, `(alias core export ...)`, `(alias outer n i (sort $id?))`. The
  // target sort comes from `inverted` (for `(func $f (alias ...))`) or from the last element.
  Result<uint32_t> alias(Scope& scope, const Node& form, std::optional<Space> inverted_space = {},
                         const std::string& inverted_id = {}) {
    Cursor c(form, 1);
    const Node* kind = TRY(c.next("'export', 'core export' or 'outer'"));
    bool core = kind->is_keyword("core");
    if (core) kind = TRY(c.next("'export'"));
    // Reads the end of the alias form. In (func $f (alias ...)) the sort and name are known from
    // outside and nothing may follow; in the plain form the last element gives both. It has to run
    // after the other elements are read, since it uses the same cursor and checks that the form
    // ends.
    auto target = [&](bool core_sort_wanted) -> Result<std::pair<Space, std::string>> {
      if (inverted_space) {
        TRY(c.end());
        return std::pair{*inverted_space, inverted_id};
      }
      const Node* s = TRY(c.next("the sort of the alias, such as '(func $f)'"));
      std::optional<Space> space;
      size_t first = 1;
      if (s->is_list() && !s->items.empty() && s->items[0].is_keyword("core") && s->items.size() > 1) {
        space = core_sort(s->items[1].text);
        first = 2;
      } else if (s->is_list() && !s->items.empty()) {
        space = scope.kind == Scope::Kind::kModuleType ? core_sort(s->items[0].text) : component_sort(s->items[0].text);
      }
      Cursor sc(*s, first);
      if (!space || (core_sort_wanted && !is_core(*space)))
        return fail_at(s->pos, "Expected the sort of the alias, such as '(func $f)', found {}", describe(*s));
      std::string id = sc.optional_id();
      TRY(sc.end());
      TRY(c.end());
      return std::pair{*space, id};
    };
    if (kind->is_keyword("export")) {
      const Node* instance_node = TRY(c.next("an instance"));
      std::string name = TRY(c.string("an export name"));
      auto [space, id] = TRY(target(core));
      if (core) {
        // An inverted alias skips the check in target(), so (func $f (alias core export $i "f"))
        // is caught here.
        if (!is_core(space)) return fail_at(form.pos, "A core export alias must name a core sort");
        uint32_t instance = TRY(index(scope, *instance_node, kCoreInstance));
        return alias_core_export(scope, space, instance, name, id, form.pos);
      }
      uint32_t instance = TRY(index(scope, *instance_node, kInstance));
      return alias_export(scope, space, instance, name, id, form.pos);
    }
    if (core || !kind->is_keyword("outer"))
      return fail_at(kind->pos, "Expected 'export', 'core export' or 'outer', found {}", describe(*kind));
    const Node* count_node = TRY(c.next("the number of enclosing scopes"));
    const Node* index_node = TRY(c.next("an index or identifier"));
    auto [space, id] = TRY(target(false));
    // Starts at the scope itself, so a count of 0 means the current scope and 1 its parent. By
    // name, the walk counts the scopes it passes; an unnamed scope cannot match, since its id is
    // empty.
    Scope* outer = &scope;
    uint32_t count = 0;
    if (count_node->is_id()) {
      while (outer && outer->id != count_node->text) outer = outer->parent, ++count;
      if (!outer) return fail_at(count_node->pos, "No enclosing scope is named '{}'", count_node->text);
    } else {
      auto n = parse_u32(count_node->text);
      if (!n || count_node->kind != Node::Kind::kAtom)
        return fail_at(count_node->pos, "Expected the number of enclosing scopes, found {}", describe(*count_node));
      for (count = 0; count < *n; ++count) {
        outer = outer->parent;
        if (!outer) return fail_at(count_node->pos, "There are fewer than {} enclosing scopes", *n);
      }
    }
    uint32_t target_index;
    if (index_node->is_id()) {
      // Looked up directly rather than through index(), which would search further out and emit an
      // alias into the enclosing scope. The form says which scope is meant, so a name missing
      // there is an error.
      auto it = outer->names[space].find(index_node->text);
      if (it == outer->names[space].end())
        return fail_at(index_node->pos, "Unknown {} '{}' in the enclosing scope", space_name(space), index_node->text);
      target_index = it->second;
    } else {
      target_index = TRY(index(*outer, *index_node, space));
    }
    return alias_outer(scope, space, count, target_index, id, form.pos);
  }

  // ---- definitions ----

  Result<void> definition(Scope& scope, const Node& node) {
    // The guard is created after enter() has succeeded, because a failing enter() has counted no
    // level that could be given back. Nested components come through here again, so their depth is
    // bounded.
    TRY(enter(node.pos));
    Leave leave{depth_};
    if (!node.is_list() || node.items.empty() || node.items[0].kind != Node::Kind::kAtom)
      return fail_at(node.pos, "Expected a definition, found {}", describe(node));
    const std::string& head = node.items[0].text;
    if (head == "core") {
      if (node.items.size() < 2) return fail_at(node.pos, "Expected a core definition, found '(core'");
      const std::string& sort = node.items[1].text;
      if (sort == "module") return core_module_def(scope, node);
      if (sort == "instance") return core_instance_def(scope, node);
      if (sort == "type") return core_type_def(scope, node);
      if (auto space = core_sort(sort); space && node.items[1].kind == Node::Kind::kAtom) return core_item_def(scope, node, *space);
      return fail_at(node.pos, "Unknown definition {}", describe(node));
    }
    if (head == "component") return component_def(scope, node);
    if (head == "instance") return instance_def(scope, node);
    if (head == "alias") return discard(alias(scope, node));
    if (head == "type") return type_def(scope, node);
    if (head == "canon") return discard(canon(scope, node, {}));
    if (head == "func") return func_def(scope, node);
    if (head == "start") return start(scope, node);
    if (head == "import") return import_def(scope, node);
    if (head == "export") return export_def(scope, node);
    if (head == "value") return fail_at(node.pos, "Value definitions are not supported");
    return fail_at(node.pos, "Unknown definition {}", describe(node));
  }

  // Collects `(export "name")` abbreviations at the cursor.
  std::vector<const Node*> inline_exports(Cursor& c) {
    // Stops at the first element that is not the short form, so in (instance (export "a" (func
    // $f))) the export stays for instance_exports() to read.
    std::vector<const Node*> out;
    while (!c.done() && is_inline_name(*c.peek(), "export")) out.push_back(&c.take());
    return out;
  }

  const Node* inline_import(Cursor& c) {
    if (!c.done() && is_inline_name(*c.peek(), "import")) return &c.take();
    return nullptr;
  }

  Result<void> export_inline(Scope& scope, const Node& e, Space space, uint32_t index) {
    Cursor c(e, 1);
    Chunk b = TRY(name_attributes(c));
    put_sort(b.bytes, space);
    put_u32(b.bytes, index);
    // The 0x00 says that no type is given, as in export_def(). The index that this export defines
    // stays unnamed, so $f still means the function itself and not its export.
    b.bytes.push_back(0x00);
    TRY(emit(scope, What::kExport, std::move(b), e.pos, space, {}));
    return {};
  }

  Result<void> defer_exports(Scope& scope, const std::vector<const Node*>& exports, Space space, uint32_t index) {
    // Keeps the nodes for component_body() to emit at the end; the pointers lead into the parsed
    // tree, which assemble_component() holds until assembly is over. Type scopes have no such
    // later step, hence the error.
    for (const Node* e : exports) {
      if (scope.kind != Scope::Kind::kComponent) return fail_at(e->pos, "An inline export cannot appear in {}", scope.kind_name());
      scope.inline_exports.emplace_back(e, space, index);
    }
    return {};
  }

  // A name string and its attributes: `(versionsuffix "...")`, `(implements "...")`, `(external-id "...")`.
  Result<Chunk> name_attributes(Cursor& c) {
    // `(interface "ns:pkg/i")` is the older spelling of an interface name.
    if (!c.done() && c.peek()->is_form("interface")) {
      Cursor ic(c.take(), 1);
      std::string name = TRY(ic.string("an interface name"));
      TRY(ic.end());
      Chunk out;
      // The first byte selects the layout: 0x01 here for an interface name, 0x00 for a plain name
      // and 0x02 for a name followed by counted attributes.
      out.bytes.push_back(0x01);
      put_name(out.bytes, name);
      return out;
    }
    std::string name = TRY(c.string("an import or export name"));
    Bytes attributes;
    uint32_t count = 0;
    // Takes attributes in the order written and leaves the first other element on the cursor,
    // where callers such as import_def() expect the type.
    while (!c.done()) {
      const Node& a = *c.peek();
      uint8_t code;
      if (a.is_form("implements")) code = 0x00;
      else if (a.is_form("versionsuffix")) code = 0x01;
      else if (a.is_form("external-id")) code = 0x02;
      else break;
      c.take();
      Cursor ac(a, 1);
      std::string value = TRY(ac.string("the attribute's string"));
      TRY(ac.end());
      attributes.push_back(code);
      put_name(attributes, value);
      ++count;
    }
    Chunk out;
    out.bytes.push_back(count ? 0x02 : 0x00);
    put_name(out.bytes, name);
    if (count) {
      put_u32(out.bytes, count);
      put_bytes(out.bytes, attributes);
    }
    return out;
  }

  // `(sort $id? (export "n")* ...)` from item `first` on: the inline import and alias abbreviations, else
  // `(func $f (alias export $i "f"))` names no sort inside the alias; an alias that ends in a sort, as in
  // `(component (alias outer 1 0 (type $t)))`, is a definition in the body of the enclosing form.
  static bool is_inline_alias(const Node& node) { return node.is_form("alias") && !node.items.back().is_list(); }

  // `define(cursor, id, exports)` gives the index of the new item; the inline exports then name it.
  template <typename Define>
  Result<void> sort_def(Scope& scope, const Node& node, size_t first, Space space, Define define) {
    // The shared frame of definitions that may be abbreviated. After the identifier and the inline
    // exports there are three ways to go on: an inline import, an inline alias as the sole element
    // left, or what define() reads from the cursor. Whichever runs must bind the identifier itself
    // and return the index, which the exports then refer to.
    Cursor c(node, first);
    std::string id = c.optional_id();
    auto exports = inline_exports(c);
    uint32_t index;
    if (const Node* import = inline_import(c)) {
      index = TRY(import_with_type(scope, *import, space, id, c, node));
    } else if (c.remaining() == 1 && is_inline_alias(*c.peek())) {
      index = TRY(alias(scope, c.take(), space, id));
    } else {
      index = TRY(define(c, id, exports));
    }
    return defer_exports(scope, exports, space, index);
  }

  // `(core module $id? ...)`: module text for wabt, or the import and alias abbreviations.
  Result<void> core_module_def(Scope& scope, const Node& node) {
    return sort_def(scope, node, 2, kCoreModule,
                    [&](Cursor&, const std::string& id, const std::vector<const Node*>& exports) -> Result<uint32_t> {
                      // The exports are handed over to be blanked out of the module's text,
                      // because inside a module an export is a field of the module itself.
                      Bytes binary = TRY(core_module_text(node, exports));
                      return emit(scope, What::kCoreModule, chunk(std::move(binary)), node.pos, kCoreModule, id);
                    });
  }

  // The module's own text for wabt, with `core` and inline exports blanked so that places stay put.
  Result<Bytes> core_module_text(const Node& node, const std::vector<const Node*>& skipped) {
    // Cuts the form out of the source with both its parentheses, so a node offset becomes an
    // offset in text by subtracting begin. In (core module $m) the word core turns into four
    // spaces.
    size_t begin = node.pos.offset;
    std::string text(source_.substr(begin, node.close.offset + 1 - begin));
    auto blank = [&](size_t from, size_t to) {
      for (size_t i = from - begin; i < to - begin; ++i)
        if (text[i] != '\n') text[i] = ' ';
    };
    blank(node.items[0].pos.offset, node.items[0].pos.offset + node.items[0].text.size());
    for (const Node* s : skipped) blank(s->pos.offset, s->close.offset + 1);
    return core_module_binary(text, node.pos.line, node.pos.column);
  }

  Result<void> core_instance_def(Scope& scope, const Node& node) {
    Cursor c(node, 2);
    std::string id = c.optional_id();
    if (c.remaining() == 1 && is_inline_alias(*c.peek())) return discard(alias(scope, c.take(), kCoreInstance, id));
    Chunk body;
    if (!c.done() && c.peek()->is_form("instantiate")) {
      const Node& inst = c.take();
      TRY(c.end());
      Cursor ic(inst, 1);
      const Node* module = TRY(ic.next("a core module"));
      uint32_t module_index = TRY(ref(scope, *module, kCoreModule));
      Bytes args;
      uint32_t count = 0;
      while (!ic.done()) {
        const Node& with = *TRY(ic.form("with"));
        Cursor wc(with, 1);
        std::string name = TRY(wc.string("the name of the argument"));
        const Node* arg = TRY(wc.next("'(instance ...)'"));
        TRY(wc.end());
        if (!arg->is_form("instance"))
          return fail_at(arg->pos, "Expected '(instance ...)', found {}", describe(*arg));
        // An index or identifier refers to an existing instance; a list, or nothing at all, is an
        // instance written in place. That one is emitted without a name, before the instantiation
        // that uses it.
        uint32_t instance = arg->items.size() == 2 && !arg->items[1].is_list()
                                ? TRY(index(scope, arg->items[1], kCoreInstance))
                                : TRY(core_instance_exports(scope, *arg, 1, {}));
        put_name(args, name);
        args.push_back(0x12);
        put_u32(args, instance);
        ++count;
      }
      body.bytes.push_back(0x00);
      put_u32(body.bytes, module_index);
      put_vec(body.bytes, count, args);
      TRY(emit(scope, What::kCoreInstance, std::move(body), node.pos, kCoreInstance, id));
      return {};
    }
    // The method opens its own cursor on the node, so the position is worked out again: past core
    // and instance, and past the identifier if there was one.
    TRY(core_instance_exports(scope, node, 2 + (id.empty() ? 0 : 1), id));
    return {};
  }

  // A core instance made of `(export "name" (sort idx))` elements from `first` on.
  Result<uint32_t> core_instance_exports(Scope& scope, const Node& node, size_t first, const std::string& id) {
    Cursor c(node, first);
    Bytes exports;
    uint32_t count = 0;
    while (!c.done()) {
      const Node& e = *TRY(c.form("export"));
      Cursor ec(e, 1);
      std::string name = TRY(ec.string("an export name"));
      const Node* item = TRY(ec.next("a reference such as '(func $f)'"));
      TRY(ec.end());
      auto [space, idx] = TRY(externidx(scope, *item, true));
      if (!is_core(space)) return fail_at(item->pos, "A core instance can only export core definitions");
      put_name(exports, name);
      // One byte without the 0x00 prefix of put_sort(), as a core instance holds nothing but core
      // definitions.
      exports.push_back(core_sort_byte(space));
      put_u32(exports, idx);
      ++count;
    }
    Chunk body;
    body.bytes.push_back(0x01);
    put_vec(body.bytes, count, exports);
    return emit(scope, What::kCoreInstance, std::move(body), node.pos, kCoreInstance, id);
  }

  // `(core func $id? (canon ...))`, `(core memory $id? (alias core export ...))` and the like.
  Result<void> core_item_def(Scope& scope, const Node& node, Space space) {
    Cursor c(node, 2);
    std::string id = c.optional_id();
    // Exactly one inner form is taken. An alias is accepted for the core sorts that reach this
    // method, but canon makes functions and so goes with kCoreFunc alone.
    const Node* body = TRY(c.next("'(alias' or '(canon'"));
    TRY(c.end());
    if (body->is_form("alias")) return discard(alias(scope, *body, space, id));
    if (space == kCoreFunc && body->is_form("canon")) return discard(canon(scope, *body, id));
    return fail_at(body->pos, "Expected '(alias' or '(canon', found {}", describe(*body));
  }

  Result<void> core_type_def(Scope& scope, const Node& node) {
    Cursor c(node, 2);
    std::string id = c.optional_id();
    const Node* type = TRY(c.next("a core type"));
    TRY(c.end());
    Chunk body = TRY(core_deftype(scope, *type));
    TRY(emit(scope, What::kCoreType, std::move(body), node.pos, kCoreType, id));
    return {};
  }

  Result<Chunk> core_deftype(Scope& scope, const Node& type) {
    if (type.is_form("func")) {
      Cursor c(type, 1);
      return chunk(TRY(core_functype(c)));
    }
    if (type.is_form("module")) {
      // The inner scope counts its own types from 0. It needs no depth guard, as
      // module_declarator() accepts a func type alone and module types therefore cannot nest.
      Scope inner;
      inner.kind = Scope::Kind::kModuleType;
      inner.parent = &scope;
      Cursor c(type, 1);
      while (!c.done()) TRY(module_declarator(inner, c.take()));
      return declarators(inner, 0x50);
    }
    return fail_at(type.pos, "Expected a core '(func' or '(module' type, found {}", describe(type));
  }

  // Counts types, not forms: (param i32 i32) (param i64) gives a count of 3. Parameters have to
  // come before results, since a param after a result is left over and end() rejects it.
  Result<Bytes> core_functype(Cursor& c) {
    Bytes params, results;
    uint32_t param_count = 0, result_count = 0;
    while (!c.done() && c.peek()->is_form("param")) {
      const Node& p = c.take();
      Cursor pc(p, 1);
      bool named = !pc.optional_id().empty();
      size_t before = param_count;
      while (!pc.done()) {
        params.push_back(TRY(core_valtype(pc.take())));
        ++param_count;
      }
      // The name itself is not encoded; it is read to hold the rule that one name goes with one
      // type, so (param $a i32 i32) fails.
      if (named && param_count - before != 1) return fail_at(p.pos, "A named parameter has exactly one type");
    }
    while (!c.done() && c.peek()->is_form("result")) {
      Cursor rc(c.take(), 1);
      while (!rc.done()) {
        results.push_back(TRY(core_valtype(rc.take())));
        ++result_count;
      }
    }
    TRY(c.end());
    Bytes out{0x60};
    put_vec(out, param_count, params);
    put_vec(out, result_count, results);
    return out;
  }

  Result<uint8_t> core_valtype(const Node& node) {
    if (node.kind == Node::Kind::kAtom)
      if (auto code = core_value_type(node.text)) return *code;
    return fail_at(node.pos, "Expected a core value type such as 'i32', found {}", describe(node));
  }

  Result<void> module_declarator(Scope& scope, const Node& node) {
    if (node.is_form("type")) {
      Cursor c(node, 1);
      std::string id = c.optional_id();
      const Node* type = TRY(c.next("a core type"));
      TRY(c.end());
      if (!type->is_form("func")) return fail_at(type->pos, "Expected a core '(func' type, found {}", describe(*type));
      Cursor fc(*type, 1);
      TRY(emit(scope, What::kCoreType, chunk(TRY(core_functype(fc))), node.pos, kCoreType, id));
      return {};
    }
    if (node.is_form("alias")) return discard(alias(scope, node));
    if (node.is_form("import")) {
      Cursor c(node, 1);
      Chunk body;
      put_name(body.bytes, TRY(c.string("the module name of the import")));
      put_name(body.bytes, TRY(c.string("the name of the import")));
      const Node* desc = TRY(c.next("the type of the import"));
      TRY(c.end());
      // Can emit a type item first, which is why the body is kept local until this returns and is
      // pushed last.
      Bytes d = TRY(core_externtype(scope, *desc));
      put_bytes(body.bytes, d);
      // Pushed without bind(), as an import declared in a module type takes no index in this
      // scope; the same goes for the export below.
      return push(scope, What::kImport, std::move(body), node.pos);
    }
    if (node.is_form("export")) {
      Cursor c(node, 1);
      Chunk body;
      put_name(body.bytes, TRY(c.string("the name of the export")));
      const Node* desc = TRY(c.next("the type of the export"));
      TRY(c.end());
      Bytes d = TRY(core_externtype(scope, *desc));
      put_bytes(body.bytes, d);
      return push(scope, What::kExport, std::move(body), node.pos);
    }
    return fail_at(node.pos, "Expected a core module type declaration, found {}", describe(node));
  }

  // The core import or export descriptions of a module type.
  Result<Bytes> core_externtype(Scope& scope, const Node& node) {
    Cursor c(node, 1);
    c.optional_id();
    Bytes out;
    if (node.is_form("func") || node.is_form("tag")) {
      uint32_t type;
      // With (type $t) the params and results after it are read past and add nothing to the
      // output. Without it the signature becomes an unnamed type item of this scope, which uses up
      // an index, so types declared later are numbered after it.
      if (!c.done() && c.peek()->is_form("type")) {
        Cursor tc(c.take(), 1);
        type = TRY(index(scope, *TRY(tc.next("a core type")), kCoreType));
        TRY(tc.end());
        while (!c.done() && (c.peek()->is_form("param") || c.peek()->is_form("result"))) c.take();
        TRY(c.end());
      } else {
        type = TRY(emit(scope, What::kCoreType, chunk(TRY(core_functype(c))), node.pos, kCoreType, {}));
      }
      if (node.is_form("tag")) out = {0x04, 0x00};
      else out = {0x00};
      put_u32(out, type);
      return out;
    }
    if (node.is_form("memory")) {
      out.push_back(0x02);
      TRY(limits(c, out, true));
      TRY(c.end());
      return out;
    }
    if (node.is_form("table")) {
      // The text gives the limits before the element type and the binary gives them after it, so
      // they wait in a buffer of their own.
      Bytes l;
      TRY(limits(c, l, false));
      out.push_back(0x01);
      out.push_back(TRY(core_valtype(*TRY(c.next("a reference type")))));
      put_bytes(out, l);
      TRY(c.end());
      return out;
    }
    if (node.is_form("global")) {
      out.push_back(0x03);
      const Node* t = TRY(c.next("a global type"));
      if (t->is_form("mut")) {
        Cursor mc(*t, 1);
        out.push_back(TRY(core_valtype(*TRY(mc.next("a core value type")))));
        TRY(mc.end());
        out.push_back(0x01);
      } else {
        out.push_back(TRY(core_valtype(*t)));
        out.push_back(0x00);
      }
      TRY(c.end());
      return out;
    }
    return fail_at(node.pos, "Expected a core import or export type such as '(func', found {}", describe(node));
  }

  Result<void> limits(Cursor& c, Bytes& out, bool allow_i64) {
    bool is64 = allow_i64 && c.optional_keyword("i64");
    if (!is64 && allow_i64) c.optional_keyword("i32");
    const Node* min_node = TRY(c.next("the minimum size"));
    auto min = parse_u32(min_node->text);
    if (!min || min_node->kind != Node::Kind::kAtom)
      return fail_at(min_node->pos, "Expected the minimum size, found {}", describe(*min_node));
    std::optional<uint32_t> max;
    // The maximum is optional, so the next element is taken just when it is a number. In (table 1
    // funcref) the word funcref stays for the caller.
    if (!c.done() && c.peek()->kind == Node::Kind::kAtom && parse_u32(c.peek()->text)) max = parse_u32(c.take().text);
    // Bit 0x01 says that a maximum follows and bit 0x04 that the memory is 64-bit: the limits of
    // (memory i64 1 2) become 0x05 0x01 0x02.
    out.push_back(static_cast<uint8_t>((max ? 0x01 : 0x00) | (is64 ? 0x04 : 0x00)));
    put_u32(out, *min);
    if (max) put_u32(out, *max);
    return {};
  }

  // ---- components and instances ----

  Result<void> component_def(Scope& scope, const Node& node) {
    return sort_def(scope, node, 1, kComponent, [&](Cursor& c, const std::string& id, auto&) -> Result<uint32_t> {
      if (scope.kind != Scope::Kind::kComponent) return fail_at(node.pos, "A component cannot appear in {}", scope.kind_name());
      // The inner component starts with empty index spaces and reaches the outer ones through
      // parent, by outer aliases. Its own index is bound after the body, so inside the body its
      // identifier serves as a scope name, through id, and not yet as a component.
      Scope inner;
      inner.parent = &scope;
      inner.id = id;
      Chunk body = TRY(component_body(inner, c));
      return emit(scope, What::kComponent, std::move(body), node.pos, kComponent, id);
    });
  }

  Result<void> instance_def(Scope& scope, const Node& node) {
    return sort_def(scope, node, 1, kInstance, [&](Cursor& c, const std::string& id, auto&) -> Result<uint32_t> {
      if (c.done() || !c.peek()->is_form("instantiate")) return instance_exports(scope, c, id, node.pos);
      const Node& inst = c.take();
      TRY(c.end());
      return instantiate(scope, inst, id, node.pos);
    });
  }

  Result<uint32_t> instantiate(Scope& scope, const Node& inst, const std::string& id, const Pos& pos) {
    Cursor ic(inst, 1);
    uint32_t component = TRY(ref(scope, *TRY(ic.next("a component")), kComponent));
    Chunk body;
    Bytes args;
    uint32_t count = 0;
    while (!ic.done()) {
      const Node& with = *TRY(ic.form("with"));
      Cursor wc(with, 1);
      std::string name = TRY(wc.string("the name of the argument"));
      const Node* arg = TRY(wc.next("a reference such as '(func $f)'"));
      TRY(wc.end());
      std::pair<Space, uint32_t> item;
      // Tells an instance written in place from a reference: (instance) and (instance (export
      // ...)) are built here, while (instance $i) and (instance $i "a") go to externidx().
      if (arg->is_form("instance") && (arg->items.size() == 1 || arg->items[1].is_list())) {
        Cursor ec(*arg, 1);
        item = {kInstance, TRY(instance_exports(scope, ec, {}, arg->pos))};
      } else {
        item = TRY(externidx(scope, *arg, false));
      }
      put_name(args, name);
      // An argument here is not limited to instances as in a core instantiation, so its full sort
      // is written.
      put_sort(args, item.first);
      put_u32(args, item.second);
      ++count;
    }
    body.bytes.push_back(0x00);
    put_u32(body.bytes, component);
    put_vec(body.bytes, count, args);
    return emit(scope, What::kInstance, std::move(body), pos, kInstance, id);
  }

  // An instance made of `(export "name" (sort idx))` elements.
  Result<uint32_t> instance_exports(Scope& scope, Cursor& c, const std::string& id, const Pos& pos) {
    Bytes exports;
    uint32_t count = 0;
    while (!c.done()) {
      const Node& e = *TRY(c.form("export"));
      Cursor ec(e, 1);
      Chunk name = TRY(name_attributes(ec));
      const Node* item_node = TRY(ec.next("a reference such as '(func $f)'"));
      TRY(ec.end());
      auto [space, idx] = TRY(externidx(scope, *item_node, false));
      put_bytes(exports, name.bytes);
      put_sort(exports, space);
      put_u32(exports, idx);
      ++count;
    }
    Chunk body;
    body.bytes.push_back(0x01);
    put_vec(body.bytes, count, exports);
    return emit(scope, What::kInstance, std::move(body), pos, kInstance, id);
  }

  // ---- imports and exports ----

  // `(sort $id (import "name") <type>)`: the rest of the cursor is the type.
  Result<uint32_t> import_with_type(Scope& scope, const Node& import, Space space, const std::string& id, Cursor& c,
                                    const Node& form) {
    Cursor ic(import, 1);
    Chunk body = TRY(name_attributes(ic));
    Bytes type = TRY(extern_type_body(scope, space, c, form));
    put_bytes(body.bytes, type);
    return emit(scope, What::kImport, std::move(body), import.pos, space, id);
  }

  Result<void> import_def(Scope& scope, const Node& node) {
    Cursor c(node, 1);
    Chunk body = TRY(name_attributes(c));
    const Node* type = TRY(c.next("the type of the import, such as '(func ...)'"));
    TRY(c.end());
    // The identifier stands inside the type form, as in (import "f" (func $f)), and names the
    // import itself. Inline types that extern_type() needs are emitted by now, ahead of the
    // import.
    auto [space, id, bytes] = TRY(extern_type(scope, *type));
    put_bytes(body.bytes, bytes);
    TRY(emit(scope, What::kImport, std::move(body), node.pos, space, id));
    return {};
  }

  Result<void> export_def(Scope& scope, const Node& node) {
    Cursor c(node, 1);
    // In a type the export is a declaration, so it has a type, and its identifier stands within
    // that, as for an import. In a component it refers to an existing item and the identifier
    // comes first, as in (export $g "g" (func $f)).
    if (scope.kind != Scope::Kind::kComponent) {
      // An export declarator: a name and a type.
      Chunk body = TRY(name_attributes(c));
      const Node* type = TRY(c.next("the type of the export, such as '(func ...)'"));
      TRY(c.end());
      auto [space, id, bytes] = TRY(extern_type(scope, *type));
      put_bytes(body.bytes, bytes);
      TRY(emit(scope, What::kExport, std::move(body), node.pos, space, id));
      return {};
    }
    std::string id = c.optional_id();
    Chunk body = TRY(name_attributes(c));
    const Node* item_node = TRY(c.next("the exported item, such as '(func $f)'"));
    auto [space, idx] = TRY(externidx(scope, *item_node, false));
    put_sort(body.bytes, space);
    put_u32(body.bytes, idx);
    if (c.done()) {
      body.bytes.push_back(0x00);
    } else {
      const Node& ascribed = c.take();
      TRY(c.end());
      auto [ascribed_space, ascribed_id, bytes] = TRY(extern_type(scope, ascribed));
      if (ascribed_space != space)
        return fail_at(ascribed.pos, "The type given to the export is a {} type, but the export is a {}",
                       space_name(ascribed_space), space_name(space));
      if (!ascribed_id.empty()) return fail_at(ascribed.pos, "The type of an export cannot bind an identifier");
      body.bytes.push_back(0x01);
      put_bytes(body.bytes, bytes);
    }
    // Binds a new index in the space of the exported item, so in the example $g and $f are two
    // indices that lead to the same function.
    TRY(emit(scope, What::kExport, std::move(body), node.pos, space, id));
    return {};
  }

  struct ExternType {
    Space space;
    std::string id;
    Bytes bytes;
  };

  // `(func $id? ...)`, `(instance $id? ...)`, `(type $id? (sub resource))` and so on, as in an import.
  Result<ExternType> extern_type(Scope& scope, const Node& node) {
    std::optional<Space> space;
    size_t first = 1;
    // A core module is the one core sort accepted here; other (core ...) forms reach
    // component_sort() with the word core, which it does not know, and end in the error below.
    if (node.is_core_form("module")) {
      space = kCoreModule;
      first = 2;
    } else if (node.is_list() && !node.items.empty() && node.items[0].kind == Node::Kind::kAtom) {
      space = component_sort(node.items[0].text);
    }
    if (!space) return fail_at(node.pos, "Expected an import or export type such as '(func ...)', found {}", describe(node));
    Cursor c(node, first);
    std::string id = c.optional_id();
    Bytes bytes = TRY(extern_type_body(scope, *space, c, node));
    return ExternType{*space, id, std::move(bytes)};
  }

  // The part of an extern type after its sort and identifier.
  Result<Bytes> extern_type_body(Scope& scope, Space space, Cursor& c, const Node& form) {
    Bytes out;
    if (space == kType) {
      const Node* bound = TRY(c.next("'(eq ...)' or '(sub resource)'"));
      TRY(c.end());
      // A type has a bound in place of a type index: 0x01 stands for (sub resource), and 0x00 with
      // an index for (eq ...).
      out.push_back(0x03);
      if (bound->is_form("sub") && bound->items.size() == 2 && bound->items[1].is_keyword("resource")) {
        out.push_back(0x01);
      } else if (bound->is_form("eq") && bound->items.size() == 2) {
        out.push_back(0x00);
        put_u32(out, TRY(type_ref(scope, bound->items[1])));
      } else {
        return fail_at(bound->pos, "Expected '(eq ...)' or '(sub resource)', found {}", describe(*bound));
      }
      return out;
    }
    if (space == kValue) return fail_at(form.pos, "Value imports and exports are not supported");
    static const std::pair<Space, uint8_t> codes[] = {{kFunc, 0x01}, {kComponent, 0x04}, {kInstance, 0x05}};
    uint32_t type;
    // `(type idx)` alone is a reference; anything else is an inline type definition.
    if (c.remaining() == 1 && c.peek()->is_form("type") && c.peek()->items.size() == 2 &&
        !c.peek()->items[1].is_list()) {
      // The test on the second element matters for component and instance types, where (type
      // (func)) is a declaration and (type $t) a reference. Core modules look the index up among
      // the core types.
      const Node& t = c.take();
      type = TRY(index(scope, t.items[1], space == kCoreModule ? kCoreType : kType));
    } else if (space == kCoreModule) {
      Scope inner;
      inner.kind = Scope::Kind::kModuleType;
      inner.parent = &scope;
      while (!c.done()) TRY(module_declarator(inner, c.take()));
      // The inline type is emitted without a name into the enclosing scope, and the import or
      // export then holds its index, just as if the type had been written out before it.
      type = TRY(emit(scope, What::kCoreType, declarators(inner, 0x50), form.pos, kCoreType, {}));
    } else if (space == kFunc) {
      type = TRY(emit(scope, What::kType, TRY(func_type(scope, c, false)), form.pos, kType, {}));
    } else if (space == kComponent || space == kInstance) {
      type = TRY(emit(scope, What::kType, TRY(type_scope(scope, c, space == kComponent, {})), form.pos, kType, {}));
    } else {
      return fail_at(form.pos, "A {} cannot be imported or exported", space_name(space));
    }
    if (space == kCoreModule) {
      out = {0x00, 0x11};
    } else {
      for (const auto& [s, code] : codes)
        if (s == space) out.push_back(code);
    }
    put_u32(out, type);
    return out;
  }

  // ---- types ----

  Result<void> type_def(Scope& scope, const Node& node) {
    return sort_def(scope, node, 1, kType, [&](Cursor& c, const std::string& id, auto&) -> Result<uint32_t> {
      const Node* type = TRY(c.next("a type definition"));
      TRY(c.end());
      // The identifier goes to deftype() as the scope name of a component or instance type, and is
      // bound as a type once the body is built.
      Chunk body = TRY(deftype(scope, *type, id));
      return emit(scope, What::kType, std::move(body), node.pos, kType, id);
    });
  }

  Result<Chunk> deftype(Scope& scope, const Node& node, const std::string& id) {
    if (node.is_form("func")) {
      Cursor c(node, 1);
      bool async = c.optional_keyword("async");
      return func_type(scope, c, async);
    }
    if (node.is_form("component") || node.is_form("instance")) {
      Cursor c(node, 1);
      return type_scope(scope, c, node.is_form("component"), id);
    }
    if (node.is_form("resource")) return resource_type(scope, node);
    return chunk(TRY(defvaltype(scope, node)));
  }

  // A component or instance type: its declarators.
  Result<Chunk> type_scope(Scope& scope, Cursor& c, bool component, const std::string& id) {
    TRY(enter(c.list().pos));
    Leave leave{depth_};
    Scope inner;
    inner.kind = component ? Scope::Kind::kComponentType : Scope::Kind::kInstanceType;
    inner.parent = &scope;
    inner.id = id;
    while (!c.done()) {
      const Node& decl = c.take();
      // Most of these handlers also serve component bodies; they learn from inner.kind how to
      // encode. The list covers both kinds of type, and push() refuses an import when the kind is
      // an instance type.
      if (decl.is_core_form("type")) TRY(core_type_def(inner, decl));
      else if (decl.is_form("type")) TRY(type_def(inner, decl));
      else if (decl.is_form("alias")) TRY(alias(inner, decl));
      else if (decl.is_form("import")) TRY(import_def(inner, decl));
      else if (decl.is_form("export")) TRY(export_def(inner, decl));
      else return fail_at(decl.pos, "Expected a type, alias, import or export declaration, found {}", describe(decl));
    }
    return declarators(inner, component ? 0x41 : 0x42);
  }

  Result<Chunk> resource_type(Scope& scope, const Node& node) {
    Cursor c(node, 1);
    const Node* rep = TRY(c.next("'(rep i32)'"));
    if (!rep->is_form("rep") || rep->items.size() != 2 || !rep->items[1].is_keyword("i32"))
      return fail_at(rep->pos, "Expected '(rep i32)', found {}", describe(*rep));
    // The second byte is the code of i32 in core_value_type(); the test above lets no other
    // representation through.
    Bytes out{0x3f, 0x7f};
    if (c.done()) {
      out.push_back(0x00);
    } else {
      const Node& dtor = c.take();
      TRY(c.end());
      if (!dtor.is_form("dtor") || dtor.items.size() != 2)
        return fail_at(dtor.pos, "Expected '(dtor (core func $f))', found {}", describe(dtor));
      out.push_back(0x01);
      put_u32(out, TRY(ref(scope, dtor.items[1], kCoreFunc)));
    }
    return chunk(std::move(out));
  }

  // `(param "name" type)* (result type)?` after `func` and `async`.
  Result<Chunk> func_type(Scope& scope, Cursor& c, bool async) {
    // Reads the cursor to its end, so a caller must cut off what is not part of the type, as
    // func_type_use() does for a trailing canon form.
    Bytes params;
    uint32_t count = 0;
    while (!c.done() && c.peek()->is_form("param")) {
      Cursor pc(c.take(), 1);
      std::string name = TRY(pc.string("the parameter's name"));
      Bytes type = TRY(valtype(scope, *TRY(pc.next("the parameter's type"))));
      TRY(pc.end());
      put_name(params, name);
      put_bytes(params, type);
      ++count;
    }
    Bytes out{static_cast<uint8_t>(async ? 0x43 : 0x40)};
    put_vec(out, count, params);
    if (!c.done() && c.peek()->is_form("result")) {
      Cursor rc(c.take(), 1);
      if (!rc.done() && rc.peek()->is_string())
        return fail_at(rc.peek()->pos, "Named function results are not supported");
      Bytes type = TRY(valtype(scope, *TRY(rc.next("the result type"))));
      TRY(rc.end());
      out.push_back(0x00);
      put_bytes(out, type);
    } else {
      out.insert(out.end(), {0x01, 0x00});
    }
    TRY(c.end());
    return chunk(std::move(out));
  }

  // A value type: a primitive, a type index, or an inline definition emitted before the current item.
  Result<Bytes> valtype(Scope& scope, const Node& node) {
    Bytes out;
    if (node.kind == Node::Kind::kAtom) {
      if (auto code = primitive_type(node.text)) return Bytes{*code};
      // Signed, so that index 64 becomes 0xc0 0x00 and cannot be taken for the code of a
      // primitive, whose single byte reads as a negative number. Primitive names are tried first,
      // so an atom like u8 does not reach index().
      put_s64(out, TRY(index(scope, node, kType)));
      return out;
    }
    if (!node.is_list()) return fail_at(node.pos, "Expected a value type, found {}", describe(node));
    // The inner definition is emitted while the outer one is still a local buffer. If the next
    // type index is 4, (list (tuple u8 u8)) makes the tuple type 4 and the list, emitted later,
    // type 5 with the bytes 0x70 0x04.
    Bytes def = TRY(defvaltype(scope, node));
    put_s64(out, TRY(emit(scope, What::kType, chunk(std::move(def)), node.pos, kType, {})));
    return out;
  }

  Result<Bytes> optional_valtype(Scope& scope, Cursor& c) {
    if (c.done()) return Bytes{0x00};
    Bytes out{0x01};
    Bytes t = TRY(valtype(scope, c.take()));
    put_bytes(out, t);
    return out;
  }

  // A type index: an index, an identifier or an inline type definition.
  Result<uint32_t> type_ref(Scope& scope, const Node& node) {
    // Unlike valtype(), this goes to the wider deftype(), so a bound such as (eq (func)) can hold
    // a function type. A primitive name has no index and fails in index().
    if (!node.is_list()) return index(scope, node, kType);
    return emit(scope, What::kType, TRY(deftype(scope, node, {})), node.pos, kType, {});
  }

  Result<Bytes> defvaltype(Scope& scope, const Node& node) {
    // Inline types come back here through valtype(), one level for each nesting, so the depth is
    // checked here too.
    TRY(enter(node.pos));
    Leave leave{depth_};
    if (node.kind == Node::Kind::kAtom) {
      if (auto code = primitive_type(node.text)) return Bytes{*code};
      return fail_at(node.pos, "Expected a type definition, found {}", describe(node));
    }
    if (!node.is_list() || node.items.empty() || node.items[0].kind != Node::Kind::kAtom)
      return fail_at(node.pos, "Expected a type definition, found {}", describe(node));
    const std::string& head = node.items[0].text;
    Cursor c(node, 1);
    Bytes out;
    if (head == "record") {
      out.push_back(0x72);
      Bytes fields;
      uint32_t count = 0;
      while (!c.done()) {
        const Node& f = *TRY(c.form("field"));
        Cursor fc(f, 1);
        put_name(fields, TRY(fc.string("the field's name")));
        Bytes t = TRY(valtype(scope, *TRY(fc.next("the field's type"))));
        TRY(fc.end());
        put_bytes(fields, t);
        ++count;
      }
      put_vec(out, count, fields);
    } else if (head == "variant") {
      out.push_back(0x71);
      Bytes cases;
      uint32_t count = 0;
      // Identifiers of cases are checked for duplicates and then dropped; the output holds the
      // names alone.
      std::vector<std::string> ids;
      while (!c.done()) {
        const Node& k = *TRY(c.form("case"));
        Cursor kc(k, 1);
        if (std::string id = kc.optional_id(); !id.empty()) {
          if (std::find(ids.begin(), ids.end(), id) != ids.end())
            return fail_at(k.pos, "Duplicate variant case identifier '{}'", id);
          ids.push_back(std::move(id));
        }
        put_name(cases, TRY(kc.string("the case's name")));
        Bytes t = TRY(optional_valtype(scope, kc));
        TRY(kc.end());
        put_bytes(cases, t);
        // This zero byte closes the case whether or not it has a type.
        cases.push_back(0x00);
        ++count;
      }
      put_vec(out, count, cases);
    } else if (head == "list") {
      Bytes element = TRY(valtype(scope, *TRY(c.next("the element type"))));
      // The element is read first because the opcode depends on what follows it: with a length the
      // list is 0x67 and the length comes last, without one it is 0x70.
      if (c.done()) {
        out.push_back(0x70);
        put_bytes(out, element);
      } else {
        const Node& length = c.take();
        auto n = parse_u32(length.text);
        if (!n || length.kind != Node::Kind::kAtom)
          return fail_at(length.pos, "Expected the length of the list, found {}", describe(length));
        out.push_back(0x67);
        put_bytes(out, element);
        put_u32(out, *n);
      }
    } else if (head == "tuple") {
      out.push_back(0x6f);
      Bytes types;
      uint32_t count = 0;
      while (!c.done()) {
        Bytes t = TRY(valtype(scope, c.take()));
        put_bytes(types, t);
        ++count;
      }
      put_vec(out, count, types);
    } else if (head == "flags" || head == "enum") {
      out.push_back(head == "flags" ? 0x6e : 0x6d);
      Bytes labels;
      uint32_t count = 0;
      while (!c.done()) {
        put_name(labels, TRY(c.string("a label")));
        ++count;
      }
      put_vec(out, count, labels);
    } else if (head == "option") {
      out.push_back(0x6b);
      put_bytes(out, TRY(valtype(scope, *TRY(c.next("the payload type")))));
    } else if (head == "result") {
      out.push_back(0x6a);
      // Either part may be missing, and the error form is what tells them apart: (result (error
      // string)) gives 0x6a 0x00 0x01 0x73, and a bare (result) gives 0x6a 0x00 0x00.
      Bytes ok{0x00}, err{0x00};
      if (!c.done() && !c.peek()->is_form("error")) {
        ok = {0x01};
        Bytes t = TRY(valtype(scope, c.take()));
        put_bytes(ok, t);
      }
      if (!c.done() && c.peek()->is_form("error")) {
        Cursor ec(c.take(), 1);
        err = {0x01};
        Bytes t = TRY(valtype(scope, *TRY(ec.next("the error type"))));
        TRY(ec.end());
        put_bytes(err, t);
      }
      put_bytes(out, ok);
      put_bytes(out, err);
    } else if (head == "own" || head == "borrow") {
      out.push_back(head == "own" ? 0x69 : 0x68);
      // The index is written unsigned, since no primitive can stand here that it would have to be
      // told from. It comes from index(), so an inline type is refused.
      put_u32(out, TRY(index(scope, *TRY(c.next("a resource type")), kType)));
    } else if (head == "stream" || head == "future") {
      out.push_back(head == "stream" ? 0x66 : 0x65);
      put_bytes(out, TRY(optional_valtype(scope, c)));
    } else {
      return fail_at(node.pos, "Unknown type {}", describe(node));
    }
    TRY(c.end());
    return out;
  }

  // ---- functions ----

  // `(func $id? (export "n")* ...)`: an import, an alias or a lift.
  Result<void> func_def(Scope& scope, const Node& node) {
    return sort_def(scope, node, 1, kFunc, [&](Cursor& c, const std::string& id, auto&) -> Result<uint32_t> {
      // Reached when there is neither an inline import nor an inline alias, so a canon form has to
      // close the definition. The cursor goes along because it stands at the function type written
      // before that form.
      if (node.items.empty() || !node.items.back().is_form("canon"))
        return fail_at(node.pos, "A function definition needs '(canon lift ...)', '(import ...)' or '(alias ...)'");
      return canon(scope, node.items.back(), id, &c);
    });
  }

  // `(canon lift|lower|resource.new|resource.drop|resource.rep ...)`. For `(func ... (canon lift ...))`,
  // `type_cursor` holds the function type written before the canon form.
  Result<uint32_t> canon(Scope& scope, const Node& node, const std::string& sugar_id, Cursor* type_cursor = nullptr) {
    Cursor c(node, 1);
    const Node* op = TRY(c.next("'lift', 'lower' or a canonical built-in"));
    Chunk body;
    if (op->is_keyword("lift")) {
      // The function type comes first: inline types are expanded before inline aliases, as jco does.
      uint32_t type;
      std::string id = sugar_id;
      if (type_cursor) {
        type = TRY(func_type_use(scope, *type_cursor, node));
      } else {
        // In the plain form the function comes last, as in (canon lift $f (func $g)), and brings
        // both the type and the identifier.
        const Node& f = node.items.back();
        if (node.items.size() < 3 || !f.is_form("func"))
          return fail_at(node.items.size() < 3 ? node.close : f.pos, "Expected '(func ...)' at the end of the lift");
        Cursor fc(f, 1);
        id = fc.optional_id();
        type = TRY(func_type_use(scope, fc, f));
      }
      uint32_t func = TRY(ref(scope, *TRY(c.next("the core function to lift")), kCoreFunc));
      Bytes options = TRY(canon_options(scope, c));
      if (!type_cursor) c.take();
      TRY(c.end());
      // The type index comes after the options in the binary, though it was resolved before them:
      // the order of resolving decides the order of the emitted items, not the layout of this one.
      body.bytes = {0x00, 0x00};
      put_u32(body.bytes, func);
      put_bytes(body.bytes, options);
      put_u32(body.bytes, type);
      return emit(scope, What::kCanon, std::move(body), node.pos, kFunc, id);
    }
    // func_def() alone passes a type cursor, and its result has to be a component function,
    // whereas the forms below make core functions.
    if (type_cursor) return fail_at(op->pos, "A component function is made by '(canon lift', not {}", describe(*op));
    if (op->is_keyword("lower")) {
      uint32_t func = TRY(ref(scope, *TRY(c.next("the function to lower")), kFunc));
      Bytes options = TRY(canon_options(scope, c));
      body.bytes = {0x01, 0x00};
      put_u32(body.bytes, func);
      put_bytes(body.bytes, options);
    } else if (op->is_keyword("resource.new") || op->is_keyword("resource.drop") || op->is_keyword("resource.rep")) {
      body.bytes.push_back(op->text == "resource.new" ? 0x02 : op->text == "resource.drop" ? 0x03 : 0x04);
      put_u32(body.bytes, TRY(index(scope, *TRY(c.next("a resource type")), kType)));
    } else if (op->kind == Node::Kind::kAtom) {
      return fail_at(op->pos, "The canonical built-in '{}' is not supported", op->text);
    } else {
      return fail_at(op->pos, "Expected 'lift', 'lower' or a canonical built-in, found {}", describe(*op));
    }
    std::string id = sugar_id;
    // The plain form (canon lower $f (core func $g)) carries its identifier at the end, while
    // (core func $g (canon lower $f)) hands it in as sugar_id.
    if (!c.done()) {
      const Node& f = c.take();
      TRY(c.end());
      if (!f.is_core_form("func")) return fail_at(f.pos, "Expected '(core func $id?)', found {}", describe(f));
      Cursor fc(f, 2);
      id = fc.optional_id();
      TRY(fc.end());
    }
    return emit(scope, What::kCanon, std::move(body), node.pos, kCoreFunc, id);
  }

  // `(type idx)` or an inline function type; stops before a trailing `(canon ...)`.
  Result<uint32_t> func_type_use(Scope& scope, Cursor& c, const Node& form) {
    if (!c.done() && c.peek()->is_form("type")) {
      const Node& t = c.take();
      if (t.items.size() != 2) return fail_at(t.pos, "Expected '(type idx)', found {}", describe(t));
      uint32_t type = TRY(index(scope, t.items[1], kType));
      if (!c.done() && !c.peek()->is_form("canon")) return fail_at(c.peek()->pos, "Unexpected {}", describe(*c.peek()));
      return type;
    }
    // The inline type ends where the canon form begins.
    Node type_only;
    // func_type() reads to the end of its list, so the elements before canon are copied into a
    // list of their own. Its closing place is moved to the start of the canon form, which is where
    // an error about a missing element will point.
    type_only.kind = Node::Kind::kList;
    type_only.pos = form.pos;
    type_only.close = form.close;
    bool async = c.optional_keyword("async");
    while (!c.done() && !c.peek()->is_form("canon")) type_only.items.push_back(c.take());
    if (!c.done()) {
      type_only.close = c.peek()->pos;
      c.take();
    }
    Cursor tc(type_only, 0);
    return emit(scope, What::kType, TRY(func_type(scope, tc, async)), form.pos, kType, {});
  }

  Result<Bytes> canon_options(Scope& scope, Cursor& c) {
    Bytes options;
    uint32_t count = 0;
    while (!c.done()) {
      // Peeks, so that a form which is no option, such as the (func ...) that ends a lift, stays
      // on the cursor for the caller. An unknown atom is an error instead.
      const Node& o = *c.peek();
      if (o.kind == Node::Kind::kAtom) {
        uint8_t code;
        if (o.text == "string-encoding=utf8") code = 0x00;
        else if (o.text == "string-encoding=utf16") code = 0x01;
        else if (o.text == "string-encoding=latin1+utf16") code = 0x02;
        else if (o.text == "async") code = 0x06;
        else return fail_at(o.pos, "Unknown canonical option '{}'", o.text);
        options.push_back(code);
      } else if (o.is_form("memory") || o.is_form("realloc") || o.is_form("post-return") || o.is_form("callback")) {
        if (o.items.size() != 2) return fail_at(o.pos, "Expected one index in {}", describe(o));
        const std::string& name = o.items[0].text;
        uint8_t code = name == "memory" ? 0x03 : name == "realloc" ? 0x04 : name == "post-return" ? 0x05 : 0x07;
        options.push_back(code);
        // Of these options memory takes a core memory and the other three a core function. An
        // argument such as (core func $i "f") emits an alias first, ahead of the canon item.
        put_u32(options, TRY(ref(scope, o.items[1], code == 0x03 ? kCoreMemory : kCoreFunc)));
      } else {
        break;
      }
      c.take();
      ++count;
    }
    Bytes out;
    put_u32(out, count);
    put_bytes(out, options);
    return out;
  }

  Result<void> start(Scope& scope, const Node& node) {
    Cursor c(node, 1);
    uint32_t func = TRY(ref(scope, *TRY(c.next("the start function")), kFunc));
    if (!c.done()) return fail_at(c.peek()->pos, "Start functions with arguments or results are not supported");
    Chunk body;
    put_u32(body.bytes, func);
    body.bytes.insert(body.bytes.end(), {0x00, 0x00});
    // A start item defines nothing, so it is pushed without an index.
    return push(scope, What::kStart, std::move(body), node.pos);
  }

  // Bounds the recursion of this assembler on hostile text, below the decoder's own limits' reach.
  static constexpr unsigned kMaxDepth = 100;

  // Gives back the level that enter() counted on every way out of the method, the early returns of
  // TRY included.
  struct Leave {
    unsigned& depth;
    ~Leave() { --depth; }
  };

  // definition(), type_scope() and defvaltype() share this count, so a mix of nested components
  // and types is bounded as a whole. A failed call leaves the count as it was.
  Result<void> enter(const Pos& pos) {
    if (depth_ >= kMaxDepth) return fail_at(pos, "Definitions and types nest deeper than {} levels", kMaxDepth);
    ++depth_;
    return {};
  }

  // The full text, which core_module_text() cuts modules out of by node offsets; it has to be the
  // text that the nodes were read from, and must outlive the assembler.
  std::string_view source_;
  unsigned depth_ = 0;
};

}  // namespace

Result<AssembledComponent> assemble_component(std::string_view text) {
  // The nodes are kept here for the whole run, because scopes and cursors hold pointers and
  // references into them. The chunk of the outermost component starts at offset 0, which makes its
  // spans offsets into the final bytes, as place_of() expects.
  auto nodes = TRY(read_sexprs(text));
  Assembler assembler(text);
  Chunk chunk = TRY(assembler.top(nodes));
  return AssembledComponent{std::move(chunk.bytes), std::move(chunk.spans)};
}

}  // namespace tamso::wasm::text
