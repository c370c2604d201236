/*
 * Renders types as text by recursion: composite types format their parts first and join them with
 * commas, and whatever has no case of its own falls through to a table of primitive names. Names
 * of resources, fields and cases are copied in as they stand, so two different resources with one
 * name print alike. Null members have a printed form too, which lets the messages of a failed
 * comparison show incomplete types.
 */
#include "wasm/component/type_print.h"

#include <fmt/format.h>

namespace tamso::wasm::component {

namespace {

// Answers "?" for a composite kind; to_string on a value type gets here only from its default
// branch.
const char* primitive_name(TypeKind kind) {
  switch (kind) {
    case TypeKind::kBool: return "bool";
    case TypeKind::kS8: return "s8";
    case TypeKind::kU8: return "u8";
    case TypeKind::kS16: return "s16";
    case TypeKind::kU16: return "u16";
    case TypeKind::kS32: return "s32";
    case TypeKind::kU32: return "u32";
    case TypeKind::kS64: return "s64";
    case TypeKind::kU64: return "u64";
    case TypeKind::kF32: return "f32";
    case TypeKind::kF64: return "f64";
    case TypeKind::kChar: return "char";
    case TypeKind::kString: return "string";
    case TypeKind::kErrorContext: return "error-context";
    default: return "?";
  }
}

}  // namespace

// The entries must follow the order of TypeKind, whose value is the index: kList is 16 and
// names[16] is "list". A kind added to the enum needs its name at the same position, since the
// lookup has no bounds check.
const char* to_string(TypeKind kind) {
  static const char* names[] = {"bool", "s8", "u8", "s16", "u16", "s32", "u32", "s64", "u64", "f32", "f64",
                                "char", "string", "error-context", "record", "variant", "list", "tuple", "flags",
                                "enum", "option", "result", "own", "borrow", "stream", "future"};
  return names[static_cast<size_t>(kind)];
}

namespace {

// A null type prints as "_", so a result with only an error payload reads `result<_, string>`.
std::string opt(const ValTypePtr& type) { return type ? to_string(*type) : "_"; }

std::string joined(const std::vector<std::string>& items) {
  return fmt::format("{}", fmt::join(items, ", "));
}

}  // namespace

std::string to_string(const ValType& type) {
  std::vector<std::string> items;
  switch (type.kind) {
    case TypeKind::kRecord:
      for (const auto& f : type.fields) items.push_back(fmt::format("{}: {}", f.name, opt(f.type)));
      // Doubled braces are how fmt writes a literal brace; a record with one field gives `record {
      // key: string }`.
      return fmt::format("record {{ {} }}", joined(items));
    case TypeKind::kVariant:
      for (const auto& c : type.cases) items.push_back(c.type ? fmt::format("{}({})", c.name, to_string(*c.type)) : c.name);
      return fmt::format("variant {{ {} }}", joined(items));
    case TypeKind::kList:
      return type.length ? fmt::format("list<{}, {}>", opt(type.element), *type.length)
                         : fmt::format("list<{}>", opt(type.element));
    case TypeKind::kTuple:
      for (const auto& t : type.types) items.push_back(opt(t));
      return fmt::format("tuple<{}>", joined(items));
    case TypeKind::kFlags: return fmt::format("flags {{ {} }}", joined(type.labels));
    case TypeKind::kEnum: return fmt::format("enum {{ {} }}", joined(type.labels));
    case TypeKind::kOption: return fmt::format("option<{}>", opt(type.element));
    case TypeKind::kResult:
      // With neither payload the brackets are dropped, giving `result` rather than `result<_, _>`.
      if (!type.ok && !type.err) return "result";
      return fmt::format("result<{}, {}>", opt(type.ok), opt(type.err));
    case TypeKind::kOwn: return fmt::format("own<{}>", type.resource ? type.resource->name : "?");
    case TypeKind::kBorrow: return fmt::format("borrow<{}>", type.resource ? type.resource->name : "?");
    case TypeKind::kStream: return type.element ? fmt::format("stream<{}>", to_string(*type.element)) : "stream";
    case TypeKind::kFuture: return type.element ? fmt::format("future<{}>", to_string(*type.element)) : "future";
    default: return primitive_name(type.kind);
  }
}

std::string to_string(const FuncType& type) {
  std::vector<std::string> params;
  for (const auto& p : type.params) params.push_back(fmt::format("{}: {}", p.name, opt(p.type)));
  std::string text = fmt::format("{}func({})", type.async ? "async " : "", joined(params));
  // A function without a result ends after its parameter list, with no arrow.
  if (type.result) text += " -> " + to_string(*type.result);
  return text;
}

const char* to_string(ExternType::Kind kind) {
  switch (kind) {
    case ExternType::Kind::kCoreModule: return "core module";
    case ExternType::Kind::kFunc: return "func";
    case ExternType::Kind::kValue: return "value";
    case ExternType::Kind::kType: return "type";
    case ExternType::Kind::kComponent: return "component";
    case ExternType::Kind::kInstance: return "instance";
  }
  // Reached only for a value outside the enumerators. Without a default in the switch, compilers
  // can warn when a new kind has no case.
  return "?";
}

}  // namespace tamso::wasm::component
