/*
 * Reads a core WebAssembly module's binary just far enough to learn what it imports, what it
 * exports and whether it has a start section, and compares a supplied item with an import.
 * read_module_info checks the header, then cuts the binary into sections and gives each to one
 * Parser. The Parser builds an index space per kind of item, imports first and the module's own
 * definitions after them, so an export's index is a plain lookup. That depends on order: types
 * must be read before what refers to them, and exports last. Failures travel up through TRY.
 */
#include "wasm/engine/module_info.h"

#include "support/try.h"
#include "wasm/reader.h"

namespace tamso::wasm::engine {

const char* to_string(ExternKind kind) {
  switch (kind) {
    case ExternKind::kFunc: return "func";
    case ExternKind::kTable: return "table";
    case ExternKind::kMemory: return "memory";
    case ExternKind::kGlobal: return "global";
    case ExternKind::kTag: return "tag";
  }
  return "?";
}

// Searches in order, so the first of two equal names wins. The pointer leads into `exports` and
// lasts only as long as that vector stays unchanged.
const ExternDesc* ModuleInfo::find_export(std::string_view name) const {
  for (const auto& e : exports)
    if (e.name == name) return &e;
  return nullptr;
}

namespace {

constexpr uint8_t kMagic[] = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00};

// Numeric types map to ValType; reference and vector types are valid but not host-callable.
Result<std::optional<ValType>> read_valtype(Reader& in) {
  uint8_t code = TRY(in.byte());
  switch (code) {
    case 0x7f: return ValType::kI32;
    case 0x7e: return ValType::kI64;
    case 0x7d: return ValType::kF32;
    case 0x7c: return ValType::kF64;
    case 0x7b: return std::nullopt;
    // Called for its effect on the reader: a reference type may have more bytes to consume, and an
    // unknown code must fail. The text itself is dropped.
    default: TRY(read_ref_type(in, code)); return std::nullopt;
  }
}

// The abstract heap types by their code, with the shorthand of their nullable reference.
struct HeapType {
  // Stands alone as a value type, and also equals the low seven bits of the negative heap type
  // that follows 0x63 or 0x64.
  uint8_t code;
  const char* name;
  const char* shorthand;
};
constexpr HeapType kHeapTypes[] = {
    {0x70, "func", "funcref"},       {0x6f, "extern", "externref"},       {0x6e, "any", "anyref"},
    {0x6d, "eq", "eqref"},           {0x6c, "i31", "i31ref"},             {0x6b, "struct", "structref"},
    {0x6a, "array", "arrayref"},     {0x69, "exn", "exnref"},             {0x73, "nofunc", "nullfuncref"},
    {0x72, "noextern", "nullexternref"}, {0x71, "none", "nullref"},       {0x74, "noexn", "nullexnref"},
};

const HeapType* heap_type(uint8_t code) {
  for (const auto& h : kHeapTypes)
    if (h.code == code) return &h;
  return nullptr;
}

// Moves past an initialiser without evaluating it. Each operand has to be consumed in its own
// encoding, because 0x0b ends the expression only where an opcode is expected: in 0x41 0x0b 0x0b
// the first 0x0b is the constant 11 and the second is the end.
Result<void> skip_const_expr(Reader& in) {
  for (;;) {
    uint8_t op = TRY(in.byte());
    switch (op) {
      case 0x0b: return {};
      case 0x41: TRY(in.s32()); break;
      case 0x42: TRY(in.s64()); break;
      // Float constants are stored as raw bytes, not as variable-length integers.
      case 0x43: TRY(in.skip(4)); break;
      case 0x44: TRY(in.skip(8)); break;
      case 0x23: case 0xd2: TRY(in.u32()); break;
      case 0xd0: TRY(in.s64()); break;
      case 0x6a: case 0x6b: case 0x6c: case 0x7c: case 0x7d: case 0x7e: break;
      // The operands of an unknown opcode have an unknown length, so the reader could not find the
      // next instruction.
      default: return in.error("Unsupported instruction 0x{:02x} in a constant expression", op);
    }
  }
}

struct Parser {
  ModuleInfo info;
  // One entry per type, empty when the signature is not all numeric, so that positions still match
  // the type indices in the binary.
  std::vector<std::optional<FuncType>> types;
  std::vector<uint32_t> funcs;  // function index space, by type index: no signature copy per function
  // The types of the globals, tables and memories, imported ones first, for the exports that name them.
  std::vector<ExternDesc> globals, table_types, memory_types;
  // Only a count, imported tags included: exports use it to check an index.
  uint32_t tags = 0;

