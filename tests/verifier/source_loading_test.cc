#include "verifier/source_loading.h"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "models/test_case_document.h"
#include "support/logger.h"
#include "support/loopback_server.h"
#include "verifier/can_load_file.h"
#include "verifier/data_resolvers.h"
#include "verifier/fake_plugin_host.h"
#include "verifier/verifier_fixture.h"

namespace tamso::verifier {
namespace {

using models::DataValue;
using models::SourceFile;
using plugin_manager::testing::FakePlugin;
using plugin_manager::testing::capability;
namespace fs = std::filesystem;

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(CanLoadCoreFile, TestCaseFilesByTheirHeaderAndLuaScripts) {
  struct Case {
    std::string extension;
    std::string header;
    bool loads;
  };
  const Case cases[] = {
      {"yml", "  tamso-testcase-file: v1\n", true},
      {"yaml", "\n\ttamso-testcase-file:", true},
      {"yaml", "tamso-testcase-file v1", false},
      {"yaml", "\xEF\xBB\xBFtamso-testcase-file: v1", false},
      {"YAML", "tamso-testcase-file: v1", false},
      {"json", "tamso-testcase-file: v1", false},
      {"lua", "", true},
      {"Lua", "", false},
  };
  plugin_manager::CoreCallbacks callbacks;
  callbacks.register_callback("can_load_file", can_load_core_file_callback());
  for (const auto& c : cases) {
    EXPECT_EQ(can_load_core_file("file", c.extension, as_bytes(c.header)), c.loads) << c.extension << c.header;
    EXPECT_EQ(callbacks.can_load_file("file", c.extension, as_bytes(c.header)), c.loads) << c.extension << c.header;
  }
  // Fetched contents carry no extension: the core never claims them.
  EXPECT_FALSE(callbacks.can_load_contents(*web::MediaType::parse("text/x-lua"), as_bytes("x")));
}

/// Records of one target, "LEVEL message".
class Records {
 public:
  Records() : sink_(std::make_shared<Collect>()) {
    log::install(log::Filter(log::Level::Debug), nullptr);
    handle_ = log::add_sink(sink_);
  }
  ~Records() { log::install(log::Filter(log::Level::Info), log::make_console_sink(stderr, false)); }
  std::vector<std::string> lines(std::string_view target) const {
    std::lock_guard lock(sink_->mutex);
    std::vector<std::string> out;
    for (const auto& [record_target, line] : sink_->lines) {
      if (record_target == target) out.push_back(line);
    }
    return out;
  }

 private:
  struct Collect final : log::Sink {
    void write(const log::Record& record) override {
      std::lock_guard lock(mutex);
      lines.emplace_back(record.target, std::string(log::level_name(record.level)) + " " + record.message);
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> lines;
  };
  std::shared_ptr<Collect> sink_;
  log::SinkHandle handle_;
};

class SourceLoadingTest : public ::testing::Test {
 protected:
  SourceLoadingTest()
      : engine_(std::make_shared<models::EventBus>(), "0.0.13",
                script_engine::ScriptEnvironment{[](const std::string&) -> std::optional<std::string> {
                  return std::nullopt;
                }}) {
    EXPECT_TRUE(engine_.init().has_value());
    host_.core_callbacks.register_callback("can_load_file", can_load_core_file_callback());
    host_.catalogue.add_core_entry(models::CapabilityKind::test_case_file(), "tamso", DataValue::map());
    oas_ = host_.add(std::make_shared<FakePlugin>("oas", "1.0", std::vector{capability(2, "openapi")}));
    oas_->on_can_load_file = [](std::string_view, std::string_view extension) { return extension == "yaml"; };
    oas_->on_can_load_contents = [](std::string_view type) { return type.starts_with("application/yaml"); };
    oas_->on_load_operations = [] {
      return plugin_manager::wit::OperationsFile{"OpenAPI 3.0", {{"getPet", "Get a pet", {}}}};
    };
    fs::create_directories(dir_.path() / "cases" / "specs");
    write("cases/specs/api.yaml", "openapi: 3.0.0\n");
    write("cases/helpers.lua", "return { exported_functions = { one = function() return 1 end } }\n");
  }

  void write(const std::string& name, const std::string& content) {
    std::ofstream(dir_.path() / name, std::ios::binary) << content;
  }

  Result<std::vector<LoadedSource>> load(std::vector<SourceFile> sources) {
    test_case_.path = dir_.path() / "cases" / "test.yaml";
    test_case_.document = std::make_shared<models::V1TestCaseDocument>(
        "v1", std::nullopt, std::move(sources), std::nullopt, models::OperationMap{},
        std::vector<models::PluginDependency>{});
    return load_test_case_sources(test_case_, host_, engine_, settings_, resolver_, "0.0.13");
  }

