// Export calls into running plug-ins and the host functions they call back, with the test plug-ins
// built from C.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "fake_plugin.h"
#include "manager_fixture.h"
#include "models/event_bus.h"

namespace tamso::plugin_manager {
namespace {

using models::DataValue;
using testing::fixture_plugin;
using testing::loaded;
using testing::map_of;
using testing::ManagerTest;
using testing::RecordedLog;

/// Answers every event it hears with a fixed value and remembers what it heard.
class AnsweringListener : public models::EventListener {
 public:
  // The bus takes ownership of the listener, so the list of heard events is shared: the test keeps
  // its own pointer and can read it afterwards.
  AnsweringListener(std::optional<DataValue> answer, std::shared_ptr<std::vector<std::string>> heard)
      : answer_(std::move(answer)), heard_(std::move(heard)) {}
  std::string name() const override { return "answering"; }
  std::optional<DataValue> on_event(std::string_view event, const DataValue& data) override {
    // Name and data are joined by one space, so an integer 7 sent with other:event is remembered
    // as "other:event 7".
    heard_->push_back(std::string(event) + " " + data.to_string());
    return answer_;
  }

 private:
  std::optional<DataValue> answer_;
  std::shared_ptr<std::vector<std::string>> heard_;
};

class PluginCallsTest : public ManagerTest {
 protected:
  // Loads by path and records a test failure with the full error text if that does not work, in
  // which case the pointer is null.
  std::shared_ptr<PluginInstance> load(PluginManager& manager, const std::string& fixture) {
    return loaded(manager.load_plugin_file(fixture_plugin(fixture)));
  }
};

// A loader check has no way to report an error to its caller, so a missing export and a trap both
// come back as "no" and leave an ERROR record. The trapping call has to come after the successful
// ones, since the instance cannot be used once it has trapped.
TEST_F(PluginCallsTest, FileLoaderChecksAnswerNoOnEveryFailure) {
  auto manager = make_manager();
  auto probe = load(*manager, "probe.plugin");
  auto bare = load(*manager, "bare.plugin");
  // Created after loading, so it holds only the records of the calls under test.
  RecordedLog log;
  EXPECT_TRUE(probe->can_load_file("api.probe", "probe", {}));
  EXPECT_FALSE(probe->can_load_file("api.txt", "txt", {}));
  EXPECT_FALSE(bare->can_load_file("api.probe", "probe", {}));
  EXPECT_TRUE(log.contains(
      "ERROR plugin_manager::plugins: Failed to get the export for tamso:plugins/file-loader plugin=bare"));
  EXPECT_FALSE(probe->can_load_file("api.trap", "trap", {}));
  EXPECT_TRUE(
      log.contains("ERROR plugin_manager::plugins: Failed to call the can-load-file function for "
                   "tamso:plugins/file-loader: "));
  // A trap leaves the instance unusable, and its later calls fail the same way.
  EXPECT_FALSE(probe->can_load_file("api.probe", "probe", {}));
}

// Unlike the loader checks, calls that do work hand their failure to the caller. The bare plug-in
// exports none of these interfaces, so each call fails before guest code runs.
TEST_F(PluginCallsTest, WorkCallsReturnTheirFailures) {
  auto manager = make_manager();
  auto bare = load(*manager, "bare.plugin");
  EXPECT_EQ(bare->prepare_operation("api", "get", DataValue()).error().full(),
            "Failed to get the export for tamso:plugins/operations");
  // Data formats report the missing interface in their own words, naming the plug-in with its
  // version; the other two name only the export.
  EXPECT_EQ(bare->data_format(DataFormatOperation::Parse, {}).error().full(),
            "Plugin bare:0.1.0 does not implement tamso:plugins/data-format");
  EXPECT_EQ(bare->resolve_value("ns", "name", DataValue()).error().full(),
            "Failed to get the export for tamso:plugins/values");
}

TEST_F(PluginCallsTest, EventsReachSubscribedPluginsOnly) {
  auto bus = std::make_shared<models::EventBus>();
  auto heard = std::make_shared<std::vector<std::string>>();
  // A host-side listener without an answer, there just to observe the loading of both plug-ins.
  bus->add_listener("plugin:loaded", std::make_unique<AnsweringListener>(std::nullopt, heard));
  auto manager = make_manager(bus);
  load(*manager, "listener.plugin");
  load(*manager, "bare.plugin");
  ASSERT_EQ(heard->size(), 2u);
  // Only the start of the payload is pinned: the plug-in's name and version, then the opening of a
  // map.
  EXPECT_TRUE(heard->at(0).starts_with("plugin:loaded [listener:1.0.0, {")) << heard->at(0);

  // The answer of the subscribed plug-in becomes the answer of the manager.
  EXPECT_EQ(manager->fire_event("operation:started", DataValue()),
            map_of({{"seen", DataValue::string("operation:started")}}));
  // The listener plug-in did not subscribe to this event, and with nobody answering there is no
  // value.
  EXPECT_EQ(manager->fire_event("testcase:started", DataValue()), std::nullopt);
  // A manager built without a bus also answers with nothing. That is not an error here, in
  // contrast to a plug-in firing an event without a bus.
  EXPECT_EQ(make_manager()->fire_event("operation:started", DataValue()), std::nullopt);
}

// The bus holds a listening plug-in and the plug-in's fire-event function holds the bus: that must
// not keep both alive once their owners let go.
TEST_F(PluginCallsTest, AListeningPluginAndItsBusAreFreedWithTheirOwners) {
  auto bus = std::make_shared<models::EventBus>();
  auto manager = make_manager(bus);
  // The test holds both objects by weak pointer only, so it adds no owner of its own. The plug-in
  // has to survive this statement through the manager.
  std::weak_ptr<PluginInstance> plugin = load(*manager, "listener.plugin");
  std::weak_ptr<models::EventBus> weak_bus = bus;
  // Once the manager and then the local bus pointer are gone, no outside owner is left. If the bus
  // and the plug-in owned each other strongly, both checks below would still find them alive.
  manager.reset();
  bus.reset();
  EXPECT_TRUE(weak_bus.expired());
  EXPECT_TRUE(plugin.expired());
}

// Not handling events is allowed, so this is a WARN and an empty answer, where a handler that
// fails is logged as an ERROR.
TEST_F(PluginCallsTest, APluginWithoutAHandlerLeavesTheEventAlone) {
  auto manager = make_manager();
  auto bare = load(*manager, "bare.plugin");
  RecordedLog log;
  EXPECT_EQ(bare->fire_event("operation:started", DataValue()), std::nullopt);
  EXPECT_TRUE(
      log.contains("WARN plugin_manager::plugins: Failed to get the event-callback/handler function export: "
                   "Failed to get the export for tamso:plugins/event-callback"));
}

TEST_F(PluginCallsTest, FireEventGoesThroughTheBusAndRefusesThePluginsOwnEvents) {
  auto bus = std::make_shared<models::EventBus>();
  auto heard = std::make_shared<std::vector<std::string>>();
  // The pattern covers the event that the probe fires in turn, not the one sent to the probe, so
  // the answer can only arrive through the nested call.
  bus->add_listener("other:*", std::make_unique<AnsweringListener>(map_of({{"ok", DataValue::boolean(true)}}), heard));
  auto manager = make_manager(bus);
  auto probe = load(*manager, "probe.plugin");  // listens to "probe:*"
  RecordedLog log;
  // Called directly, the probe fires other:event with the same 7. The bus passes it to the
  // listener, whose {ok: true} travels back through the probe to this caller.
  EXPECT_EQ(probe->fire_event("probe:fire", DataValue::integer(7)), map_of({{"ok", DataValue::boolean(true)}}));
  EXPECT_EQ(*heard, (std::vector<std::string>{"other:event 7"}));

  // This one goes through the bus to the probe, which then fires probe:inner. Its own pattern
  // would route that back into an instance that is still running, so the import refuses and the
  // outer handler call fails.
  EXPECT_EQ(manager->fire_event("probe:fire-self", DataValue()), std::nullopt);
  EXPECT_TRUE(
      log.contains("ERROR plugin_manager::plugins: Failed to call the handler function for "
                   "tamso:plugins/event-callback: "));
  EXPECT_TRUE(
      log.contains("Plugin probe cannot fire the event 'probe:inner' while it runs, because it listens to "
                   "that event itself (pattern 'probe:*')"));
}

// Five answers that share one 16 MiB buffer are 80 MiB for the host: past the limit of one call, and
// the failure says which plug-in and export answered it.
TEST_F(PluginCallsTest, AnAnswerOfSharedBuffersPastTheCallLimitFailsNamingPluginAndExport) {
  auto manager = make_manager();
  auto probe = load(*manager, "probe.plugin");
  RecordedLog log;
  // The limit counts what the host would hold, not what the guest holds: 5 x 16777216 = 83886080
  // bytes against 67108864, although the guest has just one such buffer.
  EXPECT_EQ(probe->fire_event("probe:shared", DataValue()), std::nullopt);
  EXPECT_TRUE(
      log.contains("ERROR plugin_manager::plugins: Failed to call the handler function for "
                   "tamso:plugins/event-callback: Plugin probe:1.0.0 in the export "
                   "tamso:plugins/event-callback#handler: The result: The values lifted from one call come to more "
                   "than the 67108864 bytes (64 MiB)"));
}

// A bad pointer passed to a host function names the import; the export that was running stays in the
// message.
TEST_F(PluginCallsTest, ABadValueGivenToAnImportNamesTheImport) {
  auto manager = make_manager();
  auto probe = load(*manager, "probe.plugin");
  RecordedLog log;
  // The failure starts inside logger.log, but the caller sees it as a failed handler call with an
  // empty answer.
  EXPECT_EQ(probe->fire_event("probe:log-bad", DataValue()), std::nullopt);
  EXPECT_TRUE(
      log.contains("ERROR plugin_manager::plugins: Failed to call the handler function for "
                   "tamso:plugins/event-callback: The guest passed a bad value in the import 'logger.log': "));
  // 4294967280 is 16 below 2^32, so adding the length 64 in 32 bits would wrap round to 48 and
  // look like a valid range. The check must not be fooled by that.
  EXPECT_TRUE(log.contains("The guest pointer 4294967280 with length 64 is outside its memory"));
}

// With no bus to carry the event, the import traps the guest instead of pretending that nobody
// answered.
TEST_F(PluginCallsTest, FireEventWithoutABusTrapsTheCall) {
  auto manager = make_manager();
  auto probe = load(*manager, "probe.plugin");
  RecordedLog log;
  EXPECT_EQ(probe->fire_event("probe:fire", DataValue()), std::nullopt);
  EXPECT_TRUE(log.contains("No event manager installed"));
}

TEST_F(PluginCallsTest, LoggerWritesPlainLinesAndRecordsUnderThePluginTarget) {
  // Set before the manager is built, because the level a plug-in can ask for is taken from the
  // settings at that moment.
  settings_.log_level = config::LogLevel::Warn;
  auto manager = make_manager();
  auto probe = load(*manager, "probe.plugin");
  RecordedLog log;
  ::testing::internal::CaptureStdout();
  probe->fire_event("probe:log-plain", DataValue());
  // A plain line goes straight to standard output with the plug-in's name and instance id in
  // front, not through the log records.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Plugin(probe:" + probe->id() + ") || ready\n");
  probe->fire_event("probe:log-fatal", DataValue());
  probe->fire_event("probe:log-warn", DataValue());
  // The log has no level above ERROR for this, so a fatal message is written as ERROR with "FATAL:
  // " put before its text.
  EXPECT_TRUE(log.contains("ERROR plugin{name=probe}: FATAL: boom id=" + probe->id()));
  EXPECT_TRUE(log.contains("WARN plugin{name=probe}: careful id=" + probe->id()));
  // WARN is code 2 of the WIT enum, fixed at the settings' level when the linker was built.
  EXPECT_EQ(probe->fire_event("probe:level", DataValue()), DataValue::uinteger(2));
}

TEST_F(PluginCallsTest, PluginConfigurationMergesSettingsAndSetValues) {
  // Must be in place before make_manager, which builds the manager from the current settings.
  settings_.plugin_config =
      std::map<std::string, DataValue>{{"probe", map_of({{"a", DataValue::integer(1)}, {"b", DataValue::integer(2)}})}};
  auto manager = make_manager();
  auto probe = load(*manager, "probe.plugin");
  EXPECT_EQ(probe->fire_event("probe:config", DataValue()), settings_.plugin_config->at("probe"));
  probe->set_config(map_of({{"b", DataValue::integer(3)}}));
  // The merge goes key by key and the set value wins: a stays 1 from the settings and b changes
  // from 2 to 3.
  EXPECT_EQ(probe->fire_event("probe:config", DataValue()),
            map_of({{"a", DataValue::integer(1)}, {"b", DataValue::integer(3)}}));

  // A second manager without configured values shows the set values standing on their own.
  settings_.plugin_config.reset();
  auto plain = make_manager();
  auto alone = load(*plain, "probe.plugin");
  EXPECT_EQ(alone->fire_event("probe:config", DataValue()), std::nullopt);
  alone->set_config(map_of({{"b", DataValue::integer(3)}}));
  EXPECT_EQ(alone->fire_event("probe:config", DataValue()), map_of({{"b", DataValue::integer(3)}}));
  // Setting a null value removes what was set. With no settings beneath it, the plug-in is again
  // told that it has no configuration.
  alone->set_config(DataValue());
  EXPECT_EQ(alone->fire_event("probe:config", DataValue()), std::nullopt);
}

TEST_F(PluginCallsTest, ConfigurationValuesAreSetKeyByKey) {
  auto manager = make_manager();
  auto probe = load(*manager, "probe.plugin");
  struct Case {
    std::optional<DataValue> before;
    DataValue value;
    DataValue after;
  };
  const DataValue one = DataValue::integer(1), two = DataValue::integer(2), three = DataValue::integer(3);
  // In order: the first key creates the map; an existing key is replaced and its neighbour b kept;
  // a nested map is replaced whole, so x is gone and only y remains; and a configuration that is
  // not a map gives way to a new one.
  std::vector<Case> cases{
      {std::nullopt, one, map_of({{"a", one}})},
      {map_of({{"a", one}, {"b", three}}), two, map_of({{"a", two}, {"b", three}})},
      {map_of({{"a", map_of({{"x", one}})}}), map_of({{"y", two}}), map_of({{"a", map_of({{"y", two}})}})},
      {DataValue::string("text"), one, map_of({{"a", one}})},
  };
  for (const auto& c : cases) {
    // The same instance serves all the cases, so each starts by overwriting what the last one
    // left; a null stands for no configuration.
    probe->set_config(c.before.value_or(DataValue()));
    probe->set_config_value("a", c.value);
    EXPECT_EQ(probe->config(), c.after);
  }
  // The plug-in must hold its own copy: changing a to 2 in the caller's map afterwards leaves the
  // stored 1 untouched.
  DataValue config = map_of({{"a", one}});
  probe->set_config(config);
  (*config.if_map())["a"] = two;
  EXPECT_EQ(probe->config(), map_of({{"a", one}}));
}

// A name without a version addresses all running plug-ins of that name, so both oas versions
// receive the value.
TEST_F(PluginCallsTest, SettingAValueByNameReachesEveryVersion) {
  auto manager = make_manager();
  auto old_oas = load(*manager, "oas-1.9.plugin");
  auto new_oas = load(*manager, "oas-1.10.plugin");
  auto extra = load(*manager, "oas-extra.plugin");
  ASSERT_TRUE(manager->set_plugin_config_value("oas", "k", DataValue::integer(5)));
  EXPECT_EQ(old_oas->config(), map_of({{"k", DataValue::integer(5)}}));
  EXPECT_EQ(new_oas->config(), map_of({{"k", DataValue::integer(5)}}));
  // The oas-extra fixture stays without configuration, so sharing the beginning of a file name is
  // not enough to match.
  EXPECT_EQ(extra->config(), std::nullopt);
  // A name that no running plug-in has is reported to the caller rather than ignored.
  EXPECT_EQ(manager->set_plugin_config_value("json", "k", DataValue()).error().full(),
            "No running plugin with name 'json' found");
}

TEST_F(PluginCallsTest, ConfigurationFileValuesAreReadAsBytes) {
  auto manager = make_manager();
  auto probe = load(*manager, "probe.plugin");
  std::string file = home_ + "/schema.bin";
  // The last byte is the control code 1, not a letter, so the check covers content that is more
  // than plain text.
  std::ofstream(file, std::ios::binary) << "raw\x01";
  struct Case {
    std::optional<DataValue> file_entry;
    DataValue answer;
  };
  // No entry, an entry that is not a string, and a path that does not exist all count as "none". A
  // directory does exist but cannot be read as a file, so it comes back as an error value with the
  // system's reason.
  std::vector<Case> cases{
      {DataValue::string(file), DataValue::bytes(models::Bytes(std::vector<std::uint8_t>{'r', 'a', 'w', 1}))},
      {std::nullopt, DataValue::string("none")},
      {DataValue::integer(1), DataValue::string("none")},
      {DataValue::string(home_ + "/missing"), DataValue::string("none")},
      {DataValue::string(home_), DataValue::error("Failed to read file '" + home_ + "': Is a directory")},
  };
  for (const auto& c : cases) {
    // The case without an entry still sets another key, so what is missing is the "file" key and
    // not the whole configuration.
    probe->set_config(c.file_entry ? map_of({{"file", *c.file_entry}}) : map_of({{"other", DataValue::integer(1)}}));
    EXPECT_EQ(probe->fire_event("probe:config-file", DataValue()), c.answer)
        << (c.file_entry ? c.file_entry->to_string() : "no entry");
  }
}

// Lends an open file to the probe, which reports what it can learn through the handle as a list of
// data set names. That turns each handle method into a string the tests can compare.
class LentFileTest : public PluginCallsTest {
 protected:
  /// The data set names the probe makes of a lent file holding `contents`.
  Result<std::vector<std::string>> lend(const std::string& contents, std::optional<std::string> path,
                                        std::optional<web::MediaType> type, std::optional<std::string> name = {}) {
    // The content always lands in this one file. The path given to the plug-in is a separate
    // value, so a test can describe the file as anything, or leave the path out.
    std::string file = home_ + "/lent";
    std::ofstream(file, std::ios::binary) << contents;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // The descriptor is lent, not given away: it must stay open for the whole call, and it is
    // closed here afterwards even when the call has failed.
    auto names = probe_->load_data_set_file(LentFile{std::move(type), std::move(path), fd}, std::move(name));
    ::close(fd);
    return names;
  }

