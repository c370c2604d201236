// The in-process run, and the whole pipeline end to end: a description of the demo API found,
// parsed, a test case generated from it and run here with the C operations plug-in, then the same
// file run by tamso-verify.

#include "init/in_process_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "init/endpoint_builder.h"
#include "init/openapi_discovery.h"
#include "init/openapi_document.h"
#include "init/testcase_generation.h"
#include "isolated_settings.h"
#include "verify_program/program_fixture.h"
#include "web/closed_port.h"
#include "working_dir.h"

namespace tamso::init {
namespace {

namespace fs = std::filesystem;
using testing::IsolatedSettings;
using testing::ScopedEnv;
using verify_program::testing::VerifyWorld;

// Writes the settings file for one run. The metrics address names a port nothing listens on, so no
// outside service takes part. `extra` is appended as it stands, so it has to be whole TOML lines,
// each with its own line end. The temporary stream closes at the end of the statement, so the file
// is complete on return.
void write_settings(const fs::path& dir, const std::string& extra) {
  std::ofstream(dir / "tamso.config.toml")
      << "metrics_endpoint_url = \"http://127.0.0.1:" << web::testing::closed_port() << "/metrics\"\n"
      << extra;
}

// The scratch directory holds no such test case, so the run cannot succeed. The message is a
// general one for the user, and the particular reason has to be kept in the causes.
TEST(InProcessRun, RunErrorsSayTheVerificationFailed) {
  testing::ScratchWorkingDir work;
  IsolatedSettings isolated(work.root());
  write_settings(work.root(), "");
  auto run = execute_test_case("tests/missing.testcase.yaml", web::Url::parse("http://127.0.0.1:9").value());
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message(), "Verification execution failed. Check that the server is running and accessible.");
  EXPECT_FALSE(run.error().causes().empty());
}

// Names in here come back later: `getPet` gives the generated file its name, and `bearerAuth`
// shows up in upper case in TAMSO_INIT_BEARERAUTH_TOKEN. "200" stands first, so it is
// `responses[0]`.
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

TEST(InitPipeline, GeneratedTestCaseRunsInProcessAndWithTamsoVerify) {
  VerifyWorld world;
  const std::string api = world.api_url();
  const fs::path work = world.work();
  // The working directory belongs to the whole process. The scan, the settings and the relative
  // test case path depend on it, so it changes before them and is put back after the in-process
  // run.
  const fs::path previous = fs::current_path();
  fs::current_path(work);
  IsolatedSettings isolated(world.dir());
  // Unset for the whole test, so a value from the developer's shell cannot make either run pass.
  ScopedEnv token("TAMSO_INIT_BEARERAUTH_TOKEN", std::nullopt);
  // The plug-ins are built with underscores in their names but installed with hyphens, matching
  // the "http-ops" and "json-format" that the request asks for.
  for (const auto& [built, installed] : {std::pair{"http_ops.wasm", "http-ops.plugin"},
                                         std::pair{"json_format.wasm", "json-format.plugin"}}) {
    fs::create_directories(work / "plugins");
    fs::copy_file(fs::path(TAMSO_PLUGIN_FIXTURE_DIR) / built, work / "plugins" / installed);
  }
  write_settings(work, "plugin_dir = \"" + (work / "plugins").string() + "\"\noutput_dir = \"" +
                           (work / "results").string() + "\"\n");
  std::ofstream(work / "openapi.yaml") << kDescription;

  std::vector<fs::path> scanned;
  // The scan comes before generation, while the description is the one file in the tree that
  // should be offered. The settings file and the plug-ins must not be reported.
  scan_working_directory([&](fs::path path) { scanned.push_back(std::move(path)); });
  ASSERT_EQ(scanned.size(), 1u);
  const fs::path found = scanned[0];
  EXPECT_EQ(found, work / "openapi.yaml");
  const auto loaded = load_openapi_file(found);
  ASSERT_TRUE(loaded) << loaded.error().full();
  const std::vector<Endpoint> endpoints = build_endpoints(loaded->document);
  ASSERT_EQ(endpoints.size(), 1u);
  const Endpoint& endpoint = endpoints[0];
  ASSERT_EQ(endpoint.security.size(), 1u);
  EXPECT_EQ(endpoint.security[0].kind, SecurityKind::HttpBearer);

  // The members are filled by position, so a change to their order in GenerationRequest has to be
  // repeated here. The path parameter `id` gets the value "1", which fills {id} in /pets/{id}.
  GenerationRequest request{api,
                            found.string(),
                            endpoint,
                            endpoint.responses[0],
                            {{"id", "path", "1", std::nullopt}},
                            std::nullopt,
                            {{"http-ops", std::nullopt}, {"json-format", std::nullopt}},
                            {{CredentialKind::BearerToken, "", "bearerAuth", "Bearer token", "e2e-token"}}};
  GenerationOutcome outcome = generate_test_case(request);
  if (const auto* error = std::get_if<GenerationError>(&outcome)) FAIL() << error->title << ": " << error->details;
  const auto* generated = std::get_if<GeneratedTestCase>(&outcome);
  ASSERT_NE(generated, nullptr);
  // The path is relative, so the in-process run below has to start from the same working
  // directory.
  ASSERT_EQ(generated->test_case, fs::path("./tests/getPet.testcase.yaml"));

  // The credential reaches the run without entering the process environment.
  EXPECT_EQ(std::getenv("TAMSO_INIT_BEARERAUTH_TOKEN"), nullptr);
  auto finished = execute_test_case(generated->test_case, generated->server_url, generated->secrets);
  if (!finished) FAIL() << finished.error().full();
  const auto& stats = finished->stats;
  EXPECT_EQ(stats.operations_passed, 1u);
  EXPECT_EQ(stats.testcases_failed, 0u);
  std::size_t results = 0;
  for (const auto& entry : fs::directory_iterator(work / "results")) {
    // The comparison adds 1 for a results file and 0 for anything else in the directory.
    results += entry.path().filename().string().starts_with("verification.run.");
  }
  EXPECT_EQ(results, 1u) << "the settings' output directory receives the results file";
  fs::current_path(previous);

  // The same file through the program, the credential given the way the log lines tell the user.
  world.write_settings();
  const auto passed = world.verify({"-u", api, "-f", "tests/getPet.testcase.yaml"},
                                   {{"TAMSO_INIT_BEARERAUTH_TOKEN", "e2e-token"}});
  EXPECT_EQ(passed.status, 0) << passed.out << passed.err;
  // Same command without the credential: it has to fail, and the output has to name the variable
  // so that the user knows what to set.
  const auto without = world.verify({"-u", api, "-f", "tests/getPet.testcase.yaml"});
  EXPECT_NE(without.status, 0) << "the credential is read from the environment";
  const std::string report = without.out + without.err;
  EXPECT_NE(report.find("TAMSO_INIT_BEARERAUTH_TOKEN"), std::string::npos) << report;
}

}  // namespace
}  // namespace tamso::init
