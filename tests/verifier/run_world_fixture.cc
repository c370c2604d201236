/*
 * Lets a whole verify run take place inside the test process, with real HTTP requests but no real
 * plug-in manager. A test makes the plug-ins available to the host; loading one by name moves it
 * to the running set and enters its manifest in the catalogue. An operation then passes through
 * loading its file, preparing, invoking and validating, all working from the table that loading
 * filled, while data set values are resolved through the host. The event recorder and the log
 * capture stand beside this and collect what happens under their own locks, so a test can look at
 * it afterwards.
 */
#include "run_world.h"

#include <unistd.h>

#include <fmt/format.h>

#include "plugin_manager/http_host.h"
#include "plugin_manager/wit/string_value.h"
#include "plugin_manager/wit/value_tree.h"
#include "support/text.h"
#include "support/try.h"
#include "verifier/can_load_file.h"
#include "verifier/source_loading.h"

namespace tamso::verifier::testing {

namespace {

using models::DataMap;
using models::DataValue;
namespace wit = plugin_manager::wit;

// Reads from the descriptor's current position until a read gives 0 or an error, and leaves the
// descriptor open for its owner.
std::string read_rest(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// The fixed version makes every key predictable: "pets-ops" runs as "pets-ops:1.0.0".
wit::Manifest make_manifest(std::string name, std::uint16_t capability, std::string key) {
  wit::Manifest result;
  result.name = wit::string_value_from_str(name);
  result.version = wit::string_value_from_str("1.0.0");
  result.capabilities.push_back(wit::CapabilityEntry{wit::string_value_from_str(key), capability, {}});
  return result;
}

// Wraps `value` as the outcome of a finished task, on the value side or, when `ok` is false, on
// the error side. That differs from `fail(...)`, which says that the call itself did not work.
wit::TaskResult completed(const DataValue& value, bool ok) {
  auto tree = *wit::pack_data_value(value);
  if (ok) return {wit::CompletedResult(std::tuple<wit::WitDataValue>(std::move(tree)))};
  return {wit::CompletedResult(std::unexpect, std::move(tree))};
}

// A plug-in that only answers what these tests need; every other export fails.
class BasePlugin : public plugin_manager::RunningPlugin {
 public:
  explicit BasePlugin(wit::Manifest manifest) : manifest_(std::move(manifest)) {}
  // "name:version". The host files running plug-ins and their configurations under this key, and
  // find_plugin counts on the colon after the name.
  std::string key() const override {
    return fmt::format("{}:{}", wit::decode_string_value(manifest_.name), wit::decode_string_value(manifest_.version));
  }
  const wit::Manifest& manifest() const override { return manifest_; }
  // Contents and content types are declined, which leaves can_load_file of the derived classes to
  // claim files by name or extension.
  bool can_load_contents(std::string_view, std::span<const std::uint8_t>) override { return false; }
  bool can_handle_content_type(std::string_view) override { return false; }
  Result<wit::TaskResult> prepare_operation(std::string_view, std::string_view, const DataValue&) override {
    return fail("no operations");
  }
  Result<wit::TaskResult> invoke_operation(std::string_view, std::string_view, std::string_view,
                                           const DataValue&) override {
    return fail("no operations");
  }
  Result<wit::TaskResult> validate_operation(std::string_view, std::string_view, wit::WitDataValue,
                                             wit::WitDataValue) override {
    return fail("no operations");
  }
  Result<wit::TaskResult> continue_work(plugin_manager::WorkOutcome, wit::WitDataValue) override {
    return fail("no interop");
  }
  Result<wit::TaskResult> data_format(plugin_manager::DataFormatOperation, wit::WitDataValue) override {
    return fail("no data format");
  }
  Result<wit::OperationsFile> load_operation_file(const plugin_manager::LentFile&, std::optional<std::string>) override {
    return fail("no operation files");
  }
  Result<std::vector<std::string>> load_data_set_file(const plugin_manager::LentFile&,
                                                      std::optional<std::string>) override {
    return fail("no data set files");
  }

 private:
  wit::Manifest manifest_;
};

// What is kept of one line of a *.ops file; `path` still holds its placeholders.
struct OperationSpec {
  std::string method;
  std::string path;
};

// Subset comparison: every entry of `expected` must be in `actual`; numbers compare by value.
void compare(const DataValue& expected, const DataValue* actual, const std::string& path, DataMap& failures) {
  // A Map is compared entry by entry and goes on even when `actual` is null, so each missing leaf
  // gets its own failure: {"body": {"id": 1, "name": "Rex"}} against a response without a body
  // fails at ".body.id" and ".body.name". An empty expected Map accepts anything, a missing value
  // included.
  if (const DataMap* entries = expected.if_map()) {
    for (const auto& [key, value] : *entries) {
      compare(value, actual ? actual->find(key) : nullptr, path + "." + key, failures);
    }
    return;
  }
  if (!actual) {
    failures[path] = DataValue::string("missing");
    return;
  }
  // Everything but a Map is compared by its text, so a List has to match as a whole and not as a
  // subset.
  if (expected.to_string() != actual->to_string()) {
    failures[path] = DataValue::string(fmt::format("expected {}, got {}", expected.to_string(), actual->to_string()));
  }
}

}  // namespace

// Loading a file fills `operations_`, and preparing looks ids up there, so the file must be loaded
// first. Invoking and validating need only the values handed to them.
class PetsOperationsPlugin final : public BasePlugin {
 public:
  PetsOperationsPlugin() : BasePlugin(make_manifest("pets-ops", 2, "pets")) {}

