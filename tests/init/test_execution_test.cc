// The in-process run, and the whole pipeline end to end: a description of the demo API found,
// parsed, a test case generated from it and run here with the C operations plug-in, then the same
// file run by tamso-verify.

#include "init/test_execution.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "init/openapi_discovery.h"
#include "init/openapi_tasks.h"
#include "init/test_generation.h"
#include "verify_program/program_fixture.h"
#include "web/closed_port.h"
#include "working_dir.h"

namespace tamso::init {
namespace {

namespace fs = std::filesystem;
using verify_program::testing::VerifyWorld;

// Sets an environment variable for the test and puts the old value back.
class ScopedEnv {
 public:
  // The old value is copied into a string before the variable is touched, because the pointer from
  // getenv need not stay valid once setenv or unsetenv has run. A nullopt value unsets the
  // variable, which is not the same as setting it to an empty string.
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  // An empty old_ means the variable did not exist before, so it is removed rather than left
  // behind as an empty one.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  // A copy would put the old value back a second time, when its own scope ended.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Settings come only from the working directory: no user configuration is read.
struct IsolatedSettings {
  // Both variables are redirected, because under the XDG convention an inherited XDG_CONFIG_HOME
  // takes precedence over the .config directory in HOME. The directories are only named here, not
  // created.
  explicit IsolatedSettings(const fs::path& root)
      : home("HOME", (root / "home").string()), xdg("XDG_CONFIG_HOME", (root / "xdg").string()) {}
  ScopedEnv home;
  ScopedEnv xdg;
};

// Replaces any settings file already in `dir`. `extra` is appended as raw TOML, so it must consist
// of whole lines. The temporary stream is closed at the end of the statement, so the file is
// complete when the function returns.
void write_settings(const fs::path& dir, const std::string& extra) {
  std::ofstream(dir / "tamso.config.toml")
      << "metrics_endpoint_url = \"http://127.0.0.1:" << web::testing::closed_port() << "/metrics\"\n"
      << extra;
}

TEST(TestExecution, UnparsableSettingsFailToLoadConfiguration) {
  testing::ScratchWorkingDir work;
  IsolatedSettings isolated(work.root());
  std::ofstream("tamso.config.toml") << "this is = = not toml\n";
  auto [sender, receiver] = unbounded_channel<AppEvent>();
  // The test case file does not exist either. The message expected below is about the
  // configuration, which shows that the settings are loaded before the file is looked at.
  execute_test_task("tests/none.testcase.yaml", web::Url::parse("http://127.0.0.1:9").value(), sender);
  const std::string text = std::get<AppEvent::Error>(receiver.recv()->value).message;
  EXPECT_TRUE(text.starts_with(
      "Test execution failed.\n\nThe test could not be executed successfully. This may be due to:\n"
      "\u2022 The server not running or not accessible at the specified URL\n"
      "\u2022 Invalid or malformed test case file\n"
      "\u2022 Missing required configuration\n\nError details:\nFailed to load configuration: "))
      << text;
  // The failure is reported by one event only, with nothing queued behind it.
  EXPECT_FALSE(receiver.try_recv());
}

TEST(TestExecution, RunErrorsSayTheVerificationFailed) {
  testing::ScratchWorkingDir work;
  IsolatedSettings isolated(work.root());
  write_settings(work.root(), "");
  // The settings are valid this time, so the run gets past the configuration and fails on the
  // missing file. The general sentence is the message, and the reason is kept among the causes.
  auto run = execute_test_case("tests/missing.testcase.yaml", web::Url::parse("http://127.0.0.1:9").value());
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message(), "Verification execution failed. Check that the server is running and accessible.");
  EXPECT_FALSE(run.error().causes().empty());
}

TEST(PluginScan, SendsWhatTheScanFound) {
  auto [sender, receiver] = unbounded_channel<AppEvent>();
  plugin_scan_thread(sender, [] {
    return std::vector<plugin_manager::InstalledPluginEntry>{{"p.plugin", plugin_manager::InstalledPluginEntry::Loaded{"p", "1", "d"}}};
  });
  // A missing scan function is still answered with an event, carrying an empty list, so a receiver
  // waiting for PluginsScanned is not left waiting.
  plugin_scan_thread(sender, nullptr);
  EXPECT_EQ(std::get<AppEvent::PluginsScanned>(receiver.recv()->value).plugins.size(), 1u);
  EXPECT_TRUE(std::get<AppEvent::PluginsScanned>(receiver.recv()->value).plugins.empty());
}

// One operation is enough for the pipeline. The 200 response comes first, so the request below can
// take responses[0], and the scheme name bearerAuth is what the variable
// TAMSO_INIT_BEARERAUTH_TOKEN is derived from.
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
          schema:
            type: integer
      responses:
        "200":
          description: The pet
        "404":
          description: No such pet
      security:
        - bearerAuth: []
components:
  securitySchemes:
    bearerAuth:
      type: http
      scheme: bearer
)";

// Stands in for the caller of the generation: an error fails the test at once, and the arguments
// for the run are kept so that the test can start it itself.
class Sink final : public GenerationSink {
 public:
  void show_error(const GenerationError& error) override { ADD_FAILURE() << error.title << ": " << error.details; }
  void start_execution(const fs::path& path, const web::Url& url, const std::vector<std::string>&,
                       std::shared_ptr<const verifier::GivenEnvironment> given) override {
    test_case = path;
    server_url = url;
    secrets = std::move(given);
  }
  fs::path test_case;
  std::optional<web::Url> server_url;
  std::shared_ptr<const verifier::GivenEnvironment> secrets;
};

TEST(InitPipeline, GeneratedTestCaseRunsInProcessAndWithTamsoVerify) {
  VerifyWorld world;
  const std::string api = world.api_url();
  const fs::path work = world.work();
  const fs::path previous = fs::current_path();
  // Generation writes to ./tests and the scan looks for a description from the current directory,
  // so the work directory has to be current until the in-process run is over.
  fs::current_path(work);
  IsolatedSettings isolated(world.dir());
  // Clears a value inherited from the shell, which would otherwise spoil the later check that
  // generation leaves the variable unset.
  ScopedEnv token("TAMSO_INIT_BEARERAUTH_TOKEN", std::nullopt);
  // The built modules are copied under their installed names, whose stems http-ops and json-format
  // are the plug-in names given in the request.
  for (const auto& [built, installed] : {std::pair{"http_ops.wasm", "http-ops.plugin"},
                                         std::pair{"json_format.wasm", "json-format.plugin"}}) {
    fs::create_directories(work / "plugins");
    fs::copy_file(fs::path(TAMSO_PLUGIN_FIXTURE_DIR) / built, work / "plugins" / installed);
  }
  write_settings(work, "plugin_dir = \"" + (work / "plugins").string() + "\"\noutput_dir = \"" +
                           (work / "results").string() + "\"\n");
  std::ofstream(work / "openapi.yaml") << kDescription;

  auto [sender, receiver] = unbounded_channel<AppEvent>();
  scan_openapi_task(sender);
  // The scan reports the file first and its completion second, and the two receives rely on that
  // order.
  const fs::path found = std::get<AppEvent::FileFound>(receiver.recv()->value).path;
  EXPECT_EQ(found, work / "openapi.yaml");
  ASSERT_TRUE(std::holds_alternative<AppEvent::ScanComplete>(receiver.recv()->value));
  parse_openapi_task(found, sender);
  // Taken by value, because the received event is a temporary; `endpoint` below then refers into
  // this copy.
  const auto parsed = std::get<AppEvent::OpenApiParsed>(receiver.recv()->value);
  ASSERT_EQ(parsed.endpoints.size(), 1u);
  const Endpoint& endpoint = parsed.endpoints[0];
  ASSERT_EQ(endpoint.security.size(), 1u);
  EXPECT_EQ(endpoint.security[0].kind, SecurityKind::HttpBearer);

  GenerationRequest request{api,
                            found.string(),
                            endpoint,
                            endpoint.responses[0],
                            {{"id", "path", "1", std::nullopt}},
                            std::nullopt,
                            {{"http-ops", std::nullopt}, {"json-format", std::nullopt}},
                            {{CredentialKind::BearerToken, "", "bearerAuth", "Bearer token", "e2e-token"}}};
  Sink sink;
  ASSERT_EQ(generate_test_case(request, sink), GenerationOutcome::Started);
  ASSERT_EQ(sink.test_case, fs::path("./tests/getPet.testcase.yaml"));

  // The credential reaches the run without entering the process environment.
  EXPECT_EQ(std::getenv("TAMSO_INIT_BEARERAUTH_TOKEN"), nullptr);
  execute_test_task(sink.test_case, *sink.server_url, sender, 0, sink.secrets);
  auto finished = receiver.recv();
  ASSERT_TRUE(finished);
  // Checked first so that a failed run shows its own message instead of a bad variant access.
  if (auto* error = std::get_if<AppEvent::Error>(&finished->value)) FAIL() << error->message;
  const auto& stats = std::get<AppEvent::ExecutionFinished>(finished->value).run.stats;
  EXPECT_EQ(stats.operations_passed, 1u);
  EXPECT_EQ(stats.testcases_failed, 0u);
  std::size_t results = 0;
  for (const auto& entry : fs::directory_iterator(work / "results")) {
    // The comparison adds one for each results file and zero for other entries.
    results += entry.path().filename().string().starts_with("verification.run.");
  }
  EXPECT_EQ(results, 1u) << "the settings' output directory receives the results file";
  fs::current_path(previous);

  // The same file through the program, the credential given the way the log lines tell the user.
  world.write_settings();
  const auto passed = world.verify({"-u", api, "-f", "tests/getPet.testcase.yaml"},
                                   {{"TAMSO_INIT_BEARERAUTH_TOKEN", "e2e-token"}});
  EXPECT_EQ(passed.status, 0) << passed.out << passed.err;
  // The same command without the variable must fail, and its output must name the variable the
  // user has to set.
  const auto without = world.verify({"-u", api, "-f", "tests/getPet.testcase.yaml"});
  EXPECT_NE(without.status, 0) << "the credential is read from the environment";
  const std::string report = without.out + without.err;
  EXPECT_NE(report.find("TAMSO_INIT_BEARERAUTH_TOKEN"), std::string::npos) << report;
}

}  // namespace
}  // namespace tamso::init