  // Has two levels of absence: an index out of range is an error, while a known type that is not
  // all numeric is a success holding nullopt.
  Result<std::optional<FuncType>> type_at(Reader& in, uint32_t index) {
    if (index >= types.size()) return in.error("Type index {} out of range", index);
    return types[index];
  }

  Result<void> types_section(Reader& in) {
    uint32_t n = TRY(in.count());
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t form = TRY(in.byte());
      if (form != 0x60) return in.error("Unsupported type form 0x{:02x}", form);
      FuncType type;
      // Reading goes on after a non-numeric type, since the rest of the signature must still be
      // consumed. For (i32, funcref) the list holds just i32, and that partial signature is
      // discarded below.
      bool numeric = true;
      for (auto* list : {&type.params, &type.results}) {
        uint32_t count = TRY(in.count());
        for (uint32_t k = 0; k < count; ++k) {
          auto t = TRY(read_valtype(in));
          if (t) list->push_back(*t); else numeric = false;
        }
      }
      types.push_back(numeric ? std::optional(type) : std::nullopt);
    }
    return {};
  }

  Result<void> imports_section(Reader& in) {
    uint32_t n = TRY(in.count());
    for (uint32_t i = 0; i < n; ++i) {
      ExternDesc d;
      d.module = TRY(in.name());
      d.name = TRY(in.name());
      uint8_t kind = TRY(in.byte());
      switch (kind) {
        case 0x00: {
          d.kind = ExternKind::kFunc;
          uint32_t type = TRY(in.u32());
          d.func = TRY(type_at(in, type));
          // type_at has already checked the index, which keeps every entry of `funcs` a valid
          // position in `types`.
          funcs.push_back(type);
          break;
        }
        case 0x01:
          d.kind = ExternKind::kTable;
          d.element = TRY(read_ref_type(in, TRY(in.byte())));
          d.limits = TRY(read_limits(in, false));
          // A copy, because `d` itself is moved into the import list after the switch.
          table_types.push_back(d);
          break;
        case 0x02: d.kind = ExternKind::kMemory; d.limits = TRY(read_limits(in, true)); memory_types.push_back(d); break;
        case 0x03:
          d.kind = ExternKind::kGlobal;
          d.global = TRY(read_valtype(in));
          // Only the lowest bit decides mutability.
          d.global_mutable = TRY(in.byte()) & 0x01;
          globals.push_back(d);
          break;
        case 0x04: d.kind = ExternKind::kTag; TRY(in.byte()); d.func = TRY(type_at(in, TRY(in.u32()))); ++tags; break;
        default: return in.error("Unknown import kind 0x{:02x}", kind);
      }
      info.imports.push_back(std::move(d));
    }
    return {};
  }

