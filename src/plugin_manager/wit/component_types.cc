/*
 * Builds the component-model types that host functions and plug-in exports are matched against.
 * The public functions build a type on their first call, keep it in a function-local static and
 * hand out a reference to it, so the larger types can call the smaller ones without any set-up
 * order. The order of fields, cases and labels is a contract with component_values.cc, which
 * addresses them by number.
 */
#include "plugin_manager/wit/component_types.h"

#include <string>
#include <utility>

namespace tamso::plugin_manager::wit {

using cm::Case;
using cm::Field;
using cm::TypeKind;
using cm::ValType;
using cm::ValTypePtr;

namespace {

ValTypePtr prim(TypeKind kind) { return ValType::primitive(kind); }
ValTypePtr bytes_type() { return ValType::list(prim(TypeKind::kU8)); }
ValTypePtr string_type() { return prim(TypeKind::kString); }

// Both task-result records share their first four fields, and a yield adds reference-data as the
// fifth. Lifting reads the fields by position, so an addition in the middle would shift the ones
// after it.
ValTypePtr forward_fields(bool with_reference) {
  std::vector<Field> fields{
      {"capability", string_type()}, {"key", string_type()}, {"operation", string_type()}, {"data", data_value_type()}};
  if (with_reference) fields.push_back({"reference-data", data_value_type()});
  return ValType::record(std::move(fields));
}

ValTypePtr capability_entry_type() {
  return ValType::record({{"key", string_value_type()},
                          {"capability", prim(TypeKind::kU16)},
                          {"metadata", ValType::list(ValType::tuple({string_value_type(), data_value_type()}))}});
}

ValTypePtr operation_info_type() {
  return ValType::record({{"id", string_type()},
                          {"description", string_type()},
                          {"metadata", ValType::list(ValType::tuple({string_type(), data_value_type()}))}});
}

}  // namespace

const ValTypePtr& string_value_type() {
  static const ValTypePtr type =
      ValType::record({{"encoding", ValType::option(string_type())}, {"data", bytes_type()}});
  return type;
}

const ValTypePtr& data_value_inner_type() {
  // A component type cannot contain itself, so lists and maps hold u16 positions in the
  // data-value's nodes list instead of nested values. The case order must equal that of
  // DataValueInner::Case, whose number is written as the discriminant.
  static const ValTypePtr type = ValType::variant({
      {"null", nullptr},
      {"str", string_value_type()},
      {"int", prim(TypeKind::kS64)},
      {"uint", prim(TypeKind::kU64)},
      {"double", prim(TypeKind::kF64)},
      {"boolean", prim(TypeKind::kBool)},
      {"bytes", bytes_type()},
      {"error", string_value_type()},
      {"list", ValType::list(prim(TypeKind::kU16))},
      {"map", ValType::list(ValType::tuple({string_value_type(), prim(TypeKind::kU16)}))},
  });
  return type;
}

const ValTypePtr& data_value_type() {
  static const ValTypePtr type = ValType::record(
      {{"value", data_value_inner_type()}, {"nodes", ValType::option(ValType::list(data_value_inner_type()))}});
  return type;
}

const ValTypePtr& task_result_type() {
  // The ok side of completed is a tuple of one data-value, while its error side is the bare
  // data-value; lowering and lifting treat the two differently for that reason.
  static const ValTypePtr type = ValType::variant({
      {"completed", ValType::result(ValType::tuple({data_value_type()}), data_value_type())},
      {"forward", forward_fields(false)},
      {"yield", forward_fields(true)},
  });
  return type;
}

const ValTypePtr& manifest_type() {
  static const ValTypePtr type = ValType::record({
      {"name", string_value_type()},
      {"version", string_value_type()},
      {"description", string_value_type()},
      {"interface-version", prim(TypeKind::kU16)},
      {"capabilities", ValType::list(capability_entry_type())},
      {"events", ValType::list(string_value_type())},
  });
  return type;
}

const ValTypePtr& operations_file_type() {
  static const ValTypePtr type =
      ValType::record({{"type-description", string_type()}, {"operations", ValType::list(operation_info_type())}});
  return type;
}

const ValTypePtr& log_level_type() {
  // WitLogLevel is cast directly to a position in this list, starting with FATAL at 0.
  static const ValTypePtr type = ValType::enumeration({"FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"});
  return type;
}

const cm::ResourceTypePtr& file_handle_resource() {
  // The static keeps a single object alive, so repeated calls give the same pointer and thus the
  // same resource identity.
  static const cm::ResourceTypePtr resource = std::make_shared<const cm::ResourceType>(
      cm::ResourceType{"file-handle", cm::ResourceType::Origin::kHost, std::nullopt});
  return resource;
}

cm::FuncTypePtr func_type(std::vector<ValTypePtr> params, ValTypePtr result) {
  cm::FuncType type;
  for (std::size_t i = 0; i < params.size(); ++i)
    type.params.push_back({"p" + std::to_string(i), std::move(params[i])});
  type.result = std::move(result);
  return std::make_shared<const cm::FuncType>(std::move(type));
}

}  // namespace tamso::plugin_manager::wit