  void SetUp() override {
    manager_ = make_manager();
    probe_ = load(*manager_, "probe.plugin");
  }

  std::unique_ptr<PluginManager> manager_;
  std::shared_ptr<PluginInstance> probe_;
};

TEST_F(LentFileTest, HandleMethodsDescribeAndReadTheFile) {
  using Names = std::vector<std::string>;
  // Only the last part of the path is the name, and an unknown type shows as "-". The bytes come
  // to 0 because the text has already been read from the same handle.
  EXPECT_EQ(*lend("name: x\n", "tests/api.yaml", std::nullopt),
            (Names{"name=api.yaml", "ext=yaml", "type=-", "string=name: x\n", "bytes=0"}));
  // Without a path there is neither name nor extension to report. The type is written in its
  // normal form, without the space after the semicolon.
  EXPECT_EQ(*lend("{}", std::nullopt, web::MediaType::parse("application/json; charset=utf-8").value()),
            (Names{"name=-", "ext=-", "type=application/json;charset=utf-8", "string={}", "bytes=0"}));
  // Two edge cases at once: a name that merely starts with a dot has no extension, and these two
  // bytes are not valid UTF-8, so the text read gives an error. The bytes still count as read
  // afterwards.
  auto invalid = *lend("\xff\xfe", "data/.env", std::nullopt);
  EXPECT_EQ(invalid[1], "ext=-");
  EXPECT_TRUE(invalid[3].starts_with("string-error=")) << invalid[3];
  EXPECT_EQ(invalid[4], "bytes=0");
}

TEST_F(LentFileTest, APluginErrorComesBackAsAnError) {
  // The plug-in's own message comes last, after the function and interface it came from.
  EXPECT_EQ(lend("", "x.yaml", std::nullopt, "fail").error().full(),
            "load-file function for tamso:plugins/data-sets returned an error: no data sets here");
  // The handle was lent for the call only; the next call gets a fresh one.
  EXPECT_TRUE(lend("again", "x.yaml", std::nullopt));
}

}  // namespace
}  // namespace tamso::plugin_manager

