/*
 * Gives plug-ins their host functions: logging, lent files, HTTP requests, configuration and
 * events. The first half holds the plain host logic on decoded arguments; the second half binds it
 * to a component linker, lifting the arguments, calling the logic and lowering the answer. Each
 * call finds its plug-in's data through the calling store, so the bound functions hold no plug-in
 * data of their own. Two kinds of failure are kept apart: a failed Result fails the host call
 * itself, while an error inside the returned value is an answer the plug-in can read.
 */
#include "plugin_manager/host_functions.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "plugin_manager/http_host.h"
#include "plugin_manager/wit/component_types.h"
#include "plugin_manager/wit/component_values.h"
#include "plugin_manager/wit/settings_value.h"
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

constexpr std::string_view kPluginsTarget = "plugin_manager::plugins";

// Fatal shares the Error level here; the caller sets it apart with a "FATAL: " prefix in the
// message.
log::Level record_level(wit::WitLogLevel level) {
  switch (level) {
    case wit::WitLogLevel::Fatal:
    case wit::WitLogLevel::Error:
      return log::Level::Error;
    case wit::WitLogLevel::Warn:
      return log::Level::Warn;
    case wit::WitLogLevel::Info:
      return log::Level::Info;
    case wit::WitLogLevel::Debug:
      return log::Level::Debug;
    case wit::WitLogLevel::Trace:
      return log::Level::Trace;
  }
  // Reached when the value is none of the enumerators, which a cast from a number can produce.
  return log::Level::Info;
}

}  // namespace

// The two enums number their levels in opposite directions, so 0 becomes 5, 2 becomes 3 and 5
// becomes 0. This holds while both run from 0 to 5; adding or reordering a level in either one
// means changing this line.
wit::WitLogLevel wit_log_level(config::LogLevel level) {
  return static_cast<wit::WitLogLevel>(5 - static_cast<int>(level));
}

void host_logger_log(const PluginStoreData& data, const wit::StringValue& message,
                     std::optional<wit::WitLogLevel> level) {
  std::string text = wit::decode_string_value(message);
  // A message without a level bypasses the logger and its filtering and goes straight to standard
  // output, marked with the plug-in's name and id.
  if (!level) {
    std::string line = fmt::format("Plugin({}:{}) || {}\n", data.name, data.id, text);
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushed at once so that the line shows up even when standard output is buffered, as it is
    // when piped.
    std::fflush(stdout);
    return;
  }
  log::Fields fields{{"id", data.id}};
  if (*level == wit::WitLogLevel::Fatal)
    log::write(log::Level::Error, log::plugin_target(data.name), std::move(fields), "FATAL: {}", text);
  else
    log::write(record_level(*level), log::plugin_target(data.name), std::move(fields), "{}", text);
}

// Answers the level passed in, which was fixed when the interface was added to the linker; the
// store's data serves just the trace line.
wit::WitLogLevel host_logger_log_level(const PluginStoreData& data, wit::WitLogLevel level) {
  if (log::enabled(log::Level::Trace, "plugin_manager"))
    log::write(log::Level::Trace, "plugin_manager", {{"plugin", data.name}}, "log-level called");
  return level;
}

Result<wit::WitDataValue> host_config_get_config(const PluginStoreData& data) {
  if (log::enabled(log::Level::Trace, kPluginsTarget))
    log::write(log::Level::Trace, kPluginsTarget, {{"plugin", data.name}}, "get-config called");
  return wit::settings_to_data_value(data.settings);
}

// Joins two sources: the settings' section under the plug-in's name and the configuration kept in
// the store's data. With both present the result is the section merged with the store's value;
// with one, that one; with neither, none.
std::optional<DataValue> plugin_configuration(const PluginStoreData& data) {
  std::optional<DataValue> configured;
  if (data.settings.plugin_config) {
    auto it = data.settings.plugin_config->find(data.name);
    if (it != data.settings.plugin_config->end()) configured = it->second;
  }
  if (configured && data.config) return configured->merge(*data.config);
  return configured ? configured : data.config;
}

Result<std::optional<wit::WitDataValue>> host_config_get_plugin_config(const PluginStoreData& data) {
  if (log::enabled(log::Level::Trace, kPluginsTarget))
    log::write(log::Level::Trace, kPluginsTarget, {{"plugin", data.name}}, "get-plugin-config called");
  auto config = plugin_configuration(data);
  // No configuration is an ordinary answer, an empty option, not a failure.
  if (!config) return std::optional<wit::WitDataValue>();
  return std::optional(TRY(wit::pack_data_value_owned(std::move(*config))));
}