  fs::path under(const std::string& name) const { return dir_.path() / name; }

  testing::ScratchDir dir_;
  script_engine::ScriptEngine engine_;
  testing::FakePluginHost host_;
  std::shared_ptr<FakePlugin> oas_;
  config::Settings settings_;
  EnvResolver resolver_;
  LoadedTestCase test_case_;
};

TEST_F(SourceLoadingTest, LoadsPluginFilesAndLuaScriptsInDocumentOrder) {
  ::setenv("TAMSO_SOURCE_NAME", "petstore", 1);
  Records records;
  auto loaded = load({{"${env:TAMSO_SOURCE_NAME}", "specs/api.yaml", "http://127.0.0.1:9/never", std::nullopt},
                      {"helpers", under("cases/helpers.lua"), std::nullopt, std::nullopt},
                      {"nothing", std::nullopt, std::nullopt, std::nullopt}});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().full();
  ASSERT_EQ(loaded->size(), 2u);

  const LoadedSource& spec = (*loaded)[0];
  EXPECT_EQ(spec.name, "petstore");
  EXPECT_EQ(spec.entry_key, "operation-file/openapi");
  EXPECT_EQ(spec.file_type, "OpenAPI 3.0");
  EXPECT_EQ(spec.path, under("cases") / "specs/api.yaml");
  EXPECT_EQ(spec.uri, std::nullopt);
  EXPECT_EQ(spec.loaded.plugin, "oas:1.0");
  EXPECT_EQ(std::get<plugin_manager::OperationFileDetails>(spec.loaded.details).file, "petstore");

  const LoadedSource& script = (*loaded)[1];
  EXPECT_EQ(script.loaded, (plugin_manager::LoadedFile{plugin_manager::LuaScriptDetails{"helpers"}, "Lua Script",
                                                       std::nullopt}));
  EXPECT_EQ(script.entry_key, "test-case-file/tamso");
  EXPECT_EQ(script.file_type, "Lua Script");
  auto outcome = engine_.call_exported_function("helpers", "one", std::nullopt);
  EXPECT_TRUE(std::holds_alternative<script_engine::ExportedCallOutcome::Value>(outcome.result));

  EXPECT_EQ(host_.event_names(), (std::vector<std::string>{"file:loaded", "script:loaded"}));
  EXPECT_EQ(host_.fired[0].second,
            DataValue::map({{"file_type", DataValue::string("OpenAPI 3.0")},
                            {"plugin", DataValue::string("oas:1.0")},
                            {"details", DataValue::map({{"type", DataValue::string("operation-file")},
                                                        {"file", DataValue::string("petstore")},
                                                        {"operations", DataValue::list({DataValue::map(
                                                                           {{"id", DataValue::string("getPet")},
                                                                            {"description", DataValue::string("Get a pet")},
                                                                            {"metadata", DataValue::map()}})})}})}}));
  EXPECT_EQ(host_.fired[1].second, DataValue::string("helpers.lua"));
  EXPECT_EQ(records.lines("verifier::verify"),
            (std::vector<std::string>{"DEBUG 'api.yaml' will be loaded by Plugin(oas:1.0)",
                                      "DEBUG 'helpers.lua' will be loaded by Core",
                                      "WARN Ignoring source file 2:nothing as there is no Path or URI set"}));
  EXPECT_EQ(records.lines("verifier::file_loaders"),
            (std::vector<std::string>{"DEBUG Calling Plugin oas:1.0 to load file api.yaml"}));
}

TEST_F(SourceLoadingTest, LoaderChoiceSeesAtMostTheFirst32Bytes) {
  write("cases/short.yaml", "0123456789");
  write("cases/long.yaml", std::string(100, 'x'));
  std::vector<off_t> positions;  // where the plug-in finds the file it is lent
  oas_->on_load_operations = [&] {
    positions.push_back(::lseek(oas_->lent.back().fd, 0, SEEK_CUR));
    return plugin_manager::wit::OperationsFile{"OpenAPI 3.0", {}};
  };
  ASSERT_TRUE(load({{"a", under("cases/short.yaml"), std::nullopt, std::nullopt},
                    {"b", under("cases/long.yaml"), std::nullopt, std::nullopt}}));
  EXPECT_EQ(oas_->calls[0], "can_load_file(short.yaml, yaml, 10 bytes)");
  EXPECT_EQ(oas_->calls[2], "can_load_file(long.yaml, yaml, 32 bytes)");
  EXPECT_EQ(positions, (std::vector<off_t>{0, 0}));
}

TEST_F(SourceLoadingTest, FailuresEndTheLoadingWithTheirMessage) {
  fs::create_directories(under("cases/dir.yaml"));
  write("cases/other.txt", "text");
  write("cases/suite.yaml", "tamso-testcase-file: v1\n");
  const fs::path missing = under("cases") / "missing.yaml";
  const std::pair<SourceFile, std::string> cases[] = {
      {{"m", "missing.yaml", std::nullopt, std::nullopt},
       fmt::format("'{}' does not exist or is not a file", missing.string())},
      {{"d", "dir.yaml", std::nullopt, std::nullopt},
       fmt::format("Failed to read '{}': Is a directory", (under("cases") / "dir.yaml").string())},
      {{"o", "other.txt", std::nullopt, std::nullopt},
       fmt::format("Nothing provides the capability to load '{}'", (under("cases") / "other.txt").string())},
      {{"s", "suite.yaml", std::nullopt, std::nullopt},
       fmt::format("Nothing has the capability to load '{}'", (under("cases") / "suite.yaml").string())},
      {{"${env:TAMSO_UNSET_NAME}", "specs/api.yaml", std::nullopt, std::nullopt},
       "Did not find env variable 'TAMSO_UNSET_NAME': environment variable not found"},
  };
  // The core test case format claims suite.yaml ahead of the plug-in only when the plug-in declines it.
  oas_->on_can_load_file = [](std::string_view name, std::string_view extension) {
    return extension == "yaml" && name != "suite.yaml";
  };
  for (const auto& [source, message] : cases) {
    auto loaded = load({{"first", "specs/api.yaml", std::nullopt, std::nullopt}, source});
    ASSERT_FALSE(loaded.has_value()) << message;
    EXPECT_EQ(loaded.error().full(), message);
  }
}

TEST_F(SourceLoadingTest, FetchedSourcesAreChosenByMediaType) {
  support::testing::LoopbackServer server;
  server.route("/api.yaml", {200, "OK", {{"Content-Type", "application/yaml"}}, std::string(40, 'y')});
  server.route("/notes", {200, "OK", {}, std::string(40, 'n')});
  auto loaded = load({{"remote", std::nullopt, server.url("/api.yaml"), std::nullopt}});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().full();
  EXPECT_EQ((*loaded)[0].uri, server.url("/api.yaml"));
  EXPECT_EQ((*loaded)[0].path, std::nullopt);
  EXPECT_EQ((*loaded)[0].file_type, "OpenAPI 3.0");
  EXPECT_EQ(oas_->lent[0].content_type->essence(), "application/yaml");
  EXPECT_EQ(host_.event_names(), (std::vector<std::string>{"http:request", "http:response", "file:loaded"}));

  EXPECT_EQ(load({{"remote", std::nullopt, server.url("/notes"), std::nullopt}}).error().full(),
            fmt::format("Nothing provides the capability to load 'text/plain' (from {})", server.url("/notes")));
}

TEST(LoadContentsWithCapability, CoreEntriesCannotLoadContents) {
  testing::FakePluginHost host;
  auto body = TempFile::create();
  ASSERT_TRUE(body.has_value());
  const FetchedSource fetched{*web::MediaType::parse("text/x-lua"), {}, std::move(*body)};
  const plugin_manager::CatalogueEntry core{"test-case-file/tamso", std::nullopt, DataValue::map(),
                                            models::CapabilityKind::test_case_file()};
  EXPECT_EQ(load_contents_with_capability("http://h/s.lua", fetched, "s", fetched.body.fd(), core, host)
                .error()
                .full(),
            "Nothing has the capability to load 'text/x-lua' (http://h/s.lua)");
}

TEST(LoadedFileRecord, KeepsUserInformationOutOfTheRecord) {
  LoadedSource source{{plugin_manager::DataSetFileDetails{"d", {"users"}}, "Data Set 'users'", "csv:1"},
                      "data", "dataset-file/csv", "Data Set 'users'", std::nullopt,
                      "https://user:secret@example.com/users.csv"};
  const LoadedFile record = loaded_file_record(source);
  EXPECT_EQ(record.kind, LoadedFileKind::DataSetFile);
  EXPECT_EQ(record.namespace_, "data");
  EXPECT_EQ(record.description, "Data Set 'users'");
  EXPECT_EQ(record.url, "https://[redacted]@example.com/users.csv");
}

}  // namespace
}  // namespace tamso::verifier
