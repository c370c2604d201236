// The whole wizard under tmux on a scratch project: an OpenAPI description of the demo API, that
// API on 127.0.0.1, the C operations plug-in (with the JSON format plug-in it needs) installed in a
// scratch home, the hosted service's stand-in for the login. The run passes, then fails once the
// server is gone, and the generated test case does the same under tamso-verify.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "auth/hosted_service.h"
#include "login_steps.h"
#include "tmux_fixture.h"
#include "verify_program/program_fixture.h"

namespace tamso::testing {
namespace {

namespace fs = std::filesystem;
using auth::testing::HostedService;
using verify_program::testing::ChildServer;
using verify_program::testing::VerifyWorld;

constexpr std::string_view kDescription = R"(openapi: 3.0.3
info:
  title: Demo pets
  version: "1.0"
paths:
  /pets/{id}:
    get:
      operationId: getPet
      summary: Get one pet
      parameters:
        - name: id
          in: path
          required: true
          schema:
            type: integer
      responses:
        "200":
          description: The pet
        "404":
          description: No such pet
)";

void install_plugins(const fs::path& dir) {
  fs::create_directories(dir);
  fs::copy_file(fs::path(TAMSO_PLUGIN_FIXTURE_DIR) / "http_ops.wasm", dir / "http-ops.plugin");
  fs::copy_file(fs::path(TAMSO_PLUGIN_FIXTURE_DIR) / "json_format.wasm", dir / "json-format.plugin");
}

TEST(TamsoInitRun, ChooseRunPassThenFailAndTheFileAgreesUnderTamsoVerify) {
  HostedService service;
  std::optional<ChildServer> api(std::in_place, std::vector<std::string>{TAMSO_DEMO_API_PATH});
  const std::string api_url = api->url();
  // The plug-ins are scanned once at start: the home that holds them exists before the program.
  VerifyWorld world;
  const fs::path plugins = world.home() / "plugins";
  install_plugins(plugins);
  world.write_settings("plugin_dir = \"" + plugins.string() + "\"\n");
  const fs::path home = world.dir() / "user";
  fs::create_directories(home / ".tamso");
  std::ofstream(home / ".tamso" / "tamso.config.toml") << "metrics_endpoint_url = \"http://127.0.0.1:9/metrics\"\n"
                                                       << "plugin_dir = \"" << plugins.string() << "\"\n";
  TmuxPane pane(TAMSO_INIT_PROGRAM, {}, 120, 40, {{"HOME", home.string()}});
  std::ofstream(pane.dir() / "openapi.yaml") << kDescription;
  std::ofstream(pane.dir() / "tamso.config.toml") << "metrics_endpoint_url = \"http://127.0.0.1:9/metrics\"\n"
                                                  << "plugin_dir = \"" << plugins.string() << "\"\n";

  log_in_and_continue(pane, service.url());
  ASSERT_TRUE(pane.wait_for("Endpoints: 1")) << pane.capture();
  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for("Endpoints (1/1)")) << pane.capture();
  pane.send_keys({"Enter"});  // getPet expecting 200, the first of the sorted responses
  ASSERT_TRUE(pane.wait_for("Path Parameters")) << pane.capture();
  pane.send_keys({"-l", "1"});
  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for("[ ] http-ops")) << pane.capture();
  pane.send_keys({"Space", "Down", "Space"});
  ASSERT_TRUE(pane.wait_for("[x] json-format")) << pane.capture();
  ASSERT_NE(pane.capture().find("[x] http-ops"), std::string::npos) << pane.capture();
  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for("Configure Server URL")) << pane.capture();
  pane.send_keys({"-l", api_url});
  ASSERT_TRUE(pane.wait_for(" ✓ Server is responding")) << pane.capture();
  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for("Review Configuration")) << pane.capture();
  ASSERT_TRUE(pane.wait_for("http-ops, json-format")) << pane.capture();

  pane.send_keys({"Enter"});  // run
  ASSERT_TRUE(pane.wait_for("✓ All Tests Passed", true, std::chrono::seconds(60))) << pane.capture();
  ASSERT_TRUE(pane.wait_for("1 passed  0 failed  0 skipped  (")) << pane.capture();
  EXPECT_NE(pane.capture().find("Continue"), std::string::npos) << pane.capture();
  EXPECT_TRUE(fs::exists(pane.dir() / "tests" / "getPet.testcase.yaml"));

  api.reset();  // the server goes away
  pane.send_keys({"Enter"});  // the run entry is selected again after a result
  ASSERT_TRUE(pane.wait_for("✗ Some Tests Failed", true, std::chrono::seconds(60))) << pane.capture();
  ASSERT_TRUE(pane.wait_for("0 passed  1 failed  0 skipped  (")) << pane.capture();
  pane.send_keys({"Left"});  // the results table, its first row
  ASSERT_TRUE(pane.wait_for("Failure Detail")) << pane.capture();
  const std::string failed = pane.capture();
  EXPECT_NE(failed.find("FAILED"), std::string::npos) << failed;
  EXPECT_NE(failed.find("Testcase:  Get one pet"), std::string::npos) << failed;
  EXPECT_NE(failed.find("Operation: getPet"), std::string::npos) << failed;
  EXPECT_NE(failed.find("Connection refused"), std::string::npos) << failed;
  EXPECT_NE(failed.find("AI Assist"), std::string::npos) << failed;

  // Next steps, back, and the prompt files on quit describe the failed run.
  pane.send_keys({"Tab", "Down", "Down", "Down", "Down", "Down"});  // the steps, down to the next-steps entry
  ASSERT_TRUE(pane.wait_for("⏎  Done")) << pane.capture();
  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for("You now have Tamso set up!")) << pane.capture();
  pane.send_keys({"Escape"});
  ASSERT_TRUE(pane.wait_for("✗ Some Tests Failed")) << pane.capture();
  pane.send_keys({"C-x"});
  EXPECT_EQ(pane.wait_exit(), 0);
  EXPECT_TRUE(fs::exists(pane.dir() / "tamso-fix-tests.prompt.md"));
  EXPECT_TRUE(fs::exists(pane.dir() / "tamso-generate-tests.prompt.md"));

  // The generated file under tamso-verify: passing against a live server, failing against none.
  fs::create_directories(world.work() / "tests");
  fs::copy_file(pane.dir() / "tests" / "getPet.testcase.yaml", world.work() / "tests" / "getPet.testcase.yaml");
  fs::copy_file(pane.dir() / "openapi.yaml", world.work() / "openapi.yaml");
  const auto passed = world.verify({"-u", world.api_url(), "-f", "tests/getPet.testcase.yaml"});
  EXPECT_EQ(passed.status, 0) << passed.out << passed.err;
  const auto refused = world.verify({"-u", api_url, "-f", "tests/getPet.testcase.yaml"});
  EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
}

}  // namespace
}  // namespace tamso::testing
