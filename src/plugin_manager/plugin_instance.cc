/*
 * Calls the exports of one instantiated plug-in and turns their answers into host values. The
 * wrappers for checks, tasks, file loads, value resolution and events go through call_export,
 * which takes the lock, finds the export, checks its type against types(), builds the arguments
 * and calls. It reports the stage that failed, from which each wrapper makes its own answer or
 * error. data_format does these steps itself, under the same lock. Exports that passed the type
 * check are kept in checked_exports_ for later calls. get_manifest runs first: it calls the
 * plug-in before a PluginInstance exists and then builds one.
 */
#include "plugin_manager/plugin_instance.h"

#include <utility>

#include "plugin_manager/wit/component_types.h"
#include "wasm/component/abi.h"
#include "plugin_manager/wit/component_values.h"
#include "plugin_manager/wit/string_value.h"
#include "plugin_manager/wit/value_tree.h"
#include "support/log.h"
#include "support/logger.h"
#include "support/try.h"

namespace tamso::plugin_manager {

namespace cm = wasm::component;
using cm::Value;
using models::DataValue;

namespace {

constexpr std::string_view kTarget = "plugin_manager::plugins";

const cm::ValTypePtr& sv() { return wit::string_value_type(); }
const cm::ValTypePtr& dv() { return wit::data_value_type(); }
const cm::ValTypePtr& tr() { return wit::task_result_type(); }
cm::ValTypePtr prim(cm::TypeKind kind) { return cm::ValType::primitive(kind); }
cm::ValTypePtr bytes() { return cm::ValType::list(prim(cm::TypeKind::kU8)); }
cm::ValTypePtr text() { return prim(cm::TypeKind::kString); }
cm::ValTypePtr opt(cm::ValTypePtr t) { return cm::ValType::option(std::move(t)); }
// Describes the handle as borrowed. A plug-in that declares it owned still passes the type check
// when the call sets lends_handles.
cm::ValTypePtr handle() { return cm::ValType::borrow(wit::file_handle_resource()); }

// The host's view of the export signatures. The parameters here must stay in step, in order and
// type, with the value_list that the calling method builds: for invoke that is source, operation
// id, server URL and prepared value.
struct Types {
  cm::FuncTypePtr get_manifest = wit::func_type({}, wit::manifest_type());
  cm::FuncTypePtr can_load_file = wit::func_type({sv(), sv(), bytes()}, prim(cm::TypeKind::kBool));
  cm::FuncTypePtr can_load_contents = wit::func_type({sv(), bytes()}, prim(cm::TypeKind::kBool));
  cm::FuncTypePtr supports_content_type = wit::func_type({text()}, prim(cm::TypeKind::kBool));
  cm::FuncTypePtr data_sets_load_file =
      wit::func_type({handle(), opt(text())}, cm::ValType::result(cm::ValType::list(sv()), sv()));
  // The option around the result gives three answers: none, a value, or an error text from the
  // plug-in. resolve_call takes them apart.
  cm::FuncTypePtr data_sets_resolve = wit::func_type({sv(), sv()}, opt(cm::ValType::result(dv(), sv())));
  cm::FuncTypePtr values_resolve = wit::func_type({sv(), sv(), dv()}, opt(cm::ValType::result(dv(), sv())));
  cm::FuncTypePtr parse = wit::func_type({dv(), opt(text())}, tr());
  cm::FuncTypePtr validate = wit::func_type({opt(dv()), dv(), opt(dv()), opt(text())}, tr());
  cm::FuncTypePtr construct = wit::func_type({dv()}, tr());
  cm::FuncTypePtr operations_load_file =
      wit::func_type({handle(), opt(text())}, cm::ValType::result(wit::operations_file_type(), text()));
  cm::FuncTypePtr prepare = wit::func_type({text(), text(), dv()}, tr());
  cm::FuncTypePtr validate_operation = wit::func_type({text(), text(), dv(), dv()}, tr());
  cm::FuncTypePtr invoke = wit::func_type({text(), text(), text(), dv()}, tr());
  cm::FuncTypePtr continue_work = wit::func_type({cm::ValType::result(dv(), dv()), dv()}, tr());
  cm::FuncTypePtr handler = wit::func_type({sv(), dv()}, opt(dv()));
};

// Built once on first use and kept until the program ends. Both matter: ExportCall holds
// references to these fields, and checked_exports_ compares signatures by their address.
const Types& types() {
  static const Types instance;
  return instance;
}

std::string interface_name(std::string_view interface) { return fmt::format("tamso:plugins/{}", interface); }

// The pointer returned owns nothing, so it must not be kept beyond the life of the instance. An
// export that has the right name but is not an instance counts as missing.
const cm::InstanceType* exported_interface(const cm::Instance& instance, std::string_view interface) {
  std::string name = interface_name(interface);
  for (const auto& item : instance.export_types())
    if (item.name == name && item.type.kind == cm::ExternType::Kind::kInstance) return item.type.instance.get();
  return nullptr;
}

bool exports_function(const cm::InstanceType& interface, std::string_view function) {
  const cm::ExternType* item = interface.find(function);
  return item && item->kind == cm::ExternType::Kind::kFunc;
}

// Makes sure there is exactly one value before it is read; an empty list fails here with "answered
// 0 values instead of one".
Result<Value> single_result(std::vector<Value> results) {
  if (results.size() != 1) return fail("The plug-in function answered {} values instead of one", results.size());
  return std::move(results[0]);
}

// Packing can fail, which is why the callers wrap this in TRY inside their argument builders: the
// failure then ends the call before the plug-in is entered.
Result<Value> pack_value(const DataValue& value) { return wit::pass_data_value(TRY(wit::pack_data_value(value))); }

}  // namespace

// Describes one call and owns nothing: the views and the type reference must outlive it. The
// callers pass string literals and fields of types(), which do.
struct PluginInstance::ExportCall {
  std::string_view interface;
  std::string_view function;
  const cm::FuncTypePtr& type;
  /// The export lookup logs its failures at ERROR.
  bool log_lookup = true;
  /// The call lends file handles: the plug-in may declare them owned or borrowed.
  bool lends_handles = false;
};

// Keeps the stage beside the error because the wrappers word or log each differently. Lookup means
// the export is not there, Type that it could not be had with the expected signature, and Call
// covers the rest: a refused nested call, arguments that could not be built, and the call itself.
struct PluginInstance::CallFailure {
  enum class Stage { Lookup, Type, Call };
  Stage stage;
  Error error;
};

// Members are initialised in the order the class declares them, not the order written here.
// manifest_ must therefore be declared before name_ and key_, which read it, and id_ before data_,
// whose initialiser moves the parameter that id_ reads.
PluginInstance::PluginInstance(wit::Manifest manifest, std::string path, std::unique_ptr<cm::Store> store,
                               std::shared_ptr<PluginStoreData> data, cm::InstancePtr instance)
    : manifest_(std::move(manifest)),
      name_(wit::decode_string_value(manifest_.name)),
      key_(plugin_key(manifest_)),
      path_(std::move(path)),
      id_(data->id),
      data_(std::move(data)),
      store_(std::move(store)),
      instance_(std::move(instance)) {}

// The cached functions and the instance are released in the body, before any member is destroyed,
// so this object's references to them are gone before store_ goes, whatever the declaration order.
PluginInstance::~PluginInstance() {
  checked_exports_.clear();
  instance_.reset();
}

// Looks for an export that already passed its type check. lends_handles is part of the match
// because it loosens that check: a function accepted with it set must not be handed to a call that
// asked for the strict check.
cm::FuncPtr PluginInstance::checked_export(std::string_view interface, std::string_view function,
                                           const cm::FuncTypePtr& type, bool lends_handles) const {
  for (const auto& e : checked_exports_)
    if (e.type == type.get() && e.lends_handles == lends_handles && e.function == function && e.interface == interface)
      return e.func;
  return nullptr;
}

// Checks the export against the expected type once and remembers it. A failure is not remembered,
// so the next call checks again. It takes no lock itself; call_export and data_format hold the
// lock when they call it, which protects the shared list.
Result<cm::FuncPtr> PluginInstance::typed_export(std::string_view interface, std::string_view function,
                                                 const cm::FuncTypePtr& type, bool lends_handles) {
  if (cm::FuncPtr func = checked_export(interface, function, type, lends_handles)) return func;
  cm::FuncPtr func = TRY(instance_->typed_func(interface_name(interface), function, *type,
                                               cm::MatchOptions{.own_or_borrow_parameters = lends_handles}));
  checked_exports_.push_back({std::string(interface), std::string(function), type.get(), lends_handles, func});
  return func;
}

std::string plugin_key(const wit::Manifest& manifest) {
  return fmt::format("{}:{}", wit::decode_string_value(manifest.name), wit::decode_string_value(manifest.version));
}

// Runs the steps in a fixed order: lock, lookup, type check, arguments, call. The arguments are
// built at most once, and not at all when an earlier step fails. load_file_call depends on this to
// tell whether a handle was made, and builders that move their captures depend on the single run.
std::expected<std::vector<Value>, PluginInstance::CallFailure> PluginInstance::call_export(
    const ExportCall& call, const std::function<Result<std::vector<Value>>()>& arguments, cm::Lifting* result) {
  using Stage = CallFailure::Stage;
  // Held until the function returns, so it covers the argument builder, the call and the use of
  // checked_exports_. No guard means that this thread is already inside a call of the same
  // plug-in.
  auto guard = lock_.enter();
  if (!guard)
    return std::unexpected(CallFailure{
        Stage::Call, Error(fmt::format("Plugin {} is already running a call further up the stack; calling into it "
                                       "again from inside that call is refused",
                                       key_))});
  auto lookup_failure = [&](std::string message) {
    if (call.log_lookup) log::write(log::Level::Error, kTarget, {{"plugin", name_}}, "{}", message);
    return std::unexpected(CallFailure{Stage::Lookup, Error(std::move(message))});
  };
  // A cached export has been found before, so the two lookup checks below are skipped for it.
  cm::FuncPtr checked = checked_export(call.interface, call.function, call.type, call.lends_handles);
  if (!checked) {
    const cm::InstanceType* interface = exported_interface(*instance_, call.interface);
    if (!interface)
      return lookup_failure(fmt::format("Failed to get the export for {}", interface_name(call.interface)));
    if (!exports_function(*interface, call.function))
      return lookup_failure(
          fmt::format("Failed to get the {} export for {}", call.function, interface_name(call.interface)));
  }
  auto func = checked ? Result<cm::FuncPtr>(checked)
                      : typed_export(call.interface, call.function, call.type, call.lends_handles);
  if (!func) return std::unexpected(CallFailure{Stage::Type, std::move(func).error()});
  auto args = arguments();
  if (!args) return std::unexpected(CallFailure{Stage::Call, std::move(args).error()});
  if (call.lends_handles) {
    // A lent handle goes over as owned or borrowed, whichever the plug-in declares.
    const auto& params = (*func)->type()->params;
    // Both sizes bound the loop, so a difference in length cannot read past either list. For
    // example, load-file passes an owned handle and an optional name: if the plug-in declares the
    // first parameter borrowed, argument 0 becomes kBorrow and argument 1 is left alone.
    for (std::size_t i = 0; i < args->size() && i < params.size(); ++i) {
      auto kind = params[i].type->kind;
      if ((kind == cm::TypeKind::kOwn || kind == cm::TypeKind::kBorrow) &&
          ((*args)[i].kind == cm::TypeKind::kOwn || (*args)[i].kind == cm::TypeKind::kBorrow))
        (*args)[i].kind = kind;
    }
  }
  // A value too large for the host is the plug-in's fault: the failure says which plug-in and export.
  auto call_failure = [&](Error error) {
    if (cm::abi::exceeds_lifted_bytes(error))
      error = std::move(error).context(
          fmt::format("Plugin {} in the export {}#{}", key_, interface_name(call.interface), call.function));
    return std::unexpected(CallFailure{Stage::Call, std::move(error)});
  };
  // With a lifting given, the answer goes into it and the returned list is empty on success. The
  // caller must then read the lifting and not the list.
  if (result) {
    auto done = (*func)->call(*args, *result);
    if (!done) return call_failure(std::move(done).error());
    return std::vector<Value>();
  }
  auto results = (*func)->call(*args);
  if (!results) return call_failure(std::move(results).error());
  return std::move(*results);
}

// Reduces a call to yes or no: any failure, be it a missing export, a wrong type, a trap or a
// malformed answer, counts as no. A plug-in that lacks the export is therefore treated like one
// that declines.
bool PluginInstance::checked_call(const ExportCall& call,
                                  const std::function<Result<std::vector<Value>>()>& arguments) {
  auto results = call_export(call, arguments);
  auto answer = [&]() -> Result<bool> {
    // The error is copied, not moved, because the stage and the error are looked at again below.
    if (!results) return std::unexpected(results.error().error);
    return wit::lift_bool(TRY(single_result(std::move(*results))));
  }();
  if (answer) return *answer;
  // call_export has logged this failure already, since the checks leave log_lookup at its default;
  // logging here would repeat it.
  if (!results && results.error().stage == CallFailure::Stage::Lookup) return false;
  bool typed = !results && results.error().stage == CallFailure::Stage::Type;
  log::write(log::Level::Error, kTarget, {{"plugin", name_}}, "Failed to {} the {} function for {}: {:#}",
             typed ? "get" : "call", call.function, interface_name(call.interface), answer.error());
  return false;
}

// Calls an export that answers a task-result, decoded by the lifting during the call. A lookup
// error is passed on as it is, as its text already names the export. Other failures get a prefix
// that tells "get" (wrong type) from "call". A nested call refused by the lock also falls under
// "call".
Result<wit::TaskResult> PluginInstance::task_call(const ExportCall& call,
                                                  const std::function<Result<std::vector<Value>>()>& arguments) {
  wit::TaskResultLifting lifting;
  auto results = call_export(call, arguments, &lifting);
  if (!results) {
    auto& failure = results.error();
    if (failure.stage == CallFailure::Stage::Lookup) return std::unexpected(std::move(failure.error));
    return fail("Failed to {} the {} function for {}: {:#}", failure.stage == CallFailure::Stage::Type ? "get" : "call",
                call.function, interface_name(call.interface), failure.error);
  }
  // The call may succeed and the answer still be malformed, so the lifting has an outcome of its
  // own. It is reported in the same words as a failed call.
  auto task = std::move(lifting).result();
  if (!task)
    return fail("Failed to call the {} function for {}: {:#}", call.function, interface_name(call.interface),
                task.error());
  return std::move(*task);
}

bool PluginInstance::can_load_file(std::string_view file_name, std::string_view extension,
                                   std::span<const std::uint8_t> header) {
  return checked_call({"file-loader", "can-load-file", types().can_load_file}, [&]() -> Result<std::vector<Value>> {
    return cm::value_list(wit::lower_string_value(wit::string_value_from_str(file_name)),
                          wit::lower_string_value(wit::string_value_from_str(extension)), wit::lower_bytes(header));
  });
}

bool PluginInstance::can_load_contents(std::string_view content_type, std::span<const std::uint8_t> contents) {
  return checked_call({"file-loader", "can-load-contents", types().can_load_contents},
                      [&]() -> Result<std::vector<Value>> {
                        return cm::value_list(wit::lower_string_value(wit::string_value_from_str(content_type)),
                                              wit::lower_bytes(contents));
                      });
}

// This export takes a plain string, unlike the file-loader checks above, whose texts go over as
// string-values.
bool PluginInstance::can_handle_content_type(std::string_view content_type) {
  return checked_call(
      {"data-format", "supports-content-type", types().supports_content_type},
      [&]() -> Result<std::vector<Value>> { return cm::value_list(wit::lower_string(std::string(content_type))); });
}

Result<wit::TaskResult> PluginInstance::prepare_operation(std::string_view source, std::string_view operation_id,
                                                          const DataValue& parameters) {
  return task_call({"operations", "prepare-operation", types().prepare}, [&]() -> Result<std::vector<Value>> {
    return cm::value_list(wit::lower_string(std::string(source)), wit::lower_string(std::string(operation_id)),
                          TRY(pack_value(parameters)));
  });
}

Result<wit::TaskResult> PluginInstance::invoke_operation(std::string_view source, std::string_view operation_id,
                                                         std::string_view server_url, const DataValue& prepared) {
  return task_call({"operations", "invoke-operation", types().invoke}, [&]() -> Result<std::vector<Value>> {
    return cm::value_list(wit::lower_string(std::string(source)), wit::lower_string(std::string(operation_id)),
                          wit::lower_string(std::string(server_url)), TRY(pack_value(prepared)));
  });
}

// The values arrive packed already and are moved into the arguments, so the lambda is good for one
// run. call_export does not run it twice.
Result<wit::TaskResult> PluginInstance::validate_operation(std::string_view source, std::string_view operation_id,
                                                           wit::WitDataValue expected, wit::WitDataValue actual) {
  return task_call(
      {"operations", "validate-operation", types().validate_operation}, [&]() -> Result<std::vector<Value>> {
        return cm::value_list(wit::lower_string(std::string(source)), wit::lower_string(std::string(operation_id)),
                              wit::pass_data_value(std::move(expected)), wit::pass_data_value(std::move(actual)));
      });
}

Result<wit::TaskResult> PluginInstance::continue_work(WorkOutcome outcome, wit::WitDataValue reference_data) {
  return task_call({"interop", "continue-work", types().continue_work}, [&]() -> Result<std::vector<Value>> {
    // Case 0 is the ok side and case 1 the error side of the WIT result. Both carry one data
    // value, so a failure reaches the plug-in as an argument and does not stop this call.
    Value result =
        outcome ? Value::from_case(cm::TypeKind::kResult, 0, cm::value_list(wit::pass_data_value(std::move(*outcome))))
                : Value::from_case(cm::TypeKind::kResult, 1,
                                   cm::value_list(wit::pass_data_value(std::move(outcome.error()))));
    return cm::value_list(std::move(result), wit::pass_data_value(std::move(reference_data)));
  });
}

namespace {

// An entry that is missing and one that is not a string look the same to the caller. A
// "content-type" given as a number is thus passed on as no content type, without an error.
std::optional<std::string> string_entry(const DataValue& map, std::string_view key) {
  const DataValue* value = map.find(key);
  if (value && value->if_string()) return *value->if_string();
  return std::nullopt;
}

// Accepts two shapes of input. A Map must hold "data" and may hold "content-type": {"data": X,
// "content-type": "text/csv"} becomes the arguments X and "text/csv". Anything other than a Map is
// itself the data, with no content type. A Map that is meant as the data must therefore be wrapped
// under "data".
Result<std::vector<Value>> parse_arguments(const wit::WitDataValue& input) {
  DataValue value = TRY(wit::unpack_data_value(input));
  if (!value.is_map()) return cm::value_list(wit::pass_data_value(input), wit::lower_optional_string(std::nullopt));
  const DataValue* data = value.find("data");
  if (!data) return fail("Require a 'data' value for the input for tamso:plugins/data-format:parse");
  return cm::value_list(TRY(pack_value(*data)), wit::lower_optional_string(string_entry(value, "content-type")));
}

// Unlike parse, the input must be a Map, since several values have to be told apart by name.
// "actual" is required; without "expected" or "schema" the plug-in receives none for that
// argument.
Result<std::vector<Value>> validate_arguments(const wit::WitDataValue& input) {
  DataValue value = TRY(wit::unpack_data_value(input));
  if (!value.is_map()) return fail("Require a Map as input for tamso:plugins/data-format/validate");
  const DataValue* actual = value.find("actual");
  if (!actual) return fail("Require a 'actual' value for the input for tamso:plugins/data-format:validate");
  std::optional<Value> expected;
  if (const DataValue* e = value.find("expected")) expected = TRY(pack_value(*e));
  std::optional<Value> schema;
  if (const DataValue* s = value.find("schema")) {
    const DataValue* version = value.find("schema-version");
    // The export has no parameter for the version, so it travels inside the schema. {"type": "x"}
    // with version 2 goes over as {"type": "x", "schema-version": 2}, replacing an entry of that
    // name. The change is made on a copy. A schema that is not a Map has no place for the version
    // and goes over alone.
    if (version && s->is_map()) {
      DataValue with_version = *s;
      (*with_version.if_map())["schema-version"] = *version;
      schema = TRY(pack_value(with_version));
    } else {
      schema = TRY(pack_value(*s));
    }
  }
  return cm::value_list(wit::lower_option(std::move(expected)), TRY(pack_value(*actual)),
                        wit::lower_option(std::move(schema)),
                        wit::lower_optional_string(string_entry(value, "content-type")));
}

}  // namespace

// Stands apart from call_export: lookup failures are returned without being logged, the errors
// have their own wording, and the arguments are built before the type check, so bad input is
// reported ahead of a wrong signature. Failures of the call come back without a "Failed to call"
// prefix.
Result<wit::TaskResult> PluginInstance::data_format(DataFormatOperation operation, wit::WitDataValue input) {
  auto guard = lock_.enter();
  if (!guard)
    return fail(
        "Plugin {} is already running a call further up the stack; calling into it again from "
        "inside that call is refused",
        key_);
  const cm::InstanceType* interface = exported_interface(*instance_, "data-format");
  if (!interface) return fail("Plugin {} does not implement tamso:plugins/data-format", key_);
  std::string_view function = operation == DataFormatOperation::Parse      ? "parse"
                              : operation == DataFormatOperation::Validate ? "validate"
                                                                           : "construct";
  if (!exports_function(*interface, function))
    return fail("Failed to get the '{}' export for tamso:plugins/data-format", function);
  std::vector<Value> args;
  // Set in the switch together with the arguments, so that both belong to the same function. It is
  // dereferenced below, which means that a new operation needs its own case.
  const cm::FuncTypePtr* type = nullptr;
  switch (operation) {
    case DataFormatOperation::Parse:
      args = TRY(parse_arguments(input));
      type = &types().parse;
      break;
    case DataFormatOperation::Validate:
      args = TRY(validate_arguments(input));
      type = &types().validate;
      break;
    case DataFormatOperation::Construct:
      // Construct takes the packed input as it is, with no unpacking and no check of its shape.
      args = cm::value_list(wit::pass_data_value(std::move(input)));
      type = &types().construct;
      break;
  }
  auto func = TRY(typed_export("data-format", function, *type, false));
  wit::TaskResultLifting lifting;
  TRY(func->call(args, lifting));
  return std::move(lifting).result();
}

// Shared by both load-file exports, which differ in how their answer is converted. The file is
// lent as a resource: a handle made from a duplicate goes into the plug-in's resource table, its
// number is passed as the argument, and the entry is removed once the call is over.
template <typename T>
Result<T> PluginInstance::load_file_call(const ExportCall& call, const LentFile& file, std::optional<std::string> name,
                                         const std::function<Result<T>(const Value&)>& convert) {
  // Kept outside the lambda for two reasons: the entry must be removed after the call, and an
  // empty value shows that the plug-in was never entered with a handle.
  std::optional<std::uint32_t> rep;
  auto results = call_export(call, [&]() -> Result<std::vector<Value>> {
    FileHandle handle = TRY(FileHandle::duplicate(file.content_type, file.path, file.fd));
    rep = data_->resources.insert(std::move(handle));
    return cm::value_list(Value::from_handle(cm::TypeKind::kOwn, *rep), wit::lower_optional_string(name));
  });
  // The handle was lent for this call only, whatever its outcome. A plug-in that declares it owned
  // may have dropped it already.
  if (rep) data_->resources.remove(*rep);
  if (!results) {
    auto& failure = results.error();
    if (failure.stage == CallFailure::Stage::Lookup) return std::unexpected(std::move(failure.error));
    // No handle was made, so the failure came from the lock or from duplicating the descriptor. A
    // "Failed to call" prefix would blame the plug-in for a call that did not take place.
    if (failure.stage == CallFailure::Stage::Call && !rep) return std::unexpected(std::move(failure.error));
    return fail("Failed to {} the load-file function for {}: {:#}",
                failure.stage == CallFailure::Stage::Type ? "get" : "call", interface_name(call.interface),
                failure.error);
  }
  auto value = single_result(std::move(*results));
  if (!value)
    return fail("Failed to call the load-file function for {}: {:#}", interface_name(call.interface), value.error());
  // The converters read items[0] without a check of their own, so the shape is settled here.
  if (value->kind != cm::TypeKind::kResult || value->items.size() != 1)
    return fail("Failed to call the load-file function for {}: the plug-in answered no result",
                interface_name(call.interface));
  return convert(*value);
}

Result<std::vector<std::string>> PluginInstance::load_data_set_file(const LentFile& file,
                                                                    std::optional<std::string> name) {
  // The error side is a string-value, which has to be lifted and then decoded, as do the names. A
  // single name that cannot be lifted fails the whole answer.
  std::function<Result<std::vector<std::string>>(const Value&)> convert =
      [](const Value& result) -> Result<std::vector<std::string>> {
    if (result.index == 1)
      return fail("load-file function for tamso:plugins/data-sets returned an error: {}",
                  wit::decode_string_value(TRY(wit::lift_string_value(result.items[0]))));
    std::vector<std::string> names;
    for (const auto& item : result.items[0].items)
      names.push_back(wit::decode_string_value(TRY(wit::lift_string_value(item))));
    return names;
  };
  return load_file_call<std::vector<std::string>>({"data-sets", "load-file", types().data_sets_load_file, true, true},
                                                  file, std::move(name), convert);
}

Result<wit::OperationsFile> PluginInstance::load_operation_file(const LentFile& file, std::optional<std::string> name) {
  // Here the error side is a plain string, as the signature in types() says, so it is lifted
  // without decoding.
  std::function<Result<wit::OperationsFile>(const Value&)> convert =
      [](const Value& result) -> Result<wit::OperationsFile> {
    if (result.index == 1)
      return fail("load-file function for tamso:plugins/operations returned an error: {}",
                  TRY(wit::lift_string(result.items[0])));
    return wit::lift_operations_file(result.items[0]);
  };
  return load_file_call<wit::OperationsFile>({"operations", "load-file", types().operations_load_file, true, true},
                                             file, std::move(name), convert);
}

// Keeps two kinds of failure apart. The outer Result fails when the call fails or its answer is
// malformed. An error that the plug-in itself answers is a successful call and sits inside the
// ResolveAnswer.
Result<ResolveAnswer> PluginInstance::resolve_call(const ExportCall& call,
                                                   const std::function<Result<std::vector<Value>>()>& arguments) {
  auto results = call_export(call, arguments);
  if (!results) return std::unexpected(std::move(results.error().error));
  auto answer = TRY(wit::lift_option(TRY(single_result(std::move(*results)))));
  // None from the plug-in is neither a value nor an error and gives an empty ResolveAnswer.
  if (!answer) return ResolveAnswer();
  if (answer->kind != cm::TypeKind::kResult || answer->items.size() != 1)
    return fail("A plug-in value is not a well-formed result");
  // Index 1 is the error side, whose payload is a string-value; the ok side below carries a data
  // value.
  if (answer->index == 1)
    return ResolveAnswer(
        std::unexpected(Error(wit::decode_string_value(TRY(wit::lift_string_value(answer->items[0]))))));
  return ResolveAnswer(TRY(wit::lift_data_value(answer->items[0])));
}

Result<ResolveAnswer> PluginInstance::resolve_dataset_value(std::string_view namespace_, std::string_view name) {
  return resolve_call({"data-sets", "resolve-value", types().data_sets_resolve}, [&]() -> Result<std::vector<Value>> {
    return cm::value_list(wit::lower_string_value(wit::string_value_from_str(namespace_)),
                          wit::lower_string_value(wit::string_value_from_str(name)));
  });
}

Result<ResolveAnswer> PluginInstance::resolve_value(std::string_view namespace_, std::string_view name,
                                                    const DataValue& operation) {
  return resolve_call({"values", "resolve-value", types().values_resolve}, [&]() -> Result<std::vector<Value>> {
    return cm::value_list(wit::lower_string_value(wit::string_value_from_str(namespace_)),
                          wit::lower_string_value(wit::string_value_from_str(name)), TRY(pack_value(operation)));
  });
}

// Gives none both when the handler answers none and when anything fails, so a failing listener
// does not disturb the sender; the log tells the two apart. An event that reaches a plug-in from
// inside its own call is refused by the lock and ends here as a call failure.
std::optional<DataValue> PluginInstance::fire_event(std::string_view event, const DataValue& data) {
  auto results = call_export({"event-callback", "handler", types().handler}, [&]() -> Result<std::vector<Value>> {
    return cm::value_list(wit::lower_string_value(wit::string_value_from_str(event)), TRY(pack_value(data)));
  });
  // Reads the results without a check, so it may run only once the call is known to have
  // succeeded.
  auto answer = [&]() -> Result<std::optional<DataValue>> {
    auto value = TRY(wit::lift_option(TRY(single_result(std::move(*results)))));
    if (!value) return std::optional<DataValue>();
    return std::optional<DataValue>(TRY(wit::unpack_data_value_owned(TRY(wit::lift_data_value(*value)))));
  };
  if (results) {
    auto value = answer();
    if (value) return std::move(*value);
    log::write(log::Level::Error, kTarget, {{"plugin", name_}},
               "Failed to call the handler function for tamso:plugins/event-callback: {:#}", value.error());
    return std::nullopt;
  }
  const auto& failure = results.error();
  // Failing to get the handler is logged as a warning, failing to run it as an error.
  switch (failure.stage) {
    case CallFailure::Stage::Lookup:
      log::write(log::Level::Warn, kTarget, {{"plugin", name_}},
                 "Failed to get the event-callback/handler function export: {:#}", failure.error);
      break;
    case CallFailure::Stage::Type:
      log::write(log::Level::Warn, kTarget, {{"plugin", name_}},
                 "Failed to get the event-callback/handler function: {:#}", failure.error);
      break;
    case CallFailure::Stage::Call:
      log::write(log::Level::Error, kTarget, {{"plugin", name_}},
                 "Failed to call the handler function for tamso:plugins/event-callback: {:#}", failure.error);
      break;
  }
  return std::nullopt;
}

void PluginInstance::set_config(const DataValue& config) {
  // Without a guard the calling thread holds the lock already, inside a call of this plug-in.
  auto guard = lock_.enter();
  // Null clears the configuration, so config() answers none afterwards and not a Null value.
  if (config.is_null())
    data_->config.reset();
  else
    data_->config = config;
}

// Sets one key and leaves the others. With {"a": 1}, setting "b" to 2 gives {"a": 1, "b": 2}; with
// no configuration it gives {"b": 2}. A key that exists already gets the new value.
void PluginInstance::set_config_value(std::string_view key, const DataValue& value) {
  auto guard = lock_.enter();
  if (data_->config && data_->config->is_map()) {
    (*data_->config->if_map())[std::string(key)] = value;
    return;
  }
  // A configuration that is neither absent, Null nor a Map has no keys to set: it gives way to one that has.
  data_->config = DataValue::map({{std::string(key), value}});
}

// Answers with a copy made while the guard is held, so the caller can read it without the lock.
std::optional<DataValue> PluginInstance::config() {
  auto guard = lock_.enter();
  return data_->config;
}

// Turns a fresh instance into a PluginInstance. As none exists yet, the call goes straight to the
// component, without the lock or the list of checked exports. Any failure means that no
// PluginInstance is made, and the store and instance passed in are released.
Result<std::shared_ptr<PluginInstance>> get_manifest(cm::InstancePtr instance, std::unique_ptr<cm::Store> store,
                                                     std::shared_ptr<PluginStoreData> data, std::string path) {
  const cm::InstanceType* interface = exported_interface(*instance, "plugin-manifest");
  if (!interface) return fail("Failed to get the export for tamso:plugins/plugin-manifest");
  if (!exports_function(*interface, "get-manifest"))
    return fail("Failed to get the get-manifest export for tamso:plugins/plugin-manifest");
  auto func = TRY(instance->typed_func(interface_name("plugin-manifest"), "get-manifest", *types().get_manifest));
  wit::Manifest manifest = TRY(wit::lift_manifest(TRY(single_result(TRY(func->call({}))))));
  // Filled in before data and manifest are handed over below. The patterns are appended, so the
  // list is expected to be empty on entry if it is to match the manifest.
  data->name = wit::decode_string_value(manifest.name);
  for (const auto& event : manifest.events) data->subscriptions.push_back(wit::decode_string_value(event));
  return std::make_shared<PluginInstance>(std::move(manifest), std::move(path), std::move(store), std::move(data),
                                          std::move(instance));
}

// Without an "idAlias" entry there is no display name; with one, to_string_list decides what it
// yields.
std::optional<std::vector<std::string>> operation_display_name(const DataValue& metadata) {
  const DataValue* alias = metadata.find("idAlias");
  if (!alias) return std::nullopt;
  return alias->to_string_list();
}

}  // namespace tamso::plugin_manager