  Result<void> functions_section(Reader& in) {
    uint32_t n = TRY(in.count());
    funcs.reserve(funcs.size() + n);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t type = TRY(in.u32());
      // exports_section looks up types[funcs[index]] without checking the inner index, so it has
      // to be checked here.
      if (type >= types.size()) return in.error("Type index {} out of range", type);
      funcs.push_back(type);
    }
    return {};
  }

  // Reads just the count and leaves the entries unread, which works because each section has its
  // own reader. With 2 imported tags and a count of 3, the counter becomes 5 and exports may name
  // indices 0 to 4.
  Result<void> counted_section(Reader& in, uint32_t& counter) {
    counter += TRY(in.count());
    return {};
  }

  Result<void> globals_section(Reader& in) {
    uint32_t n = TRY(in.count());
    for (uint32_t i = 0; i < n; ++i) {
      ExternDesc d;
      d.kind = ExternKind::kGlobal;
      d.global = TRY(read_valtype(in));
      d.global_mutable = TRY(in.byte()) & 0x01;
      // The initialiser has no length prefix, so walking through it is the only way to reach the
      // next global.
      TRY(skip_const_expr(in));
      globals.push_back(std::move(d));
    }
    return {};
  }

  Result<void> tables_section(Reader& in) {
    uint32_t n = TRY(in.count());
    for (uint32_t i = 0; i < n; ++i) {
      ExternDesc d;
      d.kind = ExternKind::kTable;
      uint8_t code = TRY(in.byte());
      // 0x40 0x00 starts a table with an initialiser expression.
      bool initialised = code == 0x40;
      if (initialised) {
        if (TRY(in.byte()) != 0x00) return in.error("Malformed table type");
        // The real element type follows the two-byte prefix.
        code = TRY(in.byte());
      }
      d.element = TRY(read_ref_type(in, code));
      d.limits = TRY(read_limits(in, false));
      if (initialised) TRY(skip_const_expr(in));
      table_types.push_back(std::move(d));
    }
    return {};
  }

  Result<void> memories_section(Reader& in) {
    uint32_t n = TRY(in.count());
    for (uint32_t i = 0; i < n; ++i) {
      ExternDesc d;
      d.kind = ExternKind::kMemory;
      d.limits = TRY(read_limits(in, true));
      memory_types.push_back(std::move(d));
    }
    return {};
  }

  Result<void> exports_section(Reader& in) {
    uint32_t n = TRY(in.count());
    for (uint32_t i = 0; i < n; ++i) {
      ExternDesc d;
      d.name = TRY(in.name());
      uint8_t kind = TRY(in.byte());
      uint32_t index = TRY(in.u32());
      // Uses `d.kind` in its message, so the kind must be set before this is called.
      auto check = [&](size_t size) -> Result<void> {
        if (index >= size) return in.error("Export '{}' refers to {} index {} out of range", d.name, to_string(d.kind), index);
        return {};
      };
      // Takes the described type of the item (an import's or a definition's) under the export's name.
      auto describe = [&](const std::vector<ExternDesc>& items) -> Result<void> {
        TRY(check(items.size()));
        // The assignment below overwrites all of `d`, so the export's name is saved first. An
        // imported item also brings its module name, which exports leave empty.
        std::string name = std::move(d.name);
        d = items[index];
        d.module.clear();
        d.name = std::move(name);
        return {};
      };
      // Must come before the cast, which is then limited to the five enumerators.
      if (kind > 0x04) return in.error("Unknown export kind 0x{:02x}", kind);
      d.kind = static_cast<ExternKind>(kind);
      switch (d.kind) {
        // Two lookups: with funcs {0, 0, 2, 1}, exporting function 3 gives types[1].
        case ExternKind::kFunc: TRY(check(funcs.size())); d.func = types[funcs[index]]; break;
        case ExternKind::kTable: TRY(describe(table_types)); break;
        case ExternKind::kMemory: TRY(describe(memory_types)); break;
        case ExternKind::kGlobal: TRY(describe(globals)); break;
        case ExternKind::kTag: TRY(check(tags)); break;
      }
      info.exports.push_back(std::move(d));
    }
    return {};
  }

  Result<void> section(uint8_t id, Reader& in) {
    switch (id) {
      case 1: return types_section(in);
      case 2: return imports_section(in);
      case 3: return functions_section(in);
      case 4: return tables_section(in);
      case 5: return memories_section(in);
      case 6: return globals_section(in);
      case 7: return exports_section(in);
      // Only the section's presence is recorded; the start function's index is not read.
      case 8: info.has_start = true; return {};
      case 13: return counted_section(in, tags);
      // Sections that say nothing about imports or exports are accepted without looking inside.
      case 0: case 9: case 10: case 11: case 12: return {};
      default: return in.error("Unknown section id {}", id);
    }
  }
};

}  // namespace

// Bit 0x01 announces a maximum, 0x02 sharing and 0x04 64-bit limits, so flags 0x05 mean two 64-bit
// numbers, minimum then maximum.
Result<Limits> read_limits(Reader& in, bool memory) {
  uint8_t flags = TRY(in.byte());
  if (flags > 0x07) return in.error("Unknown limits flags 0x{:02x}", flags);
  Limits limits;
  limits.shared = flags & 0x02;
  limits.is64 = flags & 0x04;
  limits.min = limits.is64 ? TRY(in.u64()) : TRY(in.u32());
  if (flags & 0x01) limits.max = limits.is64 ? TRY(in.u64()) : TRY(in.u32());
  if (limits.max && *limits.max < limits.min)
    return in.error("The limits' maximum {} is below their minimum {}", *limits.max, limits.min);
  if (memory) {
    // With pages of 64 KiB, 2^16 pages fill a 32-bit address space and 2^48 a 64-bit one. Tables
    // get no such bound.
    uint64_t pages = limits.is64 ? uint64_t{1} << 48 : uint64_t{1} << 16;
    if (limits.min > pages || (limits.max && *limits.max > pages))
      return in.error("A memory size must be at most {} pages", pages);
  }
  return limits;
}

