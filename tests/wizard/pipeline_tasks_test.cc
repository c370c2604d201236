// The background tasks over tamso-init's pipeline: what each one sends on the wizard's channel.

#include "wizard/pipeline_tasks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "init/isolated_settings.h"
#include "init/valid_description.h"
#include "init/working_dir.h"
#include "support/loopback_server.h"
#include "wizard/plugin_scan.h"

namespace tamso::wizard {
namespace {

namespace fs = std::filesystem;

using init::testing::kValidYaml;

TEST(AppEvent, VariantsConvertImplicitly) {
  auto [sender, receiver] = unbounded_channel<AppEvent>();
  sender.send(AppEvent::ServerChecked{"http://localhost:1", true});
  sender.send(AppEvent::ScanComplete{});
  auto first = receiver.recv();
  ASSERT_TRUE(first);
  auto* checked = std::get_if<AppEvent::ServerChecked>(&first->value);
  ASSERT_NE(checked, nullptr);
  EXPECT_EQ(checked->url, "http://localhost:1");
  EXPECT_TRUE(std::holds_alternative<AppEvent::ScanComplete>(receiver.recv()->value));
}

// The task scans the working directory; the sender it holds is released at its end.
TEST(OpenApiDiscovery, TaskScansWorkingDirectory) {
  init::testing::TempTree tree;
  tree.write("api.yaml", kValidYaml);
  const auto previous = fs::current_path();
  fs::current_path(tree.root());
  auto [sender, receiver] = unbounded_channel<AppEvent>();
  scan_openapi_task(std::move(sender));
  fs::current_path(previous);
  auto first = receiver.recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<AppEvent::FileFound>(first->value).path, tree.root() / "api.yaml");
  EXPECT_TRUE(std::holds_alternative<AppEvent::ScanComplete>(receiver.recv()->value));
  EXPECT_EQ(receiver.recv(), std::nullopt);
}

TEST(OpenApiTasks, ParseSendsEndpointsOrTheErrorText) {
  init::testing::TempTree tree;
  const auto good = tree.write("api.yaml", kValidYaml);
  const auto bad = tree.write("api.txt", kValidYaml);
  auto [sender, receiver] = unbounded_channel<AppEvent>();
  parse_openapi_task(good, sender);
  parse_openapi_task(bad, sender);
  preview_openapi_task(bad, "listed.txt", sender);
  preview_openapi_task(good, "shown.yaml", sender);

  auto parsed = std::get<AppEvent::OpenApiParsed>(receiver.recv()->value);
  EXPECT_EQ(parsed.path, good.string());
  ASSERT_EQ(parsed.endpoints.size(), 3u);
  EXPECT_EQ(parsed.endpoints[0].operation_id, "get__pets");
  EXPECT_EQ(std::get<AppEvent::Error>(receiver.recv()->value).message,
            "Failed to parse OpenAPI file.\n\nThe file may be corrupted or contain invalid OpenAPI specification.\n\n"
            "Error: Unsupported file extension: txt. Only .yaml, .yml, and .json files are supported.");
  const auto failed = std::get<AppEvent::PreviewFailed>(receiver.recv()->value);
  EXPECT_EQ(failed.path, "listed.txt");
  EXPECT_EQ(failed.error.full(), "Unsupported file extension: txt. Only .yaml, .yml, and .json files are supported.");
  EXPECT_EQ(std::get<AppEvent::FilePreview>(receiver.recv()->value).path, "shown.yaml");
  EXPECT_FALSE(receiver.try_recv());
}

TEST(ServerCheck, TaskSendsTheUrlUnchanged) {
  support::testing::LoopbackServer server([](const support::testing::RecordedRequest&) {
    return support::testing::Answer{.status = 503, .reason = "Service Unavailable"};
  });
  const std::string url = server.url() + "/status/503?q= x";
  auto [sender, receiver] = unbounded_channel<AppEvent>();
  check_server_task(url, sender);
  const auto checked = std::get<AppEvent::ServerChecked>(receiver.recv()->value);
  EXPECT_EQ(checked.url, url);
  EXPECT_TRUE(checked.reachable);
}

TEST(TestExecution, UnparsableSettingsFailToLoadConfiguration) {
  init::testing::ScratchWorkingDir work;
  init::testing::IsolatedSettings isolated(work.root());
  std::ofstream("tamso.config.toml") << "this is = = not toml\n";
  auto [sender, receiver] = unbounded_channel<AppEvent>();
  execute_test_task("tests/none.testcase.yaml", web::Url::parse("http://127.0.0.1:9").value(), sender);
  const std::string text = std::get<AppEvent::Error>(receiver.recv()->value).message;
  EXPECT_TRUE(text.starts_with(
      "Test execution failed.\n\nThe test could not be executed successfully. This may be due to:\n"
      "\u2022 The server not running or not accessible at the specified URL\n"
      "\u2022 Invalid or malformed test case file\n"
      "\u2022 Missing required configuration\n\nError details:\nFailed to load configuration: "))
      << text;
  EXPECT_FALSE(receiver.try_recv());
}

TEST(PluginScan, SendsWhatTheScanFound) {
  auto [sender, receiver] = unbounded_channel<AppEvent>();
  send_plugin_scan(sender, [] {
    return std::vector<plugin_manager::InstalledPluginEntry>{{"p.plugin", plugin_manager::InstalledPluginEntry::Loaded{"p", "1", "d"}}};
  });
  send_plugin_scan(sender, nullptr);
  EXPECT_EQ(std::get<AppEvent::PluginsScanned>(receiver.recv()->value).plugins.size(), 1u);
  EXPECT_TRUE(std::get<AppEvent::PluginsScanned>(receiver.recv()->value).plugins.empty());
}

}  // namespace
}  // namespace tamso::wizard