  bool can_load_file(std::string_view, std::string_view extension, std::span<const std::uint8_t>) override {
    return extension == "ops";
  }

  Result<wit::OperationsFile> load_operation_file(const plugin_manager::LentFile& file,
                                                  std::optional<std::string>) override {
    wit::OperationsFile loaded{"Pets Operations", {}};
    const std::string contents = read_rest(file.fd);
    for (std::string_view line : text::split(contents, '\n')) {
      const std::vector<std::string_view> words = text::split(text::trim(line), ' ');
      // An operation needs at least id, method and path; blank and shorter lines are passed over
      // without an error.
      if (words.size() < 3) continue;
      std::string description;
      // The words from the fourth on are joined again: "get-pet GET /pets/{id} Fetch one" gives
      // "Fetch one", with a space before each word but the first.
      for (std::size_t i = 3; i < words.size(); ++i) description += (i > 3 ? " " : "") + std::string(words[i]);
      // A repeated id replaces the earlier entry here, across files too, while the list returned
      // below keeps a line for each.
      operations_[std::string(words[0])] = OperationSpec{std::string(words[1]), std::string(words[2])};
      loaded.operations.push_back(wit::OperationInfo{std::string(words[0]), description, {}});
    }
    return loaded;
  }

  Result<wit::TaskResult> prepare_operation(std::string_view, std::string_view id,
                                            const DataValue& parameters) override {
    auto spec = operations_.find(std::string(id));
    if (spec == operations_.end()) return fail("Unknown operation '{}'", id);
    // A copy, so that the stored path keeps its placeholders for the next request.
    std::string path = spec->second.path;
    const DataValue request = parameters.get("request").value_or(DataValue());
    const DataValue* values = request.find("path");
    if (values && values->if_map()) {
      for (const auto& [name, value] : *values->if_map()) {
        const std::string placeholder = "{" + name + "}";
        // With {"id": 7}, "/pets/{id}" becomes "/pets/7". Only the first occurrence is filled, a
        // parameter without a placeholder is ignored, and a placeholder without a parameter stays
        // in the path.
        if (auto at = path.find(placeholder); at != std::string::npos) path.replace(at, placeholder.size(), value.to_string());
      }
    }
    DataMap prepared{{"method", DataValue::string(spec->second.method)}, {"path", DataValue::string(path)}};
    // The body travels as JSON text; without one the key is left out altogether, which differs
    // from sending a Null.
    if (const auto body = request.get("body")) prepared["body"] = DataValue::string(body->to_json().dump());
    return completed(DataValue::map(std::move(prepared)), true);
  }