Result<std::string> read_ref_type(Reader& in, uint8_t code) {
  if (const HeapType* h = heap_type(code)) return std::string(h->shorthand);
  if (code != 0x63 && code != 0x64) return in.error("Unknown value type 0x{:02x}", code);
  // The heap type is signed: zero and above is the index of a defined type, below zero an abstract
  // type. The byte 0x70 reads as -16, and -16 & 0x7f gives 0x70 again, "func": "funcref" after
  // 0x63, "(ref func)" after 0x64.
  int64_t heap = TRY(in.s64());
  if (heap >= 0) return std::string();
  const HeapType* h = heap_type(static_cast<uint8_t>(heap & 0x7f));
  if (!h) return in.error("Unknown heap type {}", heap);
  return code == 0x63 ? std::string(h->shorthand) : fmt::format("(ref {})", h->name);
}

namespace {

std::string limits_text(const Limits& l) {
  return l.max ? fmt::format("{} {}", l.min, *l.max) : fmt::format("{}", l.min);
}

// Whether `given` lies within `wanted`: at least its minimum, and a maximum no larger than its own.
bool within(const Limits& given, const Limits& wanted) {
  if (given.min < wanted.min) return false;
  if (!wanted.max) return true;
  // An item without a maximum fails here, as it could outgrow the wanted one. For a wanted 1 to 4,
  // 2 to 4 passes, while 2 to 5 or 2 with no maximum does not.
  return given.max && *given.max <= *wanted.max;
}

}  // namespace

// Kinds are compared first, so the switch on the wanted kind holds for both sides.
Result<void> check_import_type(const ExternDesc& given, const ExternDesc& wanted) {
  if (given.kind != wanted.kind) return fail("expected {}, found {}", to_string(wanted.kind), to_string(given.kind));
  switch (wanted.kind) {
    case ExternKind::kFunc:
    case ExternKind::kTag:
      if (given.func && wanted.func && *given.func != *wanted.func)
        return fail("expected {} type {}, found {}", to_string(wanted.kind), wanted.func->to_string(),
                    given.func->to_string());
      return {};
    case ExternKind::kTable:
      if (!given.element.empty() && !wanted.element.empty() && given.element != wanted.element)
        return fail("expected table element type {}, found {}", wanted.element, given.element);
      if (given.limits.is64 != wanted.limits.is64) return fail("mismatch in the index type of tables");
      if (!within(given.limits, wanted.limits))
        return fail("mismatch in table limits: expected {}, found {}", limits_text(wanted.limits),
                    limits_text(given.limits));
      return {};
    case ExternKind::kMemory:
      if (given.limits.shared != wanted.limits.shared) return fail("mismatch in the shared flag for memories");
      if (given.limits.is64 != wanted.limits.is64) return fail("mismatch in the index type of memories");
      if (!within(given.limits, wanted.limits))
        return fail("mismatch in memory limits: expected {}, found {}", limits_text(wanted.limits),
                    limits_text(given.limits));
      return {};
    case ExternKind::kGlobal:
      // Mutability is known even for a global whose value type is not numeric, so it is compared
      // unconditionally.
      if (given.global_mutable != wanted.global_mutable)
        return fail("expected {} global, found {}", wanted.global_mutable ? "a mutable" : "an immutable",
                    given.global_mutable ? "a mutable one" : "an immutable one");
      if (given.global && wanted.global && *given.global != *wanted.global)
        return fail("expected global type {}, found {}", to_string(*wanted.global), to_string(*given.global));
      return {};
  }
  return {};
}

Result<ModuleInfo> read_module_info(std::span<const uint8_t> bytes) {
  // The size test must come first: std::equal reads eight bytes from `bytes` whatever its length.
  if (bytes.size() < 8 || !std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin()))
    return fail("Not a WebAssembly core module: the header is missing or has another version");
  Reader in(bytes.subspan(8), 8);
  Parser parser;
  while (!in.at_end()) {
    uint8_t id = TRY(in.byte());
    uint32_t size = TRY(in.u32());
    // Taken before in.bytes moves past the section, so that offsets inside the body still count
    // from the start of the binary.
    size_t start = in.offset();
    Reader body(TRY(in.bytes(size)), start);
    // The outer reader already stands at the next section, so whatever the parser leaves unread in
    // the body does not matter.
    TRY(parser.section(id, body));
  }
  // A member of a local is not moved implicitly on return; without std::move the lists would be
  // copied.
  return std::move(parser.info);
}

}  // namespace tamso::wasm::engine