// Reads the file whose path stands under `key` in the plug-in's configuration. The outer Result
// fails when packing the bytes fails; the inner one carries either the optional bytes or an error
// text for the plug-in. A missing configuration, key or file gives an empty option, so a plug-in
// can tell "not set up" from "could not be read".
Result<std::expected<std::optional<wit::WitDataValue>, wit::StringValue>> host_config_get_plugin_config_file_value(
    const PluginStoreData& data, const wit::StringValue& key) {
  using Answer = std::expected<std::optional<wit::WitDataValue>, wit::StringValue>;
  if (log::enabled(log::Level::Trace, kPluginsTarget))
    log::write(log::Level::Trace, kPluginsTarget, {{"plugin", data.name}}, "get-plugin-config-file-value called");
  auto config = plugin_configuration(data);
  if (!config) return Answer();
  const DataValue* entry = config->find(wit::decode_string_value(key));
  // An entry of another kind, a number for instance, is treated like a missing one.
  if (!entry || !entry->if_string()) return Answer();
  const std::string& path = *entry->if_string();
  struct stat info {};
  // Any stat failure lands here, so a path that cannot be reached through its parent directories
  // also reads as absent.
  if (::stat(path.c_str(), &info) != 0) return Answer();
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return Answer(std::unexpect, wit::string_value_from_string(
                                     fmt::format("Failed to open file '{}': {}", path, std::strerror(errno))));
  std::vector<std::uint8_t> bytes;
  // Opening a directory for reading can succeed, so the mode from stat decides, and the text is
  // made from EISDIR because errno need not be set at this point.
  if (S_ISDIR(info.st_mode))
    return Answer(std::unexpect, wit::string_value_from_string(
                                     fmt::format("Failed to read file '{}': {}", path, std::strerror(EISDIR))));
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (file.bad())
    return Answer(std::unexpect, wit::string_value_from_string(
                                     fmt::format("Failed to read file '{}': {}", path, std::strerror(errno))));
  return Answer(TRY(wit::pack_data_value_owned(DataValue::from_byte_slice(bytes))));
}

Result<std::optional<wit::WitDataValue>> host_events_fire_event(const std::shared_ptr<models::EventBus>& bus,
                                                                const PluginStoreData& data,
                                                                const wit::StringValue& name,
                                                                const wit::WitDataValue& event_data) {
  // The bus is null when none was installed or when the weak reference of the bound function has
  // run out.
  if (!bus) return fail("No event manager installed");
  std::string event = wit::decode_string_value(name);
  // The plug-in is in the middle of a call while it fires, so an event that it listens to would
  // come back into it before that call has returned. The check runs before the data is unpacked,
  // so a refused event reaches no listener.
  for (const auto& pattern : data.subscriptions)
    if (models::event_matches(pattern, event))
      return fail(
          "Plugin {} cannot fire the event '{}' while it runs, because it listens to that event itself "
          "(pattern '{}')",
          data.name, event, pattern);
  DataValue value = TRY(wit::unpack_data_value(event_data));
  auto answer = bus->fire(event, value);
  // No answer from the bus becomes an empty option, which differs from an answer that holds a
  // value.
  if (!answer) return std::optional<wit::WitDataValue>();
  return std::optional(TRY(wit::pack_data_value_owned(std::move(*answer))));
}