  Result<wit::TaskResult> invoke_operation(std::string_view, std::string_view, std::string_view server_url,
                                           const DataValue& prepared) override {
    // `prepared` is the Map made by prepare_operation; the server's address is added to a copy of
    // it, since preparing does not know it.
    DataMap request = *prepared.as_map();
    request["base-uri"] = DataValue::string(std::string(server_url));
    auto response = plugin_manager::execute_http_request(DataValue::map(request), {"test"});
    // A request that could not be carried out is a finished task with an error text, not a failed
    // call.
    if (!response) return completed(DataValue::string(response.error()), false);
    DataValue body;
    if (const auto bytes = response->get("body")) {
      const auto data = bytes->as_bytes().value_or(std::vector<std::uint8_t>{});
      auto parsed = models::parse_json(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
      // A body that does not parse as JSON is kept as plain text, so validation can still compare
      // it. Without a body the value stays Null.
      body = parsed ? *parsed : DataValue::string(std::string(data.begin(), data.end()));
    }
    // The status is renamed from "status_code" to "statusCode", the key an expected response must
    // use to be compared with it.
    return completed(DataValue::map({{"statusCode", response->get("status_code").value_or(DataValue())},
                                     {"body", std::move(body)}}),
                     true);
  }

  Result<wit::TaskResult> validate_operation(std::string_view, std::string_view, wit::WitDataValue expected,
                                             wit::WitDataValue actual) override {
    const DataValue wanted = TRY(wit::unpack_data_value(expected));
    const DataValue got = TRY(wit::unpack_data_value(actual));
    DataMap failures;
    // The path starts empty, so failure keys begin with a dot, as in ".statusCode". When nothing
    // is expected under "response", nothing is compared and the operation passes.
    if (const auto response = wanted.get("response")) compare(*response, &got, "", failures);
    if (failures.empty()) return completed(DataValue(), true);
    return completed(DataValue::map(std::move(failures)), false);
  }

 private:
  std::map<std::string, OperationSpec> operations_;
};

// Keeps the sets of all loaded files in one table by set name, where the host's
// resolve_dataset_value looks them up.
class PetsDataPlugin final : public BasePlugin {
 public:
  PetsDataPlugin() : BasePlugin(make_manifest("pets-data", 3, "datasets")) {}

  bool can_load_file(std::string_view file_name, std::string_view, std::span<const std::uint8_t>) override {
    return file_name.ends_with(".dataset.json");
  }

  Result<std::vector<std::string>> load_data_set_file(const plugin_manager::LentFile& file,
                                                      std::optional<std::string>) override {
    const DataValue document = TRY(models::parse_json(read_rest(file.fd)));
    std::vector<std::string> names;
    const DataValue* sets = document.find("datasets");
    if (!sets || !sets->if_list()) return fail("A data set file needs a List under \"datasets\"");
    for (const DataValue& set : *sets->if_list()) {
      names.push_back(*set.get("name")->if_string());
      // A later set with the same name replaces the earlier data, and a set without "data"
      // resolves to Null.
      sets_[names.back()] = set.get("data").value_or(DataValue());
    }
    return names;
  }

  // An unknown set gives an empty answer, while a known set that lacks a key gives an answer
  // holding an error. With set "pets" as {"first": {"id": 1}}, "first.id" walks to 1 and "first.x"
  // fails on 'x'.
  PluginResolveAnswer resolve(std::string_view namespace_, std::string_view name) const {
    auto set = sets_.find(std::string(namespace_));
    if (set == sets_.end()) return std::nullopt;
    const DataValue* value = &set->second;
    for (std::string_view part : text::split(name, '.')) {
      value = value->find(part);
      if (!value) return Result<wit::WitDataValue>(fail("There is no entry with key '{}'", part));
    }
    return wit::pack_data_value(*value);
  }

