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
    case 0x7b: case 0x70: case 0x6f: return std::nullopt;
    case 0x64: case 0x63: TRY(in.s64()); return std::nullopt;  // typed references (ref null? ht)
    default: return in.error("Unknown value type 0x{:02x}", code);
  }
}

Result<void> skip_limits(Reader& in) {
  uint8_t flags = TRY(in.byte());
  if (flags > 0x07) return in.error("Unknown limits flags 0x{:02x}", flags);
  bool is64 = flags & 0x04;
  if (is64) TRY(in.u64()); else TRY(in.u32());
  if (flags & 0x01) { if (is64) TRY(in.u64()); else TRY(in.u32()); }
  return {};
}

Result<void> skip_const_expr(Reader& in) {
  for (;;) {
    uint8_t op = TRY(in.byte());
    switch (op) {
      case 0x0b: return {};
      case 0x41: TRY(in.s32()); break;
      case 0x42: TRY(in.s64()); break;
      case 0x43: TRY(in.skip(4)); break;
      case 0x44: TRY(in.skip(8)); break;
      case 0x23: case 0xd2: TRY(in.u32()); break;
      case 0xd0: TRY(in.s64()); break;
      case 0x6a: case 0x6b: case 0x6c: case 0x7c: case 0x7d: case 0x7e: break;
      default: return in.error("Unsupported instruction 0x{:02x} in a constant expression", op);
    }
  }
}

struct Parser {
  ModuleInfo info;
  std::vector<std::optional<FuncType>> types;
  std::vector<uint32_t> funcs;  // function index space, by type index: no signature copy per function
  std::vector<std::optional<ValType>> globals;
  uint32_t tables = 0, memories = 0, tags = 0;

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
          funcs.push_back(type);
          break;
        }
        case 0x01: d.kind = ExternKind::kTable; TRY(read_valtype(in)); TRY(skip_limits(in)); ++tables; break;
        case 0x02: d.kind = ExternKind::kMemory; TRY(skip_limits(in)); ++memories; break;
        case 0x03: d.kind = ExternKind::kGlobal; d.global = TRY(read_valtype(in)); TRY(in.byte()); globals.push_back(d.global); break;
        case 0x04: d.kind = ExternKind::kTag; TRY(in.byte()); TRY(type_at(in, TRY(in.u32()))); ++tags; break;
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
      if (type >= types.size()) return in.error("Type index {} out of range", type);
      funcs.push_back(type);
    }
    return {};
  }

  Result<void> counted_section(Reader& in, uint32_t& counter) {
    counter += TRY(in.count());
    return {};
  }

  Result<void> globals_section(Reader& in) {
    uint32_t n = TRY(in.count());
    for (uint32_t i = 0; i < n; ++i) {
      globals.push_back(TRY(read_valtype(in)));
      TRY(in.byte());
      TRY(skip_const_expr(in));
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
      auto check = [&](size_t size) -> Result<void> {
        if (index >= size) return in.error("Export '{}' refers to {} index {} out of range", d.name, to_string(d.kind), index);
        return {};
      };
      if (kind > 0x04) return in.error("Unknown export kind 0x{:02x}", kind);
      d.kind = static_cast<ExternKind>(kind);
      switch (d.kind) {
        case ExternKind::kFunc: TRY(check(funcs.size())); d.func = types[funcs[index]]; break;
        case ExternKind::kTable: TRY(check(tables)); break;
        case ExternKind::kMemory: TRY(check(memories)); break;
        case ExternKind::kGlobal: TRY(check(globals.size())); d.global = globals[index]; break;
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
      case 4: return counted_section(in, tables);
      case 5: return counted_section(in, memories);
      case 6: return globals_section(in);
      case 7: return exports_section(in);
      case 8: info.has_start = true; return {};
      case 13: return counted_section(in, tags);
      case 0: case 9: case 10: case 11: case 12: return {};
      default: return in.error("Unknown section id {}", id);
    }
  }
};

}  // namespace

Result<ModuleInfo> read_module_info(std::span<const uint8_t> bytes) {
  if (bytes.size() < 8 || !std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin()))
    return fail("Not a WebAssembly core module: the header is missing or has another version");
  Reader in(bytes.subspan(8), 8);
  Parser parser;
  while (!in.at_end()) {
    uint8_t id = TRY(in.byte());
    uint32_t size = TRY(in.u32());
    size_t start = in.offset();
    Reader body(TRY(in.bytes(size)), start);
    TRY(parser.section(id, body));
  }
  return std::move(parser.info);
}

}  // namespace tamso::wasm::engine