namespace {

// The pointer form of any_cast gives null for a store holding another type instead of throwing, so
// both that and an empty shared_ptr end as a plain failure. The store keeps ownership; the raw
// pointer is meant for the length of the call.
Result<PluginStoreData*> store_data(cm::CallContext& context) {
  auto* data = std::any_cast<std::shared_ptr<PluginStoreData>>(&context.store.data());
  if (!data || !*data) return fail("The calling store holds no plug-in data");
  return data->get();
}

using Body = std::function<Result<std::vector<Value>>(PluginStoreData&, std::span<const Value>)>;

// Registers one host function and wraps `body` so that it receives the calling plug-in's data. The
// lookup runs at call time, not here, so one linker can serve stores of different plug-ins.
Result<void> define(cm::Linker& linker, std::string_view interface, std::string_view name, cm::FuncTypePtr type,
                    Body body) {
  return linker.define_func(
      interface, name, std::move(type),
      [body = std::move(body)](cm::CallContext& context, std::span<const Value> args) -> Result<std::vector<Value>> {
        return body(*TRY(store_data(context)), args);
      });
}

// Turns the number a plug-in passes as `self` into the host's record. An unknown number fails the
// call, so the methods can use the pointer without a null test.
Result<FileHandle*> file_handle(PluginStoreData& data, const Value& self) {
  FileHandle* handle = data.resources.find(self.handle);
  if (!handle) return fail("Plugin {} used the file handle {}, which is not open", data.name, self.handle);
  return handle;
}

Value optional_text(std::optional<std::string> text) { return wit::lower_optional_string(text); }

// Lowers an expected to the component result type: case 0 carries the value, case 1 the error
// text. A read that fails with "Input/output error" thus becomes case 1 with that string, and the
// host call itself succeeds.
template <typename T>
Value text_result(std::expected<T, std::string> result, Value (*lower)(T)) {
  if (!result)
    return Value::from_case(cm::TypeKind::kResult, 1, cm::value_list(wit::lower_string(std::move(result.error()))));
  return Value::from_case(cm::TypeKind::kResult, 0, cm::value_list(lower(std::move(*result))));
}

// Takes its vector by value because `text_result` deduces T from both the expected and the
// function pointer, and the two must agree exactly.
Value lower_byte_vector(std::vector<std::uint8_t> bytes) { return wit::lower_bytes(std::move(bytes)); }

Result<void> add_logger(cm::Linker& linker, wit::WitLogLevel level) {
  constexpr std::string_view kInterface = "tamso:plugins/logger";
  TRY(define(linker, kInterface, "log",
             wit::func_type({wit::string_value_type(), cm::ValType::option(wit::log_level_type())}, nullptr),
             [](PluginStoreData& data, std::span<const Value> args) -> Result<std::vector<Value>> {
               auto message = TRY(wit::lift_string_value(args[0]));
               std::optional<wit::WitLogLevel> level;
               // The level is an option; when the plug-in leaves it out, `level` stays empty and
               // the message takes the standard output path.
               if (auto value = TRY(wit::lift_option(args[1]))) level = TRY(wit::lift_log_level(*value));
               host_logger_log(data, message, level);
               return std::vector<Value>{};
             }));
  // The level is captured by value, since the function outlives this call; a later change of the
  // setting does not reach it.
  return define(linker, kInterface, "log-level", wit::func_type({}, wit::log_level_type()),
                [level](PluginStoreData& data, std::span<const Value>) -> Result<std::vector<Value>> {
                  return cm::value_list(wit::lower_log_level(host_logger_log_level(data, level)));
                });
}

Result<void> add_files(cm::Linker& linker) {
  constexpr std::string_view kInterface = "tamso:plugins/files";
  // The destructor callback erases the record from the store's table, and that closes the
  // descriptor. It has no way to report a failure, so a store without plug-in data is passed over.
  TRY(linker.define_resource(
      kInterface, "file-handle", wit::file_handle_resource(), [](cm::Store& store, uint32_t rep) {
        if (auto* data = std::any_cast<std::shared_ptr<PluginStoreData>>(&store.data()); data && *data)
          (*data)->resources.remove(rep);
      }));
  // The methods borrow the handle, so calling one leaves it with the plug-in for further calls.
  auto self = cm::ValType::borrow(wit::file_handle_resource());
  auto text = cm::ValType::primitive(cm::TypeKind::kString);
  // Binds a getter that yields optional text. The inner function copies the member pointer,
  // because it is called long after this helper and its reference captures are gone.
  auto optional_method = [&](std::string_view name, std::optional<std::string> (FileHandle::*method)() const) {
    return define(linker, kInterface, name, wit::func_type({self}, cm::ValType::option(text)),
                  [method](PluginStoreData& data, std::span<const Value> args) -> Result<std::vector<Value>> {
                    return cm::value_list(optional_text((TRY(file_handle(data, args[0]))->*method)()));
                  });
  };
  TRY(optional_method("[method]file-handle.file-name", &FileHandle::file_name));
  TRY(optional_method("[method]file-handle.file-ext", &FileHandle::file_ext));
  TRY(optional_method("[method]file-handle.content-type", &FileHandle::content_type));
  TRY(define(
      linker, kInterface, "[method]file-handle.read-all-bytes",
      wit::func_type({self}, cm::ValType::result(cm::ValType::list(cm::ValType::primitive(cm::TypeKind::kU8)), text)),
      [](PluginStoreData& data, std::span<const Value> args) -> Result<std::vector<Value>> {
        // TRY covers a handle that is not open and fails the call; a read error passes through
        // `text_result` and reaches the plug-in as the error case.
        return cm::value_list(text_result(TRY(file_handle(data, args[0]))->read_all_bytes(), lower_byte_vector));
      }));
  return define(
      linker, kInterface, "[method]file-handle.read-all-string",
      wit::func_type({self}, cm::ValType::result(text, text)),
      [](PluginStoreData& data, std::span<const Value> args) -> Result<std::vector<Value>> {
        return cm::value_list(text_result(TRY(file_handle(data, args[0]))->read_all_string(), wit::lower_string));
      });
}

Result<void> add_http(cm::Linker& linker) {
  return define(
      linker, "tamso:plugins/http", "execute-request",
      wit::func_type({wit::data_value_type()}, cm::ValType::result(wit::data_value_type(), wit::string_value_type())),
      [](PluginStoreData& data, std::span<const Value> args) -> Result<std::vector<Value>> {
        // The options are put together from the calling store on each request, so the host version
        // and connections are those of the plug-in that asks.
        auto response =
            host_http_execute_request(
            HttpHostOptions{.host_version = data.host_version, .connections = data.connections},
            TRY(wit::lift_data_value(args[0])));
        if (!response)
          return cm::value_list(
              Value::from_case(cm::TypeKind::kResult, 1, cm::value_list(wit::lower_string_value(response.error()))));
        return cm::value_list(
            Value::from_case(cm::TypeKind::kResult, 0, cm::value_list(wit::pass_data_value(std::move(*response)))));
      });
}

Value optional_tree(const std::optional<wit::WitDataValue>& tree) {
  return wit::lower_option(tree ? std::optional(wit::lower_data_value(*tree)) : std::nullopt);
}

Result<void> add_config(cm::Linker& linker) {
  constexpr std::string_view kInterface = "tamso:plugins/config";
  const auto& dv = wit::data_value_type();
  TRY(define(linker, kInterface, "get-config", wit::func_type({}, dv),
             [](PluginStoreData& data, std::span<const Value>) -> Result<std::vector<Value>> {
               return cm::value_list(wit::pass_data_value(TRY(host_config_get_config(data))));
             }));
  TRY(define(linker, kInterface, "get-plugin-config", wit::func_type({}, cm::ValType::option(dv)),
             [](PluginStoreData& data, std::span<const Value>) -> Result<std::vector<Value>> {
               return cm::value_list(optional_tree(TRY(host_config_get_plugin_config(data))));
             }));
  // The plug-in sees three outcomes: case 0 with an empty option when there is nothing to read,
  // case 0 with the bytes, or case 1 with the error text.
  return define(
      linker, kInterface, "get-plugin-config-file-value",
      wit::func_type({wit::string_value_type()},
                     cm::ValType::result(cm::ValType::option(dv), wit::string_value_type())),
      [](PluginStoreData& data, std::span<const Value> args) -> Result<std::vector<Value>> {
        auto answer = TRY(host_config_get_plugin_config_file_value(data, TRY(wit::lift_string_value(args[0]))));
        if (!answer)
          return cm::value_list(
              Value::from_case(cm::TypeKind::kResult, 1, cm::value_list(wit::lower_string_value(answer.error()))));
        return cm::value_list(Value::from_case(cm::TypeKind::kResult, 0, cm::value_list(optional_tree(*answer))));
      });
}

Result<void> add_events(cm::Linker& linker, std::shared_ptr<models::EventBus> bus) {
  return define(
      linker, "tamso:plugins/events", "fire-event",
      wit::func_type({wit::string_value_type(), wit::data_value_type()}, cm::ValType::option(wit::data_value_type())),
      // Weak: the bus holds the plug-ins' listeners, which hold the plug-ins, which hold this function.
      [weak_bus = std::weak_ptr(bus)](PluginStoreData& data, std::span<const Value> args) -> Result<std::vector<Value>> {
        // The locked pointer lasts until the call returns, so the bus cannot go away while
        // listeners run.
        auto answer = TRY(host_events_fire_event(weak_bus.lock(), data, TRY(wit::lift_string_value(args[0])),
                                                 TRY(wit::lift_data_value(args[1]))));
        return cm::value_list(optional_tree(answer));
      });
}

}  // namespace

// Adds the interfaces in turn and stops at the first failure; those added before it are not taken
// back here. The caller must keep the event bus alive elsewhere, because the linker's function
// holds it weakly and fire-event fails once it is gone.
Result<void> add_host_interfaces(cm::Linker& linker, const HostInterfaceOptions& options) {
  TRY(add_logger(linker, wit_log_level(options.log_level)));
  TRY(add_files(linker));
  TRY(add_http(linker));
  TRY(add_config(linker));
  return add_events(linker, options.event_bus);
}

}  // namespace tamso::plugin_manager