 private:
  std::map<std::string, DataValue> sets_;
};

// The header only declares the plug-in classes, so tests get them through these two functions, as
// the base type.
std::shared_ptr<plugin_manager::RunningPlugin> make_pets_operations_plugin() {
  return std::make_shared<PetsOperationsPlugin>();
}
std::shared_ptr<plugin_manager::RunningPlugin> make_pets_data_plugin() { return std::make_shared<PetsDataPlugin>(); }

// The core callback and the test case format are in place before any plug-in is loaded.
FakeHost::FakeHost(std::shared_ptr<models::EventBus> bus) : bus_(std::move(bus)) {
  core_callbacks_.register_callback("can_load_file", can_load_core_file_callback());
  catalogue_.add_core_entry(models::CapabilityKind::test_case_file(), "tamso",
                            DataValue::map({{"content-type", DataValue::string("application/tamso+yaml")}}));
}

// Filed by name without version, so a second plug-in of the same name takes the first one's place.
void FakeHost::make_available(std::shared_ptr<plugin_manager::RunningPlugin> plugin) {
  available_[wit::decode_string_value(plugin->manifest().name)] = std::move(plugin);
}

std::optional<DataValue> FakeHost::fire_event(std::string_view event, const DataValue& data) {
  return bus_->fire(event, data);
}

plugin_manager::PluginServices FakeHost::services() {
  return plugin_manager::PluginServices{catalogue_, core_callbacks_, *this};
}

Result<PluginResolveAnswer> FakeHost::resolve_dataset_value(plugin_manager::RunningPlugin& plugin,
                                                            std::string_view namespace_, std::string_view name) {
  // Only the data plug-in of this file can resolve data sets; any other plug-in gets an error.
  auto* data = dynamic_cast<PetsDataPlugin*>(&plugin);
  if (!data) return fail("Plugin {} has no data sets", plugin.key());
  return data->resolve(namespace_, name);
}

Result<PluginResolveAnswer> FakeHost::resolve_value(plugin_manager::RunningPlugin&, std::string_view, std::string_view,
                                                    const DataValue&) {
  // An empty answer, not an error: no plug-in here offers values beyond its data sets.
  return PluginResolveAnswer();
}

Result<std::vector<wit::Manifest>> FakeHost::load_plugins_by_name(const std::vector<std::string>& names) {
  std::vector<wit::Manifest> manifests;
  for (const std::string& name : names) {
    // The first name that fails ends the call; plug-ins loaded before it stay running and in the
    // catalogue.
    auto plugin = TRY(get_or_load_plugin(models::PluginDependency::parse(name)));
    TRY(add_to_catalogue(plugin->manifest()));
    manifests.push_back(plugin->manifest());
  }
  return manifests;
}

Result<std::shared_ptr<plugin_manager::RunningPlugin>> FakeHost::get_or_load_plugin(
    const models::PluginDependency& dependency) {
  auto found = available_.find(dependency.name);
  if (found == available_.end()) return fail("Don't know how to resolve '{}' as a plugin", dependency.name);
  // Must come before the insertion below, which would make the key known: a plug-in asked for
  // three times leaves one "load" entry.
  if (!running_.contains(found->second->key())) calls.push_back("load " + dependency.name);
  running_[found->second->key()] = found->second;
  return found->second;
}

Result<void> FakeHost::add_to_catalogue(const wit::Manifest& manifest) { return catalogue_.register_plugin(manifest); }

Result<void> FakeHost::set_plugin_config_value(std::string_view name, std::string_view key, const DataValue& value) {
  // Looks among running plug-ins only, so being available is not enough; the plug-in has to be
  // loaded first.
  for (auto& [plugin_key, plugin] : running_) {
    if (wit::decode_string_value(plugin->manifest().name) == name) {
      set_config_value(*plugin, key, value);
      return {};
    }
  }
  return fail("No running plugin with name '{}' found", name);
}

void FakeHost::set_config(plugin_manager::RunningPlugin& plugin, const DataValue& config) {
  calls.push_back(fmt::format("config {} = {}", plugin.key(), config.to_string()));
  // A Null configuration removes the entry, so `configs` then has no key for the plug-in at all.
  if (config.is_null()) {
    configs.erase(plugin.key());
  } else {
    configs[plugin.key()] = config;
  }
}

void FakeHost::set_config_value(plugin_manager::RunningPlugin& plugin, std::string_view key, const DataValue& value) {
  calls.push_back(fmt::format("config {} {} <- {}", plugin.key(), key, value.to_string()));
  // Creates the entry when there is none. Anything but a Map is replaced by an empty one, and keys
  // set earlier are kept.
  DataValue& config = configs[plugin.key()];
  if (!config.is_map()) config = DataValue::map();
  (*config.if_map())[std::string(key)] = value;
}

std::shared_ptr<plugin_manager::RunningPlugin> FakeHost::find_plugin(std::string_view owner) {
  // `owner` may be a full key or a bare name, and the full key is tried first.
  if (auto found = running_.find(std::string(owner)); found != running_.end()) return found->second;
  for (const auto& [key, plugin] : running_) {
    // The colon makes the name match whole: "pets" does not find "pets-ops:1.0.0".
    if (key.starts_with(fmt::format("{}:", owner))) return plugin;
  }
  return nullptr;
}

namespace {

class RecordingListener final : public models::EventListener {
 public:
  explicit RecordingListener(std::function<void(std::string_view, const DataValue&)> record)
      : record_(std::move(record)) {}
  std::string name() const override { return "recorder"; }
  std::optional<DataValue> on_event(std::string_view event, const DataValue& data) override {
    record_(event, data);
    // No answer of its own, so recording adds nothing to what the event's sender gets back.
    return std::nullopt;
  }