namespace tamso::plugin_manager {
namespace {

TEST_F(PluginCallsTest, APluginUsingWasiWritesToStandardOutputAndTheOutputDirectory) {
  // The plug-in's files go to this directory, so it has to be set before the manager is built.
  settings_.output_dir = home_;
  auto manager = make_manager();
  auto plugin = load(*manager, "wasi-probe.plugin");
  ASSERT_TRUE(plugin);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(plugin->fire_event("probe:print", DataValue()), std::nullopt);
  // What the plug-in prints reaches standard output unchanged, without the name and id that the
  // logger puts before a plain line.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "printed by wasi-probe\n");
  // Reading the file from the host's side proves that the guest's write ended up in the configured
  // directory.
  std::ifstream written(home_ + "/probe.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()),
            "written by wasi-probe");
}

}  // namespace
}  // namespace tamso::plugin_manager

namespace tamso::plugin_manager {
namespace {

// The host picks the arguments out of the input map before calling the guest. Input of the wrong
// shape therefore fails with a message about the missing part, and the probe is not called.
TEST_F(PluginCallsTest, DataFormatInputsAreShapedBeforeThePluginIsAsked) {
  auto manager = make_manager();
  auto probe = load(*manager, "probe.plugin");
  EXPECT_TRUE(probe->can_handle_content_type("application/probe"));
  EXPECT_FALSE(probe->can_handle_content_type("application/json"));
  const DataValue five = DataValue::integer(5);
  struct Case {
    DataFormatOperation operation;
    DataValue input;
    std::string outcome;  // the task the probe completed, or the error
  };
  // A string is parsed as it is, while a map must have "data". A content type counts only if it is
  // a string: the integer 1 is dropped and the probe sees plain 5. A schema version is added to a
  // schema that is a map, giving both keys, but a schema given as the string "s" stays as it is.
  std::vector<Case> cases{
      {DataFormatOperation::Parse, DataValue::string("x"), "ok x"},
      {DataFormatOperation::Parse, map_of({{"data", five}, {"content-type", DataValue::string("application/probe")}}),
       "err application/probe"},
      {DataFormatOperation::Parse, map_of({{"data", five}, {"content-type", DataValue::integer(1)}}), "ok 5"},
      {DataFormatOperation::Parse, map_of({}), "Require a 'data' value for the input for tamso:plugins/data-format:parse"},
      {DataFormatOperation::Validate, DataValue::list({}),
       "Require a Map as input for tamso:plugins/data-format/validate"},
      {DataFormatOperation::Validate, map_of({{"expected", five}}),
       "Require a 'actual' value for the input for tamso:plugins/data-format:validate"},
      {DataFormatOperation::Validate, map_of({{"actual", five}}), "ok "},
      {DataFormatOperation::Validate,
       map_of({{"actual", five}, {"schema", map_of({{"type", DataValue::string("object")}})}, {"schema-version", five}}),
       "ok {schema-version: 5, type: object}"},
      {DataFormatOperation::Validate,
       map_of({{"actual", five}, {"schema", DataValue::string("s")}, {"schema-version", five}}), "ok s"},
      {DataFormatOperation::Construct, DataValue::list({five, DataValue::string("y")}), "ok [5, y]"},
  };
  for (const auto& c : cases) {
    auto task = probe->data_format(c.operation, testing::pack(c.input));
    // A refused input has no task, so the error's message alone is the outcome and is compared
    // without the "ok " or "err " prefix.
    std::string outcome = task ? "" : task.error().message();
    if (task) {
      // The probe always completes its task, so any other kind of payload makes this throw and the
      // test fail.
      const auto& completed = std::get<wit::CompletedResult>(task->payload);
      auto value = testing::unpack(completed ? std::get<0>(*completed) : completed.error());
      if (const auto* entries = value.if_map()) {
        // Map text order is not fixed; sort it for the comparison.
        std::map<std::string, DataValue> sorted(entries->begin(), entries->end());
        std::string text;
        for (const auto& [key, entry] : sorted) text += (text.empty() ? "" : ", ") + key + ": " + entry.to_string();
        outcome = "ok {" + text + "}";
      } else {
        outcome = std::string(completed ? "ok " : "err ") + value.to_string();
      }
    }
    EXPECT_EQ(outcome, c.outcome) << c.input.to_string();
  }
}

}  // namespace
}  // namespace tamso::plugin_manager

namespace tamso::plugin_manager {
namespace {

// An operation can have several aliases, so the result is a list: each element becomes text, with
// the integer 2 read as "2", and a single string gives a list of one.
TEST(OperationDisplayNameTest, ReadsTheIdAliases) {
  using Names = std::optional<std::vector<std::string>>;
  EXPECT_EQ(
      operation_display_name(map_of({{"idAlias", DataValue::list({DataValue::string("a"), DataValue::integer(2)})}})),
      (Names{{"a", "2"}}));
  EXPECT_EQ(operation_display_name(map_of({{"idAlias", DataValue::string("getUser")}})), (Names{{"getUser"}}));
  EXPECT_EQ(operation_display_name(map_of({{"other", DataValue::string("x")}})), std::nullopt);
  // The text idAlias as a value is not the key: without a map there is nothing to look up, which
  // gives the same empty answer as a map lacking the key.
  EXPECT_EQ(operation_display_name(DataValue::string("idAlias")), std::nullopt);
}

}  // namespace
}  // namespace tamso::plugin_manager