 private:
  std::function<void(std::string_view, const DataValue&)> record_;
};

}  // namespace

EventRecorder::EventRecorder(models::EventBus& bus) {
  // The listener holds its own reference to the shared list, so the bus may outlive the recorder
  // and still fire into valid memory.
  bus.add_listener("*:*", std::make_unique<RecordingListener>([shared = shared_](std::string_view name,
                                                                                   const DataValue& data) {
    std::lock_guard lock(shared->mutex);
    shared->events.push_back({std::string(name), data});
  }));
}

std::vector<RecordedEvent> EventRecorder::events() const {
  std::lock_guard lock(shared_->mutex);
  // A copy made under the lock, so a test can walk through it while further events arrive.
  return shared_->events;
}

std::vector<std::string> EventRecorder::names() const {
  std::vector<std::string> names;
  // events() takes the lock itself; holding it here as well would lock the same mutex twice.
  for (const auto& event : events()) names.push_back(event.name);
  return names;
}

// Keeps every record it receives, and writes the line into the window too while one is open.
struct TestLogCapture::Sink final : log::Sink {
  void write(const log::Record& record) override {
    std::lock_guard lock(mutex);
    records.push_back(record);
    if (window) *window += fmt::format("{} {}: {}\n", log::level_name(record.level), record.target, record.message);
  }
  mutable std::mutex mutex;
  std::vector<log::Record> records;
  // Unset while no window is open; an empty string is an open window with nothing logged yet.
  std::optional<std::string> window;
};

TestLogCapture::TestLogCapture(log::Level level) : sink_(std::make_shared<Sink>()) {
  log::install(log::Filter(level), nullptr);
  handle_ = log::add_sink(sink_);
}

TestLogCapture::~TestLogCapture() {
  // Sets up an Info console on stderr, whatever was installed before the capture, so captures
  // should not overlap.
  log::install(log::Filter(log::Level::Info), log::make_console_sink(stderr, false));
}

void TestLogCapture::start_log_capture() {
  std::lock_guard lock(sink_->mutex);
  // Starting again while a window is open drops the text it had gathered.
  sink_->window = std::string();
}

std::string TestLogCapture::take_captured_logs() {
  std::lock_guard lock(sink_->mutex);
  std::string text = sink_->window.value_or("");
  // Closes the window, so a second call without a new start gives an empty text. The records kept
  // for lines() are untouched.
  sink_->window.reset();
  return text;
}

std::vector<std::string> TestLogCapture::lines(std::string_view target) const {
  std::lock_guard lock(sink_->mutex);
  std::vector<std::string> out;
  // Covers all records since construction, inside a window or not, whose target is exactly
  // `target`.
  for (const auto& record : sink_->records) {
    if (record.target == target) out.push_back(fmt::format("{} {}", log::level_name(record.level), record.message));
  }
  return out;
}

}  // namespace tamso::verifier::testing
